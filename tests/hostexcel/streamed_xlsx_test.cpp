// A long xlsx import file is read as a stream: every reading call answers
// what the whole reading of the same package answers (shared and inline
// strings, rich text, numbers, booleans, formula results, sparse rows and
// cells, a first sheet that is not the package's first part), and what only
// the whole reading can read (a formula without its result) goes that way.
#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <string>
#include <vector>

#include "excel/excel_service.h"
#include "hostexcel_util.h"
#include "zplatform.h"

namespace {

using namespace hostexcel;
using zdgxhl::IExcelSheet;
using zdgxhl::IExcelWorkbook;
using zdgxhl::IntfPtr;

std::string U(const zdgxhl::WideString& w) { return zplat::Utf16ToUtf8(w); }

struct Opened {
  IntfPtr<zhost::ExcelService> Service;
  IntfPtr<IExcelSheet> Sheet;
  bool Ok = false;
};

Opened Open(const std::string& path, bool stream) {
  Opened o;
  o.Service = zdgxhl::New<zhost::ExcelService>();
  // Zero makes even these small files candidates for streaming, while UINTMAX_MAX keeps the file
  // on the whole reading, which serves as the reference.
  o.Service->SetStreamFrom(stream ? 0 : UINTMAX_MAX);
  o.Ok = o.Service->Open(zplat::Utf8ToUtf16(path));
  if (o.Ok) {
    IntfPtr<IExcelWorkbook> book;
    o.Service->GetWorkbook(book);
    if (book) book->GetSheet(0, o.Sheet);
  }
  return o;
}

// Cells (col, row) where the whole reading is known to read less: it takes a
// phonetic guide for the text and passes inline strings over.
using Cells = std::vector<std::pair<int, int>>;

// Opens the file once each way and compares size, empty rows and cell texts. streams says which
// way the second opening should have gone: false when the file has to fall back to the whole
// reading. Cells in except, given as column then row, are left out of the text comparison alone;
// their rows must still agree on being empty or not.
void ExpectSame(const std::string& path, bool streams, const std::string& what, const Cells& except = {}) {
  Opened whole = Open(path, false), streamed = Open(path, true);
  ASSERT_TRUE(whole.Ok && streamed.Ok && whole.Sheet && streamed.Sheet)
      << what << ": " << U(whole.Service->GetLastError()) << " / " << U(streamed.Service->GetLastError());
  // Asked before any cell is read, so it tells the way chosen while opening, not a later change.
  EXPECT_EQ(streamed.Service->Streamed(), streams) << what;
  ASSERT_EQ(streamed.Sheet->RowCount(), whole.Sheet->RowCount()) << what;
  ASSERT_EQ(streamed.Sheet->ColCount(), whole.Sheet->ColCount()) << what;
  // Runs from -1 to RowCount inclusive, one step outside at both ends, so that calls beyond the
  // sheet must agree as well. The sizes were asserted equal first, which makes one set of bounds
  // fit both sheets.
  for (int r = -1; r <= whole.Sheet->RowCount(); ++r) {
    EXPECT_EQ(streamed.Sheet->IsRowEmpty(r), whole.Sheet->IsRowEmpty(r)) << what << " row " << r;
    for (int c = -1; c <= whole.Sheet->ColCount(); ++c)
      if (std::find(except.begin(), except.end(), std::make_pair(c, r)) == except.end()) {
        EXPECT_EQ(U(streamed.Sheet->GetCellText(c, r)), U(whole.Sheet->GetCellText(c, r)))
          << what << " cell " << c << "," << r;
      }
  }
}

// A package of the given parts, stored as they are.
void Package(const std::string& path, const std::vector<std::pair<std::string, std::string>>& parts) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_TRUE(za);
  for (const auto& [name, text] : parts) {
    // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees it
    // and reads it in zip_close. The strings in parts therefore have to live until then, as the
    // caller's list does.
    zip_source_t* src = zip_source_buffer(za, text.data(), text.size(), 0);
    ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(za), 0);
}

