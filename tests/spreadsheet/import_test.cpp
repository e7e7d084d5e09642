// Spreadsheet import of income summaries against the reference host: one
// table of rows covering the title recognition, the company look-up by name
// or number, every row check in its order, the donation warning and the
// blank row, read alike from xlsx, ods, legacy xls and csv files; the GBK
// report; the refused files; the title-only file; appending to a collection.
#include <xlsxwriter.h>

#include <filesystem>

#include "excel/excel_service.h"
#include "f_ZDGXHLTaxMgrImpl.h"
#include "spreadsheet_fixture.h"

namespace {

using namespace sheettest;
using namespace hostexcel;

// Titles: a decoy "收入额" on the left (the one further right counts), blanks
// and asterisks around titles, a column the import does not know.
const std::vector<std::string> kTitles = {"收入额",   " *上市公司纳税人识别号 ", "上市公司名称", "* 收入额",   "说明",
                                          "免税所得", "准予扣除的捐赠额 ",       "备注",         "是否沪港通*"};

// These three numbers must match what SetUp registers. kZS stands there twice under one number and
// name, so only the stock-connect flag tells its two records apart, and kPA has no record with the
// flag set.
constexpr const char* kPF = "91310000132245769X";  // 浦发银行, ordinary
constexpr const char* kZS = "91440300279583285R";  // 招商银行, registered both ways
constexpr const char* kPA = "91440300192185379H";  // 平安银行, ordinary only

// The fields follow the column order of kTitles without the decoy and the unknown column; CellsOf
// puts those two back. A Message does not by itself mean that the row is refused, because the
// donation warning is also a message.
struct Row {
  std::string NSRSBH, QYMC, SRE, MSSD, ZYKCJZE, BZ, SFHGT;
  const char* Message;  // the report's text for the row; nullptr when none
};

// Expected for the row with income 1000 and donation 300.01. The row above it donates exactly 300,
// which is 30 % of 1000, and gets no message, so the two rows pin the limit from both sides.
const char kDonation[] =
    "项目[准予扣除的捐赠额]只有当纳税人向宋庆龄基金会、中国福利会、中国残疾人福利基金会、中国扶贫基金会、"
    "中国煤矿尘肺病治疗基金会、中华环境保护基金会、中华红十字会、中华慈善总会、青少年活动场所、老年服务机构，"
    "以及通过非营利机构向教育事业的捐赠准予全额税前扣除。";

// Data rows from spreadsheet row 2. Amounts with "#" are number cells in the
// workbook formats. Each rejected row also breaks later checks, so that the
// first failing check is the one reported.
const std::vector<Row> kRows = {
    {kPF, "浦发银行", "#1000", "", "#300", "第一行", "否", nullptr},  // exactly 30 %: no warning
    {kPF, "", "#1000", "", "#300.01", "", "否", kDonation},           // warning, still imported
    {"", "", "", "", "", "", "", nullptr},                            // blank row
    {"", "招商银行", "#500", "#0.5", "", "", "是", nullptr},          // stock connect, found by name
    {kZS, "招商银行", "#200", "", "", "", "否", nullptr},             // same number, ordinary record
    {"", "平安银行", "#100", "", "", "", "是",
     "[上市公司信息登记]表中不存在纳税人识别号为[]的企业，请先添加该上市公司。"},
    {"", "", "", "", "", "", "是 ", "项目[是否沪港通]只能选择[是]和[否]。"},
    {"", "", "", "", "", "", "否", "上市公司纳税人识别号不能为空，请检查。"},
    {"", "", "", "", "", "", "是", "上市公司纳税人名称不能为空，请检查。"},
    {"91310000132245769x", "浦发银行", "", "", "", "", "否",
     "[上市公司信息登记]表中不存在纳税人识别号为[91310000132245769x]的企业，请先添加该上市公司。"},
    {kPF, "", "", "x", "", "", "否", "项目[收入额]不能为空，请检查。"},
    {kPF, "", "abc", "x", "", "", "否", "项目[收入额]不是数字，请检查"},
    {kPF, "", "#-5", "x", "", "", "否", "项目[免税所得]不是数字，请检查"},
    {kPF, "", "#-5", "", "y", "", "否", "项目[准予扣除捐赠额]不是数字，请检查"},
    {kPF, "", "#-5", "#-1", "", "", "否", "项目[收入额]不能小于零"},
    {kPF, "", "#0", "#-1", "#-1", "", "否", "项目[免税所得]不能小于零"},
    {kPF, "", "#0", "", "#-1", "", "否", "项目[准予扣除捐赠额]不能小于零"},
    {kPF, "", "#0", "#5", "", "", "否", "项目[收入额]不能为零，请检查"},
    {kPF, "", "#1000", "#1200", "#999", "", "否", "[免税所得]不能大于[收入额]"},
    {kPF, "", "#1000", "  ", "", "  保留空格 ", "否", nullptr},  // blank MSSD is 0; remarks as read
};

// Lays a row out under kTitles. The "x" falls under the decoy income title, so an import that read
// that column would fail its number check. A blank row gives no cells at all, since the two filler
// texts would otherwise make it non-blank.
std::vector<std::string> CellsOf(const Row& r) {
  if (r.NSRSBH.empty() && r.QYMC.empty() && r.SRE.empty() && r.SFHGT.empty()) return {};
  return {"x", r.NSRSBH, r.QYMC, r.SRE, "说明", r.MSSD, r.ZYKCJZE, r.BZ, r.SFHGT};
}

// A csv file has no number cells, so the "#" mark is dropped and "#300.01" becomes "300.01". Other
// texts, the empty one included, pass unchanged.
std::string Plain(const std::string& cell) { return !cell.empty() && cell[0] == '#' ? cell.substr(1) : cell; }

// Row 0 of the sheet takes the titles and the data follows from row 1, so an empty cell list
// leaves its row without cells but still moves the next row down. The function returns void
// because ASSERT_EQ needs that.
void WriteXlsx(const std::string& path, const std::vector<std::string>& titles,
               const std::vector<std::vector<std::string>>& rows) {
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "收入信息");
  auto put = [&](std::size_t r, const std::vector<std::string>& cells) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const std::string& v = cells[c];
      // An empty text leaves the cell absent, which is how missing values and blank rows look in a
      // real sheet.
      if (v.empty()) continue;
      auto row = static_cast<lxw_row_t>(r);
      auto col = static_cast<lxw_col_t>(c);
      // The mark decides the cell's type: "#1000" is stored as the number 1000, while "abc" stays
      // text for the check that an amount is numeric.
      if (v[0] == '#')
        worksheet_write_number(ws, row, col, std::stod(v.substr(1)), nullptr);
      else
        worksheet_write_string(ws, row, col, v.c_str(), nullptr);
    }
  };
  put(0, titles);
  for (std::size_t r = 0; r < rows.size(); ++r) put(r + 1, rows[r]);
  // Closing is what writes the file and frees the workbook, so the path can be read only
  // afterwards. A failed ASSERT leaves this helper alone; the calling test goes on.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

