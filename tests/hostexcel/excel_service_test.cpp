// The host's spreadsheet service: the same rows read from xlsx, ods, csv and
// legacy xls files (the format found from the content), refused files, and
// SaveAs writing the template's cells and the cells set, refusing targets
// that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <ixion/address.hpp>
#include <ixion/model_context.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/document.hpp>
#include <orcus/spreadsheet/factory.hpp>
#include <orcus/spreadsheet/sheet.hpp>

#include "excel/excel_service.h"
#include "excel/templates.h"
#include "hostexcel_util.h"
#include "zplatform.h"

namespace {

using namespace hostexcel;
using zdgxhl::IExcelCell;
using zdgxhl::IExcelService;
using zdgxhl::IExcelSheet;
using zdgxhl::IExcelWorkbook;
using zdgxhl::IntfPtr;
using zdgxhl::WideString;

// Drives IExcelService from Open through GetWorkbook and GetSheet to reading cells, setting them
// and SaveAs. The table kRows feeds the format comparison: MakeXlsx and CsvText render it,
// LibreOffice turns the xlsx into ods and xls, and SameRows expects equal cells from each. Saved
// workbooks are checked from outside the service, by liborcus in ReadBack or by a LibreOffice
// conversion. The service holds one workbook at a time, so a sheet is obtained after a successful
// Open. The interfaces take UTF-16 while the tests keep UTF-8, hence the short converters here.
WideString W(const std::string& utf8) { return zplat::Utf8ToUtf16(utf8); }
std::string U(const WideString& w) { return zplat::Utf16ToUtf8(w); }

// The rows every format carries, as the sheet shows them. Numbers are number
// cells in the workbook formats (texts in CSV); "" is an empty cell.
struct Expected {
  int Row, Col;
  const char* Text;
};
// A leading '#' marks a number cell and is not part of the expected text. The rows hold what
// careless reading loses: leading zeros, a 19-digit identifier, a number kept as text ("1200"),
// outer spaces, an empty row in the middle, and a cell with both a comma and quotes.
const std::vector<std::vector<std::string>> kRows = {
    {"*上市公司纳税人识别号", "上市公司名称", " *收入额 ", "免税所得", "准予扣除的捐赠额", "备注", "*是否沪港通"},
    {"91310000132245769X", "浦发银行", "#1000", "", "#300", "第一行", "否"},
    {},
    {"0012345678901234567", "招商银行", "#300.01", "#0.5", "", "", "是"},
    {"", "沪港通  公司", "abc", "1200", "#12345678.1234", "含,逗号\"引号\"", "是"},
};

// Gives the text a cell should show: "#300.01" becomes "300.01" while "1200" stays as it is. The
// empty check comes first because an empty cell has no first character to test.
std::string Plain(const std::string& cell) { return !cell.empty() && cell[0] == '#' ? cell.substr(1) : cell; }

// ASSERT_EQ needs a void function, and its failure ends this function but not the caller.
void MakeXlsx(const std::string& path) {
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "收入信息");
  for (std::size_t r = 0; r < kRows.size(); ++r)
    for (std::size_t c = 0; c < kRows[r].size(); ++c) {
      const std::string& v = kRows[r][c];
      // Empty cells are left out of the file altogether, so the reader has to supply the gaps and
      // the whole empty row itself.
      if (v.empty()) continue;
      if (v[0] == '#')
        worksheet_write_number(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), std::stod(v.substr(1)),
                               nullptr);
      else
        worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), v.c_str(), nullptr);
    }
  // A second, empty sheet, so that sheet 0 is picked from a workbook with more than one.
  workbook_add_worksheet(wb, "第二页");
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

