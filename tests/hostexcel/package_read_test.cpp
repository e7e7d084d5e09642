// Workbook packages are read in a child process alone and the whole read
// comes back from it: cells of every kind, formula results, styles, merged
// ranges, column widths and row heights arrive as the reader gave them,
// alike from a child forked for the file and from a kept child.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <fstream>
#include <string>

#include "excel/probe_child.h"
#include "excel/workbook.h"
#include "hostexcel_util.h"

namespace {

using hostexcel::TempFolder;
namespace xl = zhost::excel;

// A package with something of everything the reading fills in.
std::string WriteRichXlsx(const TempFolder& tmp) {
  const std::string path = tmp / "rich.xlsx";
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "收入");
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);
  format_set_font_size(bold, 16);
  format_set_align(bold, LXW_ALIGN_CENTER);
  format_set_align(bold, LXW_ALIGN_VERTICAL_CENTER);
  lxw_format* boxed = workbook_add_format(wb);
  format_set_border(boxed, LXW_BORDER_THIN);
  worksheet_merge_range(ws, 0, 0, 0, 3, "股息红利收入", bold);
  worksheet_write_string(ws, 1, 0, "91310000132245769X", boxed);
  worksheet_write_number(ws, 1, 1, 1234.5, boxed);
  worksheet_write_boolean(ws, 1, 2, 1, nullptr);
  worksheet_write_formula_num(ws, 1, 3, "=B2*2", nullptr, 2469);
  worksheet_set_column(ws, 0, 0, 24, nullptr);
  worksheet_set_row(ws, 0, 30, nullptr);
  lxw_worksheet* second = workbook_add_worksheet(wb, "第二页");
  worksheet_write_string(second, 3, 5, "  前后有空格 ", nullptr);
  EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
  return path;
}

xl::Workbook Read(const std::string& path, bool kept) {
  xl::KeepReaderChildren(kept);
  xl::Workbook book;
  std::string error;
  EXPECT_TRUE(xl::ReadWorkbook(path, book, error)) << error;
  xl::KeepReaderChildren(false);
  return book;
}

TEST(PackageRead, TheChildsWholeReadArrives) {
  TempFolder tmp;
  const std::string path = WriteRichXlsx(tmp);
  const xl::Workbook forked = Read(path, false), kept = Read(path, true);
  for (const auto& [name, book] : {std::pair<const char*, const xl::Workbook*>{"forked", &forked}, {"kept", &kept}}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(book->Sheets.size(), 2u);
    const xl::Sheet& s = book->Sheets[0];
    EXPECT_EQ(s.Name, "收入");
    const xl::Cell* title = s.Find(0, 0);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->Text, "股息红利收入");
    ASSERT_GE(title->Style, 0);
    ASSERT_LT(title->Style, static_cast<int>(book->Styles.size()));
    const xl::CellStyle& ts = book->Styles[static_cast<std::size_t>(title->Style)];
    EXPECT_TRUE(ts.Bold);
    EXPECT_EQ(ts.FontSize, 16);
    EXPECT_EQ(ts.Horizontal, xl::HAlign::Center);
    EXPECT_EQ(ts.Vertical, xl::VAlign::Center);
    ASSERT_EQ(s.Merges.size(), 1u);
    EXPECT_EQ(s.Merges[0].FirstRow, 0);
    EXPECT_EQ(s.Merges[0].FirstCol, 0);
    EXPECT_EQ(s.Merges[0].LastRow, 0);
    EXPECT_EQ(s.Merges[0].LastCol, 3);
    ASSERT_TRUE(s.ColWidths.count(0));
    EXPECT_NEAR(s.ColWidths.at(0), 24, 0.5);
    ASSERT_TRUE(s.RowHeights.count(0));
    EXPECT_NEAR(s.RowHeights.at(0), 30, 0.01);
    const xl::Cell* id = s.Find(1, 0);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->What, xl::Cell::Kind::Text);
    EXPECT_EQ(id->Text, "91310000132245769X");
    ASSERT_GE(id->Style, 0);
    EXPECT_TRUE(book->Styles[static_cast<std::size_t>(id->Style)].Border);
    const xl::Cell* number = s.Find(1, 1);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->What, xl::Cell::Kind::Number);
    EXPECT_EQ(number->Number, 1234.5);
    const xl::Cell* flag = s.Find(1, 2);
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->What, xl::Cell::Kind::Boolean);
    EXPECT_EQ(flag->Number, 1);
    const xl::Cell* formula = s.Find(1, 3);
    ASSERT_TRUE(formula);
    EXPECT_EQ(formula->What, xl::Cell::Kind::Number);
    EXPECT_EQ(formula->Number, 2469);
    const xl::Sheet& t = book->Sheets[1];
    EXPECT_EQ(t.Name, "第二页");
    const xl::Cell* spaced = t.Find(3, 5);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->Text, "  前后有空格 ");
  }
  // Both ways give the same cells and styles.
  ASSERT_EQ(forked.Styles.size(), kept.Styles.size());
  for (std::size_t i = 0; i < forked.Styles.size(); ++i) EXPECT_TRUE(forked.Styles[i] == kept.Styles[i]) << i;
  for (std::size_t si = 0; si < forked.Sheets.size(); ++si) {
    const auto& a = forked.Sheets[si].Cells;
    const auto& b = kept.Sheets[si].Cells;
    ASSERT_EQ(a.size(), b.size());
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      EXPECT_EQ(i->first, j->first);
      EXPECT_EQ(i->second.What, j->second.What);
      EXPECT_EQ(i->second.Text, j->second.Text);
      EXPECT_EQ(i->second.Number, j->second.Number);
      EXPECT_EQ(i->second.Style, j->second.Style);
    }
  }
}

