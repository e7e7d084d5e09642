// The host's HTTP network manager against the bureau server on loopback:
// registration data and summary data travel both ways in the documented wire
// format; no exchange (dead port, slow answer, malformed answer, unsafe file
// names) gives -1 with a last error that says which; bureau codes pass through.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "bureau_fixture.h"
#include "bureau_server.h"
#include "core/host_core.h"
#include "files/base_funcs.h"
#include "net/http_net.h"

namespace {

namespace fs = std::filesystem;
using zdgxhl::IntfPtr;
using zdgxhl::WideString;

// Binary mode keeps line ends and every other byte as stored, which the exact comparisons need. A
// file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces an existing file. The stream is closed when the function returns, so the bytes are on
// disk before a request reads them.
void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Test texts are written in UTF-8 and converted here for documents that declare GBK. A failed
// conversion is recorded as a test failure but does not stop the test.
std::string Gbk(const std::string& utf8) {
  std::string g;
  EXPECT_TRUE(bureau::Utf8ToGbk(utf8, g));
  return g;
}

// A running bureau server on loopback with its data in a scratch folder, together with a factory
// for network managers that talk to it. Tests can reach the server's core directly to see what
// arrived.
struct Live {
  explicit Live(const std::string& scenario = btest::BaseScenario()) {
    bureau::BureauSettings settings;
    settings.DataDir = (dir / "bureau").string();
    server = std::make_unique<bureau::BureauServer>(settings, bureau::Scenario::FromText(scenario));
    std::string error;
    // Port 0 lets the system pick a free port, so tests do not collide. The real port is known
    // only after Start, and Url() is used from then on.
    EXPECT_TRUE(server->Start("127.0.0.1", 0, &error)) << error;
    EXPECT_GT(server->Port(), 0);
  }
  // An empty url means the live server's own address. The read timeout is a parameter so that a
  // test can make it shorter than a delayed answer.
  IntfPtr<zhost::HttpNetManager> Manager(int readTimeoutMs = 10000, std::string url = "") {
    zhost::HttpNetOptions o;
    o.BaseUrl = url.empty() ? server->Url() : url;
    o.ReceiveDir = (dir / "receive").string();
    o.ConnectTimeoutMs = 2000;
    o.ReadTimeoutMs = readTimeoutMs;
    // Asked for by the manager and sent along with the exchange; the bureau's log shows it in the
    // taxpayer column.
    o.Taxpayer = [] { return btest::kAgent; };
    return zhost::NewHttpNetManager(o);
  }
  // Declared before server, so the server, whose data folder lies inside it, is destroyed first.
  btest::Scratch dir;
  std::unique_ptr<bureau::BureauServer> server;
};

// A request with one attached file.
IntfPtr<zdgxhl::INetRequest> Request(zhost::HttpNetManager& net, const std::string& code, const fs::path& file,
                                     const std::string& travelName) {
  IntfPtr<zdgxhl::INetRequest> req;
  net.CreateRequest(zhost::FromUtf8(code), req);
  IntfPtr<zdgxhl::INetFiles> files;
  // This is the request's own list and not a copy: what is added to it is sent.
  req->SendFiles(files);
  IntfPtr<zdgxhl::INetFile> item;
  files->NewItem(item);
  // The name under which the file travels is separate from its local path, so 6002_1.xml on disk
  // can be sent as 6002_1.zip.
  item->SetName(zhost::FromUtf8(travelName));
  item->SetFileName(zhost::FromUtf8(file.string()));
  files->Add(item.get());
  return req;
}

// Local paths of the files that came with the answer, in list order. In a successful answer here
// index 0 is SB_HEAD.xml and index 1 the payload; after a failed exchange the list is empty.
std::vector<std::string> Received(zdgxhl::INetRequest* req) {
  IntfPtr<zdgxhl::INetFiles> files;
  req->ReceivedFiles(files);
  std::vector<std::string> out;
  for (int i = 0; i < files->GetCount(); ++i) {
    IntfPtr<zdgxhl::INetFile> f;
    files->GetItem(i, f);
    out.push_back(zhost::ToUtf8(f->GetFileName()));
  }
  return out;
}

// Builds a complete 6002 request: a GBK document on disk and a filled head. The document carries
// kjywrbm but not djxh, so several requests built in one folder can share the file as long as
// kjywrbm is the same.
IntfPtr<zdgxhl::INetRequest> RegistrationRequest(zhost::HttpNetManager& net, const fs::path& folder,
                                                 const std::string& kjywrbm, const std::string& djxh) {
  const fs::path doc = folder / "6002_1.xml";
  Write(doc, Gbk("<?xml version=\"1.0\" encoding=\"GBK\" ?><DZSBB><QQKJYWRXX><BTXX KJYWRBM=\"" + kjywrbm +
                 "\" KJYWRMC=\"\" SWDJZH=\"\" FFYF=\"201508\" QQRQ=\"\" WJLX=\"25\" FILEVERSION=\"1.0.0\"/>"
                 "</QQKJYWRXX></DZSBB>"));
  auto req = Request(net, "6002", doc, "6002_1.zip");
  IntfPtr<zdgxhl::IHttpHead> head;
  req->Head(head);
  // The order of these setters is checked: the bureau logs the head values in the order they were
  // set, and the registration test compares that text exactly.
  head->SetKJYWRBM(zhost::FromUtf8(kjywrbm));
  head->SetRequestFlag(u"N");
  head->SetDJXH(zhost::FromUtf8(djxh));
  head->SetRequestTime(u"2015-08-17 09:30:15");
  head->SetAppValue(u"应用=值;x");  // non-ASCII and separators survive the trip
  head->SetFileVersion(u"1.0.0");
  head->SetOptionA(u"");
  head->SetOptionB(u"");
  head->SetOptionC(u"");
  head->SetModeFlag(u"1");
  return req;
}

// Follows a registration package from the request to the decoded payload, then looks into the
// bureau's log for what was received.
TEST(HttpNet, RegistrationPackageDecryptsWithTheHostScheme) {
  Live live;
  auto net = live.Manager();
  auto req = RegistrationRequest(*net, live.dir / ".", "91310000600000000X", "10113100000000600000");
  ASSERT_EQ(net->Send(req.get()), 0) << zhost::ToUtf8(net->LastErrorText());
  auto files = Received(req.get());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(fs::path(files[0]).filename(), "SB_HEAD.xml");
  EXPECT_EQ(fs::path(files[1]).filename(), "qyjbxx.zip");
  // Files land in receive/<one folder for the exchange>/<name>, so two steps up from the file is
  // the receive folder.
  EXPECT_EQ(fs::path(files[0]).parent_path().parent_path(), fs::path(live.dir / "receive"));

  const fs::path plain = live.dir / "qyjbxx.dat";
  // The manager hands over qyjbxx.zip still encrypted. The caller decrypts it, and the result is
  // the real zip with SB_HEAD.xml and qyjbxx.xml inside.
  ASSERT_TRUE(zhost::DecryptFileAesGcm(files[1], plain.string(), zhost::FromUtf8(bureau::kDefaultCryptParam)));
  auto inner = btest::Unzip(Read(plain.string()));
  ASSERT_EQ(inner.size(), 2u);
  ASSERT_EQ(inner.count("SB_HEAD.xml"), 1u);
  std::string payload;
  // Converted only so that it can be compared with UTF-8 literals; the declaration inside still
  // says GBK. The second record has no SB_KJYWRJBXX_SWJGBM and no LXDH attribute at all, rather
  // than empty ones.
  ASSERT_TRUE(bureau::GbkToUtf8(inner.at("qyjbxx.xml"), payload));
  // Two records: the scenario offers a choice for this company.
  EXPECT_EQ(payload,
            "<?xml version=\"1.0\" encoding=\"GBK\"?><QYXX>"
            "<SB_KJYWRJBXX><BTXX WJLX=\"25\"/><JCXX><ROW NSRBM_NEW=\"91310000600000000X\" DJXH=\"10113100000000600000\" "
            "KJYWRMC=\"浦发银行\" SB_KJYWRJBXX_SWJGBM=\"13101000000\" SB_KJYWRJBXX_SWJGMC=\"黄浦区税务局\" "
            "LXDH=\"021-1234\"/></JCXX></SB_KJYWRJBXX>"
            "<SB_KJYWRJBXX><BTXX WJLX=\"25\"/><JCXX><ROW NSRBM_NEW=\"91310000600000000X\" DJXH=\"10113100000000600000\" "
            "KJYWRMC=\"浦发银行\" SB_KJYWRJBXX_SWJGMC=\"浦东新区税务局\"/></JCXX></SB_KJYWRJBXX></QYXX>");
  // A wrong crypt parameter does not open it.
  EXPECT_FALSE(zhost::DecryptFileAesGcm(files[1], (live.dir / "x.dat").string(), u"another-key"));

  // The head values arrived in the order set, decoded.
  std::lock_guard<std::mutex> lock(live.server->Core().Mutex());
  // The server is still running, so its database is read while holding the core's mutex. One Send
  // must leave exactly one row.
  auto log = live.server->Core().Database().Query("SELECT head, taxpayer FROM exchanges");
  ASSERT_EQ(log.size(), 1u);
  // In the AppValue line the first = ends the name and the second belongs to the value. Options
  // set to an empty string are logged with nothing after the = and are not dropped.
  EXPECT_EQ(log[0].Text("head"),
            "KJYWRBM=91310000600000000X\nRequestFlag=N\nDJXH=10113100000000600000\nRequestTime=2015-08-17 09:30:15\n"
            "AppValue=应用=值;x\nFileVersion=1.0.0\nOptionA=\nOptionB=\nOptionC=\nModeFlag=1");
  EXPECT_EQ(log[0].Text("taxpayer"), btest::kAgent);
}

TEST(HttpNet, EachExchangeGetsAFreshReceiveFolder) {
  Live live;
  // Both requests go through this one manager, so the separate folders come from the exchange and
  // not from the manager.
  auto net = live.Manager();
  // "123": the agent's own registration, looked up by its number alone.
  auto a = RegistrationRequest(*net, live.dir / ".", "123", btest::kAgentDjxh);
  auto b = RegistrationRequest(*net, live.dir / ".", "123", btest::kAgentDjxh);
  ASSERT_EQ(net->Send(a.get()), 0);
  ASSERT_EQ(net->Send(b.get()), 0);
  ASSERT_EQ(Received(a.get()).size(), 2u);
  ASSERT_EQ(Received(b.get()).size(), 2u);
  // With a shared folder the second answer would overwrite the first, since both contain files of
  // the same names.
  EXPECT_NE(fs::path(Received(a.get())[0]).parent_path(), fs::path(Received(b.get())[0]).parent_path());
  // An unknown registration is the bureau's failure, passed through.
  auto c = RegistrationRequest(*net, live.dir / ".", "123", "99999");
  EXPECT_EQ(net->Send(c.get()), 9002);
  IntfPtr<zdgxhl::IErrorInfo> err;
  // The error object must agree with the value returned by Send, and its text must name the
  // registration that was not found.
  net->GetLastError(err);
  EXPECT_EQ(err->GetErrorCode(), 9002);
  WideString text;
  err->GetErrorText(text);
  EXPECT_NE(zhost::ToUtf8(text).find("99999"), std::string::npos);
  EXPECT_TRUE(Received(c.get()).empty());
}

// Asks for the whole of August 2015, which matches "sdyf": "201508" in the summary test. The other
// tests use it simply as a file to attach.
const std::string kSummaryQuery =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <taxML xsi:type=\"cxhzsjRequest\" bbh=\"String\" xmlbh=\"String\" "
    "xmlmc=\"String\" xsi:schemaLocation=\"http://www.chinatax.gov.cn/dataspec/   "
    "TaxMLBw_GSGL_SB_00356_Request_V1.0.xsd\" xmlns=\"http://www.chinatax.gov.cn/dataspec/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">     <skssqq>2015-08-01</skssqq>    "
    "<skssqz>2015-08-31</skssqz> </taxML>";

TEST(HttpNet, SummaryDataOfTheRequestedMonth) {
  // The raw literal is closed and reopened around kAgent so that the agent's number lands inside
  // the JSON quotes.
  Live live(btest::BaseScenario(R"("summary_data": [{"agent": ")" + btest::kAgent + R"(", "sdyf": "201508",
      "rows": [{"hzsjbh": "HZ01", "ssgsnsrsbh": "91310000600000000X", "ssgsnsrmc": "浦发银行", "sre": "1000"}]}])"));
  auto net = live.Manager();
  Write(live.dir / "6075_1.xml", kSummaryQuery);
  auto req = Request(*net, "6075", live.dir / "6075_1.xml", "6075_1.xml");
  ASSERT_EQ(net->Send(req.get()), 0) << zhost::ToUtf8(net->LastErrorText());
  auto files = Received(req.get());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(fs::path(files[1]).filename(), "zdhzsj.xml");
  // The scenario row gives only sre as an amount, 1000. The answer writes it with two decimals,
  // fills mssdje and zykcdjze with 0.00, and with sl 0.2 arrives at 1000.00 x 0.2 = 200.00 for
  // ynse, yingkjse and ybtse. Unlike the registration package, this file is plain XML and is read
  // without decryption.
  EXPECT_EQ(Read(files[1]),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML><zdhzsjlb><zdhzsj><hzsjbh>HZ01</hzsjbh>"
            "<ssgsnsrsbh>91310000600000000X</ssgsnsrsbh><ssgsnsrmc>浦发银行</ssgsnsrmc><sfhgt>0</sfhgt>"
            "<jymxbz>0</jymxbz><skssqq>2015-08-01</skssqq><skssqz>2015-08-31</skssqz><sre>1000.00</sre>"
            "<mssdje>0.00</mssdje><zykcdjze>0.00</zykcdjze><ynssde>1000.00</ynssde><ynse>200.00</ynse>"
            "<yingkjse>200.00</yingkjse><ykjse>0.00</ykjse><ybtse>200.00</ybtse><sl>0.2</sl></zdhzsj>"
            "</zdhzsjlb></taxML>");
}

