// Bad input through the command, one table of cases: malformed, truncated and
// crafted spreadsheets, bytes that are not GBK, a 1 GB zip bomb in a feedback
// package, archive entries named "../../etc/x" in a feedback package and in
// the company reply, XML replies with a DOCTYPE and an external entity. Each
// case ends with exit status 1 and a message that says what was wrong, and
// the database and the data folder are as they were outside the operation's
// own folders (work/, receive/, log/). Then names and numbers holding ', %,
// ", < and & through the company, income and declaration paths: stored
// exactly, found again, quoted exactly in the import's GBK report, and
// carried intact through the taxML documents the bureau reads.
#include <httplib.h>
#include <pugixml.hpp>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "bureau_util.h"
#include "e2e_support.h"
#include "files/base_funcs.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A zip with one entry of `size` zero bytes, deflated as it is written
// (about a megabyte per gigabyte), never held in memory.
std::string ZeroBomb(const std::string& name, std::uint64_t size) {
  struct Zeros {
    std::uint64_t Size, Pos = 0;
  } zeros{size};
  auto cb = [](void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) -> zip_int64_t {
    Zeros& z = *static_cast<Zeros*>(state);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        z.Pos = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        const zip_uint64_t n = std::min<zip_uint64_t>(len, z.Size - z.Pos);
        std::memset(data, 0, n);
        z.Pos += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        zip_stat_t* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = z.Size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return 2 * sizeof(int);
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        return -1;
    }
  };
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_source_keep(out);
  zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &err);
  zip_source_t* in = zip_source_function_create(cb, &zeros, &err);
  const zip_int64_t index = zip_file_add(za, name.c_str(), in, ZIP_FL_ENC_UTF_8);
  zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  EXPECT_EQ(zip_close(za), 0);
  std::string bytes;
  if (zip_source_open(out) == 0) {
    zip_source_seek(out, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(zip_source_tell(out)));
    zip_source_seek(out, 0, SEEK_SET);
    zip_source_read(out, bytes.data(), bytes.size());
    zip_source_close(out);
  }
  zip_source_free(out);
  zip_error_fini(&err);
  return bytes;
}

// A zip whose entry is named exactly as given ("../../etc/x"): written under
// a bare name of the same length, then renamed in both headers.
std::string ZipNamed(const std::string& name, const std::string& content) {
  const std::string stand(name.size(), 'z');
  std::string bytes;
  EXPECT_TRUE(bureau::WriteZip({{stand, content}}, bytes));
  for (std::size_t p = bytes.find(stand); p != std::string::npos; p = bytes.find(stand, p + name.size()))
    bytes.replace(p, stand.size(), name);
  return bytes;
}

