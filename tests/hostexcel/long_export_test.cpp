// A long list written into an export template: rows far above the one being
// written leave memory for a temporary file, and the saved workbook (xlsx or
// csv) still holds every row as written, with the layout applied.
#include <gtest/gtest.h>


#include "excel/excel_service.h"
#include "excel/row_spool.h"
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
namespace tpl = zhost::excel;

const char* const kSummaryExport = "上市公司股息红利扣缴报告表导出模板.xls";
constexpr int kFirst = 4;     // the template's first data row
constexpr int kRows = 3000;   // far more than the rows kept in memory

// The texts of data row i: some need escaping or keep blanks at their ends.
std::string Name(int i) {
  switch (i % 4) {
    case 0:
      return "股东" + std::to_string(i);
    case 1:
      return " 前后空格 " + std::to_string(i) + " ";
    case 2:
      return "A&B <" + std::to_string(i) + "> \"q\"";
    default:
      return "同名";  // repeated texts share an entry
  }
}
double Amount(int i) { return 1000 + i * 0.25; }

struct Fixture {
  TempFolder& tmp;
  IntfPtr<IExcelService> excel = zhost::NewExcelService();
  IntfPtr<IExcelSheet> sheet;

  explicit Fixture(TempFolder& t) : tmp(t) {
    std::string error;
    EXPECT_TRUE(tpl::BuildTemplates(tpl::TemplateDescriptionDir(), tmp.Path().string(), error)) << error;
    EXPECT_TRUE(excel->Open(zplat::Utf8ToUtf16(tmp / kSummaryExport)));
    IntfPtr<IExcelWorkbook> book;
    excel->GetWorkbook(book);
    if (book) book->GetSheet(0, sheet);
  }

  // Writes the rows as an export does: a text, a money and a rate per row
  // (through the cell objects for one of them), then the footer below.
  void WriteRows() {
    sheet->SetCellText(0, 1, u"所得期间：2026年12月");
    for (int i = 0; i < kRows; ++i) {
      const int r = kFirst + i;
      sheet->SetCellText(0, r, u"否");
      sheet->SetCellText(3, r, zplat::Utf8ToUtf16(Name(i)));
      IntfPtr<IExcelCell> cell;
      sheet->GetCell(6, r, cell);
      ASSERT_TRUE(cell);
      cell->SetNumber(Amount(i));
      sheet->SetCellNumber(12, r, 20);
    }
    sheet->SetCellText(1, kFirst + kRows, u"制表人：");
  }
};

TEST(LongExport, RowsWrittenLongAgoAreStillReadAndChangedThroughTheSheet) {
  TempFolder tmp;
  Fixture f(tmp);
  ASSERT_TRUE(f.sheet);
  ASSERT_NO_FATAL_FAILURE(f.WriteRows());
  auto* service = dynamic_cast<zhost::ExcelService*>(f.excel.get());
  ASSERT_NE(service, nullptr);
  const tpl::Sheet& model = service->Current()->Sheets.at(0);
  ASSERT_TRUE(model.Spool) << "the early rows left memory";
  EXPECT_TRUE(model.Spool->Has(kFirst + 10));
  EXPECT_LT(model.Cells.size(), 3000u) << "only the rows near the last one stay in memory";

  EXPECT_EQ(f.sheet->RowCount(), kFirst + kRows + 1);
  EXPECT_EQ(f.sheet->ColCount(), 15) << "the template's captions";
  EXPECT_EQ(zplat::Utf16ToUtf8(f.sheet->GetCellText(3, kFirst + 2)), Name(2));
  EXPECT_EQ(zplat::Utf16ToUtf8(f.sheet->GetCellText(6, kFirst + 2)), "1000.5");
  EXPECT_EQ(zplat::Utf16ToUtf8(f.sheet->GetCellText(0, 0)), "扣缴个人所得税报告表（上市公司股息红利所得）")
      << "the template's own rows went to the spool too";
  EXPECT_FALSE(f.sheet->IsRowEmpty(kFirst + 7));
  EXPECT_TRUE(f.sheet->IsRowEmpty(2));

  // A spooled row written again: the new cell and its old neighbours stay.
  f.sheet->SetCellText(3, kFirst + 1, u"改过的名称");
  EXPECT_EQ(zplat::Utf16ToUtf8(f.sheet->GetCellText(3, kFirst + 1)), "改过的名称");
  EXPECT_EQ(zplat::Utf16ToUtf8(f.sheet->GetCellText(6, kFirst + 1)), "1000.25");
  EXPECT_EQ(zplat::Utf16ToUtf8(f.sheet->GetCellText(0, kFirst + 1)), "否");
}