// The empty row becomes a bare line end, and the last row gets one too, which the reader must not
// count as another row.
std::string CsvText(const char* eol) {
  std::string out;
  for (const auto& row : kRows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c) out += ',';
      std::string v = Plain(row[c]);
      // Quotes are doubled inside a quoted cell: 含,逗号"引号" is written as "含,逗号""引号""". Line breaks
      // are not looked for here, so a row added to kRows with one inside a cell would need that
      // too.
      if (v.find_first_of(",\"") != std::string::npos) {
        std::string q = "\"";
        for (char ch : v) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        v = q + "\"";
      }
      out += v;
    }
    out += eol;
  }
  return out;
}

// Files made once for the suite, each named ".xls" whatever it holds.
class SameRows : public ::testing::Test {
 protected:
  // Runs once for the suite because it starts LibreOffice twice. A failed conversion does not stop
  // it: the empty file name is carried into files_, and the test reports the format concerned.
  static void SetUpTestSuite() {
    // No test is running yet at this point, so TempFolder finds no test name and calls the folder
    // "suite".
    folder_ = new TempFolder();
    std::string xlsx = *folder_ / "rows.xlsx";
    MakeXlsx(xlsx);
    // A profile of its own keeps the conversions apart from the user's settings and from a
    // LibreOffice that is already running.
    std::string profile = *folder_ / "office-profile";
    std::string xls = ConvertWithOffice(xlsx, "xls", folder_->Path() / "xls", profile);
    std::string ods = ConvertWithOffice(xlsx, "ods", folder_->Path() / "ods", profile);
    // Copies a file to the common ".xls" name in a subfolder of its own, so the name gives no hint
    // of the format. An empty name is passed through for the test to report.
    auto place = [](const std::string& from, const std::string& sub) {
      if (from.empty()) return std::string();
      fs::create_directories(folder_->Path() / sub);
      std::string to = (folder_->Path() / sub / "收入导入.xls").string();
      fs::copy_file(from, to, fs::copy_options::overwrite_existing);
      return to;
    };
    files_ = {{"xlsx", place(xlsx, "as-xlsx")},
              {"ods", place(ods, "as-ods")},
              {"xls", place(xls, "as-xls")}};
    fs::create_directories(folder_->Path() / "as-csv");
    std::string csv = (folder_->Path() / "as-csv" / "收入导入.xls").string();
    // UTF-8 with a byte order mark and LF line ends; the GBK file below has no mark and CR LF, so
    // its encoding has to be found from the bytes.
    WriteBytes(csv, "\xEF\xBB\xBF" + CsvText("\n"));
    files_.push_back({"csv utf-8", csv});
    fs::create_directories(folder_->Path() / "as-csv-gbk");
    std::string gbk = (folder_->Path() / "as-csv-gbk" / "收入导入.xls").string();
    WriteBytes(gbk, zplat::Utf8ToGbk(CsvText("\r\n")));
    files_.push_back({"csv gbk crlf", gbk});
  }
  // Deleting the object is what removes the files, through TempFolder's destructor.
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static inline TempFolder* folder_ = nullptr;
  static inline std::vector<std::pair<std::string, std::string>> files_;
};

