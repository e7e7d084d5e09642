// Network faults through a month's whole cycle (cycle.h): each exchange of
// the cycle in turn goes to a faulty peer instead of the bureau, once per
// kind of fault:
//   - the bureau stopped before the exchange (nothing listens),
//   - stopped during it (the request is read, the connection closes),
//   - stopped after it (the bureau handled the request; its answer is lost),
//   - an answer cut short (half of the bureau's answer, then the end),
//   - an answer that is not a package (a zip type around other bytes),
//   - a slow answer past the host's read timeout.
// The step that met the fault reports it (a failed result with error
// information), nothing escapes, no transaction stays open, and the
// summaries and declarations stay consistent; the rest of the cycle runs on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "cycle.h"

namespace {

using namespace faults;

enum class Fault { StoppedBefore, StoppedDuring, StoppedAfter, CutShort, NotAPackage, Slow };

const char* NameOf(Fault f) {
  switch (f) {
    case Fault::StoppedBefore: return "bureau stopped before the exchange";
    case Fault::StoppedDuring: return "bureau stopped during the exchange";
    case Fault::StoppedAfter: return "bureau stopped after handling the exchange";
    case Fault::CutShort: return "answer cut short";
    case Fault::NotAPackage: return "answer that is not a package";
    case Fault::Slow: return "answer slower than the timeout";
  }
  return "";
}

constexpr int kSlowTimeoutMs = 300;

int Listen(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Reads one HTTP message (head and Content-Length body) or until the peer
// closes; false when nothing came in time.
bool ReadMessage(int fd, std::string& out) {
  out.clear();
  std::size_t want = std::string::npos;
  char buf[16384];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return !out.empty();
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return !out.empty();
    out.append(buf, static_cast<std::size_t>(n));
    std::size_t end = out.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    if (want == std::string::npos) {
      std::string head;
      for (char c : out.substr(0, end)) head += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::size_t at = head.find("content-length:");
      want = end + 4 + (at == std::string::npos ? 0 : std::stoul(head.substr(at + 15)));
    }
    if (out.size() >= want) return true;
  }
}

void SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// The bureau's answer to a raw request.
std::string Forward(int bureauPort, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(bureauPort));
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    SendAll(fd, request);
    ReadMessage(fd, answer);
  }
  ::close(fd);
  return answer;
}

// A peer that answers each connection with the fault.
class FaultyPeer {
 public:
  FaultyPeer(Fault fault, int bureauPort) : fault_(fault), bureauPort_(bureauPort) {
    ::signal(SIGPIPE, SIG_IGN);
    fd_ = Listen(port_);
    if (fault_ == Fault::StoppedBefore) {  // the port is closed again: nothing listens
      ::close(fd_);
      fd_ = -1;
      return;
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~FaultyPeer() {
    stop_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string request;
      ReadMessage(c, request);
      switch (fault_) {
        case Fault::StoppedDuring:
          break;
        case Fault::StoppedAfter:
          Forward(bureauPort_, request);
          break;
        case Fault::CutShort: {
          const std::string answer = Forward(bureauPort_, request);
          SendAll(c, answer.substr(0, answer.size() / 2));
          break;
        }
        case Fault::NotAPackage: {
          const std::string body = "this is not a zip archive";
          SendAll(c, "HTTP/1.1 200 OK\r\nX-Zdgxhl-Result: 0\r\nX-Zdgxhl-Reason: \r\nContent-Type: application/zip\r\n"
                     "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          break;
        }
        case Fault::Slow: {
          const std::string answer = Forward(bureauPort_, request);
          std::this_thread::sleep_for(std::chrono::milliseconds(3 * kSlowTimeoutMs));
          SendAll(c, answer);
          break;
        }
        case Fault::StoppedBefore:
          break;
      }
      ::shutdown(c, SHUT_WR);
      ::close(c);
    }
  }
  Fault fault_;
  int bureauPort_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(NetworkFaults, EachExchangeOfTheCycleMeetsEachFault) {
  int exchanges = 0;
  {
    World w;
    w.RunCycle();
    for (const StepRecord& s : w.Steps()) ASSERT_TRUE(s.Ok && s.Ran) << Describe(s);
    exchanges = w.Net().Exchanges();
  }
  ASSERT_GT(exchanges, 10);
  int runs = 0, met = 0;
  for (Fault fault : {Fault::StoppedBefore, Fault::StoppedDuring, Fault::StoppedAfter, Fault::CutShort,
                      Fault::NotAPackage, Fault::Slow}) {
    for (int k = 0; k < exchanges; ++k) {
      World w;
      FaultyPeer peer(fault, w.Bureau().Port());
      w.Net().Divert(k, w.NewNet(peer.Url(), fault == Fault::Slow ? kSlowTimeoutMs : 20000));
      w.RunCycle();
      ++runs;
      const StepRecord* step = nullptr;
      for (const StepRecord& s : w.Steps())
        if (s.FirstExchange <= k && k < s.EndExchange) step = &s;
      SCOPED_TRACE(std::string(NameOf(fault)) + ", exchange " + std::to_string(k) + " (" +
                   (k < static_cast<int>(w.Net().Services().size()) ? w.Net().Services()[k] : "?") + ")");
      ASSERT_NE(step, nullptr) << "the cycle made fewer exchanges";
      ++met;
      SCOPED_TRACE("in step: " + Describe(*step));
      EXPECT_FALSE(step->Ok) << "the step went on as if the exchange had worked";
      EXPECT_TRUE(step->HasError()) << "the step failed without error information";
      for (const std::string& b : BrokenInvariants(w.Host())) ADD_FAILURE() << b;
    }
  }
  std::printf("network faults: %d runs, %d faulty exchanges met (%d exchanges of the cycle, 6 kinds of fault); %s\n",
              runs, met, exchanges,
              HasFailure() ? "INVARIANTS BROKEN" : "every fault reported, every invariant held");
}

}  // namespace