// A code from the bureau means that the exchange took place, so Send returns it unchanged, unlike
// the -1 for no exchange.
TEST(HttpNet, BureauCodesPassThroughWithTheirReason) {
  Live live(btest::BaseScenario(R"("failures": [{"service": "6075", "code": 1234, "reason": "系统维护", "times": 1}])"));
  auto net = live.Manager();
  Write(live.dir / "q.xml", kSummaryQuery);
  auto req = Request(*net, "6075", live.dir / "q.xml", "q.xml");
  EXPECT_EQ(net->Send(req.get()), 1234);
  EXPECT_EQ(net->LastErrorCode(), 1234);
  EXPECT_EQ(zhost::ToUtf8(net->LastErrorText()), "系统维护");
  // Only once: the next exchange is answered.
  auto again = Request(*net, "6075", live.dir / "q.xml", "q.xml");
  EXPECT_EQ(net->Send(again.get()), 0);
  // A successful exchange clears the code left by the failed one.
  EXPECT_EQ(net->LastErrorCode(), 0);
}

TEST(HttpNet, NoExchangeGivesMinusOneAndSaysWhy) {
  // One way for an exchange not to happen. says is a fragment that the last error text must
  // contain, which tells the causes apart although all of them return -1.
  struct Case {
    const char* name;
    std::function<std::string(Live&)> url;  // the bureau address to use
    int readTimeoutMs;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"nothing listens on the port",
       [](Live& l) {
         // The address has to be taken while the server runs. After Stop the port is one that was
         // in use a moment ago and now has no listener.
         std::string url = l.server->Url();
         l.server->Stop();
         return url;
       },
       5000, "无法连接"},
      {"answer slower than the read timeout", [](Live& l) { return l.server->Url(); }, 300, "超时"},
      {"address that is no URL", [](Live&) { return std::string("127.0.0.1:9"); }, 5000, "地址无效"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The delay is set for every case but matters only where the read timeout is 300 ms: 5000 ms
    // is far beyond it.
    Live live(btest::BaseScenario(R"("failures": [{"service": "6075", "delay_ms": 5000}])"));
    // c.url runs before the manager is made and may stop the server. It must not return an empty
    // string, because Manager would then fall back to the live address.
    auto net = live.Manager(c.readTimeoutMs, c.url(live));
    Write(live.dir / "q.xml", kSummaryQuery);
    auto req = Request(*net, "6075", live.dir / "q.xml", "q.xml");
    EXPECT_EQ(net->Send(req.get()), -1);
    EXPECT_EQ(net->LastErrorCode(), -1);
    EXPECT_NE(zhost::ToUtf8(net->LastErrorText()).find(c.says), std::string::npos)
        << zhost::ToUtf8(net->LastErrorText());
    EXPECT_TRUE(Received(req.get()).empty());
    // In the first case the server was already stopped by the url function, so Stop has to bear a
    // second call.
    live.server->Stop();  // ends the slow answer early
  }
}

