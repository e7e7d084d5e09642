// An import file of many thousand rows, read as a stream and stored a batch
// at a time: a bad row in the middle is reported with its row number and the
// rest is stored, a repeated row is skipped, the same file again stores
// nothing, --dry-run stores nothing, and an import stopped half-way (Ctrl-C) leaves
// nothing of it in the database.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e_support.h"

namespace e2e {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LongImport : public Month {
 protected:
  void SetUp() override {
    StartBureau();
    SetUpAgent();
    RegisterCompanies();
  }
  // rows data rows of the bank's income, each with a note of its own long
  // enough that the file is read as a stream (over 4 MB at 20,000 rows);
  // the row badAt has no number for its income, the row repeatAt repeats the
  // row before it.
  std::string File(const std::string& name, int rows, int badAt = 0, int repeatAt = 0) {
    const std::string path = scratch_ / name;
    std::ofstream f(path, std::ios::binary);
    f << "上市公司纳税人识别号,上市公司名称,收入额,免税所得,准予扣除的捐赠额,备注,是否沪港通\n";
    const std::string pad(160, 'x');
    for (int i = 1; i <= rows; ++i) {
      const int n = i == repeatAt ? i - 1 : i;
      f << kBank.Nsrsbh << "," << kBank.Name << "," << (i == badAt ? std::string("abc") : std::to_string(1000 + n % 97))
        << ",,,第" << n << "笔" << pad << ",否\n";
    }
    return path;
  }
  std::string Count() { return LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB"); }
};

TEST_F(LongImport, ABadRowInTheMiddleIsReportedAndTheRestStoredOnce) {
  const std::string file = File("long.csv", 20000, 10000, 15000);
  ASSERT_GT(std::filesystem::file_size(file), 4u * 1024 * 1024);

  Outcome r = Cli({"income", "import", "--dry-run", file});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(Contains(r.Out, "--dry-run: nothing stored (19998 rows would be)")) << r.Out.substr(0, 2000);
  EXPECT_EQ(Count(), "0");

  r = Cli({"income", "import", file});
  EXPECT_EQ(r.Status, 3) << r.Err;
  EXPECT_TRUE(Contains(r.Out, "行:10001 项目[收入额]不是数字，请检查")) << r.Out.substr(0, 2000);
  EXPECT_TRUE(Contains(r.Out, "共读取[20000]条信息，其中[19999]条信息正确，可以导入。")) << r.Out.substr(0, 2000);
  EXPECT_TRUE(Contains(r.Out, "repeats an earlier row of the file")) << r.Out.substr(0, 2000);
  EXPECT_TRUE(Contains(r.Out, "共处理19998条记录，其中：新增成功19998条。")) << r.Out.substr(0, 2000);
  EXPECT_TRUE(Contains(r.Out, "stored 19998 rows, skipped 1 as already there, refused 1")) << r.Out.substr(0, 2000);
  EXPECT_FALSE(Contains(r.Out, "第12345笔")) << "rows past the listed ones are counted, not listed";
  EXPECT_EQ(Count(), "19998");
  EXPECT_EQ(LocalText("SELECT COUNT(DISTINCT BZ) FROM ZDGXHLSBHZB"), "19998");
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB WHERE BZ LIKE '第10000笔%'"), "0") << "the bad row";

  r = Cli({"income", "import", file});
  EXPECT_EQ(r.Status, 3) << r.Err;
  EXPECT_TRUE(Contains(r.Out, "stored 0 rows, skipped 19999 as already there, refused 1")) << r.Out.substr(0, 2000);
  EXPECT_TRUE(Contains(r.Out, "skipped: 9999 more rows that are stored already or repeat an earlier row"))
      << "a long repeat is counted past the rows told one by one";
  EXPECT_EQ(Count(), "19998") << "the month's income is not doubled";
}

// A file whose rows are nearly all refused (an unregistered number): the
// terminal and the JSON answer show the first hundred refusals, the count of
// the rest and where the whole report is; the rows that are good are stored.
TEST_F(LongImport, AReportOfThousandsOfRefusalsIsShownInPartAndKeptWhole) {
  const std::string path = scratch_ / "unknown.csv";
  {
    std::ofstream f(path, std::ios::binary);
    f << "上市公司纳税人识别号,上市公司名称,收入额,免税所得,准予扣除的捐赠额,备注,是否沪港通\n";
    for (int i = 1; i <= 3000; ++i) f << "91310000X" << 10000000 + i << ",无名公司,1000,,,,否\n";
    for (int i = 1; i <= 50; ++i) f << kBank.Nsrsbh << "," << kBank.Name << "," << 2000 + i << ",,,,否\n";
  }
  Outcome r = Cli({"income", "import", path});
  EXPECT_EQ(r.Status, 3) << r.Err;
  EXPECT_TRUE(Contains(r.Out, "行:101 [上市公司信息登记]表中不存在纳税人识别号为[91310000X10000100]")) << r.Out.substr(0, 3000);
  EXPECT_FALSE(Contains(r.Out, "行:102 ")) << "the refusals past the first hundred are counted, not shown";
  EXPECT_TRUE(Contains(r.Out, "共读取[3050]条信息，其中[50]条信息正确，可以导入。")) << "the closing counts stay";
  EXPECT_TRUE(Contains(r.Out, "stored 50 rows, skipped 0 as already there, refused 3000")) << r.Out.substr(r.Out.size() - 2000);
  EXPECT_EQ(Count(), "50");
  const std::string said = "the report goes on: 2900 more refused or noted rows are not shown here; the whole report: ";
  const std::size_t at = r.Out.find(said);
  ASSERT_NE(at, std::string::npos) << r.Out.substr(r.Out.size() - 2000);
  const std::string copy = r.Out.substr(at + said.size(), r.Out.find('\n', at) - at - said.size());
  std::ifstream whole(copy, std::ios::binary);
  ASSERT_TRUE(whole) << copy;
  const std::string text((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(Contains(text, "行:3001 [上市公司信息登记]表中不存在纳税人识别号为[91310000X10003000]")) << "UTF-8, all rows";
  EXPECT_TRUE(Contains(text, "共读取[3050]条信息"));

  // The desk's answer: the same part, the file by its name in output/.
  std::filesystem::remove(copy);
  r = Cli({"--json", "income", "import", "--dry-run", path});
  bureau::JsonValue j = r.Json();
  ASSERT_TRUE(j.IsObject()) << r.Out.substr(0, 500);
  std::size_t rowErrors = 0;
  for (const bureau::JsonValue& e : j["errors"].Items())
    if (e.Has("row")) ++rowErrors;
  EXPECT_EQ(rowErrors, 100u);
  EXPECT_FALSE(Contains(j["report"].Text(), "行:102 "));
  EXPECT_TRUE(Contains(j["report"].Text(), "共读取[3050]条信息"));
  const std::string name = j["report_file"].Text();
  EXPECT_EQ(name.rfind("report-", 0), 0u) << r.Out.substr(0, 300);
  EXPECT_TRUE(std::filesystem::is_regular_file(Data() + "/output/" + name)) << name;
  EXPECT_LT(r.Out.size(), 200u * 1024) << "the answer does not grow with the refusals";
}

TEST_F(LongImport, AnImportStoppedHalfWayLeavesNothing) {
  const std::string file = File("killed.csv", 60000);
  const std::string journal = Data() + "/zdgxhl.db-journal";
  pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    ExecCli({"--data", Data(), "--yes", "income", "import", file});
  }
  ASSERT_GT(pid, 0);
  // Stopped once rows are being written (the transaction's journal is there).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool writing = false;
  while (!writing && std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    writing = std::filesystem::exists(journal) && std::filesystem::file_size(journal) > 0;
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  RecordProperty("stopped", writing ? "half-way" : "after the end");
  if (!writing) {
    // it ended before it could be stopped: then all of it is there
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(Count(), "60000");
    return;
  }
  kill(pid, SIGINT);  // Ctrl-C
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(Count(), "0") << "nothing of the stopped import is kept";
  Outcome r = Cli({"income", "import", file});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Count(), "60000");
}

}  // namespace
}  // namespace e2e