// Joins cells by commas without quoting, so no cell may hold an ASCII comma, a quote or a line
// break. The full-width comma in Chinese text does no harm. A row without cells becomes an empty
// line.
std::string CsvText(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows,
                    const char* eol) {
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      // The comma goes in before the emptiness of a cell could matter, so empty cells keep their
      // place: "a", "", "b" gives "a,,b".
      if (c) out += ',';
      out += Plain(cells[c]);
    }
    return out + eol;
  };
  std::string out = line(titles);
  for (const auto& r : rows) out += line(r);
  return out;
}

// Keeps one entry per element of kRows, blank row included, so that element i lies in spreadsheet
// row i + 2 in every format.
std::vector<std::vector<std::string>> TableRows() {
  std::vector<std::vector<std::string>> rows;
  for (const Row& r : kRows) rows.push_back(CellsOf(r));
  return rows;
}

// The report as the documented layout gives it, UTF-8.
std::string ExpectedReport(const std::vector<std::pair<int, std::string>>& entries, int read, int correct) {
  // The caller passes both totals because they cannot be worked out from the entries: a warning is
  // an entry whose row is still imported, and a blank row is read without leaving an entry.
  const std::string eq(51, '=');
  std::string s = eq + "\r\n导入信息\r\n" + eq + "\r\n";
  // The number is the spreadsheet row, counted from 1 with the titles as row 1. The text is
  // followed by an empty line, and the order of entries is the order of rows.
  for (const auto& [row, text] : entries) s += "\r\n行:" + std::to_string(row) + " " + text + "\r\n\r\n";
  s += "\r\n" + eq + "\r\n共读取[" + std::to_string(read) + "]条信息，其中[" + std::to_string(correct) +
       "]条信息正确，可以导入。\r\n" + eq + "\r\n";
  return s;
}