TEST_F(SameRows, EveryFormatGivesTheSameCells) {
  ASSERT_EQ(files_.size(), 5u);
  IntfPtr<IExcelService> excel = zhost::NewExcelService();
  for (const auto& [kind, file] : files_) {
    SCOPED_TRACE(kind);
    ASSERT_FALSE(file.empty()) << "LibreOffice (soffice, libreoffice-calc-nogui) could not make the file";
    excel->Reset();
    ASSERT_TRUE(excel->Open(W(file))) << U(excel->GetLastError());
    IntfPtr<IExcelWorkbook> book;
    excel->GetWorkbook(book);
    ASSERT_TRUE(book);
    IntfPtr<IExcelSheet> sheet;
    book->GetSheet(0, sheet);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->ColCount(), 7);
    EXPECT_EQ(sheet->RowCount(), 5);
    for (std::size_t r = 0; r < kRows.size(); ++r)
      for (std::size_t c = 0; c < 7; ++c) {
        // The empty row has no elements in kRows, so the size check keeps the index valid and
        // expects seven empty texts.
        std::string want = c < kRows[r].size() ? Plain(kRows[r][c]) : std::string();
        // The service takes column before row, the reverse of libxlsxwriter and ReadBack.
        EXPECT_EQ(U(sheet->GetCellText(static_cast<int>(c), static_cast<int>(r))), want) << "row " << r << " col " << c;
      }
    EXPECT_FALSE(sheet->IsRowEmpty(1));
    EXPECT_TRUE(sheet->IsRowEmpty(2));
    // Row 5 is just past the last row and counts as empty, not as an error.
    EXPECT_TRUE(sheet->IsRowEmpty(5));
    EXPECT_EQ(U(sheet->GetCellText(7, 1)), "");
    EXPECT_EQ(U(sheet->GetCellText(-1, 1)), "");
    // Positions outside the sheet, negative or as far off as row 1073741824, answer with empty
    // text.
    EXPECT_EQ(U(sheet->GetCellText(0, 1 << 30)), "");
  }
}