// A peer that answers with whatever the test wants.
struct FakePeer {
  // Binds first, so that port is known before the thread starts, then waits up to about five
  // seconds for the server to run. Without the wait, a quick test could call stop() before there
  // is a running server to stop.
  explicit FakePeer(std::function<void(httplib::Response&)> answer) {
    server.Post(R"(/service/(\d+))", [answer](const httplib::Request&, httplib::Response& res) { answer(res); });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() has to come first: listen_after_bind returns only then, and join would otherwise wait
  // forever.
  ~FakePeer() {
    server.stop();
    thread.join();
  }
  httplib::Server server;
  int port = 0;
  std::thread thread;
};

TEST(HttpNet, MalformedAnswersAndUnsafeNamesAreRefused) {
  // Puts a harmless ok.xml before the entry under test. The whole package must be refused, so the
  // good file must not be kept either.
  auto zipOf = [](const std::string& name) {
    std::string zip;
    EXPECT_TRUE(bureau::WriteZip({{"ok.xml", "<a/>"}, {name, "x"}}, zip));
    return zip;
  };
  // answer fills the peer's response, and says is the fragment expected in the last error. For the
  // bad names it is the name itself.
  struct Case {
    const char* name;
    std::function<void(httplib::Response&)> answer;
    const char* says;
  };
  // The X-Zdgxhl-Result header has to be a whole integer: "0x" starts with a valid digit, so a
  // parser that stops at the first bad character would take it for success.
  const std::vector<Case> cases = {
      {"file name with ..",
       [&](httplib::Response& r) {
         r.set_header("X-Zdgxhl-Result", "0");
         r.set_content(zipOf("../evil.xml"), "application/zip");
       },
       "../evil.xml"},
      {"file name with a folder",
       [&](httplib::Response& r) {
         r.set_header("X-Zdgxhl-Result", "0");
         r.set_content(zipOf("sub/x.xml"), "application/zip");
       },
       "sub/x.xml"},
      {"no result code", [](httplib::Response& r) { r.set_content("", "text/plain"); }, "缺少结果代码"},
      {"result code that is no number", [](httplib::Response& r) { r.set_header("X-Zdgxhl-Result", "0x"); }, "不是整数"},
      // -1 says that no exchange took place: such an answer's files are not kept.
      {"result code -1 with files",
       [&](httplib::Response& r) {
         r.set_header("X-Zdgxhl-Result", "-1");
         r.set_content(zipOf("b.xml"), "application/zip");
       },
       "结果代码 -1"},
      {"HTTP failure status", [](httplib::Response& r) { r.status = 500; }, "HTTP 状态 500"},
      {"body that is no zip",
       [](httplib::Response& r) {
         r.set_header("X-Zdgxhl-Result", "0");
         // Begins with the letters PK like a real zip, so a look at the first two bytes is not
         // enough to tell them apart.
         r.set_content("PK-not-really", "application/zip");
       },
       "zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeer peer(c.answer);
    btest::Scratch dir;
    // Taxpayer and the timeouts are left at their defaults; the fake peer looks at neither the
    // head nor the files.
    zhost::HttpNetOptions o;
    o.BaseUrl = "http://127.0.0.1:" + std::to_string(peer.port);
    o.ReceiveDir = (dir / "receive").string();
    auto net = zhost::NewHttpNetManager(o);
    Write(dir / "q.xml", kSummaryQuery);
    auto req = Request(*net, "6075", dir / "q.xml", "q.xml");
    EXPECT_EQ(net->Send(req.get()), -1);
    EXPECT_NE(zhost::ToUtf8(net->LastErrorText()).find(c.says), std::string::npos)
        << zhost::ToUtf8(net->LastErrorText());
    EXPECT_TRUE(Received(req.get()).empty());
    // This is where "../evil.xml" would end up if it were resolved against the receive folder.
    EXPECT_FALSE(fs::exists(dir / "evil.xml"));
    // Covers names resolved against the exchange's own folder as well, and requires that no such
    // folder is left behind. The receive folder may never have been created.
    EXPECT_TRUE(!fs::exists(dir / "receive") || fs::is_empty(dir / "receive"));
  }
}

}  // namespace

namespace {

// Files are sent as they lie on disk, whatever their size and bytes; a file
// that cannot be read when it is sent fails the exchange and says which.
TEST(HttpNet, SendsFilesByteForByteAndRefusesOneThatCannotBeRead) {
  // Filled on the server's thread and read after Send has returned. The test has its own server
  // because FakePeer passes only the response to its callback and not the request.
  std::vector<std::pair<std::string, std::string>> got;  // name, bytes
  httplib::Server server;
  server.Post(R"(/service/(\d+))", [&got](const httplib::Request& req, httplib::Response& res) {
    // req.files is ordered by field name, with parts of equal name in order of arrival. The index
    // checks below need that order to match the order in which the files were attached.
    for (const auto& [key, part] : req.files) got.emplace_back(part.filename, part.content);
    res.set_header("X-Zdgxhl-Result", "0");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&server] { server.listen_after_bind(); });
  for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Stops the server and joins the thread on every way out, including the early return of a failed
  // ASSERT. Destroying a thread that is still joinable would end the program. Declared after both,
  // so it is destroyed before them.
  struct Stop {
    httplib::Server& s;
    std::thread& t;
    ~Stop() {
      s.stop();
      t.join();
    }
  } stop{server, thread};
  btest::Scratch dir;
  // larger than one piece of the body, with bytes that look like a part boundary
  std::string big;
  // The zero byte is added as a char, because inside a string literal it would end the text. The
  // loop stops once 300 * 1024 = 307200 bytes are reached.
  for (int i = 0; big.size() < 300 * 1024; ++i) big += "\r\n--zdgxhl-" + std::to_string(i) + '\0' + "\xff\x01";
  Write(dir / "big.bin", big);
  // An empty file must still arrive as a part of its own, with its name and no bytes.
  Write(dir / "empty.bin", "");
  // small files that go out together with the texts around them, one ending
  // just short of a 64 KB piece and one reaching past it
  const std::vector<std::pair<std::string, std::string>> small = {
      {"one.bin", "\x01"},
      {"edge.bin", std::string(64 * 1024 - 200, 'e') + "\r\n--"},
      {"past.bin", std::string(70 * 1024, '\0') + "p"},
      {"tail.bin", "end"},
  };
  // edge.bin has 65536 - 200 + 4 = 65340 bytes and ends with the characters that begin a boundary
  // line; past.bin has 71680 + 1 = 71681.
  for (const auto& [name, bytes] : small) Write(dir / name, bytes);
  zhost::HttpNetOptions o;
  o.BaseUrl = "http://127.0.0.1:" + std::to_string(port);
  o.ReceiveDir = (dir / "receive").string();
  o.ConnectTimeoutMs = 2000;
  o.ReadTimeoutMs = 10000;
  IntfPtr<zhost::HttpNetManager> net = zhost::NewHttpNetManager(o);
  // The travel name is not ASCII, so the peer must see it percent-encoded.
  IntfPtr<zdgxhl::INetRequest> req = Request(*net, "6012", dir / "big.bin", "申报.xml");
  {
    IntfPtr<zdgxhl::INetFiles> files;
    // Gets the list that already holds big.bin, so the files below are appended after it.
    req->SendFiles(files);
    IntfPtr<zdgxhl::INetFile> item;
    files->NewItem(item);
    // No SetName here: the file must then travel under its own file name, as the checks on got
    // show.
    item->SetFileName(zhost::FromUtf8((dir / "empty.bin").string()));
    files->Add(item.get());
    for (const auto& [name, bytes] : small) {
      // Puts a new item into the same pointer for each file; the ones already added stay in the
      // list.
      files->NewItem(item);
      item->SetFileName(zhost::FromUtf8((dir / name).string()));
      files->Add(item.get());
    }
  }
  ASSERT_EQ(net->Send(req.get()), 0) << zhost::ToUtf8(net->LastErrorText());
  ASSERT_EQ(got.size(), 2u + small.size());
  EXPECT_EQ(got[0].first, zhost::wire::PercentEncode("申报.xml"));
  // Compared inside EXPECT_TRUE so that a failure prints the size and not 300 KB of binary data.
  EXPECT_TRUE(got[0].second == big) << "the large file arrived changed (" << got[0].second.size() << " bytes)";
  EXPECT_EQ(got[1].first, "empty.bin");
  EXPECT_EQ(got[1].second, "");
  for (std::size_t i = 0; i < small.size(); ++i) {
    EXPECT_EQ(got[2 + i].first, small[i].first);
    EXPECT_TRUE(got[2 + i].second == small[i].second) << small[i].first << " arrived changed";
  }

  // Emptied so that the last check can show that the second Send did not reach the peer.
  got.clear();
  // The request is unchanged and is sent again. It fails because files are read when they are
  // sent, not when they are added.
  fs::remove(dir / "big.bin");
  EXPECT_EQ(net->Send(req.get()), -1);
  EXPECT_NE(zhost::ToUtf8(net->LastErrorText()).find("无法读取待发送的文件：" + (dir / "big.bin").string()),
            std::string::npos)
      << zhost::ToUtf8(net->LastErrorText());
  // The other files are still readable, yet none of them may be sent without the missing one.
  EXPECT_TRUE(got.empty());
}

}  // namespace