// The input files are costly to make, as two of them need an office conversion, so they are made
// once for the suite and shared. Tests must treat them as read-only.
class Files {
 public:
  static void Make() {
    // A set folder_ means that the files exist. The suite's teardown clears it, so a repeated run
    // in the same process makes a new folder and new paths.
    if (folder_) return;
    folder_ = new TempFolder();
    const auto rows = TableRows();
    std::string xlsx = *folder_ / "收入导入.xlsx";
    WriteXlsx(xlsx, kTitles, rows);
    std::string profile = *folder_ / "office-profile";
    // The steps below address entries 0, 3 and 4 by position, so keep the order or change the
    // indices too. Both conversions run while this list is built and read the xlsx file, which
    // therefore has to be written first.
    files_ = {{"xlsx named .xls", *folder_ / "收入导入模板.xls"},
              {"ods", ConvertWithOffice(xlsx, "ods", folder_->Path() / "ods", profile)},
              {"legacy xls", ConvertWithOffice(xlsx, "xls", folder_->Path() / "xls", profile)},
              {"csv utf-8", *folder_ / "收入导入.csv"},
              {"csv gbk crlf", *folder_ / "收入导入-gbk.csv"}};
    // The same xlsx bytes under an .xls name: the import has to cope with a file whose extension
    // does not match its content.
    std::filesystem::copy_file(xlsx, files_[0].second);
    // The two csv files differ in three ways at once: this one is UTF-8 with a byte-order mark and
    // LF line ends, the next is GBK without a mark and with CRLF.
    WriteBytes(files_[3].second, "\xEF\xBB\xBF" + CsvText(kTitles, rows, "\n"));
    WriteBytes(files_[4].second, zplat::Utf8ToGbk(CsvText(kTitles, rows, "\r\n")));
  }
  // Owned here by hand and not by a smart pointer: Make creates the folder and the suite's
  // teardown deletes it.
  static TempFolder* folder_;
  static std::vector<std::pair<std::string, std::string>> files_;
};
TempFolder* Files::folder_ = nullptr;
std::vector<std::pair<std::string, std::string>> Files::files_;

// Each test gets its own host from the base class, with four registrations, while the input files
// are shared by the suite. Tests go through Run and then read the outcome from error_, either as a
// code and text or, after a success, through Report.
class Import : public SheetFixture {
 protected:
  static void SetUpTestSuite() { Files::Make(); }
  static void TearDownTestSuite() {
    delete Files::folder_;
    Files::folder_ = nullptr;
  }