// Packages the reader gives up on: refused with its reason, in either way,
// and the kept child serves the next file after one it died on.
TEST(PackageRead, ARefusedPackageLeavesTheNextReadable) {
  TempFolder tmp;
  const std::string good = WriteRichXlsx(tmp);
  const std::string bad = std::string(ZDGXHL_SOURCE_DIR) + "/tests/fixtures/spreadsheet/style_of_another_family.ods";
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept" : "forked");
    xl::KeepReaderChildren(kept);
    for (int round = 0; round < 2; ++round) {
      xl::Workbook book;
      std::string error;
      EXPECT_FALSE(xl::ReadWorkbook(bad, book, error));
      EXPECT_NE(error.find("读取文件"), std::string::npos) << error;
      EXPECT_TRUE(book.Sheets.empty());
      ASSERT_TRUE(xl::ReadWorkbook(good, book, error)) << error;
      ASSERT_EQ(book.Sheets.size(), 2u);
      EXPECT_EQ(book.Sheets[0].Find(1, 0)->Text, "91310000132245769X");
    }
    xl::KeepReaderChildren(false);
  }
}

}  // namespace

namespace {

// Text is told from a workbook without asking liborcus when it cannot be one;
// whatever could be one is still told by liborcus.
TEST(PackageRead, TextAndXmlWorkbooksAreToldApart) {
  TempFolder tmp;
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
      "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet ss:Name=\"S1\"><Table><Row>"
      "<Cell><Data ss:Type=\"String\">股息</Data></Cell><Cell><Data ss:Type=\"Number\">12.5</Data></Cell>"
      "</Row></Table></Worksheet></Workbook>\n";
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* SheetName;  // the sheet read: a workbook's own, or the CSV file's stem
    const char* First;      // the first cell's text
    bool Number;            // whether the second cell is the number 12.5
  };
  const Case cases[] = {
      {"xml workbook", xml, "S1", "股息", true},
      {"text starting like zlib data", "80,12.5\n", "in", "80", false},
      {"text with a '<' further on", "a<b,12.5\n", "in", "a<b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = tmp / "in.dat";
    std::ofstream(path, std::ios::binary) << c.Bytes;
    xl::Workbook book;
    std::string error;
    ASSERT_TRUE(xl::ReadWorkbook(path, book, error)) << error;
    ASSERT_FALSE(book.Sheets.empty());
    EXPECT_EQ(book.Sheets[0].Name, c.SheetName);
    const xl::Cell* a = book.Sheets[0].Find(0, 0);
    const xl::Cell* b = book.Sheets[0].Find(0, 1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Text, c.First);
    EXPECT_EQ(b->What, c.Number ? xl::Cell::Kind::Number : xl::Cell::Kind::Text);
    if (!c.Number) {
      EXPECT_EQ(b->Text, "12.5");
    }
  }
}

}  // namespace
