// The host's spreadsheet templates made from their text descriptions: the
// file names the library opens, the import titles, the export captions, the
// same bytes on every build, and the report files beside them.
#include <gtest/gtest.h>

#include "excel/excel_service.h"
#include "excel/templates.h"
#include "hostexcel_util.h"
#include "zplatform.h"

#include <zip.h>

namespace {

using namespace hostexcel;
using zdgxhl::IExcelService;
using zdgxhl::IExcelSheet;
using zdgxhl::IExcelWorkbook;
using zdgxhl::IntfPtr;
namespace tpl = zhost::excel;

// Reset lets one service go through file after file. The check is EXPECT because ASSERT cannot be
// used in a function that returns a value; when no workbook comes back the result is null, so
// callers assert on it before use.
IntfPtr<IExcelSheet> FirstSheet(IExcelService* excel, const std::string& file) {
  excel->Reset();
  EXPECT_TRUE(excel->Open(zplat::Utf8ToUtf16(file))) << zplat::Utf16ToUtf8(excel->GetLastError());
  IntfPtr<IExcelWorkbook> book;
  excel->GetWorkbook(book);
  IntfPtr<IExcelSheet> sheet;
  if (book) book->GetSheet(0, sheet);
  return sheet;
}

// ColCount covers the whole sheet, so a shorter row ends in empty texts; these are dropped and
// blanks between filled cells stay. The texts a, empty, b, empty give three entries, which is why
// the size can stand for the number of captions.
std::vector<std::string> RowTexts(IExcelSheet* sheet, int row) {
  std::vector<std::string> texts;
  for (int c = 0; c < sheet->ColCount(); ++c) texts.push_back(zplat::Utf16ToUtf8(sheet->GetCellText(c, row)));
  while (!texts.empty() && texts.back().empty()) texts.pop_back();
  return texts;
}

// What the import does with a title: drop every '*' and surrounding blanks.
std::string ImportTitle(std::string s) {
  // Stars go first, so a blank between star and title becomes a leading blank and is trimmed too.
  // A title of nothing but stars and blanks gives an empty string instead of a substr from npos.
  s.erase(std::remove(s.begin(), s.end(), '*'), s.end());
  std::size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

const char* const kImportTemplate = "上市公司股息红利收入导入模板.xlsx";
const char* const kCompanyExport = "上市公司信息登记导出模板.xls";
const char* const kSummaryExport = "上市公司股息红利扣缴报告表导出模板.xls";
const char* const kSummaryDataExport = "上市公司股息红利表汇总数据_导出模板.xls";

TEST(Templates, DescriptionsGiveTheTemplatesTheLibraryOpens) {
  TempFolder tmp;
  std::string error;
  std::vector<std::string> written;
  ASSERT_TRUE(tpl::BuildTemplates(tpl::TemplateDescriptionDir(), tmp.Path().string(), error, false, &written))
      << error;
  EXPECT_EQ(written.size(), 4u);
  IntfPtr<IExcelService> excel = zhost::NewExcelService();

  IntfPtr<IExcelSheet> import = FirstSheet(excel.get(), tmp / kImportTemplate);
  ASSERT_TRUE(import);
  std::vector<std::string> titles;
  for (const std::string& t : RowTexts(import.get(), 0)) titles.push_back(ImportTitle(t));
  EXPECT_EQ(titles, (std::vector<std::string>{"上市公司纳税人识别号", "上市公司名称", "收入额", "免税所得",
                                              "准予扣除的捐赠额", "备注", "是否沪港通"}));
  EXPECT_EQ(import->RowCount(), 1) << "nothing but the titles stands above the data";
  // Read again uncleaned, as ImportTitle has taken the stars away. Columns 0, 2 and 6 are the
  // required ones and must begin with a star.
  std::vector<std::string> raw = RowTexts(import.get(), 0);
  for (int required : {0, 2, 6}) EXPECT_EQ(raw[static_cast<std::size_t>(required)][0], '*') << raw[required];

  struct Export {
    const char* File;
    int CaptionRow, Columns;
    const char* First;
    const char* Last;
  } exports[] = {
      {kCompanyExport, 1, 12, "是否沪港通", "电子邮箱"},
      {kSummaryExport, 3, 15, "是否沪港通", "实际应纳税额"},
      {kSummaryDataExport, 3, 13, "申报状态", "应扣缴税额"},
  };
  for (const Export& e : exports) {
    SCOPED_TRACE(e.File);
    IntfPtr<IExcelSheet> sheet = FirstSheet(excel.get(), tmp / e.File);
    ASSERT_TRUE(sheet);
    std::vector<std::string> captions = RowTexts(sheet.get(), e.CaptionRow);
    ASSERT_EQ(static_cast<int>(captions.size()), e.Columns);
    EXPECT_EQ(captions.front(), e.First);
    EXPECT_EQ(captions.back(), e.Last);
    EXPECT_FALSE(zplat::Utf16ToUtf8(sheet->GetCellText(0, 0)).empty()) << "a title in row 0";
    // Rows count from 0, so captions at row 3 are the last of 4 rows. The loop then wants rows 1
    // and 2 empty, and has nothing to check where the captions stand at row 1.
    EXPECT_EQ(sheet->RowCount(), e.CaptionRow + 1) << "the rows the export writes are empty";
    for (int r = 1; r < e.CaptionRow; ++r) EXPECT_TRUE(sheet->IsRowEmpty(r));
  }
}

TEST(Templates, TheBuildWroteTheSameBytesAndTheReportFiles) {
  TempFolder tmp;
  std::string error;
  ASSERT_TRUE(tpl::BuildTemplates(tpl::TemplateDescriptionDir(), tmp.Path().string(), error)) << error;
  for (const char* name : {kImportTemplate, kCompanyExport, kSummaryExport, kSummaryDataExport}) {
    SCOPED_TRACE(name);
    std::string built = tpl::BuiltTemplateDir() + name;
    ASSERT_TRUE(fs::exists(built)) << "the build writes the templates (target zdgxhl_host_files)";
    // Equal bytes require output that does not vary from run to run: a time of writing stored in
    // the file would make these differ.
    EXPECT_EQ(ReadBytes(built), ReadBytes(tmp / name));
  }
  for (const char* name : {"nsrjcxxNJXX.rav", "rpt_ZDGXHLQYXX.xml", "Taxreport.rav", "rpt_ZDGXHLKJBGB.xml",
                           "rpt_ZDGXHTaxHZ.xml", "PrinterSet.xml"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadBytes(tpl::BuiltReportDir() + name), ReadBytes(tpl::ReportSourceDir() + name));
    // Two empty results would pass the comparison above, so the source has to hold something.
    EXPECT_FALSE(ReadBytes(tpl::ReportSourceDir() + name).empty());
  }
}

TEST(Templates, MalformedDescriptionsNameTheirLine) {
  struct Case {
    const char* Name;
    const char* Text;
    const char* Where;
  } cases[] = {
      {"no file line", "sheet A\n", ":1:"},
      {"no sheet", "file a.xls\nwidth 0 10\n", ":2:"},
      {"unknown directive", "file a.xls\nsheet A\n\n# note\nbold 1 1\n", ":5:"},
      {"bad width", "file a.xls\nsheet A\nwidth x 10\n", ":3:"},
      {"reversed range", "file a.xls\nsheet A\ntitle 0 5-2 T\n", ":3:"},
      {"file name with a folder", "file ../a.xls\n", ":1:"},
      {"nothing at all", "# only a comment\n", "no file line"},
  };
  TempFolder tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string desc = tmp / "d.txt";
    WriteBytes(desc, c.Text);
    std::string error;
    EXPECT_FALSE(tpl::BuildTemplate(desc, tmp.Path().string(), error));
    EXPECT_NE(error.find(c.Where), std::string::npos) << error;
  }
  // Four cases open with a valid file a.xls line and fail later; a half-read description must not
  // leave a template behind.
  EXPECT_FALSE(fs::exists(tmp.Path() / "a.xls"));
}

TEST(Templates, StartUpInstallKeepsWhatIsCurrentOrPresent) {
  TempFolder tmp;
  std::string templates = tmp / "templates", reports = tmp / "reports";
  std::string error;
  ASSERT_TRUE(tpl::InstallHostFiles(templates, reports, error)) << error;
  std::string company = templates + "/" + kCompanyExport;
  std::string printer = reports + "/PrinterSet.xml";
  ASSERT_TRUE(fs::exists(company));
  ASSERT_TRUE(fs::exists(printer));
  WriteBytes(printer, "<printer paper=\"A3\"/>");  // the user's own settings
  // The second install meets a changed file and a missing one: the printer settings stay, the
  // template comes back.
  fs::remove(templates + "/" + kImportTemplate);
  ASSERT_TRUE(tpl::InstallHostFiles(templates, reports, error)) << error;
  EXPECT_EQ(ReadBytes(printer), "<printer paper=\"A3\"/>");
  EXPECT_TRUE(fs::exists(templates + "/" + kImportTemplate));

  // A template older than its description is made again.
  WriteBytes(company, "stale");
  // Writing the stale text has just given the file a current time, which would make it look newer
  // than its description. Setting it back 30 years makes it the older one, the condition for
  // building it again.
  fs::last_write_time(company, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 30));
  ASSERT_TRUE(tpl::InstallHostFiles(templates, reports, error)) << error;
  EXPECT_NE(ReadBytes(company), "stale");
}