  void SetUp() override {
    mgr_ = GetDataTransManager();
    ASSERT_TRUE(mgr_);
    // The error object is fetched once and read after each run, so it has to be the one the
    // manager goes on writing to.
    mgr_->ErrorInfo(error_);
    AddCompany(kPF, "浦发银行", false);
    // The number is registered with the flag and without it. A look-up that ignored the flag could
    // return the wrong one of the two records, which the rows with 500 and 200 would show.
    AddCompany(kZS, "招商银行", true);
    AddCompany(kZS, "招商银行", false);
    AddCompany(kPA, "平安银行", false);
  }
  // Writes straight to the register's table, past the library, under withholding agent id 1, the
  // same id the imported summaries are expected to carry.
  void AddCompany(const std::string& nsrsbh, const std::string& qymc, bool sfhgt) {
    host_.Exec("INSERT INTO ZDGXHLQYXXB (KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, SFHGT) VALUES (1, " + Q(nsrsbh) +
               ", " + Q(qymc) + ", '13101150000', '国家税务总局上海市浦东新区税务局', " + (sfhgt ? "1" : "0") + ")");
  }
  // Type 1 is the file type the import accepts; the refused cases pass 2 to see it turned down.
  // The items pointer goes in by reference because the import creates the collection when it is
  // null.
  std::int32_t Run(IntfPtr<IZDGXHLTaxSummaryItems>& items, const std::string& file, std::int32_t type = 1,
                   IProgressView* view = nullptr) {
    // Held in a local variable so that the raw pointer handed to the import stays valid for the
    // whole call.
    IntfPtr<IFileCell> cell = NewFileCell(file, type, IntfPtr<IInterface>());
    return mgr_->ImportSummaryObjects(items, cell.get(), view);
  }
  // The report file named by the error information (code 2), as UTF-8.
  std::string Report(std::string* raw = nullptr) {
    // After a successful import the error information carries code 2, and its text is the path of
    // the report and not a message.
    auto [code, name] = ErrorOf(error_.get());
    EXPECT_EQ(code, 2);
    EXPECT_EQ(name.substr(name.size() - 5), ".~tmp") << name;
    std::string bytes = ReadBytes(name);
    // Hands out the bytes before conversion, so that a test can check the encoding itself, which
    // the UTF-8 result no longer shows.
    if (raw) *raw = bytes;
    return zplat::GbkToUtf8(bytes);
  }
  IntfPtr<IZDGXHLTaxSummaryItem> At(IZDGXHLTaxSummaryItems* items, std::int32_t i) {
    IntfPtr<IZDGXHLTaxSummaryItem> s;
    items->GetItems(i, s);
    return s;
  }

  IntfPtr<IZDGXHLTaxMgr> mgr_;
  IntfPtr<IErrorInfo> error_;
};

