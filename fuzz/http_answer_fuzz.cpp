// The host's handling of the bureau's HTTP answer (host/net/http_net): the
// fuzzer's bytes are the raw answer a loopback server writes back to one
// exchange (status line, headers, body, then the connection closes), read by
// cpp-httplib and then by the network manager (result and reason headers,
// the zip of received files, their names and sizes).
//
// Invariants: an exchange answered -1 stores nothing; every received file is
// a bare name inside one fresh folder of the receive folder, with its bytes
// on disk; nothing is written outside the receive folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz_support.h"
#include "net/http_net.h"
#include "net/scripted_net.h"

using namespace zdgxhl;
namespace fs = std::filesystem;

namespace {

// Answers every connection with the current bytes, after reading the request.
class RawServer {
 public:
  RawServer() {
    ::signal(SIGPIPE, SIG_IGN);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
      zfuzz::Fail("cannot listen on loopback");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
    thread_.detach();
  }
  int Port() const { return port_; }
  void SetAnswer(std::string bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    answer_ = std::move(bytes);
  }

 private:
  void Loop() {
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ReadRequest(c);
      std::string answer;
      {
        std::lock_guard<std::mutex> lock(mu_);
        answer = answer_;
      }
      std::size_t sent = 0;
      while (sent < answer.size()) {
        ssize_t n = ::send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(c, SHUT_WR);
      // Let the client read to the end before the socket goes.
      char sink[4096];
      pollfd p{c, POLLIN, 0};
      while (::poll(&p, 1, 2000) > 0 && ::recv(c, sink, sizeof sink, 0) > 0) {
      }
      ::close(c);
    }
  }
  // The request head and its Content-Length bytes of body.
  static void ReadRequest(int c) {
    std::string got;
    char buf[8192];
    std::size_t want = std::string::npos;
    for (;;) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return;
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      got.append(buf, static_cast<std::size_t>(n));
      std::size_t end = got.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      if (want == std::string::npos) {
        static constexpr std::string_view kLength = "content-length:";
        const auto same = [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
        };
        const auto head = got.begin() + static_cast<std::ptrdiff_t>(end);
        const auto at = std::search(got.begin(), head, kLength.begin(), kLength.end(), same);
        std::size_t body = 0;
        if (at != head) body = std::stoul(got.substr(static_cast<std::size_t>(at - got.begin()) + kLength.size()));
        want = end + 4 + body;
      }
      if (got.size() >= want) return;
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::string answer_;
};

RawServer& Server() {
  static RawServer* s = new RawServer();
  return *s;
}

bool Inside(const fs::path& child, const fs::path& parent) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(child, ec), p = fs::weakly_canonical(parent, ec);
  auto [pe, ce] = std::mismatch(p.begin(), p.end(), c.begin(), c.end());
  return pe == p.end();
}

// Entries below `dir`, with those below `inside` (a folder within it) counted apart.
struct Counts {
  std::size_t Inside = 0, Outside = 0;
};
Counts CountEntries(const std::string& dir, const fs::path& inside) {
  std::error_code ec;
  Counts n;
  const std::string prefix = (inside / "").native();
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // the walk's paths are dir's spelling followed by names
    const std::string& p = it->path().native();
    const bool in = p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0;
    ++(in ? n.Inside : n.Outside);
  }
  return n;
}

// The file the exchange sends: written once per process in a folder of its
// own outside the host's folders (which the host empties after every run),
// and read by every exchange. The content does not depend on the input.
class SendFile {
 public:
  SendFile() {
    std::error_code ec;
    std::string dir = (fs::temp_directory_path(ec) / "zdgxhl-http-answer-XXXXXX").string();
    if (!::mkdtemp(dir.data())) zfuzz::Fail("cannot make the send folder");
    dir_ = dir;
    name_ = dir + "/request.xml";
    std::ofstream(name_, std::ios::binary) << kContent;
  }
  ~SendFile() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The file's name, after checking that no exchange changed it.
  const std::string& Name() const {
    std::error_code ec;
    ZFUZZ_CHECK(fs::file_size(name_, ec) == sizeof kContent - 1 && !ec, "an exchange changed the file it sent");
    return name_;
  }

