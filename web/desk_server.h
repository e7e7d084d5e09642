// The desk's HTTP server: every request passes the RequestGuard first; the
// page's files come from the page folder; the operations that reach the
// library run one at a time (the library is not thread-safe), and one asked
// for while another runs is answered 409 "busy" with what is running. Live
// events stream from /api/events (Server-Sent Events), the page answers the
// library's questions at /api/answer, /api/status tells what runs now.
//
// Operations are registered by the host that binds them to the library (the
// command's `serve`); their handlers run on the server's threads, under the
// gate, and answer a Reply.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "desk_events.h"
#include "desk_ui.h"
#include "request_guard.h"

namespace httplib {
class Server;
struct Request;
}

namespace web {

struct DeskOptions {
  std::string Bind = "127.0.0.1";
  int Port = 0;                      // 0: a free port
  std::string PageDir;               // empty: looked for (DeskServer::FindPage)
  std::size_t MaxUpload = 64u << 20;  // bytes of one request body
  std::chrono::milliseconds QuestionTimeout{std::chrono::minutes(5)};
  std::string Token;                 // empty: a fresh one
  // How often an idle event stream is pinged (a page gone is noticed then).
  std::chrono::milliseconds EventPing{std::chrono::seconds(15)};
};

struct Reply {
  int Status = 200;
  std::string Body;
  std::string Type = "application/json; charset=utf-8";
  std::string FileName;  // set: the body is a file the browser saves (attachment) or shows (Inline)
  bool Inline = false;
};

using Handler = std::function<Reply(const httplib::Request&)>;

// A JSON error answer in the form of every operation's answer.
Reply ErrorReply(int status, const std::string& message);

class DeskServer {
 public:
  explicit DeskServer(DeskOptions options);
  ~DeskServer();
  DeskServer(const DeskServer&) = delete;
  DeskServer& operator=(const DeskServer&) = delete;

  // An operation that reaches the library: `title` is what "busy" answers name.
  void Operation(const std::string& method, const std::string& pattern, const std::string& title, Handler h);

  // Binds and starts serving on a thread of its own; false with *error.
  bool Start(std::string* error);
  // Blocks until Stop (from another thread or a signal handler's flag).
  void Wait();
  void Stop();

  int Port() const { return port_; }
  // The address to open, with the token ("http://127.0.0.1:PORT/?token=...").
  std::string Url() const;
  EventHub& Events() { return events_; }
  DeskUI& UI() { return ui_; }
  const RequestGuard& Guard() const { return *guard_; }

  // Where the page is: $ZDGXHL_WEB_PAGE, then share/zdgxhl/page beside the
  // executable's folder, then the source tree's web/page.
  static std::string FindPage(const std::string& executable);

 private:
  void Routes();
  DeskOptions options_;
  std::unique_ptr<httplib::Server> server_;
  EventHub events_;
  DeskUI ui_;
  std::unique_ptr<RequestGuard> guard_;
  std::thread thread_;
  int port_ = 0;
  std::mutex gate_;            // held while an operation runs
  mutable std::mutex runningMu_;
  std::string running_;        // the title of the running operation
};

}  // namespace web
