// The bureau server's uploads: a request's files are spooled to the bureau's
// incoming folder as they arrive and read from there; an upload past the
// package limit is refused with the limit's text and leaves nothing behind;
// a declaration read from its spooled file is stored exactly as one handed
// over in memory, its channel password masked; the program honours
// --max-package-mb; a stop does not wait for an idle keep-alive client.
#include <gtest/gtest.h>
#include <httplib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "bureau_fixture.h"
#include "bureau_internal.h"
#include "bureau_server.h"
#include "envelope_check.h"
#include "net/http_net.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace wire = zhost::wire;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Files left in a folder (none when it does not exist).
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  return names;
}

struct Reply {
  int Http = 0;
  int Code = -1;
  std::string Reason;
};

// One exchange in the wire format, posted as the host's manager posts it.
Reply Post(httplib::Client& client, const bureau::Exchange& x) {
  httplib::Headers headers = {{wire::kServiceHeader, x.Service},
                              {wire::kTaxpayerHeader, wire::PercentEncode(btest::kAgent)}};
  for (const auto& [name, value] : x.Head) headers.emplace(wire::kHeadHeader, name + "=" + wire::PercentEncode(value));
  httplib::MultipartFormDataItems parts;
  for (const auto& f : x.Files)
    parts.push_back({wire::kFilePart, f.Bytes, wire::PercentEncode(f.Name), "application/octet-stream"});
  Reply r;
  auto res = client.Post(wire::kServicePath + x.Service, headers, parts);
  if (!res) return r;
  r.Http = res->status;
  r.Code = std::atoi(res->get_header_value(wire::kResultHeader).c_str());
  wire::PercentDecode(res->get_header_value(wire::kReasonHeader), r.Reason);
  return r;
}

struct Live {
  explicit Live(bureau::BureauSettings settings = {}) {
    settings.DataDir = (dir / "bureau").string();
    server = std::make_unique<bureau::BureauServer>(settings, bureau::Scenario::FromText(btest::BaseScenario()));
    std::string error;
    EXPECT_TRUE(server->Start("127.0.0.1", 0, &error)) << error;
  }
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", server->Port());
    c.set_read_timeout(20, 0);
    c.set_write_timeout(20, 0);
    return c;
  }
  fs::path Incoming() const { return dir / "bureau" / "incoming"; }
  btest::Scratch dir;
  std::unique_ptr<bureau::BureauServer> server;
};

// A declaration exchange whose envelope carries at least `filler` bytes of
// comments after its root element: larger than any limit under test, the
// rest well formed.
bureau::Exchange PaddedDeclaration(std::size_t filler) {
  bureau::Exchange x = btest::DeclareExchange(btest::DeclarationFields{});
  const std::string comment = "\r\n<!--" + std::string(1000, 'x') + "-->";
  for (std::size_t n = 0; n < filler; n += comment.size()) x.Files[0].Bytes += comment;
  return x;
}

TEST(BureauUpload, PastThePackageLimitIsRefusedWithTheLimitAndLeavesNoFile) {
  bureau::BureauSettings settings;
  settings.MaxPackageBytes = 64 * 1024;  // a request may carry about 1.1 MB then
  Live live(settings);
  auto client = live.Client();
  const bureau::Exchange big = PaddedDeclaration(bureau::RequestFileLimit(live.server->Core().Settings()) + 4096);
  const Reply r = Post(client, big);
  EXPECT_EQ(r.Http, 200);
  EXPECT_EQ(r.Code, 9002);
  EXPECT_EQ(r.Reason, "业务报文压缩包无效：压缩包过大（解压后超过 65536 字节）");
  EXPECT_EQ(FilesIn(live.Incoming()), std::vector<std::string>{}) << "a refused upload left a file";
  EXPECT_EQ(live.server->Core().Database().Query("SELECT 1 FROM declarations").size(), 0u);

  // The connection and the bureau serve on: the declaration itself fits.
  const Reply ok = Post(client, btest::DeclareExchange(btest::DeclarationFields{}));
  EXPECT_EQ(ok.Code, 0) << ok.Reason;
  EXPECT_EQ(FilesIn(live.Incoming()), std::vector<std::string>{}) << "an answered exchange left its spooled file";
}