 private:
  static constexpr char kContent[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><request/>";
  std::string dir_, name_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zfuzz::FuzzHost& host = zfuzz::FuzzHost::BeginRun();
  RawServer& server = Server();
  server.SetAnswer(std::string(reinterpret_cast<const char*>(data), size));

  const std::string receive = host.Folders().Receive + "http";
  const fs::path receivePath = fs::path(receive).lexically_normal();
  const std::string root = host.Folders().Root;
  static const SendFile sendFile;
  std::error_code ec;
  fs::create_directories(receive, ec);
  // What the host's folders hold outside the receive folder before the
  // exchange: the same for every run of one host (each run leaves the folders
  // as it found them, which the check below asserts), counted again when the
  // host is renewed.
  static const zhost::HostEnvironment* counted = nullptr;
  static std::size_t before = 0;
  if (counted != &host.Env()) {
    before = CountEntries(root, receivePath).Outside;
    counted = &host.Env();
  }

  zhost::HttpNetOptions o;
  o.BaseUrl = "http://127.0.0.1:" + std::to_string(server.Port());
  o.ReceiveDir = receive;
  o.ConnectTimeoutMs = 2000;
  o.ReadTimeoutMs = 2000;
  o.MaxAnswerBytes = 1024 * 1024;
  o.Taxpayer = [] { return std::string("91310000132206339K"); };
  IntfPtr<zhost::HttpNetManager> net = zhost::NewHttpNetManager(o);

  IntfPtr<INetRequest> request;
  net->CreateRequest(u"6022", request);
  IntfPtr<IHttpHead> head;
  request->Head(head);
  head->SetJYWYSBH(u"SB0603_13101150000_20150817093015123_0_01");
  head->SetModeFlag(u"1");
  IntfPtr<INetFiles> files;
  request->SendFiles(files);
  IntfPtr<INetFile> f;
  files->NewItem(f);
  f->SetName(u"request.zip");
  f->SetFileName(zhost::FromUtf8(sendFile.Name()));
  files->Add(f.get());

  const std::int32_t result = net->Send(request.get());
  IntfPtr<INetFiles> received;
  request->ReceivedFiles(received);
  const std::int32_t count = received ? received->GetCount() : 0;
  const Counts after = CountEntries(root, receivePath);
  if (result == -1) {
    ZFUZZ_CHECK(count == 0, "a refused answer left received files");
    ZFUZZ_CHECK(after.Inside == 0, "a refused answer stored files");
  }
  ZFUZZ_CHECK(!net->LastErrorText().empty() || result == 0, "a failed exchange without a reason");
  fs::path folder;
  for (std::int32_t i = 0; i < count; ++i) {
    IntfPtr<INetFile> r;
    received->GetItem(i, r);
    ZFUZZ_CHECK(r, "a nil received file");
    const std::string name = zhost::ToUtf8(r->GetName());
    const fs::path full = zplat::NativePath(r->GetFileName());
    ZFUZZ_CHECK(zhost::wire::IsSafeFileName(name), "a received file name that is not bare: " + name);
    ZFUZZ_CHECK(full.filename().string() == name, "a received file stored under another name: " + full.string());
    ZFUZZ_CHECK(Inside(full, receive), "a received file outside the receive folder: " + full.string());
    ZFUZZ_CHECK(fs::is_regular_file(full), "a received file that is not on disk: " + full.string());
    if (i == 0) folder = full.parent_path();
    ZFUZZ_CHECK(full.parent_path() == folder, "the received files of one exchange in several folders");
  }
  // Nothing appeared outside the receive folder, and what the manager handed
  // out is inside it.
  ZFUZZ_CHECK(after.Inside >= static_cast<std::size_t>(count), "received files not counted in the receive folder");
  ZFUZZ_CHECK(after.Outside == before, "files appeared outside the receive folder");
  fs::remove_all(receive, ec);
  host.EndRun();
  return 0;
}