// Runs the whole table through each of the five files and expects the same report and the same
// five summaries, so any difference between the readers shows up under the name of its format.
TEST_F(Import, EveryFormatGivesTheSameSummariesAndReport) {
  std::vector<std::pair<int, std::string>> entries;
  for (std::size_t i = 0; i < kRows.size(); ++i)
    if (kRows[i].Message) entries.push_back({static_cast<int>(i) + 2, kRows[i].Message});
  // All twenty rows count as read, the blank one too. Fourteen are refused and one is blank, which
  // leaves 20 - 14 - 1 = 5 correct; the donation warning takes nothing off.
  const std::string expected = ExpectedReport(entries, static_cast<int>(kRows.size()), 5);

  ASSERT_EQ(Files::files_.size(), 5u);
  for (const auto& [kind, file] : Files::files_) {
    SCOPED_TRACE(kind);
    // The converted entries have an empty path when the conversion failed, so a machine without
    // the office program stops here with a clear message.
    ASSERT_FALSE(file.empty()) << "LibreOffice (soffice) could not make the file";
    IntfPtr<IZDGXHLTaxSummaryItems> items;
    IntfPtr<zhost::RecordingProgressView> view = NewView(host_);
    // Refused rows do not fail the import: the result is still 0 and the report tells which rows
    // were left out.
    ASSERT_EQ(Run(items, file, 1, view.get()), 0) << ErrorOf(error_.get()).second;
    std::string raw;
    EXPECT_EQ(Report(&raw), expected);
    // GBK bytes without a byte-order mark: "导入信息" is B5BC C8EB D0C5 CFA2.
    EXPECT_EQ(raw.substr(0, 63), std::string(51, '=') + "\r\n\xB5\xBC\xC8\xEB\xD0\xC5\xCF\xA2\r\n");

    ASSERT_TRUE(items);
    ASSERT_EQ(items->GetCount(), 5);
    // The amounts follow from the row: for the second one 1000 - 0 - 300.01 = 699.99, and 20 % of
    // that is 139.998, which also shows that the tax is not rounded to two decimals.
    struct Want {
      const char* NSRSBH;
      const char* QYMC;
      bool SFHGT;
      const char *SRE, *MSSD, *ZYKCJZE, *YNSSDE, *YNSE;
      const char* BZ;
    } want[] = {
        {kPF, "浦发银行", false, "1000", "0", "300", "700", "140", "第一行"},
        {kPF, "浦发银行", false, "1000", "0", "300.01", "699.99", "139.998", ""},
        {kZS, "招商银行", true, "500", "0.5", "0", "499.5", "99.9", ""},
        {kZS, "招商银行", false, "200", "0", "0", "200", "40", ""},
        {kPF, "浦发银行", false, "1000", "0", "0", "1000", "200", "  保留空格 "},
    };
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      IntfPtr<IZDGXHLTaxSummaryItem> s = At(items.get(), i);
      // A missing summary or company stops the test here, before the lines below would go through
      // a null pointer.
      ASSERT_TRUE(s && s->GetQYXXItem());
      EXPECT_EQ(U8(s->GetQYXXItem()->GetNSRSBH()), want[i].NSRSBH);
      EXPECT_EQ(U8(s->GetQYXXItem()->GetQYMC()), want[i].QYMC);
      EXPECT_EQ(s->GetQYXXItem()->GetSFHGT(), want[i].SFHGT);
      EXPECT_EQ(s->GetSRE(), Money(want[i].SRE));
      EXPECT_EQ(s->GetMSSD(), Money(want[i].MSSD));
      EXPECT_EQ(s->GetZYKCJZE(), Money(want[i].ZYKCJZE));
      // The total of deductions equals the donation, the one deduction the file supplies.
      EXPECT_EQ(s->GetKCJJCXMHJ(), Money(want[i].ZYKCJZE));
      EXPECT_EQ(s->GetYNSSDE(), Money(want[i].YNSSDE));
      EXPECT_EQ(s->GetYNSE(), Money(want[i].YNSE));
      EXPECT_EQ(s->GetSJYNSE(), Money(want[i].YNSE));
      // The rate is held in percent here, 20 and not 0.2.
      EXPECT_EQ(s->GetSL(), Currency::FromInt(20));
      EXPECT_EQ(U8(s->GetBZ()), want[i].BZ);
      EXPECT_EQ(s->GetKJYWRID(), 1);
      // No column of the file gives a month, so the import itself has to set it.
      EXPECT_EQ(U8(s->GetSDYF()), "201507");
      EXPECT_EQ(U8(s->GetWYID()), "");
      EXPECT_EQ(U8(s->GetSBWYID()), "");
    }
    // Nothing is stored by the import.
    EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBHZB"), 0);

    std::vector<zhost::RecordingProgressView::Call> calls = view->Calls();
    // Guards the fixed indices 0 and 1 and the last element used below.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].Op, "Start");
    EXPECT_EQ(U8(calls[0].Text), "正在导入文件，请稍等");
    // The range is one more than the number of rows: it starts as 21 for twenty rows, while the
    // position checked at the end stops at 20.
    EXPECT_EQ(calls[0].Value, static_cast<int>(kRows.size()) + 1);
    EXPECT_EQ(U8(calls[1].Text), "正在读取数据文件");
    EXPECT_EQ(calls.back().Op, "Finish");
    EXPECT_EQ(view->Position(), static_cast<int>(kRows.size()));
  }
}

