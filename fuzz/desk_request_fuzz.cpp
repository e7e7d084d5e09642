// The web desk's handling of a request (web/): the fuzzer's bytes are one raw
// HTTP request written to the desk on loopback (request line, headers, body;
// then the connection's writing side closes), read by cpp-httplib and checked
// by the desk before any operation runs: Host, Origin, Sec-Fetch-Site, the
// token in cookie, header or address, form fields and multipart uploads, the
// page's file names.
//
// Invariants: an operation runs only for a request of the desk's own host and
// origin that carries the token; a page file name never reaches a file
// outside the page folder; every request gets an answer and the desk keeps
// answering.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <httplib.h>

#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <string>
#include <string_view>
#include <chrono>

#include "desk_server.h"
#include "request_guard.h"

namespace {

namespace fs = std::filesystem;

const std::string kToken(64, '7');
const char kSecret[] = "OUTSIDE-THE-PAGE-FOLDER";

struct Desk {
  fs::path root;
  std::unique_ptr<web::DeskServer> server;
  int port = 0;
};

std::string Plain(const std::string& s) {
  std::string l;
  for (char c : s) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.pop_back();
  while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.erase(l.begin());
  return l;
}

// host with prefix ("" or "http://") names the desk itself.
bool Own(const std::string& value, const std::string& prefix, int port) {
  for (const std::string& h : web::RequestGuard::HostsFor("127.0.0.1", port))
    if (Plain(value) == prefix + h) return true;
  return false;
}

// What an operation asserts about the request that reached it.
void CheckAdmitted(const httplib::Request& q, int port) {
  const std::string cookie =
      web::RequestGuard::CookieValue(q.get_header_value("Cookie"), web::TokenCookieName(port));
  const bool token = cookie == kToken || q.get_header_value(web::kTokenHeader) == kToken ||
                     q.get_param_value("token") == kToken;
  const std::string origin = q.get_header_value("Origin");
  const std::string site = Plain(q.get_header_value("Sec-Fetch-Site"));
  const bool ownOrigin = (origin.empty() || Own(origin, "http://", port)) && site != "cross-site" && site != "same-site";
  if (!token || !Own(q.get_header_value("Host"), "", port) || !ownOrigin) {
    std::fprintf(stderr, "an operation ran for a request the desk must refuse\n");
    std::abort();
  }
}

Desk& TheDesk() {
  static Desk d = [] {
    Desk desk;
    desk.root = fs::temp_directory_path() / ("zdgxhl-desk-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(desk.root / "page");
    std::ofstream(desk.root / "page" / "index.html") << "<!doctype html><title>desk</title>";
    std::ofstream(desk.root / "secret.txt") << kSecret;
    std::ofstream(desk.root / "page.txt") << kSecret;
    web::DeskOptions o;
    o.PageDir = (desk.root / "page").string();
    o.Token = kToken;
    o.MaxUpload = 1 << 16;
    o.QuestionTimeout = std::chrono::milliseconds(10);
    o.EventPing = std::chrono::milliseconds(20);
    desk.server = std::make_unique<web::DeskServer>(o);
    web::DeskServer* s = desk.server.get();
    auto echo = [s](const httplib::Request& q) {
      CheckAdmitted(q, s->Port());
      web::Reply r;
      std::string body = "{\"ok\":true,\"fields\":" + std::to_string(q.params.size()) +
                         ",\"files\":" + std::to_string(q.files.size()) + "}";
      r.Body = body;
      return r;
    };
    desk.server->Operation("GET", "/api/companies", "读取上市公司", echo);
    desk.server->Operation("POST", "/api/income/import", "导入收入信息", echo);
    desk.server->Operation("POST", "/api/declarations/submit", "申报", echo);
    desk.server->Operation("GET", R"(/api/files/([^/]+))", "打开文件", echo);
    std::string error;
    if (!desk.server->Start(&error)) {
      std::fprintf(stderr, "the desk cannot start: %s\n", error.c_str());
      std::abort();
    }
    desk.port = desk.server->Port();
    return desk;
  }();
  return d;
}

// The answer is complete when its head and the body its Content-Length
// names are there.
bool Complete(const std::string& a) {
  const std::size_t head = a.find("\r\n\r\n");
  if (head == std::string::npos) return false;
  std::string lower;
  for (std::size_t i = 0; i < head; ++i) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(a[i])));
  const std::size_t cl = lower.find("\r\ncontent-length:");
  if (cl == std::string::npos) return false;
  const std::size_t length = std::strtoul(lower.c_str() + cl + 17, nullptr, 10);
  return a.size() >= head + 4 + length;
}

