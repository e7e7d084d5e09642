/*
 * Serves the desk's page, its operations and its live event stream over HTTP on one bound address.
 * Each request first passes the guard in the pre-routing handler, then reaches a page, status,
 * answer, event or operation route. Operations run one at a time behind gate_ and report their
 * start and end through events_, which the event route streams to the pages. Operation calls
 * belong before Start, because the HTTP library reads its handler lists without a lock; Start then
 * binds, builds the guard, adds the fixed routes and begins listening on thread_.
 */
#include "desk_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "json_text.h"

namespace web {

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p, bool* ok) {
  // ok tells an empty file from one that could not be opened, since both give an empty string.
  std::ifstream f(p, std::ios::binary);
  *ok = static_cast<bool>(f);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string TypeOf(const std::string& name) {
  const std::string ext = fs::path(name).extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".json") return "application/json; charset=utf-8";
  return "application/octet-stream";
}

// A page file name: letters, digits, '-', '_' and one '.', nothing that
// could leave the page folder.
bool PageName(const std::string& n) {
  // "app.js" passes; ".env", "a/b" and "a..b" are refused.
  if (n.empty() || n.size() > 64 || n.front() == '.') return false;
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
  return n.find("..") == std::string::npos;
}

// RFC 5987 form of a file name for Content-Disposition (Chinese names).
std::string Disposition(const std::string& name, bool inline_) {
  // Works on UTF-8 bytes, so "表.pdf" gives ascii "___.pdf" for old clients and enc "%E8%A1%A8.pdf"
  // for the others. Quotes and backslashes also become '_' in ascii, as they would break the
  // quoted string. The unsigned char keeps bytes above 127 positive for the shift and for isalnum.
  std::string ascii, enc;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : name) {
    ascii += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      enc += static_cast<char>(c);
    } else {
      enc += '%';
      enc += hex[c >> 4];
      enc += hex[c & 15];
    }
  }
  return std::string(inline_ ? "inline" : "attachment") + "; filename=\"" + ascii + "\"; filename*=UTF-8''" + enc;
}

void Send(httplib::Response& res, const Reply& r) {
  res.status = r.Status;
  if (!r.FileName.empty()) res.set_header("Content-Disposition", Disposition(r.FileName, r.Inline));
  res.set_content(r.Body, r.Type.c_str());
}

}  // namespace

Reply ErrorReply(int status, const std::string& message) {
  Reply r;
  r.Status = status;
  // The body must end with its closing brace: Operation inserts further fields just before that
  // last character.
  r.Body = "{\"ok\":false,\"messages\":[],\"report\":\"\",\"errors\":[{\"message\":" + Quote(message) + "}]}";
  return r;
}

DeskServer::DeskServer(DeskOptions options)
    : options_(std::move(options)), server_(std::make_unique<httplib::Server>()), ui_(events_, options_.QuestionTimeout) {
  // Settled once here, so that the guard built in Start and the address from Url() carry the same
  // token.
  if (options_.Token.empty()) options_.Token = RequestGuard::NewToken();
  // The folder may still be empty after this; Start then refuses to run.
  if (options_.PageDir.empty()) options_.PageDir = FindPage({});
  // Event streams hold a thread each while they are open.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  // The address may be taken again at once after a stop, but never shared:
  // the HTTP library's default (SO_REUSEPORT) let a second desk listen on the
  // same port and take a share of the first one's connections.
  server_->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The library answers a larger request body with 413 before a handler sees it.
  server_->set_payload_max_length(options_.MaxUpload);
  server_->set_read_timeout(30, 0);
  server_->set_write_timeout(30, 0);
}

DeskServer::~DeskServer() { Stop(); }

std::string DeskServer::FindPage(const std::string& executable) {
  std::vector<fs::path> tries;
  // The first folder holding an index.html wins, so the environment variable goes before the
  // installed and the source page.
  if (const char* env = std::getenv("ZDGXHL_WEB_PAGE")) tries.emplace_back(env);
  std::error_code ec;
  fs::path exe = executable.empty() ? fs::read_symlink("/proc/self/exe", ec) : fs::path(executable);
  // For /opt/desk/bin/app this tries /opt/desk/share/zdgxhl/page.
  if (!exe.empty()) tries.push_back(exe.parent_path().parent_path() / "share" / "zdgxhl" / "page");
#ifdef ZDGXHL_WEB_SOURCE_PAGE
  tries.emplace_back(ZDGXHL_WEB_SOURCE_PAGE);
#endif
  for (const fs::path& p : tries)
    if (fs::is_regular_file(p / "index.html", ec)) return p.string();
  return {};
}