TEST(ExcelRead, FormulaCellsGiveTheirValue) {
  TempFolder tmp;
  // Written without results (libxlsxwriter stores 0): computed on reading.
  std::string computed = tmp / "computed.xlsx";
  lxw_workbook* wb = workbook_new(computed.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  worksheet_write_number(ws, 0, 0, 21, nullptr);
  // The stored result is 0, so reading it back instead of computing would give "0" and not 42.
  worksheet_write_formula(ws, 0, 1, "=A1*2", nullptr);
  worksheet_write_formula(ws, 0, 2, "=\"股\"&\"息\"", nullptr);
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  // With stored results and a function liborcus cannot compute: the stored results.
  std::string stored = tmp / "stored.xlsx";
  wb = workbook_new(stored.c_str());
  ws = workbook_add_worksheet(wb, nullptr);
  worksheet_write_number(ws, 0, 0, 21, nullptr);
  worksheet_write_formula_num(ws, 0, 1, "=A1*2", nullptr, 42);
  worksheet_write_formula_str(ws, 0, 2, "=TEXT(A1,\"0.00\")", nullptr, "21.00");
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

  IntfPtr<IExcelService> excel = zhost::NewExcelService();
  // The service is not reset between the two files: the second Open has to replace the first
  // workbook.
  for (const auto& [file, b, c] : {std::tuple<std::string, const char*, const char*>{computed, "42", "股息"},
                                   {stored, "42", "21.00"}}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(excel->Open(W(file))) << U(excel->GetLastError());
    IntfPtr<IExcelWorkbook> book;
    excel->GetWorkbook(book);
    IntfPtr<IExcelSheet> sheet;
    book->GetSheet(0, sheet);
    EXPECT_EQ(U(sheet->GetCellText(1, 0)), b);
    EXPECT_EQ(U(sheet->GetCellText(2, 0)), c);
  }
}

TEST(ExcelRead, CsvCellsStayTextAsWritten) {
  TempFolder tmp;
  std::string path = tmp / "ids.csv";
  // Treating these as numbers would lose the zeros of 00123, digits of the 18-digit identifier,
  // which a double cannot hold exactly, and the spaces around 12, and would turn 1e3 into 1000.
  WriteBytes(path, "00123,310101198001011234, 12 ,1e3\n\"多行\n文本\",,x\n");
  IntfPtr<IExcelService> excel = zhost::NewExcelService();
  ASSERT_TRUE(excel->Open(W(path))) << U(excel->GetLastError());
  IntfPtr<IExcelWorkbook> book;
  excel->GetWorkbook(book);
  IntfPtr<IExcelSheet> sheet;
  book->GetSheet(0, sheet);
  EXPECT_EQ(U(sheet->GetCellText(0, 0)), "00123");
  EXPECT_EQ(U(sheet->GetCellText(1, 0)), "310101198001011234");
  EXPECT_EQ(U(sheet->GetCellText(2, 0)), " 12 ");
  EXPECT_EQ(U(sheet->GetCellText(3, 0)), "1e3");
  EXPECT_EQ(U(sheet->GetCellText(0, 1)), "多行\n文本");
  EXPECT_EQ(U(sheet->GetCellText(2, 1)), "x");
  // The line break inside quotes starts no new row and the final one adds none.
  EXPECT_EQ(sheet->RowCount(), 2);
}

TEST(ExcelRead, RefusedFilesAnswerFalseWithAReason) {
  TempFolder tmp;
  std::string good = tmp / "good.xlsx";
  MakeXlsx(good);
  std::string whole = ReadBytes(good);
  // A zip keeps its directory at the end, so half a package has lost it.
  WriteBytes(tmp / "cut.xlsx", whole.substr(0, whole.size() / 2));
  WriteBytes(tmp / "other.zip", std::string("PK\x03\x04", 4) + std::string(200, 'x'));
  // The length is given because the text contains a zero byte, at which the plain constructor
  // would stop.
  WriteBytes(tmp / "binary.xls", std::string("\x01\x02\x00\x03 not a sheet", 17));
  // The signature is enough to be taken for a compound file, so this one fails while being read,
  // with a different reason from the unrecognized files.
  WriteBytes(tmp / "cfb.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
  fs::create_directories(tmp.Path() / "folder.xls");
  std::string far = tmp / "far.xlsx";
  lxw_workbook* wb = workbook_new(far.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  worksheet_write_string(ws, 0, 0, "a", nullptr);
  // Two cells are enough to stretch the used range to 1000001 rows by 16001 columns, about 16
  // billion cells, in a tiny file.
  worksheet_write_string(ws, 1000000, 16000, "far out", nullptr);
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  struct Case {
    std::string Name, File, Reason;
  } cases[] = {
      {"missing", tmp / "none.xls", "不存在"},
      {"folder", tmp / "folder.xls", "不是文件"},
      {"other zip", tmp / "other.zip", "无法识别"},
      {"binary", tmp / "binary.xls", "无法识别"},
      {"cut xlsx", tmp / "cut.xlsx", "无法识别"},
      {"broken compound file", tmp / "cfb.xls", "读取文件"},
      {"used range of a whole sheet", far, "数据区域过大"},
      // An ods whose style element belongs to another style family: liborcus'
      // own check ended the whole process.
      {"ods the reader's own check stops at",
       std::string(ZDGXHL_SOURCE_DIR) + "/tests/fixtures/spreadsheet/style_of_another_family.ods", "读取文件"},
      // An ods whose first entry states 4 GB compressed: telling its format
      // allocated that much.
      {"ods entry stating 4 GB", std::string(ZDGXHL_SOURCE_DIR) + "/tests/fixtures/spreadsheet/entry_stating_4gb.ods",
       "读取文件"},
      // A package libzip cannot read whose entries state 4 GB: liborcus's own
      // zip reader allocated that much while telling its format.
      {"unreadable zip stating 4 GB",
       std::string(ZDGXHL_SOURCE_DIR) + "/tests/fixtures/spreadsheet/unreadable_zip_stating_4gb.ods", "无法识别"},
  };
  IntfPtr<IExcelService> excel = zhost::NewExcelService();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A good workbook is opened before each bad file; otherwise the missing workbook below would
    // not show that the failed Open dropped it.
    ASSERT_TRUE(excel->Open(W(good)));
    EXPECT_FALSE(excel->Open(W(c.File)));
    std::string reason = U(excel->GetLastError());
    EXPECT_NE(reason.find(c.Reason), std::string::npos) << reason;
    // The reason has to name the file as well as the problem.
    EXPECT_NE(reason.find(c.File), std::string::npos) << reason;
    IntfPtr<IExcelWorkbook> book;
    excel->GetWorkbook(book);
    EXPECT_FALSE(book) << "a failed Open leaves no workbook open";
    EXPECT_FALSE(excel->SaveAs(W(tmp / "out.xlsx")));
  }
  // The last SaveAs failed and left a reason, which Reset has to clear.
  excel->Reset();
  EXPECT_EQ(U(excel->GetLastError()), "");
}

// ---------------------------------------------------------------- saving

struct ReadBack {
  // The full size of an xlsx sheet, 1048576 rows by 16384 columns, so a cell far from the table
  // still fits.
  orcus::spreadsheet::document Doc{{1048576, 16384}};
  explicit ReadBack(const std::string& path) {
    orcus::spreadsheet::import_factory factory{Doc};
    orcus::orcus_xlsx reader(&factory);
    reader.read_file(path);
  }
  // Takes row before column on sheet 0, so a cell set at (6, 2) through the service is read here
  // as (2, 6).
  ixion::celltype_t Type(int row, int col) const {
    return Doc.get_model_context().get_celltype(ixion::abs_address_t(0, row, col));
  }
  std::string Text(int row, int col) const {
    return std::string(Doc.get_model_context().get_string_value(ixion::abs_address_t(0, row, col)));
  }
  double Number(int row, int col) const {
    return Doc.get_model_context().get_numeric_value(ixion::abs_address_t(0, row, col));
  }
};

// Builds a template of its own for each test from the same description. If SetUp fails, the test
// body does not run. OpenTemplate may return an empty sheet after reporting the failure, so
// callers check the result before using it.
class ExcelSave : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error, written;
    ASSERT_TRUE(zhost::excel::BuildTemplate(zhost::excel::TemplateDescriptionDir() + "company_export.txt",
                                            tmp_.Path().string(), error, &written))
        << error;
    template_ = written;
    excel_ = zhost::NewExcelService();
  }
  // Resets first, so it can be called again within a test to get a fresh, unmodified copy. EXPECT
  // is used because ASSERT cannot stand in a function that returns a value.
  IntfPtr<IExcelSheet> OpenTemplate() {
    excel_->Reset();
    EXPECT_TRUE(excel_->Open(W(template_))) << U(excel_->GetLastError());
    IntfPtr<IExcelWorkbook> book;
    excel_->GetWorkbook(book);
    IntfPtr<IExcelSheet> sheet;
    if (book) book->GetSheet(0, sheet);
    return sheet;
  }
  TempFolder tmp_;
  std::string template_;
  IntfPtr<IExcelService> excel_;
};

