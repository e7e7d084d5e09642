// What a person sees of the command: exports that honour their file name and
// carry money formats and totals, lists under Chinese labels with a totals
// line, notes summarised, suggestions for a mistyped command, the version,
// the global options in every help, clear amount errors, a log with times and
// without successes as errors, PDFs named after what they hold and opened for
// a preview where a viewer exists.
#include <pty.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e_support.h"
#include "excel/workbook.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace xl = zhost::excel;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the command with its standard output and error on a terminal of the
// test's own; everything the terminal received.
struct TerminalRun {
  int Status = -1;
  std::string Bytes;
  long long Millis = 0;
};
TerminalRun RunOnTerminal(const std::vector<std::string>& args) {
  TerminalRun run;
  int master = -1;
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    std::vector<char*> argv{const_cast<char*>(kCli.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(kCli.c_str(), argv.data());
    ::_exit(127);
  }
  char buf[65536];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 120000) <= 0) break;
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the command has ended
    run.Bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.Millis = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size())) ++n;
  return n;
}

class Presentation : public Month {
 protected:
  void SetUp() override {
    StartBureau();
    SetUpAgent();
    RegisterCompanies();
    for (const auto& [c, sre] : {std::pair{kBank, "10000.5"}, std::pair{kMotor, "2000"}, std::pair{kHolding, "1234567"}}) {
      Outcome r = Cli({"income", "add", "--company", Qyid(c), "--sre", sre});
      ASSERT_EQ(r.Status, 0) << r.Err;
    }
  }
};

TEST_F(Presentation, ExportsHonourTheirNameAndCarryTotals) {
  struct Case {
    const char* Name;
    std::string File;
    int Status;
    const char* Says;
  } cases[] = {
      {"another extension", scratch_ / "income.txt", 2, "exports are written as .xlsx or .csv"},
      {"no extension", scratch_ / "income", 2, "has no extension"},
      {"a folder that does not exist", scratch_ / "missing/income.xlsx", 1, "does not exist"},
      {"a folder as the file", scratch_ / "afolder.xlsx", 1, "is a folder"},
  };
  fs::create_directories(scratch_ / "afolder.xlsx");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Outcome r = Cli({"income", "export", c.File});
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    EXPECT_TRUE(Contains(r.Err, c.Says)) << r.Err;
    EXPECT_FALSE(Contains(r.Err, "正在被使用")) << "no talk of a file in use";
    EXPECT_FALSE(fs::is_regular_file(c.File));
  }

  // CSV: UTF-8 text with the totals row below the summaries, two decimals.
  const std::string csv = scratch_ / "income.CSV";
  Outcome r = Cli({"income", "export", csv});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string text = Slurp(csv);
  ASSERT_EQ(text.compare(0, 3, "\xEF\xBB\xBF"), 0) << "a byte-order mark";
  EXPECT_NE(text.find("PK"), 0u);
  std::vector<std::string> lines = Lines(text);
  std::string totals;
  for (const std::string& l : lines)
    if (Contains(l, "合计")) totals = l;
  EXPECT_EQ(totals, ",,,合计,,,1246567.50,1246567.50,0.00,0.00,0.00,1246567.50,,249313.50,249313.50\r");
  EXPECT_TRUE(Contains(lines.back(), "制表人：")) << "the footer below the totals";

  // xlsx: the totals row as a sum of the amounts.
  const std::string xlsx = scratch_ / "income.xlsx";
  r = Cli({"income", "export", xlsx});
  ASSERT_EQ(r.Status, 0) << r.Err;
  xl::Workbook book;
  std::string error;
  ASSERT_TRUE(xl::ReadWorkbook(xlsx, book, error)) << error;
  const xl::Sheet& sheet = book.Sheets.at(0);
  const xl::Cell* caption = sheet.Find(7, 3);
  ASSERT_TRUE(caption);
  EXPECT_EQ(xl::CellText(*caption), "合计");
  ASSERT_TRUE(sheet.Find(7, 6));
  EXPECT_EQ(xl::CellText(*sheet.Find(7, 6)), "1246567.5");
  EXPECT_EQ(xl::CellText(*sheet.Find(8, 1)), "制表人：");
}