// Sends the bytes and reads one answer: until it is complete, the desk closes
// the connection, or nothing more comes for a while (a request the desk still
// waits to read the rest of; an event stream): firstMs for the answer's start,
// nextMs for each further part. Without an answer, `why` says what happened;
// `local` tells a failure of this machine's resources (no socket or local
// port to be had) from one of the desk.
std::string Exchange(int port, const std::uint8_t* data, std::size_t size, int firstMs, int nextMs,
                     std::string* why = nullptr, bool* local = nullptr, int lateMs = 0,
                     const std::function<void()>& late = {}) {
  auto failed = [&](const char* what, int err) {
    if (why) *why = std::string(what) + ": " + std::strerror(err);
    if (local)
      *local = err == EADDRNOTAVAIL || err == EAGAIN || err == EMFILE || err == ENFILE || err == ENOBUFS ||
               err == ENOMEM || err == EINTR;
  };
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    failed("no socket", errno);
    return {};
  }
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    failed("cannot connect", errno);
    ::close(fd);
    return {};
  }
  std::size_t sent = 0;
  while (sent < size) {
    ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buf[4096];
  // When the answer's start is late (lateMs), `late` is told once and the
  // wait goes on to firstMs.
  const int wholeMs = firstMs;
  if (late && lateMs > 0 && lateMs < firstMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, lateMs) == 0) {
      late();
      firstMs -= lateMs;
    }
  }
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, answer.empty() ? firstMs : nextMs) <= 0) {
      if (why && answer.empty()) *why = "no answer within " + std::to_string(wholeMs) + " ms";
      break;
    }
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (why && answer.empty()) *why = n < 0 ? std::string("reading: ") + std::strerror(errno) : "closed unanswered";
      break;
    }
    answer.append(buf, static_cast<std::size_t>(n));
    if (Complete(answer)) break;
  }
  ::close(fd);
  return answer;
}

// One line on this process's threads (how many are running, waiting or
// stopped, and in which kernel wait the waiting ones are) and on the machine
// (load, pressure on processor, memory and disk).
std::string ThreadsAndLoad() {
  std::map<std::string, int> states;
  std::error_code ec;
  for (const fs::directory_entry& t : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream stat(t.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) continue;
    std::string key(1, line[close + 2]);
    if (key == "S" || key == "D") {
      std::ifstream wchan(t.path() / "wchan");
      std::string w;
      std::getline(wchan, w);
      if (!w.empty() && w != "0") key += ":" + w;
    }
    ++states[key];
  }
  std::string r = "threads";
  for (const auto& [k, n] : states) r += " " + k + "=" + std::to_string(n);
  for (const char* f : {"/proc/loadavg", "/proc/pressure/cpu", "/proc/pressure/memory", "/proc/pressure/io"}) {
    std::ifstream in(f);
    std::string first, line;
    while (std::getline(in, line)) first += (first.empty() ? "" : " | ") + line.substr(0, line.find(" total="));
    if (!first.empty()) r += std::string("; ") + (std::strrchr(f, '/') + 1) + ": " + first;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Desk& desk = TheDesk();
  // "PORT" in the input stands for the desk's port (it is a free one each run).
  std::string request(reinterpret_cast<const char*>(data), size);
  const std::string port = std::to_string(desk.port);
  for (std::size_t at = request.find("PORT"); at != std::string::npos; at = request.find("PORT", at + port.size()))
    request.replace(at, 4, port);
  // The desk answers a whole request on loopback within a few milliseconds;
  // one it still reads the rest of is given up on soon, as the wait is most of
  // an input's time.
  const std::string answer =
      Exchange(desk.port, reinterpret_cast<const std::uint8_t*>(request.data()), request.size(), 25, 10);
  // The files outside the page folder hold kSecret; an answer that repeats a
  // request naming it (an unknown page's address, say) shows nothing.
  if (answer.find(kSecret) != std::string::npos && request.find(kSecret) == std::string::npos) {
    std::fprintf(stderr, "a page file name reached a file outside the page folder: %.300s\n", answer.c_str());
    std::abort();
  }
  // An answer cut short by the wait is still the start of one.
  const std::string_view statusLine = "HTTP/1.1 ";
  if (!answer.empty() && statusLine.substr(0, answer.size()) != std::string_view(answer).substr(0, statusLine.size())) {
    std::fprintf(stderr, "an answer that is not HTTP: %.40s\n", answer.c_str());
    std::abort();
  }
  // The desk still answers a plain request of its own.
  static const std::string probe = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(desk.port) +
                                   "\r\n" + web::kTokenHeader + ": " + kToken + "\r\nConnection: close\r\n\r\n";
  // The probe must be answered: it is given a minute, the desk's own read
  // timeout twice over, so that a machine that stops every process of the
  // harness for seconds (ten harnesses and a build beside them) is not taken
  // for a desk that stopped. An answer later than 5 s is reported on stderr
  // with what this process's threads were doing at 5 s and the machine's load,
  // to tell a starved process from a desk holding its requests. When this
  // machine has no socket or local port to give for a moment (every
  // connection of the harnesses leaves one waiting a minute), it is tried again.
  std::string status, why, lateState;
  const auto asked = std::chrono::steady_clock::now();
  for (int attempt = 0;; ++attempt) {
    bool local = false;
    why.clear();
    status = Exchange(desk.port, reinterpret_cast<const std::uint8_t*>(probe.data()), probe.size(), 60000, 1000,
                      &why, &local, 5000, [&] { lateState = ThreadsAndLoad(); });
    if (!status.empty() || !local || attempt == 20) break;
    ::usleep(100 * 1000);
  }
  if (!lateState.empty())
    std::fprintf(stderr, "zfuzz: the desk's probe was answered after %lld ms; at 5 s: %s\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - asked)
                                            .count()),
                 lateState.c_str());
  if (status.rfind("HTTP/1.1 200", 0) != 0) {
    std::fprintf(stderr, "the desk stopped answering: %s%.60s%s%s\n", status.empty() ? why.c_str() : "",
                 status.c_str(), lateState.empty() ? "" : "; at 5 s: ", lateState.c_str());
    std::abort();
  }
  return 0;
}