// What an export writes into the withholding report template: rows of text
// and money cells from row 4, the two footer cells right below them.
void WriteSummaryRows(IExcelSheet* sheet, int rows) {
  for (int i = 0; i < rows; ++i) {
    const int r = 4 + i;
    for (int c = 0; c <= 5; ++c) sheet->SetCellText(c, r, zplat::Utf8ToUtf16(c == 0 ? "否" : "x" + std::to_string(i)));
    // Column 12 is the rate, the same 20 in each row; the other amounts rise by 1 from 1234567.5,
    // so a sum that misses a row gives a different total.
    for (int c = 6; c <= 14; ++c) sheet->SetCellNumber(c, r, c == 12 ? 20 : 1234567.5 + i);
  }
  // With 3 rows the footer goes to row 7, with none to row 4, directly under the captions.
  sheet->SetCellText(1, 4 + rows, u"制表人：");
  sheet->SetCellText(8, 4 + rows, u"制表时间：2026-12-24");
}

// The templates built into tmp, and the withholding report template with
// `rows` rows written saved as `saved`.
void SaveSummaryExport(const TempFolder& tmp, int rows, const std::string& saved) {
  std::string error;
  ASSERT_TRUE(tpl::BuildTemplates(tpl::TemplateDescriptionDir(), tmp.Path().string(), error)) << error;
  IntfPtr<IExcelService> excel = zhost::NewExcelService();
  IntfPtr<IExcelSheet> sheet = FirstSheet(excel.get(), tmp / kSummaryExport);
  ASSERT_TRUE(sheet);
  WriteSummaryRows(sheet.get(), rows);
  ASSERT_TRUE(excel->SaveAs(zplat::Utf8ToUtf16(saved))) << zplat::Utf16ToUtf8(excel->GetLastError());
}