// Every case starts with a collection that already holds one item and must end with just that
// item, a result of -1 and the case's own code and text.
TEST_F(Import, RefusedFilesLeaveTheCollectionAsItWas) {
  TempFolder tmp;
  // The data row is always the same seven cells, whatever the titles are. It need not line up with
  // them, because these files are refused before a row is read.
  auto csv = [&](const std::string& name, const std::vector<std::string>& titles) {
    std::string path = tmp / name;
    WriteBytes(path, CsvText(titles, {{kPF, "浦发银行", "1000", "", "", "", "否"}}, "\n"));
    return path;
  };
  // The two texts differ only in the closing full stop. A missing number column gives the first, a
  // missing income or stock-connect column the second, and the comparison is exact.
  const std::string full = "您选择的文件非系统模板，请下载系统导入模板后进行收入信息填写。";
  const std::string shortText = "您选择的文件非系统模板，请下载系统导入模板后进行收入信息填写";
  std::string garbage = tmp / "garbage.xls";
  // The explicit length keeps the bytes after the embedded zero; without it the string would end
  // after two characters.
  WriteBytes(garbage, std::string("\x01\x02\x00\x03 not a sheet", 17));
  // The expected text is taken from the spreadsheet service itself, so the test requires the
  // import to pass that text on without fixing its wording.
  IntfPtr<IExcelService> probe = zhost::NewExcelService();
  ASSERT_FALSE(probe->Open(W(garbage)));
  const std::string serviceText = U8(probe->GetLastError());
  ASSERT_FALSE(serviceText.empty());

  // The second case has titles that would do and differs by its type 2 alone, so the type is what
  // gets it refused. It is also the one case with code 0.
  struct Case {
    std::string Name, File;
    std::int32_t Type, Code;
    std::string Text;
  } cases[] = {
      {"missing file", tmp / "none.xlsx", 1, 1, "您选择的导入文件不存在！"},
      {"not a spreadsheet file", csv("a.csv", {"上市公司纳税人识别号", "收入额", "是否沪港通"}), 2, 0,
       "不支持该类型文件的导入。"},
      {"unreadable", garbage, 1, 1, serviceText},
      {"no number column", csv("b.csv", {"纳税人识别号", "上市公司名称", "收入额", "是否沪港通"}), 1, 1, full},
      {"no income column", csv("c.csv", {"上市公司纳税人识别号", "上市公司名称", "收入", "是否沪港通"}), 1, 1,
       shortText},
      {"no stock-connect column", csv("d.csv", {"上市公司纳税人识别号", "上市公司名称", "收入额", "沪港通"}), 1, 1,
       shortText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    IntfPtr<IZDGXHLTaxSummaryItems> items;
    mgr_->NewSummaryItems(items);
    IntfPtr<IZDGXHLTaxSummaryItem> kept;
    mgr_->NewSummaryItem(kept);
    items->Add(kept.get());
    IntfPtr<zhost::RecordingProgressView> view = NewView(host_);
    EXPECT_EQ(Run(items, c.File, c.Type, view.get()), -1);
    EXPECT_EQ(ErrorOf(error_.get()), std::make_pair(c.Code, c.Text));
    EXPECT_EQ(items->GetCount(), 1);
    // The progress view is never started for a refused file but is still finished once, even when
    // the file does not exist.
    EXPECT_EQ(view->Count("Start"), 0) << "no row is read";
    EXPECT_EQ(view->Count("Finish"), 1);
  }
}

// The second run reuses the collection made by the first, so the order of the two halves matters.
TEST_F(Import, TitleRowOnlyAndAppendingToACollection) {
  TempFolder tmp;
  const std::vector<std::string> titles = {"上市公司纳税人识别号", "上市公司名称", "收入额",    "免税所得",
                                           "准予扣除的捐赠额",     "备注",         "是否沪港通"};
  std::string empty = tmp / "empty.xlsx";
  WriteXlsx(empty, titles, {});
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  ASSERT_EQ(Run(items, empty), 0) << ErrorOf(error_.get()).second;
  ASSERT_TRUE(items) << "a collection is made when none is given";
  EXPECT_EQ(items->GetCount(), 0);
  // A file without data rows still succeeds and still leaves a report, with both totals at 0.
  EXPECT_EQ(Report(), ExpectedReport({}, 0, 0));

  // Two summaries already there, three rows accepted, one rejected.
  std::string three = tmp / "three.xlsx";
  WriteXlsx(three, titles,
            {{kPF, "", "#10", "", "", "", "否"},
             {kPF, "", "#-1", "", "", "", "否"},
             {"", "招商银行", "#20", "", "", "", "是"},
             {kZS, "", "#30", "", "", "", "否"}});
  IntfPtr<IZDGXHLTaxSummaryItem> a, b;
  mgr_->NewSummaryItem(a);
  mgr_->NewSummaryItem(b);
  items->Add(a.get());
  items->Add(b.get());
  ASSERT_EQ(Run(items, three), 0);
  // The refused row is the second data row and so spreadsheet row 3. The second total equals the
  // size of the collection afterwards, two items from before plus three accepted, while the first
  // counts the four rows read.
  EXPECT_EQ(Report(), ExpectedReport({{3, "项目[收入额]不能小于零"}}, 4, 5));
  ASSERT_EQ(items->GetCount(), 5);
  // Pointers are compared, not values: the earlier items must be the same objects, still in front,
  // with the new ones appended in file order.
  EXPECT_EQ(At(items.get(), 0).get(), a.get());
  EXPECT_EQ(At(items.get(), 1).get(), b.get());
  EXPECT_EQ(At(items.get(), 4)->GetSRE(), Currency::FromInt(30));
}

TEST_F(Import, RegisterThatCannotBeLoadedStopsTheImport) {
  TempFolder tmp;
  std::string file = tmp / "one.csv";
  WriteBytes(file, CsvText({"上市公司纳税人识别号", "收入额", "是否沪港通"}, {{kPF, "10", "否"}}, "\n"));
  // Armed after SetUp has inserted the companies, so the statement that fails is the import's own
  // query of the register.
  host_.FailNextStatementMatching("FROM ZDGXHLQYXXB");
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  EXPECT_EQ(Run(items, file), -1);
  EXPECT_EQ(ErrorOf(error_.get()), std::make_pair(1, std::string("加载上市公司登记信息失败。")));
  // The collection is created even though the import fails, and it stays empty.
  ASSERT_TRUE(items);
  EXPECT_EQ(items->GetCount(), 0);
}

// A report that cannot be written fails the import and takes back its rows.
TEST_F(Import, ReportThatCannotBeWrittenTakesBackTheRows) {
  TempFolder tmp;
  std::string file = tmp / "one.csv";
  WriteBytes(file, CsvText({"上市公司纳税人识别号", "收入额", "是否沪港通"}, {{kPF, "10", "否"}}, "\n"));
  std::string work = host_.WorkDir();
  // The slash has to go because the same path is about to name a plain file, which cannot be
  // written under a name that ends in one.
  if (work.back() == '/') work.pop_back();
  // Removing the folder alone might be undone by code that creates it again. With a plain file in
  // its place no report can be created below that path, whatever rights the test runs with.
  std::filesystem::remove_all(work);
  WriteBytes(work, "a file where the working folder was");
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  mgr_->NewSummaryItems(items);
  IntfPtr<IZDGXHLTaxSummaryItem> kept;
  mgr_->NewSummaryItem(kept);
  items->Add(kept.get());
  EXPECT_EQ(Run(items, file), -1);
  auto [code, text] = ErrorOf(error_.get());
  EXPECT_EQ(code, 1000001);
  // Searching backwards from position 0 makes this a test of the beginning: the text must start
  // with the method's name, and what follows is left open.
  EXPECT_EQ(text.rfind("[TZDGXHLTaxMgr.DoImportSummaryObjects]", 0), 0u) << text;
  // The file's one row is acceptable, so a count of 1 means that it was taken out again and only
  // the item from before remains.
  EXPECT_EQ(items->GetCount(), 1);
}

// A remark the code page cannot hold does not cost the report.
TEST_F(Import, ReportKeepsRowsWhoseTextsGBKCannotHold) {
  TempFolder tmp;
  std::string file = tmp / "emoji.csv";
  // The character GBK lacks stands in the taxpayer number of a row that is refused, because that
  // message repeats the number and so carries it into the report. Its four UTF-8 bytes come out as
  // a single question mark.
  WriteBytes(file, CsvText({"上市公司纳税人识别号", "收入额", "是否沪港通"},
                           {{"X\xF0\x9F\x98\x80", "10", "否"}, {kPF, "10", "否"}}, "\n"));
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  ASSERT_EQ(Run(items, file), 0) << ErrorOf(error_.get()).second;
  EXPECT_EQ(Report(),
            ExpectedReport({{2, "[上市公司信息登记]表中不存在纳税人识别号为[X?]的企业，请先添加该上市公司。"}}, 2, 1));
  EXPECT_EQ(items->GetCount(), 1);
}

}  // namespace