void DeskServer::Operation(const std::string& method, const std::string& pattern, const std::string& title,
                           Handler h) {
  auto run = [this, title, h](const httplib::Request& req, httplib::Response& res) {
    // The lock is held until the handler has returned and its reply is filled in. A second
    // operation does not queue: it gets 409 at once with the title of the running one.
    std::unique_lock<std::mutex> lock(gate_, std::try_to_lock);
    if (!lock.owns_lock()) {
      std::string running;
      {
        // running_ has its own mutex because gate_ stays locked for the whole operation, while the
        // busy reply and /api/status must read the title meanwhile.
        std::lock_guard<std::mutex> g(runningMu_);
        running = running_;
      }
      Reply busy = ErrorReply(409, "正在进行：" + running + "，请等它结束后再试");
      busy.Body.insert(busy.Body.size() - 1, ",\"busy\":true,\"running\":" + Quote(running));
      Send(res, busy);
      return;
    }
    {
      std::lock_guard<std::mutex> g(runningMu_);
      running_ = title;
    }
    events_.Publish("start", "{\"title\":" + Quote(title) + "}");
    Reply r;
    try {
      // A std::exception becomes a 500 reply here, so that running_ is still cleared and "end"
      // still follows "start".
      r = h(req);
    } catch (const std::exception& e) {
      r = ErrorReply(500, std::string("unexpected failure: ") + e.what());
    }
    {
      // Cleared before "end" is published, so a page that asks for the status on that event no
      // longer finds this title.
      std::lock_guard<std::mutex> g(runningMu_);
      running_.clear();
    }
    events_.Publish("end", "{\"title\":" + Quote(title) + ",\"status\":" + std::to_string(r.Status) + "}");
    Send(res, r);
  };
  // Any method other than "GET" is registered as POST.
  if (method == "GET")
    server_->Get(pattern, run);
  else
    server_->Post(pattern, run);
}

void DeskServer::Routes() {
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    GuardInput in;
    in.Host = req.get_header_value("Host");
    in.Origin = req.get_header_value("Origin");
    in.SecFetchSite = req.get_header_value("Sec-Fetch-Site");
    in.Cookie = req.get_header_value("Cookie");
    in.HeaderToken = req.get_header_value(kTokenHeader);
    in.QueryToken = req.get_param_value("token");
    // Set before the verdict, so refusals and redirects carry these headers too.
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "SAMEORIGIN");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; img-src 'self' data:; object-src 'self'; frame-ancestors 'self'");
    // Unhandled lets the library go on to the matching route; Handled sends res as it stands.
    switch (guard_->Check(in)) {
      case Verdict::kAllow:
        return httplib::Server::HandlerResponse::Unhandled;
      case Verdict::kAllowSetCookie:
        // Browsers share cookies between ports of one host, so the name is made from the port in
        // Start to keep two desks apart.
        res.set_header("Set-Cookie", guard_->CookieName() + "=" + guard_->Token() +
                                         "; Path=/; HttpOnly; SameSite=Strict");
        // Only page loads are redirected. An API call goes on to its route, since a 303 would make
        // the browser repeat a POST as a GET without its body.
        if (req.method == "GET" && req.path.rfind("/api/", 0) != 0) {
          // The address without the token, so that it is not left in the history.
          res.status = 303;
          res.set_header("Location", req.path);
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      case Verdict::kWrongHost:
        Send(res, ErrorReply(403, "这个地址不属于本机的申报桌面（Host 不符）"));
        return httplib::Server::HandlerResponse::Handled;
      case Verdict::kForeignOrigin:
        Send(res, ErrorReply(403, "拒绝来自其他网站的请求"));
        return httplib::Server::HandlerResponse::Handled;
      case Verdict::kNoToken:
        break;
    }
    // API callers get the JSON error form, a person opening the address gets a readable page.
    if (req.path.rfind("/api/", 0) == 0) {
      Send(res, ErrorReply(401, "需要启动时打印的地址中的令牌（token）"));
    } else {
      res.status = 401;
      res.set_content(
          "<!doctype html><meta charset=utf-8><title>需要令牌</title><p>请打开 <code>zdgxhl serve</code> "
          "启动时打印的完整地址（含 token）。</p>",
          "text/html; charset=utf-8");
    }
    return httplib::Server::HandlerResponse::Handled;
  });

  auto page = [this](const std::string& name, httplib::Response& res) {
    bool ok = false;
    // ok stays false when the name is refused or there is no folder, so both end in the same 404
    // as a missing file.
    std::string body = PageName(name) && !options_.PageDir.empty() ? ReadFile(fs::path(options_.PageDir) / name, &ok) : "";
    if (!ok) {
      Send(res, ErrorReply(404, "没有这个页面文件：" + name));
      return;
    }
    res.set_content(body, TypeOf(name).c_str());
  };
  // page is captured by value because the handlers outlive this function's locals.
  server_->Get("/", [page](const httplib::Request&, httplib::Response& res) { page("index.html", res); });
  server_->Get(R"(/page/([^/]+))",
               [page](const httplib::Request& req, httplib::Response& res) { page(req.matches[1], res); });

  server_->Get("/api/status", [this](const httplib::Request&, httplib::Response& res) {
    std::string running;
    {
      std::lock_guard<std::mutex> g(runningMu_);
      running = running_;
    }
    // PendingJson() is inserted unquoted, so it has to be a complete JSON value even when no
    // question is open.
    res.set_content("{\"ok\":true,\"running\":" + (running.empty() ? std::string("null") : Quote(running)) +
                        ",\"question\":" + ui_.PendingJson() + ",\"lastEvent\":" + std::to_string(events_.Last()) + "}",
                    "application/json; charset=utf-8");
  });

  // Registered directly and not through Operation: the question comes from an operation that is
  // holding gate_, so its answer would otherwise be refused as busy.
  server_->Post("/api/answer", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.get_param_value("id"), answer = req.get_param_value("answer");
    char* end = nullptr;
    const unsigned long long n = std::strtoull(id.c_str(), &end, 10);
    // "12x" stops at 'x' and is refused; an empty id parses as 0 with end at the terminator, hence
    // the separate test.
    if (id.empty() || *end != '\0' || (answer != "yes" && answer != "no")) {
      Send(res, ErrorReply(400, "answer needs id=N and answer=yes|no"));
      return;
    }
    if (!ui_.Answer(n, answer == "yes")) {
      Send(res, ErrorReply(409, "没有等待回答的这个问题（可能已超时）"));
      return;
    }
    res.set_content("{\"ok\":true}", "application/json; charset=utf-8");
  });

  server_->Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
    // A new page starts at the present and gets no old events; a reconnecting browser sends
    // Last-Event-ID and continues after it.
    std::uint64_t after = events_.Last();
    const std::string last = req.get_header_value("Last-Event-ID");
    if (!last.empty()) after = std::strtoull(last.c_str(), nullptr, 10);
    // Shared because the provider below is called again and again after this handler has returned,
    // and must keep its position between calls.
    auto cursor = std::make_shared<std::uint64_t>(after);
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider("text/event-stream", [this, cursor](std::size_t, httplib::DataSink& sink) {
      if (events_.Closed()) return false;
      std::vector<EventHub::Event> got = events_.Wait(*cursor, options_.EventPing);
      // Wait returns empty both on timeout and on closing; this second check ends the stream in
      // the latter case instead of sending a ping.
      if (events_.Closed()) return false;
      if (got.empty()) {
        // A line starting with a colon is a comment in the event stream, ignored by the page;
        // writing it reveals a connection that has gone.
        static const std::string ping = ": ping\n\n";
        return sink.write(ping.data(), ping.size());
      }
      for (const EventHub::Event& e : got) {
        if (!sink.write(e.Frame.data(), e.Frame.size())) return false;
        *cursor = e.Id;
      }
      return true;
    });
  });
}

