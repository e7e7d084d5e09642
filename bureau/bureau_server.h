// The bureau simulator as a loopback HTTP server (cpp-httplib): one route per
// service code, POST /service/<code>, speaking the wire format of
// host/net/http_net.h. Start binds 127.0.0.1 (port 0 picks a free port) and
// serves on a thread of its own until Stop.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bureau_core.h"

namespace httplib {
class Server;
}

namespace bureau {

class BureauServer {
 public:
  BureauServer(BureauSettings settings, Scenario scenario);  // throws as Bureau does
  ~BureauServer();
  BureauServer(const BureauServer&) = delete;
  BureauServer& operator=(const BureauServer&) = delete;

  // False with a reason when the address cannot be bound.
  bool Start(const std::string& host = "127.0.0.1", int port = 0, std::string* error = nullptr);
  int Port() const { return port_; }
  std::string Url() const;  // "http://127.0.0.1:PORT"
  void Stop();
  // Blocks until Stop is called from elsewhere (the command-line program).
  void Wait();

  Bureau& Core() { return *core_; }

 private:
  void Route();
  std::unique_ptr<Bureau> core_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string host_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex joinMu_;  // one join of thread_, by Stop or Wait
};

}  // namespace bureau