TEST(Templates, ExportRowsGetBordersMoneyFormatsATotalsRowAndAPrintSetUp) {
  TempFolder tmp;
  const std::string saved = tmp / "export.xlsx";
  // ASSERT in the helper ends the helper alone; this wrapper passes a fatal failure on and ends
  // the test.
  ASSERT_NO_FATAL_FAILURE(SaveSummaryExport(tmp, 3, saved));
  std::string error;

  tpl::Workbook book;
  ASSERT_TRUE(tpl::ReadWorkbook(saved, book, error)) << error;
  const tpl::Sheet& s = book.Sheets.at(0);
  auto text = [&](int row, int col) {
    const tpl::Cell* c = s.Find(row, col);
    return c ? tpl::CellText(*c) : std::string();
  };
  // Rows 4-6 data, row 7 the totals (caption under the company name), the
  // footer moved to row 8.
  EXPECT_EQ(text(7, 3), "合计");
  for (int col : {6, 7, 8, 9, 10, 11, 13, 14}) {
    SCOPED_TRACE(col);
    EXPECT_EQ(text(7, col), "3703705.5");  // 1234567.5 + 1234568.5 + 1234569.5
  }
  EXPECT_EQ(text(7, 12), "") << "the rate is no sum";
  EXPECT_EQ(text(8, 1), "制表人：");
  EXPECT_EQ(text(8, 8), "制表时间：2026-12-24");
  for (int row = 4; row <= 7; ++row)
    for (int col = 0; col <= 14; ++col) {
      const tpl::Cell* c = s.Find(row, col);
      // Has to be fatal: the next line follows c and uses Style as an index, where a negative
      // value would fall outside Styles. It also vouches for the cell dereferenced after the loop.
      ASSERT_TRUE(c && c->Style >= 0) << row << "," << col;
      EXPECT_TRUE(book.Styles[static_cast<std::size_t>(c->Style)].Border) << row << "," << col;
    }
  EXPECT_TRUE(book.Styles[static_cast<std::size_t>(s.Find(7, 3)->Style)].Bold);

  // The package: money format on the amounts, the totals as formulas over
  // the data rows, landscape and one page wide, captions on every page.
  const std::string styles = PackagePart(saved, "xl/styles.xml");
  EXPECT_NE(styles.find("formatCode=\"#,##0.00\""), std::string::npos) << styles;
  // The opening quote is part of the search, so the money format, which also ends in 0.00, cannot
  // satisfy it.
  EXPECT_NE(styles.find("formatCode=\"0.00\""), std::string::npos) << styles;
  const std::string ws = PackagePart(saved, "xl/worksheets/sheet1.xml");
  // Rows 4 to 6 of the sheet are rows 5 to 7 in formulas, and columns 6 and 14 are G and O. The
  // span must end before the totals in row 8, or the sum would include itself.
  EXPECT_NE(ws.find("<f>SUM(G5:G7)</f>"), std::string::npos);
  EXPECT_NE(ws.find("<f>SUM(O5:O7)</f>"), std::string::npos);
  EXPECT_NE(ws.find("orientation=\"landscape\""), std::string::npos);
  EXPECT_NE(ws.find("<pageSetUpPr fitToPage=\"1\"/>"), std::string::npos);
  // Zero leaves the number of pages downwards open; with fitToPage the width alone is fitted.
  EXPECT_NE(ws.find("fitToHeight=\"0\""), std::string::npos);
  EXPECT_NE(PackagePart(saved, "xl/workbook.xml").find("_xlnm.Print_Titles"), std::string::npos);
}