TEST_F(ExcelSave, WritesTheTemplateCellsAndTheCellsSetKeepingTheirKinds) {
  IntfPtr<IExcelSheet> sheet = OpenTemplate();
  ASSERT_TRUE(sheet);
  IntfPtr<IExcelCell> cell;
  sheet->GetCell(0, 2, cell);
  ASSERT_TRUE(cell);
  cell->SetValue(u"是");
  sheet->GetCell(6, 2, cell);
  cell->SetNumber(1234.5);
  sheet->SetCellText(2, 2, u"0012345");
  sheet->SetCellText(3, 2, u"123");  // a text that looks like a number stays text
  sheet->SetCellNumber(4, 2, -0.125);
  sheet->SetCellText(0, 3, u"制表人：");
  sheet->SetCellText(20, 40, u"远处");
  // The variable was reused, so this is the number cell at column 6, row 2, and not the text cell
  // fetched first.
  EXPECT_EQ(U(cell->GetText()), "1234.5");
  // Named ".xls", yet read back below with liborcus's xlsx reader: the name does not change the
  // format written.
  std::string target = tmp_ / "上市公司信息.xls";
  ASSERT_TRUE(excel_->SaveAs(W(target))) << U(excel_->GetLastError());

  ReadBack back(target);
  using ixion::celltype_t;
  EXPECT_EQ(back.Text(0, 0), "上市公司信息登记表");
  EXPECT_EQ(back.Text(1, 0), "是否沪港通");
  EXPECT_EQ(back.Text(1, 11), "电子邮箱");
  EXPECT_EQ(back.Type(2, 0), celltype_t::string);
  EXPECT_EQ(back.Text(2, 0), "是");
  EXPECT_EQ(back.Type(2, 6), celltype_t::numeric);
  // Exact comparison works because 1234.5 and -0.125 have exact binary values.
  EXPECT_EQ(back.Number(2, 6), 1234.5);
  EXPECT_EQ(back.Type(2, 2), celltype_t::string);
  EXPECT_EQ(back.Text(2, 2), "0012345");
  EXPECT_EQ(back.Type(2, 3), celltype_t::string);
  EXPECT_EQ(back.Text(2, 3), "123");
  EXPECT_EQ(back.Type(2, 4), celltype_t::numeric);
  EXPECT_EQ(back.Number(2, 4), -0.125);
  EXPECT_EQ(back.Text(3, 0), "制表人：");
  EXPECT_EQ(back.Text(40, 20), "远处");
  auto merge = back.Doc.get_sheet(0)->get_merge_cell_range(0, 0);
  // Columns count from 0, so a last column of 11 means the title covers 12 columns.
  EXPECT_EQ(merge.last.column, 11) << "the title stays merged over the table";

  // The template file itself is unchanged.
  IntfPtr<IExcelSheet> again = OpenTemplate();
  EXPECT_EQ(U(again->GetCellText(0, 2)), "");
}

