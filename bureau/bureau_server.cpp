#include "bureau_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>

#include "bureau_internal.h"
#include "net/http_net.h"

namespace bureau {

namespace wire = zhost::wire;

BureauServer::BureauServer(BureauSettings settings, Scenario scenario)
    : core_(std::make_unique<Bureau>(std::move(settings), std::move(scenario))),
      server_(std::make_unique<httplib::Server>()) {
  Route();
}

BureauServer::~BureauServer() { Stop(); }

std::string BureauServer::Url() const { return "http://" + host_ + ":" + std::to_string(port_); }

void BureauServer::Route() {
  // A request carries the package Base64-encoded and compressed, which is
  // smaller than the package unpacked except for packages that do not compress.
  const std::uint64_t maxPayload = std::max<std::uint64_t>(64ull * 1024 * 1024, core_->Settings().MaxPackageBytes) +
                                   1024 * 1024;
  server_->set_payload_max_length(static_cast<std::size_t>(maxPayload));
  server_->set_read_timeout(30, 0);
  server_->set_write_timeout(30, 0);
  // The request's parts are read as they arrive, straight into the exchange,
  // so that a large declaration is held once and not also as the raw body.
  server_->Post(R"(/service/(\d+))", [this](const httplib::Request& req, httplib::Response& res,
                                            const httplib::ContentReader& reader) {
    auto answer = [&](const Answer& a) {
      res.status = 200;
      res.set_header(wire::kResultHeader, std::to_string(a.Code));
      res.set_header(wire::kReasonHeader, wire::PercentEncode(a.Reason));
      if (!a.Files.empty()) {
        std::vector<ZipEntry> entries;
        for (const auto& f : a.Files) entries.push_back({f.Name, f.Bytes});
        std::string zip;
        if (!WriteZip(entries, zip)) {
          res.set_header(wire::kResultHeader, std::to_string(kBureauFailure));
          res.set_header(wire::kReasonHeader, wire::PercentEncode("税局无法打包应答文件"));
          return;
        }
        res.set_content(zip, wire::kZipType);
      }
    };
    Exchange x;
    x.Service = req.matches[1];
    if (req.get_header_value(wire::kServiceHeader) != x.Service)
      return answer(detail::Refuse(kMalformedRequest, "请求头中的服务代码与地址不符"));
    std::size_t n = req.get_header_value_count(wire::kHeadHeader);
    for (std::size_t i = 0; i < n; ++i) {
      std::string h = req.get_header_value(wire::kHeadHeader, i);
      std::size_t eq = h.find('=');
      std::string value;
      if (eq == std::string::npos || eq == 0 || !wire::PercentDecode(h.substr(eq + 1), value))
        return answer(detail::Refuse(kMalformedRequest, "请求头格式不正确：" + h));
      x.Head.emplace_back(h.substr(0, eq), value);
    }
    if (!wire::PercentDecode(req.get_header_value(wire::kTaxpayerHeader), x.Taxpayer))
      return answer(detail::Refuse(kMalformedRequest, "请求头中的纳税人识别号格式不正确"));
    std::string refusal;
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& part) {
            if (!refusal.empty()) return true;
            std::string name;
            if (part.name != wire::kFilePart) refusal = "请求含有未知的部分：" + part.name;
            else if (!wire::PercentDecode(part.filename, name) || !wire::IsSafeFileName(name))
              refusal = "请求文件名不正确：" + part.filename;
            x.Files.push_back({name, {}});
            return true;
          },
          [&](const char* data, std::size_t length) {
            if (refusal.empty() && !x.Files.empty()) x.Files.back().Bytes.append(data, length);
            return true;
          });
    } else {
      reader([](const char*, std::size_t) { return true; });  // no parts: the body carries nothing
    }
    if (!refusal.empty()) return answer(detail::Refuse(kMalformedRequest, refusal));
    Answer a = core_->Handle(x);
    // A delay stands for a slow bureau; it ends early when the server stops.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(a.DelayMs);
    while (!stopping_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    answer(a);
  });
}

bool BureauServer::Start(const std::string& host, int port, std::string* error) {
  host_ = host;
  if (port == 0) {
    port_ = server_->bind_to_any_port(host);
  } else {
    port_ = server_->bind_to_port(host, port) ? port : -1;
  }
  if (port_ <= 0) {
    if (error) *error = "cannot listen on " + host + ":" + std::to_string(port);
    port_ = 0;
    return false;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Stop only takes effect once the server runs: wait for it (bounded).
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void BureauServer::Stop() {
  stopping_ = true;
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

void BureauServer::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace bureau