TEST(LongExport, TheSavedWorkbookHoldsEveryRowWithTheLayout) {
  TempFolder tmp;
  Fixture f(tmp);
  ASSERT_TRUE(f.sheet);
  ASSERT_NO_FATAL_FAILURE(f.WriteRows());
  f.sheet->SetCellText(3, kFirst + 1, u"改过的名称");  // a spooled row changed before the save
  const std::string saved = tmp / "long.xlsx";
  ASSERT_TRUE(f.excel->SaveAs(zplat::Utf8ToUtf16(saved))) << zplat::Utf16ToUtf8(f.excel->GetLastError());

  tpl::Workbook back;
  std::string error;
  ASSERT_TRUE(tpl::ReadWorkbook(saved, back, error)) << error;
  const tpl::Sheet& s = back.Sheets.at(0);
  auto text = [&](int row, int col) {
    const tpl::Cell* c = s.Find(row, col);
    return c ? tpl::CellText(*c) : std::string();
  };
  EXPECT_EQ(text(0, 0), "扣缴个人所得税报告表（上市公司股息红利所得）");
  EXPECT_EQ(text(1, 0), "所得期间：2026年12月");
  EXPECT_EQ(text(3, 3), "上市公司名称");
  double sum = 0;
  for (int i = 0; i < kRows; ++i) {
    const int r = kFirst + i;
    SCOPED_TRACE(r);
    ASSERT_EQ(text(r, 3), i == 1 ? "改过的名称" : Name(i));
    ASSERT_EQ(text(r, 0), "否");
    const tpl::Cell* money = s.Find(r, 6);
    ASSERT_TRUE(money && money->What == tpl::Cell::Kind::Number);
    ASSERT_EQ(money->Number, Amount(i));
    ASSERT_TRUE(money->Style >= 0 && back.Styles[static_cast<std::size_t>(money->Style)].Border);
    const tpl::Cell* empty = s.Find(r, 9);
    ASSERT_TRUE(empty && empty->Style >= 0) << "the row's empty columns are bordered too";
    sum += Amount(i);
  }
  const int totals = kFirst + kRows;
  EXPECT_EQ(text(totals, 3), "合计");
  EXPECT_EQ(s.Find(totals, 6)->Number, sum);
  EXPECT_EQ(text(totals + 1, 1), "制表人：") << "the footer moved below the totals";
  EXPECT_EQ(s.RowCount(), totals + 2);

  const std::string ws = PackagePart(saved, "xl/worksheets/sheet1.xml");
  EXPECT_NE(ws.find("<f>SUM(G5:G3004)</f>"), std::string::npos);
  EXPECT_NE(ws.find("<mergeCell ref=\"A1:O1\"/>"), std::string::npos);
  EXPECT_EQ(ws.find("inlineStr"), std::string::npos) << "texts are shared strings, which every reader takes";
  EXPECT_NE(ws.find("orientation=\"landscape\""), std::string::npos);
  const std::string sst = PackagePart(saved, "xl/sharedStrings.xml");
  std::size_t same = 0;
  for (std::size_t p = 0; (p = sst.find("<t>同名</t>", p)) != std::string::npos; ++p) ++same;
  EXPECT_EQ(same, 1u) << "a repeated text is stored once";
}

TEST(LongExport, TheCsvOfALongListHasEveryRowTheTotalsAndTheFooter) {
  TempFolder tmp;
  Fixture f(tmp);
  ASSERT_TRUE(f.sheet);
  ASSERT_NO_FATAL_FAILURE(f.WriteRows());
  const std::string saved = tmp / "long.csv";
  ASSERT_TRUE(f.excel->SaveAs(zplat::Utf8ToUtf16(saved))) << zplat::Utf16ToUtf8(f.excel->GetLastError());
  std::string bytes = ReadBytes(saved);
  ASSERT_EQ(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0);
  // Records end in CRLF; the captions' line breaks inside quotes are bare LF.
  std::vector<std::string> lines;
  for (std::size_t p = 3, e; p < bytes.size(); p = e + 2) {
    e = bytes.find("\r\n", p);
    ASSERT_NE(e, std::string::npos) << "the last record ends in CRLF";
    lines.push_back(bytes.substr(p, e - p));
  }
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kFirst + kRows + 2));
  EXPECT_EQ(lines[2], std::string(14, ',')) << "an empty row inside the sheet stays a line";
  EXPECT_EQ(lines[kFirst + 5], "否,,, 前后空格 5 ,,,1001.25,,,,,,20.00,,");
  EXPECT_EQ(lines[kFirst + 6], "否,,,\"A&B <6> \"\"q\"\"\",,,1001.50,,,,,,20.00,,");
  double sum = 0;
  for (int i = 0; i < kRows; ++i) sum += Amount(i);
  char total[64];
  std::snprintf(total, sizeof total, "%.2f", sum);
  EXPECT_EQ(lines[kFirst + kRows].rfind(",,,合计,,,", 0), 0u) << lines[kFirst + kRows];
  EXPECT_NE(lines[kFirst + kRows].find(total), std::string::npos) << lines[kFirst + kRows];
  EXPECT_EQ(lines.back(), ",制表人：" + std::string(13, ','));
}

}  // namespace