TEST_F(ExcelSave, TheSavedFileOpensInASpreadsheetProgram) {
  IntfPtr<IExcelSheet> sheet = OpenTemplate();
  ASSERT_TRUE(sheet);
  sheet->SetCellText(3, 2, u"浦发银行");
  sheet->SetCellNumber(6, 2, 300.01);
  std::string target = tmp_ / "导出.xls";
  ASSERT_TRUE(excel_->SaveAs(W(target))) << U(excel_->GetLastError());
  // ConvertWithOffice takes the text before the first colon, "csv", as the extension of the result
  // and hands the whole string to LibreOffice.
  std::string csv = ConvertWithOffice(target, "csv:Text - txt - csv (StarCalc):44,34,76", tmp_ / "csv",
                                      tmp_ / "office-profile");
  ASSERT_FALSE(csv.empty()) << "LibreOffice could not open the saved workbook";
  std::string text = ReadBytes(csv);
  EXPECT_NE(text.find("上市公司信息登记表"), std::string::npos) << text;
  EXPECT_NE(text.find("浦发银行"), std::string::npos) << text;
  EXPECT_NE(text.find("300.01"), std::string::npos) << text;
}

TEST_F(ExcelSave, TargetsThatCannotBeWrittenFailAndStayAsTheyWere) {
  std::string readOnly = tmp_ / "readonly.xls";
  WriteBytes(readOnly, "old");
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::string folder = tmp_ / "folder.xls";
  fs::create_directories(folder);
  std::string flocked = tmp_ / "flocked.xls";
  WriteBytes(flocked, "old");
  // The descriptor stays open until the cases are done, as closing it would give up the lock. A
  // flock belongs to the open file, so it conflicts with another open even in the same process.
  int held = ::open(flocked.c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  // Another process holds a POSIX record lock, as spreadsheet programs do.
  std::string recordLocked = tmp_ / "recordlocked.xls";
  WriteBytes(recordLocked, "old");
  // One pipe tells the parent that the lock is held, the other tells the child to finish. A second
  // process is needed because POSIX record locks never conflict within one process.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open(recordLocked.c_str(), O_RDWR);
    // Zeroed start and length, with SEEK_SET, make the lock cover the whole file.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    // The child waits here holding the lock, then leaves with _exit, so it runs no test cleanup
    // and does not delete the parent's folder.
    char dummy;
    (void)!::read(release[0], &dummy, 1);
    ::_exit(0);
  }
  char ok = 0;
  // Blocks until the child has tried to lock; without this wait the cases could run before the
  // lock exists.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');

  struct Case {
    std::string Name, Target, Reason;
    // False where there is no old content to compare: a folder, a missing folder and an empty
    // name.
    bool KeepsOld;
  } cases[] = {
      {"read-only file", readOnly, "只读", true},
      {"folder", folder, "文件夹", false},
      {"locked with flock", flocked, "正在被其他程序使用", true},
      {"record lock of another process", recordLocked, "正在被其他程序使用", true},
      {"missing folder", tmp_ / "no/such/out.xls", "不存在", false},
      {"empty name", "", "文件名", false},
  };
  IntfPtr<IExcelSheet> sheet = OpenTemplate();
  ASSERT_TRUE(sheet);
  sheet->SetCellText(0, 2, u"是");
  // All cases use the workbook opened above, so a failed SaveAs must leave it open with its cells
  // for the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(excel_->SaveAs(W(c.Target)));
    std::string reason = U(excel_->GetLastError());
    EXPECT_NE(reason.find(c.Reason), std::string::npos) << reason;
    if (c.KeepsOld) {
      EXPECT_EQ(ReadBytes(c.Target), "old");
    }
  }
  (void)!::write(release[1], "x", 1);
  // The child inherited a copy of the flocked descriptor, and a flock ends when the last copy is
  // closed. Waiting for the child before closing ours therefore frees both locks ahead of the
  // saves below.
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(held);

  // Once the other program lets go, the same save succeeds.
  EXPECT_TRUE(excel_->SaveAs(W(recordLocked))) << U(excel_->GetLastError());
  EXPECT_TRUE(excel_->SaveAs(W(flocked))) << U(excel_->GetLastError());
  // The cell set before all the failed attempts is in the file, at row 2, column 0.
  EXPECT_EQ(ReadBack(flocked).Text(2, 0), "是");
}