constexpr const char* kTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
    "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
    "PartName=\"/xl/worksheets/sheet2.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/><Override "
    "PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/><Override "
    "PartName=\"/xl/sharedStrings.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>";
constexpr const char* kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"r1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
// The first sheet of the workbook is the part sheet2.xml.
constexpr const char* kBook =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
    "name=\"收入\" sheetId=\"1\" r:id=\"s2\"/><sheet name=\"other\" sheetId=\"2\" "
    "r:id=\"s1\"/></sheets></workbook>";
// kBook lists r:id s2 first, and s2 leads to sheet2.xml here. A reader that took sheet1.xml for
// sheet 0 would find 99 in A1 of the first test's package.
constexpr const char* kBookRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"s1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"s2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet2.xml\"/><Relationship Id=\"st\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/></Relationships>";
// Cells refer to these entries by zero-based position: 0 is plain, 1 comes in two runs to be
// joined, 2 has blanks to keep, 3 carries a phonetic guide and 4 has escaped characters. Inserting
// an entry in between would shift what the shared-string cells below mean.
constexpr const char* kStrings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<si><t>上市公司纳税人识别号</t></si><si><r><t>收入</t></r><r><rPr><b/></rPr><t>额</t></r></si>"
    "<si><t xml:space=\"preserve\"> 备注 </t></si><si><t>91310000600000000X</t><rPh><t>ふりがな</t></rPh></si>"
    "<si><t>a &amp; b &lt;c&gt;</t></si></sst>";
// rows goes in unescaped, so it must be well-formed XML already; an empty string gives a sheet
// without rows.
std::string Sheet(const std::string& rows) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
         rows + "</sheetData></worksheet>";
}

TEST(StreamedXlsx, APackageOfEveryKindOfCellReadsAsTheWholeReadingReadsIt) {
  TempFolder dir;
  // C1 and row 3 are absent, D4 has a style but no value, and the last row and its first two cells
  // carry no reference, so their place follows from what came before: row 6, columns A and B. AA6
  // then jumps to column index 26 (1 * 26 + 1 = 27th column).
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"D1\" t=\"s\"><v>2</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>3</v></c><c r=\"B2\"><v>1000</v></c><c r=\"C2\"><v>0.1</v></c>"
      "<c r=\"D2\" t=\"inlineStr\"><is><t>行内</t></is></c><c r=\"E2\" t=\"b\"><v>1</v></c></row>"
      "<row r=\"4\"><c r=\"A4\" t=\"s\"><v>4</v></c><c r=\"B4\"><f>B2*2</f><v>2000</v></c>"
      "<c r=\"C4\" t=\"str\"><f>\"x\"&amp;\"y\"</f><v>xy</v></c><c r=\"D4\" s=\"1\"/><c r=\"F4\"><v>1.5E+20</v></c></row>"
      "<row r=\"5\"><c r=\"B5\" t=\"inlineStr\"><is><t>  </t></is></c></row>"
      "<row><c><v>7</v></c><c t=\"b\"><v>0</v></c><c r=\"AA6\"><v>-3.25</v></c></row>";
  const std::string path = dir / "kinds.xlsx";
  Package(path, {{"[Content_Types].xml", kTypes},
                 {"_rels/.rels", kRootRels},
                 {"xl/workbook.xml", kBook},
                 {"xl/_rels/workbook.xml.rels", kBookRels},
                 {"xl/sharedStrings.xml", kStrings},
                 {"xl/worksheets/sheet1.xml", Sheet("<row r=\"1\"><c r=\"A1\"><v>99</v></c></row>")},
                 {"xl/worksheets/sheet2.xml", Sheet(rows)}});
  // The exceptions are A2 (phonetic guide), D2 and B5 (inline strings). The streamed texts of
  // these three are checked on their own below, since the whole reading is no reference for them.
  ExpectSame(path, true, "cells of every kind", {{0, 1}, {3, 1}, {1, 4}});
  Opened streamed = Open(path, true);
  ASSERT_TRUE(streamed.Ok);
  EXPECT_EQ(U(streamed.Sheet->GetCellText(0, 1)), "91310000600000000X") << "the text, not its phonetic guide";
  EXPECT_EQ(U(streamed.Sheet->GetCellText(3, 1)), "行内");
  EXPECT_EQ(U(streamed.Sheet->GetCellText(1, 4)), "  ");
  EXPECT_TRUE(streamed.Sheet->IsRowEmpty(4)) << "a row of blanks only";
  EXPECT_EQ(U(streamed.Sheet->GetCellText(1, 0)), "收入额") << "rich text runs joined";
}