TEST_F(Presentation, ListsShowLabelsTheMainColumnsAndATotalsLine) {
  Outcome r = Cli({"income", "list"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 5u) << r.Out;  // titles, three summaries, totals
  for (const char* label : {"企业名称", "收入额", "应纳税额", "沪港通"}) EXPECT_TRUE(Contains(lines[0], label)) << lines[0];
  for (const char* code : {"SRE", "YNSSDE", "SBWYID", "免税所得"}) EXPECT_FALSE(Contains(lines[0], code)) << code;
  EXPECT_EQ(lines[4].rfind("合计", 0), 0u) << lines[4];
  EXPECT_TRUE(Contains(lines[4], "1246567.50") && Contains(lines[4], "249313.50")) << lines[4];
  for (const std::string& l : lines) EXPECT_LE(l.size(), 190u) << "narrower than every column at once";

  r = Cli({"income", "list", "--columns", "all"});
  EXPECT_TRUE(Contains(r.Out, "免税所得") && Contains(r.Out, "纳税人识别号")) << r.Out;
  r = Cli({"--columns", "qymc,SRE", "income", "list"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string titles = Lines(r.Out)[0];
  EXPECT_EQ(titles.rfind("企业名称", 0), 0u) << titles;
  EXPECT_EQ(titles.substr(titles.size() - std::string("收入额").size()), "收入额") << titles;
  EXPECT_FALSE(Contains(titles, "沪港通")) << "only the columns asked for";
  r = Cli({"income", "list", "--columns", "SRE,NOPE"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_TRUE(Contains(r.Err, "no column NOPE")) << r.Err;
  r = Cli({"declare", "list"});
  EXPECT_TRUE(Contains(r.Out, "状态") && Contains(r.Out, "未申报") && Contains(r.Out, "合计")) << r.Out;
}

TEST_F(Presentation, NotesAreSummarisedUnlessVerbose) {
  // Eight imported rows of companies that have income of the month already.
  const std::string file = scratch_ / "again.csv";
  std::string csv = "*上市公司纳税人识别号,上市公司名称,*收入额,免税所得,准予扣除的捐赠额,备注,*是否沪港通\n";
  for (int i = 0; i < 8; ++i) csv += kBank.Nsrsbh + ",x," + std::to_string(100 + i) + ",0,0,,否\n";
  std::ofstream(file, std::ios::binary) << csv;
  auto notes = [](const std::string& out) {
    int n = 0;
    for (const std::string& l : Lines(out))
      if (l.rfind("note: ", 0) == 0 && Contains(l, "already")) ++n;
    return n;
  };
  Outcome r = Cli({"income", "import", "--dry-run", file});
  EXPECT_EQ(notes(r.Out), 5) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "note: 3 more notes like these (--verbose shows them all)")) << r.Out;
  r = Cli({"income", "import", "--dry-run", "--verbose", file});
  EXPECT_EQ(notes(r.Out), 8) << r.Out;
  EXPECT_FALSE(Contains(r.Out, "more notes"));
}

TEST_F(Presentation, TheCommandLineHelpsAPersonAlong) {
  struct Case {
    std::vector<std::string> Args;
    int Status;
    const char* Says;  // in standard output or error
  } cases[] = {
      {{"company", "lsit"}, 2, "did you mean `zdgxhl company list`?"},
      {{"declare", "sumbit", "--all"}, 2, "did you mean `zdgxhl declare submit`?"},
      {{"incme", "list"}, 2, "did you mean `zdgxhl income`?"},
      {{"compnay", "list"}, 2, "`compnay` is no command here; did you mean `zdgxhl company`?"},
      {{"--version"}, 0, "zdgxhl 1.0.0"},
      {{"income", "add", "--help"}, 0, "--data DIR"},
      {{"declare", "submit", "--help"}, 0, "--json"},
      {{"income", "add", "--company", "1", "--sre", "-100"}, 2, "the income (--sre -100.00) is negative"},
      {{"income", "add", "--company", "1", "--sre", "0"}, 2, "the income (--sre) is zero"},
      {{"income", "add", "--company", "1", "--sre", "100", "--mssd", "-1"}, 2, "tax-exempt income (--mssd -1.00) is negative"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.Args) line += a + " ";
    SCOPED_TRACE(line);
    Outcome r = Cli(c.Args);
    EXPECT_EQ(r.Status, c.Status) << r.Out << r.Err;
    EXPECT_TRUE(Contains(r.Out + r.Err, c.Says)) << r.Out << r.Err;
    // A mistyped word is not reported as a word left out.
    EXPECT_FALSE(Contains(r.Out + r.Err, "A subcommand is required")) << r.Err;
  }
}

TEST_F(Presentation, TheLogHasTimesAndNoSuccessAsAnError) {
  bureau::JsonValue listed = Json({"declare", "list"})["declarations"];
  std::string bank;
  for (const auto& d : listed.Items())
    if (d["SWJGDM"].Text() == kBank.Swjgdm) bank = d["WYID"].Text();
  ASSERT_FALSE(bank.empty());
  Outcome r = Cli({"declare", "submit", bank});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string log = Slurp(Data() + "/log/error.log");
  bool sawResult = false;
  for (const std::string& l : Lines(log)) {
    ASSERT_GE(l.size(), 24u) << l;
    EXPECT_TRUE(l[4] == '-' && l[7] == '-' && l[10] == ' ' && l[13] == ':' && l[19] == '.') << "a time first: " << l;
    if (Contains(l, "申报结果")) {
      sawResult = true;
      EXPECT_TRUE(Contains(l, " INFO ")) << l;
    }
  }
  EXPECT_TRUE(sawResult) << log;
}

TEST_F(Presentation, APreviewIsOpenedWhereAViewerExists) {
  // A desktop of the test's own: a display and an opener that notes its file.
  const std::string bin = scratch_ / "bin";
  fs::create_directories(bin);
  const std::string opened = scratch_ / "opened.txt";
  {
    std::ofstream script(bin + "/xdg-open");
    script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened << "'\n";
  }
  ::chmod((bin + "/xdg-open").c_str(), 0755);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  const char* display = std::getenv("DISPLAY");
  const std::string savedDisplay = display ? display : "";
  ::setenv("PATH", (bin + ":" + path).c_str(), 1);
  ::setenv("DISPLAY", ":99", 1);
  Outcome r = Cli({"--json", "income", "print", "--preview"});
  ::setenv("PATH", path.c_str(), 1);
  if (display)
    ::setenv("DISPLAY", savedDisplay.c_str(), 1);
  else
    ::unsetenv("DISPLAY");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string pdf = r.Json()["file"].Text();
  EXPECT_EQ(fs::path(pdf).filename().string().rfind("扣缴报告表_" + kSdyf, 0), 0u) << pdf;
  // The opener runs on its own; give it a moment to write its note.
  for (int i = 0; i < 100 && !fs::exists(opened); ++i) ::usleep(50 * 1000);
  EXPECT_EQ(Slurp(opened), pdf);

  // Without a desktop the command says where the PDF is.
  ::unsetenv("DISPLAY");
  r = Cli({"income", "print", "--preview"});
  if (display) ::setenv("DISPLAY", savedDisplay.c_str(), 1);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(Contains(r.Out, "no PDF viewer here")) << r.Out;
}

TEST_F(Presentation, ALargeImportOnATerminalDrawsLittleAndSaysLittle) {
  // 3000 rows of companies that have income of the month already: a note
  // each, and a progress bar over the rows.
  constexpr int kRows = 3000;
  const std::string file = scratch_ / "large.csv";
  {
    std::ofstream out(file, std::ios::binary);
    out << "*上市公司纳税人识别号,上市公司名称,*收入额,免税所得,准予扣除的捐赠额,备注,*是否沪港通\n";
    for (int i = 0; i < kRows; ++i) out << kBank.Nsrsbh << ",x," << 100 + i << ",0,0,,否\n";
  }
  TerminalRun run = RunOnTerminal({"--data", Data(), "--yes", "income", "import", "--dry-run", file});
  ASSERT_EQ(run.Status, 0) << run.Bytes.substr(0, 2000);
  // A redraw clears the line first; at most ten a second, plus the ones
  // that start and end a step.
  const std::size_t redraws = Count(run.Bytes, "\r\x1b[2K");
  EXPECT_LE(redraws, static_cast<std::size_t>(20 + run.Millis / 100 * 2)) << "in " << run.Millis << " ms";
  EXPECT_LT(redraws, static_cast<std::size_t>(kRows / 10));
  EXPECT_EQ(Count(run.Bytes, "has income of"), 5u) << "the first notes only";
  EXPECT_TRUE(Contains(run.Bytes, "note: " + std::to_string(kRows - 5) + " more notes like these")) << run.Bytes.size();
  // The terminal gets about what a pipe gets: the table of the rows, not a
  // line of progress for every row.
  Outcome plain = Cli({"income", "import", "--dry-run", file});
  ASSERT_EQ(plain.Status, 0);
  EXPECT_LT(run.Bytes.size(), (plain.Out.size() + plain.Err.size()) * 2 + 4096)
      << "terminal " << run.Bytes.size() << " bytes, pipe " << plain.Out.size() + plain.Err.size();
}

}  // namespace
}  // namespace e2e
