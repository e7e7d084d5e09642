#include "bureau_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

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
  // A request's files may carry a package of the largest size as Base64 in
  // its envelope; a larger one is refused as soon as it passes that, its rest
  // read and let go (so that the client hears the answer). Past what
  // cpp-httplib reads at all it skips the body itself.
  const std::uint64_t fileLimit = RequestFileLimit(core_->Settings());
  const std::uint64_t maxPayload = fileLimit + 1024 * 1024;
  server_->set_payload_max_length(static_cast<std::size_t>(std::min<std::uint64_t>(maxPayload, SIZE_MAX)));
  server_->set_read_timeout(30, 0);
  server_->set_write_timeout(30, 0);
  // The port may be taken again at once after a stop, but never shared with
  // another server (the HTTP library's default, SO_REUSEPORT, allows that).
  server_->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // An idle keep-alive connection is let go after a second, so that a stop
  // does not wait long for a client that keeps one open.
  server_->set_keep_alive_timeout(1);
  // The request's files are written to files of the bureau's folder as they
  // arrive (removed once the exchange is answered), never held in memory.
  server_->Post(R"(/service/(\d+))", [this, fileLimit, maxPayload](const httplib::Request& req,
                                                                  httplib::Response& res,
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
    const std::string declared = req.get_header_value("Content-Length");
    bool tooLarge = false;
    if (!declared.empty()) {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(declared.c_str(), &end, 10);
      tooLarge = end && *end == '\0' && n > maxPayload;
    }
    Exchange x;
    x.Service = req.matches[1];
    std::vector<std::unique_ptr<detail::TempFile>> spooled;
    std::ofstream out;
    std::uint64_t received = 0;
    bool spoolFailed = false;
    std::string refusal;
    bool read = true;
    if (req.is_multipart_form_data()) {
      read = reader(
          [&](const httplib::MultipartFormData& part) {
            if (!refusal.empty() || tooLarge || spoolFailed) return true;
            std::string name;
            if (part.name != wire::kFilePart) refusal = "请求含有未知的部分：" + part.name;
            else if (!wire::PercentDecode(part.filename, name) || !wire::IsSafeFileName(name))
              refusal = "请求文件名不正确：" + part.filename;
            if (!refusal.empty()) return true;
            out.close();
            try {
              spooled.push_back(std::make_unique<detail::TempFile>(core_->Settings().DataDir, "upload"));
            } catch (const std::exception&) {
              spoolFailed = true;
              return true;
            }
            out.open(spooled.back()->Path(), std::ios::binary | std::ios::trunc);
            if (!out) spoolFailed = true;
            x.Files.push_back({name, {}, spooled.back()->Path()});
            return true;
          },
          [&](const char* data, std::size_t length) {
            if (!refusal.empty() || tooLarge || spoolFailed || x.Files.empty()) return true;
            received += length;
            if (received > fileLimit) {
              // nothing more is kept: the files go at once, the rest is let go
              tooLarge = true;
              out.close();
              x.Files.clear();
              spooled.clear();
              return true;
            }
            out.write(data, static_cast<std::streamsize>(length));
            if (!out) spoolFailed = true;
            return true;
          });
      out.close();
      if (!out && !tooLarge && !x.Files.empty()) spoolFailed = true;
    } else {
      read = reader([](const char*, std::size_t) { return true; });  // no parts: the body carries nothing
    }
    if (tooLarge) return answer(detail::Refuse(kRejectedDocument, PackageTooLargeReason(core_->Settings().MaxPackageBytes)));
    if (!read) return answer(detail::Refuse(kMalformedRequest, "请求内容不完整或格式不正确"));
    if (spoolFailed) return answer(detail::Refuse(kBureauFailure, "税局无法保存请求文件"));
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
    // Only a declaration's envelope is read from its file; the other
    // services' documents are small and read in memory.
    if (x.Service != "6012") {
      for (auto& f : x.Files) {
        std::ifstream in(f.Path, std::ios::binary);
        f.Bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (in.bad()) return answer(detail::Refuse(kBureauFailure, "税局无法读取请求文件"));
        f.Path.clear();
      }
      spooled.clear();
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

// Stop may come from another thread while Wait blocks (the program's signal
// watcher): the serving thread is joined by one of them only, under a lock
// that Stop takes after it has told the server to end.
void BureauServer::Stop() {
  stopping_ = true;
  if (server_) server_->stop();
  std::lock_guard<std::mutex> lock(joinMu_);
  if (thread_.joinable()) thread_.join();
}

void BureauServer::Wait() {
  std::lock_guard<std::mutex> lock(joinMu_);
  if (thread_.joinable()) thread_.join();
}

}  // namespace bureau