// A stand-in bureau that answers each service code with result 0 and the
// files it was given (zipped as the host's wire format wants them), 9999
// for any other code.
class FakeBureau {
 public:
  FakeBureau() {
    server_.Post(R"(/service/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> g(mu_);
      res.status = 200;
      auto it = answers_.find(req.matches[1]);
      if (it == answers_.end()) {
        res.set_header("X-Zdgxhl-Result", "9999");
        return;
      }
      std::string zip;
      bureau::WriteZip(it->second, zip);
      res.set_header("X-Zdgxhl-Result", "0");
      res.set_header("X-Zdgxhl-Reason", "");
      res.set_content(zip, "application/zip");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeBureau() {
    server_.stop();
    thread_.join();
  }
  void Answer(const std::string& code, std::vector<bureau::ZipEntry> files) {
    std::lock_guard<std::mutex> g(mu_);
    answers_[code] = std::move(files);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::mutex mu_;
  std::map<std::string, std::vector<bureau::ZipEntry>> answers_;
  int port_ = 0;
};

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SB_HEAD><FHDM>0000</FHDM></SB_HEAD>";
const std::string kXxe =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE taxML [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>\n";

class BadInput : public Month {
 public:
  // A month with the agent, the companies and the bank's income declared and
  // awaiting feedback.
  void SetUp() override {
    StartBureau();
    SetUpAgent();
    RegisterCompanies();
    Outcome r = Cli({"income", "add", "--company", Qyid(kBank), "--sre", "10000"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    r = Cli({"declare", "submit", "--all"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    declared_ = LocalText("SELECT WYSBH FROM ZDGXHLSBXXB");
    ASSERT_NE(declared_, "<none>");
  }
  void PointAt(const std::string& url) {
    Outcome r = Cli({"init", "--agent-nsrsbh", kAgent, "--agent-name", kAgentName, "--agent-swjgdm", "13100000000",
                     "--agent-swjgmc", "上海市税务局", "--bureau", url});
    ASSERT_EQ(r.Status, 0) << r.Err;
  }
  // Every row of the library's tables.
  std::vector<std::vector<std::string>> Tables() {
    std::vector<std::vector<std::string>> all;
    for (const char* t : {"ZDGXHLQYXXB", "ZDGXHLSBHZB", "ZDGXHLSBMXB", "ZDGXHLSBXXB", "ZDGXHLFJXXB", "ZDGXHL_MXB",
                          "ZDGXHL_SBB", "SBCXRZB"}) {
      all.push_back({t});
      for (auto& row : Local(std::string("SELECT * FROM ") + t + " ORDER BY rowid")) all.push_back(row);
    }
    return all;
  }
  // The files of the data folder (name and size) outside the operation's own
  // folders; the database itself is compared by its rows.
  std::map<std::string, std::uintmax_t> Files() {
    std::map<std::string, std::uintmax_t> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(Data(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string rel = fs::relative(it->path(), Data(), ec).string();
      const std::string top = rel.substr(0, rel.find('/'));
      if (top == "work" || top == "receive" || top == "log" || rel.rfind("zdgxhl.db", 0) == 0) {
        if (it->is_directory(ec)) it.disable_recursion_pending();
        continue;
      }
      files[rel] = it->is_regular_file(ec) ? it->file_size(ec) : 0;
    }
    return files;
  }
  std::uintmax_t LargestWorkFile() {
    std::uintmax_t largest = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(Data() + "/work", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file(ec)) largest = std::max(largest, it->file_size(ec));
    return largest;
  }

  std::string declared_;
};

struct Case {
  const char* Name;
  std::function<void(BadInput&, FakeBureau&, std::vector<std::string>&)> Prepare;  // sets the command's arguments
  const char* Message;  // part of what the command says
};

TEST_F(BadInput, EveryCaseGetsAClearErrorAndChangesNothing) {
  FakeBureau fake;
  const std::string dir = scratch_ / "inputs";
  fs::create_directories(dir);
  const std::string titles = "上市公司纳税人识别号,上市公司名称,收入额,免税所得,准予扣除的捐赠额,备注,是否沪港通\n";
  const std::string tpl = Data() + "/template/上市公司股息红利收入导入模板.xlsx";
  auto import = [&](const std::string& file, const std::string& bytes) {
    return [=](BadInput&, FakeBureau&, std::vector<std::string>& args) {
      Write(dir + "/" + file, bytes);
      args = {"income", "import", dir + "/" + file};
    };
  };
  auto package = [&](const std::string& inner) {
    return [=](BadInput& t, FakeBureau& f, std::vector<std::string>& args) {
      f.Answer("6022", {{"SB_HEAD.xml", kHead}, {"0123456789abcdef0123456789abcdef_" + t.declared_ + ".zip", inner}});
      t.PointAt(f.Url());
      args = {"declare", "feedback", "--all"};
    };
  };
  auto companyReply = [&](std::vector<bureau::ZipEntry> files) {
    return [=](BadInput& t, FakeBureau& f, std::vector<std::string>& args) {
      f.Answer("6002", files);
      t.PointAt(f.Url());
      args = {"company", "download", "--nsrsbh", "91310000132299999X", "--djxh", "10113101000000999999"};
    };
  };
  auto sealed = [](const std::string& plain) {
    std::string s;
    EXPECT_TRUE(zhost::EncryptBytesAesGcm(plain, s, u"zdgxhl-bureau-package-key", 1000));
    return s;
  };
  const std::string xls = ReadAll(ZDGXHL_SOURCE_DIR "/fuzz/corpus/import_rows/regress_xls_string_past_buffer");
  const std::string companyDoc =
      "<TAXML><SB_KJYWRJBXX><BTXX WJLX=\"25\"/><JCXX><ROW NSRBM_NEW=\"91310000132299999X\" KJYWRMC=\"&xxe;\"/>"
      "</JCXX></SB_KJYWRJBXX></TAXML>";

  const std::vector<Case> cases = {
      {"not a spreadsheet", import("junk.xlsx", std::string("PK\x03\x04", 4) + "not a workbook"), "无法识别文件"},
      {"truncated workbook", import("short.xlsx", ReadAll(tpl).substr(0, ReadAll(tpl).size() / 2)), "文件"},
      {"crafted legacy xls", import("crafted.xls", xls), "读取文件"},
      {"bytes that are not GBK", import("bad.csv", titles + kBank.Nsrsbh + ",\xFF\xFE\x81\x7F,10,,,,否\n"),
       "读取文件"},
      {"a 1 GB zip bomb in a feedback package", package(ZeroBomb("sbfk.xml", 1ull << 30)), "解压缩失败"},
      {"a feedback package entry ../../etc/x", package(ZipNamed("../../etc/x", "<taxML/>")), "解压缩失败"},
      {"a company archive entry ../../etc/x",
       companyReply({{"SB_HEAD.xml", kHead}, {"qyjbxx.zip", sealed(ZipNamed("../../etc/x", companyDoc))}}),
       "解压缩企业信息文件失败"},
      {"a company reply with a DOCTYPE and an external entity",
       companyReply({{"SB_HEAD.xml", kHead}, {"qyxx.xml", kXxe + companyDoc}}), "解析企业信息文件失败"},
      {"a summary-data reply with a DOCTYPE and an external entity",
       [&](BadInput& t, FakeBureau& f, std::vector<std::string>& args) {
         f.Answer("6075", {{"SB_HEAD.xml", kHead},
                           {"zdhzsj.xml", kXxe + "<taxML><zdhzsjlb><zdhzsj><hzsjbh>&xxe;</hzsjbh></zdhzsj></zdhzsjlb>"
                                                 "</taxML>"}});
         t.PointAt(f.Url());
         args = {"summary", "download"};
       },
       "DOCTYPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args;
    const auto tables = Tables();
    c.Prepare(*this, fake, args);
    const auto files = Files();
    Outcome r = Cli(args);
    if (::getenv("ZTEST_VERBOSE")) std::printf("%s: %d\n%s%s\n", c.Name, r.Status, r.Err.c_str(), r.Out.c_str());
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    EXPECT_TRUE(Contains(r.Err + r.Out, c.Message)) << r.Err << r.Out;
    EXPECT_EQ(Tables(), tables);
    EXPECT_EQ(Files(), files);
    EXPECT_FALSE(fs::exists(Data() + "/etc/x"));
    EXPECT_FALSE(fs::exists(Data() + "/work/etc/x"));
    EXPECT_LT(LargestWorkFile(), 64ull << 20) << "an unpacked file of the bomb stayed";
    PointAt(server_->Url());
  }
}

TEST_F(BadInput, QuotesPercentAndMarkupInNamesAndNumbersStayIntact) {
  const std::string nsrsbh = "9131'%\"<&0001X";
  const std::string name = "O'Brien %d \"<股份>\" & 50%' 公司";
  Outcome r = Cli({"company", "add", "--nsrsbh", nsrsbh, "--name", name, "--swjgdm", kBank.Swjgdm, "--swjgmc",
                   kBank.Swjgmc});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(LocalText("SELECT QYMC FROM ZDGXHLQYXXB WHERE NSRSBH = '9131''%\"<&0001X'"), name);
  // found again by a part of its name holding a quote
  r = Cli({"--json", "company", "list", "--name", "O'Brien"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(Contains(r.Out, "O'Brien")) << r.Out;

  const std::string qyid = LocalText("SELECT QYID FROM ZDGXHLQYXXB WHERE NSRSBH = '9131''%\"<&0001X'");
  r = Cli({"income", "add", "--company", qyid, "--sre", "2000", "--bz", "备注'%\"<&>"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(LocalText("SELECT BZ FROM ZDGXHLSBHZB WHERE QYID = " + qyid), "备注'%\"<&>");
  // The import's GBK report quotes a number holding them as it was written.
  const std::string csv = scratch_ / "quoted.csv";
  Write(csv, "上市公司纳税人识别号,上市公司名称,收入额,免税所得,准予扣除的捐赠额,备注,是否沪港通\n"
             "\"9131'%\"\"<&0002Y\",某公司,10,,,,否\n");
  r = Cli({"income", "import", csv});
  EXPECT_TRUE(Contains(r.Out + r.Err, "不存在纳税人识别号为[9131'%\"<&0002Y]的企业")) << r.Out << r.Err;
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB"), "2");
  // A new declaration of the company's authority is made from its income.
  r = Cli({"declare", "submit", "--all"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  // The bureau read the withholding report strictly and recorded the name as sent.
  const auto reports = Bureau("SELECT report FROM declarations ORDER BY rowid DESC LIMIT 1");
  ASSERT_EQ(reports.size(), 1u);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(reports[0][0].c_str()));
  bool found = false;
  for (pugi::xpath_node n : doc.select_nodes("//*[local-name()='ssgsnsrmc']"))
    found = found || std::string(n.node().child_value()) == name;
  EXPECT_TRUE(found) << reports[0][0].substr(0, 2000);
}

}  // namespace
}  // namespace e2e