TEST(StreamedXlsx, AFormulaWithoutItsResultGoesTheWholeWay) {
  TempFolder dir;
  const std::string path = dir / "formula.xlsx";
  Package(path, {{"[Content_Types].xml", kTypes},
                 {"_rels/.rels", kRootRels},
                 {"xl/workbook.xml", kBook},
                 {"xl/_rels/workbook.xml.rels", kBookRels},
                 {"xl/sharedStrings.xml", kStrings},
                 {"xl/worksheets/sheet1.xml", Sheet("")},
                 {"xl/worksheets/sheet2.xml", Sheet("<row r=\"1\"><c r=\"A1\"><v>2</v></c><c r=\"B1\"><f>A1*3</f></c></row>")}});
  // B1 has a formula and no stored value. Streaming is allowed at any size here, so false can come
  // only from the fallback made while opening.
  ExpectSame(path, false, "a formula to compute");
}

TEST(StreamedXlsx, AWorkbookWrittenByASpreadsheetWriterReadsTheSame) {
  TempFolder dir;
  const std::string path = dir / "written.xlsx";
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "收入信息");
  const char* titles[] = {"上市公司纳税人识别号", "上市公司名称", "收入额", "免税所得", "准予扣除的捐赠额", "备注", "是否沪港通"};
  for (int c = 0; c < 7; ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), titles[c], nullptr);
  for (int r = 1; r <= 1500; ++r) {
    // Skips 500, 1000 and 1500, so two gaps lie inside the data and the last row written is 1499.
    if (r % 500 == 0) continue;  // a row left out now and then
    worksheet_write_string(ws, static_cast<lxw_row_t>(r), 0, "91310000600000000X", nullptr);
    worksheet_write_string(ws, static_cast<lxw_row_t>(r), 1, "示例银行股份有限公司", nullptr);
    worksheet_write_number(ws, static_cast<lxw_row_t>(r), 2, 1000.5 + r, nullptr);
    // Written on multiples of 3 and absent elsewhere; r % 2 alternates the value, true at 3 and
    // false at 6.
    if (r % 3 == 0) worksheet_write_boolean(ws, static_cast<lxw_row_t>(r), 3, r % 2, nullptr);
    // Formula text counts rows from 1, hence r + 1: for r = 1 it is =C2/10 with the result 100.15.
    // The stored result lets the file be streamed and is what both readings have to show.
    worksheet_write_formula_num(ws, static_cast<lxw_row_t>(r), 4, ("=C" + std::to_string(r + 1) + "/10").c_str(), nullptr,
                                (1000.5 + r) / 10);
    worksheet_write_string(ws, static_cast<lxw_row_t>(r), 5, ("第" + std::to_string(r) + "笔").c_str(), nullptr);
    worksheet_write_string(ws, static_cast<lxw_row_t>(r), 6, r % 7 ? "否" : "是", nullptr);
  }
  // workbook_close writes the package and frees wb, so the file can be read from here on and wb
  // and ws must not be used again.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  ExpectSame(path, true, "a written workbook");
}

}  // namespace