bool DeskServer::Start(std::string* error) {
  // error must point to a string; it is written only when false is returned.
  if (options_.PageDir.empty()) {
    *error = "the page (web/page/index.html) was not found; give its folder with ZDGXHL_WEB_PAGE";
    return false;
  }
  if (options_.Port == 0) {
    // Port 0 lets the system choose; the number is known only after binding.
    port_ = server_->bind_to_any_port(options_.Bind);
    if (port_ <= 0) {
      *error = "cannot listen on " + options_.Bind;
      return false;
    }
  } else {
    if (!server_->bind_to_port(options_.Bind.c_str(), options_.Port)) {
      *error = "cannot listen on " + options_.Bind + ":" + std::to_string(options_.Port) + " (in use?)";
      return false;
    }
    port_ = options_.Port;
  }
  // Built after binding because the accepted hosts and the cookie name depend on the real port.
  guard_ = std::make_unique<RequestGuard>(options_.Token, RequestGuard::HostsFor(options_.Bind, port_),
                                          TokenCookieName(port_));
  // Must come before the thread starts: the handlers use guard_, and the routes may not change
  // while requests are served.
  Routes();
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return true;
}

void DeskServer::Wait() {
  if (thread_.joinable()) thread_.join();
}

void DeskServer::Stop() {
  // Closing the hub first wakes the event streams. Otherwise the join below would wait for them,
  // as listening ends only when the library's worker threads have finished.
  events_.Close();
  ui_.CancelAll();
  if (server_) server_->stop();
  // The joinable test lets the destructor call Stop again after an explicit one.
  if (thread_.joinable()) thread_.join();
}

std::string DeskServer::Url() const {
  const std::string host = options_.Bind.find(':') != std::string::npos ? "[" + options_.Bind + "]" : options_.Bind;
  return "http://" + host + ":" + std::to_string(port_) + "/?token=" + options_.Token;
}

}  // namespace web