TEST_F(ExcelSave, SheetsAndCellsOutliveResetWithoutTouchingTheNextWorkbook) {
  IntfPtr<IExcelSheet> old = OpenTemplate();
  ASSERT_TRUE(old);
  IntfPtr<IExcelCell> cell;
  // Fetched before the Reset and written to after it, when another workbook is already open.
  old->GetCell(1, 5, cell);
  excel_->Reset();
  IntfPtr<IExcelWorkbook> none;
  excel_->GetWorkbook(none);
  EXPECT_FALSE(none);
  EXPECT_FALSE(excel_->SaveAs(W(tmp_ / "nothing.xlsx")));
  EXPECT_FALSE(U(excel_->GetLastError()).empty());

  IntfPtr<IExcelSheet> fresh = OpenTemplate();
  cell->SetValue(u"旧的");
  old->SetCellText(2, 5, u"也是旧的");
  // The old cell still works on its own workbook, while the same positions in the new one stay
  // empty.
  EXPECT_EQ(U(cell->GetText()), "旧的");
  EXPECT_EQ(U(fresh->GetCellText(1, 5)), "");
  EXPECT_EQ(U(fresh->GetCellText(2, 5)), "");
  // The template's two rows: had the write to row 5 reached this workbook, the count would have
  // grown.
  EXPECT_EQ(fresh->RowCount(), 2);

  IntfPtr<IExcelCell> outside;
  fresh->GetCell(-1, 0, outside);
  EXPECT_FALSE(outside);
  fresh->SetCellText(0, -3, u"x");
  // Column 20000 lies beyond the 16384 columns of a sheet. Like the negative row, it is ignored,
  // and the sheet keeps its 12 columns.
  fresh->SetCellNumber(20000, 0, 1);
  EXPECT_EQ(fresh->ColCount(), 12);
}

}  // namespace