TEST(Templates, AnEmptyExportHasNoTotalsRowAndAWorkbookWithoutLayoutStaysAsWritten) {
  TempFolder tmp;
  const std::string empty = tmp / "empty.xlsx";
  ASSERT_NO_FATAL_FAILURE(SaveSummaryExport(tmp, 0, empty));
  std::string error;
  tpl::Workbook book;
  ASSERT_TRUE(tpl::ReadWorkbook(empty, book, error)) << error;
  // The footer stays where the export wrote it; a totals row would have pushed it to row 5.
  EXPECT_EQ(tpl::CellText(*book.Sheets[0].Find(4, 1)), "制表人：");
  EXPECT_EQ(book.Sheets[0].Find(4, 3), nullptr) << "no totals without rows";

  // The import template has no layout: a workbook opened from it is saved
  // cell for cell.
  IntfPtr<IExcelService> excel = zhost::NewExcelService();
  IntfPtr<IExcelSheet> sheet = FirstSheet(excel.get(), tmp / kImportTemplate);
  ASSERT_TRUE(sheet);
  sheet->SetCellNumber(2, 1, 1000);
  sheet->SetCellText(2, 2, u"x");
  const std::string plain = tmp / "plain.xlsx";
  ASSERT_TRUE(excel->SaveAs(zplat::Utf8ToUtf16(plain)));
  tpl::Workbook back;
  ASSERT_TRUE(tpl::ReadWorkbook(plain, back, error)) << error;
  // Titles in row 0 and the two rows just written; an added totals row would make it 4.
  EXPECT_EQ(back.Sheets[0].RowCount(), 3);
  EXPECT_EQ(PackagePart(plain, "xl/worksheets/sheet1.xml").find("<f>"), std::string::npos);
  EXPECT_EQ(PackagePart(plain, "xl/worksheets/sheet1.xml").find("landscape"), std::string::npos);
}

// Each layout line is the third of its description, after valid file and sheet lines, so the
// expected place is the same throughout. In 6-,8 the range lacks its end.
TEST(Templates, MalformedLayoutLinesNameTheirLine) {
  struct Case {
    const char* Name;
    const char* Text;
  } cases[] = {
      {"data without key column", "file a.xls\nsheet A\ndata 4 0-14\n"},
      {"format without code", "file a.xls\nsheet A\nformat 6-11\n"},
      {"sum of a bad list", "file a.xls\nsheet A\nsum 6-,8\n"},
      {"total without caption", "file a.xls\nsheet A\ntotal 3\n"},
      {"unknown print word", "file a.xls\nsheet A\nprint sideways\n"},
  };
  TempFolder tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string desc = tmp / "d.txt";
    WriteBytes(desc, c.Text);
    std::string error;
    EXPECT_FALSE(tpl::BuildTemplate(desc, tmp.Path().string(), error));
    EXPECT_NE(error.find(":3:"), std::string::npos) << error;
  }
}

}  // namespace