// What the bureau stores of a declaration read from its spooled file is what
// it stores of one handed over in memory: the envelope with "***" for the
// password's value, in the exchange's log and in the declaration, byte for
// byte; a large envelope the same in its file of the bureau's folder.
TEST(BureauUpload, ASpooledEnvelopeIsStoredMaskedAsOneInMemory) {
  btest::DeclarationFields decl;
  const bureau::Exchange exchange = btest::DeclareExchange(decl);
  const std::string envelope = exchange.Files[0].Bytes;
  ASSERT_NE(envelope.find("<value>7093</value>"), std::string::npos);
  const std::string masked = bureau::detail::MaskPassword(envelope);
  ASSERT_NE(masked.find("<name>Password</name>        <value>***</value>"), std::string::npos);
  ASSERT_EQ(masked.find("<value>7093</value>"), std::string::npos);

  struct Stored {
    std::string Request, Envelope;
    bool EnvelopeNull = false;
  };
  auto stored = [](bureau::Db& db) {
    Stored s;
    auto x = db.Query("SELECT request FROM exchanges WHERE service = '6012' AND result = 0");
    auto d = db.Query("SELECT envelope FROM declarations");
    EXPECT_EQ(x.size(), 1u);
    EXPECT_EQ(d.size(), 1u);
    if (x.size() == 1) s.Request = x[0].Text("request");
    if (d.size() == 1) {
      s.Envelope = d[0].Text("envelope");
      s.EnvelopeNull = d[0].IsNull("envelope");
    }
    return s;
  };

  {
    SCOPED_TRACE("in memory");
    btest::BureauFixture f;
    ASSERT_EQ(f.core->Handle(exchange).Code, 0);
    const Stored s = stored(f.core->Database());
    EXPECT_TRUE(s.Request == masked);
    EXPECT_TRUE(s.Envelope == masked);
  }
  {
    SCOPED_TRACE("from the file the transport spooled");
    btest::BureauFixture f;
    bureau::Exchange x = exchange;
    const fs::path spooled = f.dir / "spooled.xml";
    std::ofstream(spooled, std::ios::binary) << envelope;
    x.Files[0].Bytes.clear();
    x.Files[0].Path = spooled.string();
    ASSERT_EQ(f.core->Handle(x).Code, 0);
    const Stored s = stored(f.core->Database());
    EXPECT_TRUE(s.Request == masked);
    EXPECT_TRUE(s.Envelope == masked);
    EXPECT_EQ(Read(spooled), envelope) << "the transport's file is the bureau's to read, not to change";
  }
  {
    SCOPED_TRACE("over HTTP");
    Live live;
    auto client = live.Client();
    ASSERT_EQ(Post(client, exchange).Code, 0);
    const Stored s = stored(live.server->Core().Database());
    EXPECT_TRUE(s.Request == masked);
    EXPECT_TRUE(s.Envelope == masked);
    EXPECT_EQ(FilesIn(live.Incoming()), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("an envelope past what the database keeps, over HTTP");
    bureau::BureauSettings settings;
    settings.EnvelopeInDatabaseBytes = masked.size() - 1;
    Live live(settings);
    auto client = live.Client();
    ASSERT_EQ(Post(client, exchange).Code, 0);
    const Stored s = stored(live.server->Core().Database());
    EXPECT_TRUE(s.Request == masked);
    EXPECT_TRUE(s.EnvelopeNull);
    auto id = live.server->Core().Database().Query("SELECT id FROM declarations");
    ASSERT_EQ(id.size(), 1u);
    const fs::path received = live.dir / "bureau" / "received";
    EXPECT_TRUE(Read(received / (id[0].Text("id") + "-envelope.xml")) == masked);
    EXPECT_EQ(FilesIn(received), std::vector<std::string>{id[0].Text("id") + "-envelope.xml"});
    // its feedback goes out as for any declaration
    const Reply fb = Post(client, btest::FeedbackExchange({decl.Wysbh}, {"123"}, {"N"}));
    EXPECT_EQ(fb.Code, 0) << fb.Reason;
    EXPECT_EQ(live.server->Core().Database().Query("SELECT state FROM declarations")[0].Text("state"), "accepted");
  }
}

// The program with its options, on a free loopback port; ended by SIGTERM.
class Program {
 public:
  explicit Program(const fs::path& data, std::vector<std::string> extra = {}) {
    const std::string exe = std::string(ZDGXHL_BINARY_DIR) + "/bureau/zdgxhl-bureau";
    const std::string scenario = (data.parent_path() / "scenario.json").string();
    std::ofstream(scenario) << btest::BaseScenario();
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {exe, "--data", data.string(), "--port", "0", "--scenario", scenario};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      char buf[256];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n > 0) line.append(buf, std::size_t(n));
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(out[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    if (line.rfind(prefix, 0) == 0) port_ = std::atoi(line.c_str() + prefix.size());
  }
  ~Program() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int Port() const { return port_; }
  // SIGTERM, then the exit status within `bound`; -1 when it is still running.
  int Stop(std::chrono::seconds bound) {
    kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
  bool ended_ = false;
};

TEST(BureauProgram, HonoursTheLargestPackageOption) {
  // An upload of 3 MB: past what a 1 MB package may travel as, well below the default's.
  const bureau::Exchange upload = PaddedDeclaration(3 * 1024 * 1024);
  const struct {
    std::vector<std::string> Options;
    int Code;
    std::string Reason;
  } cases[] = {
      {{"--max-package-mb", "1"}, 9002, "业务报文压缩包无效：压缩包过大（解压后超过 1 MB）"},
      {{}, 0, ""},  // the padding is a comment after the body: the declaration is read and kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options.empty() ? "default" : c.Options[1]);
    btest::Scratch dir;
    Program program(dir / "data", c.Options);
    ASSERT_GT(program.Port(), 0);
    httplib::Client client("127.0.0.1", program.Port());
    client.set_read_timeout(20, 0);
    const Reply r = Post(client, upload);
    EXPECT_EQ(r.Code, c.Code) << r.Reason;
    if (!c.Reason.empty()) {
      EXPECT_EQ(r.Reason, c.Reason);
    }
    EXPECT_EQ(FilesIn(dir / "data" / "incoming"), std::vector<std::string>{});
    EXPECT_EQ(program.Stop(std::chrono::seconds(10)), 0);
  }
}

// A client that keeps its connection open and says nothing more does not
// hold up a stop: neither the server's Stop nor the program's SIGTERM.
TEST(BureauProgram, StopsPromptlyWithAnIdleKeepAliveClient) {
  const bureau::Exchange query = [] {
    bureau::Exchange x;
    x.Service = "6075";
    x.Files = {{"q.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML xsi:type=\"cxhzsjRequest\"><skssqq>"
                         "2015-08-01</skssqq><skssqz>2015-08-31</skssqz></taxML>"}};
    return x;
  }();
  {
    SCOPED_TRACE("the server's Stop");
    Live live;
    httplib::Client client("127.0.0.1", live.server->Port());
    client.set_keep_alive(true);
    client.set_read_timeout(20, 0);
    ASSERT_EQ(Post(client, query).Http, 200);
    auto stopped = std::async(std::launch::async, [&] { live.server->Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "Stop waited for the idle client";
    stopped.wait();
  }
  {
    SCOPED_TRACE("the program's SIGTERM");
    btest::Scratch dir;
    Program program(dir / "data");
    ASSERT_GT(program.Port(), 0);
    httplib::Client client("127.0.0.1", program.Port());
    client.set_keep_alive(true);
    client.set_read_timeout(20, 0);
    ASSERT_EQ(Post(client, query).Http, 200);
    EXPECT_EQ(program.Stop(std::chrono::seconds(10)), 0) << "the program did not end with an idle client open";
  }
}

// The program waits on its server while its signal watcher stops it: the two
// meet on the serving thread, which one of them joins; neither waits for ever.
TEST(BureauServer, AStopWhileAnotherThreadWaitsEndsBoth) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Live live;
    auto waiting = std::async(std::launch::async, [&] { live.server->Wait(); });
    auto stopping = std::async(std::launch::async, [&] { live.server->Stop(); });
    ASSERT_EQ(stopping.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "Stop did not return";
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "Wait did not return";
  }
}

}  // namespace
