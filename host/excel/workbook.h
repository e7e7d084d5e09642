// The reference host's spreadsheet model: the cells of every sheet of one
// workbook with the little layout a template needs to look right again when
// it is written back (column widths, row heights, merged ranges, bold, font
// size, alignment, borders).
//
// Reading finds the format from the content, never from the file name:
// - a compound document (legacy .xls, BIFF) goes to freexl;
// - xlsx, ods, Excel 2003 XML and gnumeric, as liborcus recognises them, go
//   to liborcus' readers;
// - any other zip or binary content is refused;
// - the rest is read as CSV text with liborcus' CSV parser, every cell as
//   text exactly as written (no number guessing, so identification numbers
//   keep leading zeros and all digits). A byte-order mark is skipped; text
//   that is not UTF-8 is read as GB18030 (GBK). The separator is a comma, or
//   a tab / semicolon when the first line has that and no comma.
//
// Writing produces an xlsx workbook a row at a time in flat memory
// (libxlsxwriter's constant-memory mode, its in-cell texts then moved into
// shared strings, see xlsx_package.h): text cells stay text, number cells
// numbers. Saving to a name ending in .csv writes the first sheet as CSV
// text instead.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zhost::excel {

enum class HAlign : std::uint8_t { Default, Left, Center, Right };
enum class VAlign : std::uint8_t { Default, Top, Center, Bottom };

struct CellStyle {
  bool Bold = false;
  double FontSize = 0;  // points; 0 = the workbook's default
  HAlign Horizontal = HAlign::Default;
  VAlign Vertical = VAlign::Default;
  bool Border = false;  // thin lines on all four sides
  bool Wrap = false;
  std::string NumberFormat;  // for number cells, e.g. "#,##0.00"; empty = General
  bool operator==(const CellStyle&) const = default;
  bool IsDefault() const { return *this == CellStyle{}; }
};

struct Cell {
  enum class Kind : std::uint8_t { Empty, Text, Number, Boolean };
  Kind What = Kind::Empty;
  std::string Text;  // UTF-8, for Text
  double Number = 0;  // for Number and Boolean (0 / 1)
  int Style = -1;     // index into Workbook::Styles, -1 = default
  std::string Formula;  // written as a formula with Number as its result (totals rows)
  bool IsBlank() const;  // empty, or text of blanks only
};

struct Merge {
  int FirstRow = 0, FirstCol = 0, LastRow = 0, LastCol = 0;
};

// Rows and columns from 0. The limits of an xlsx sheet.
constexpr int kMaxRows = 1048576;
constexpr int kMaxCols = 16384;

// How the rows a program writes into a template are laid out when the
// workbook is saved (kept in the template, see templates.h): the data rows
// start at DataRow and run while the key column has a cell; their cells in
// FirstCol..LastCol get borders and the number format of their column; a
// totals row below them (caption in TotalCol) sums the Sums columns, and the
// rows below move down by one; the page set-up is landscape and/or one page
// wide with the rows RepeatFirst..RepeatLast on every page.
struct SheetLayout {
  std::vector<std::string> Lines;  // the directives as the template keeps them
  int DataRow = -1, FirstCol = 0, LastCol = -1, KeyCol = 0;
  std::map<int, std::string> Formats;  // column -> number format
  std::vector<int> Sums;
  int TotalCol = -1;
  std::string TotalText;
  bool Landscape = false, FitWidth = false;
  int RepeatFirst = -1, RepeatLast = -1;
};

class RowSpool;

struct Sheet {
  std::string Name;
  std::map<std::pair<int, int>, Cell> Cells;  // (row, col), row-major order
  std::map<int, double> ColWidths;            // column -> width in characters
  std::map<int, double> RowHeights;           // row -> height in points
  std::vector<Merge> Merges;
  SheetLayout Layout;
  // Rows that Write moved out of Cells, far above the row written last
  // (row_spool.h); nil until a long list is written. The reading functions
  // below see them too.
  std::shared_ptr<RowSpool> Spool;

  // Used range from row / column 0: one past the last non-blank cell.
  int RowCount() const;
  int ColCount() const;
  const Cell* Find(int row, int col) const;
  bool IsRowBlank(int row) const;
  Cell& At(int row, int col) { return Cells[{row, col}]; }
  // At for a program writing rows one after the other: a spooled row comes
  // back first, and rows far above `row` move to the spool. The reference
  // is valid until the next Write.
  Cell& Write(int row, int col);
};

struct Workbook {
  std::vector<Sheet> Sheets;
  std::vector<CellStyle> Styles;
  int AddStyle(const CellStyle& style);  // index of an equal style, added when new
};

// The text a cell shows in the General format: numbers with up to 15
// significant digits and no trailing zeros ("1000", "300.01", "1.5E+20"),
// booleans TRUE / FALSE.
std::string CellText(const Cell& cell);
std::string GeneralNumberText(double value);

// Reads a workbook file. On failure error holds a text for the user.
bool ReadWorkbook(const std::string& path, Workbook& book, std::string& error);

// Writes the workbook as xlsx to a new file at path (overwritten when it
// exists; no locking, see SaveWorkbook). created: document time, 0 = now.
bool WriteXlsx(const Workbook& book, const std::string& path, std::string& error, std::time_t created = 0);

// Saves the workbook over the target the way a user's save does: refused
// when the target is a folder, a read-only file (no write permission bit,
// also for the superuser), in a folder that cannot be written, or locked by
// another open file (an flock or fcntl/OFD lock of any process, as
// spreadsheet programs take while a file is open). The workbook is written
// to a temporary file first, then copied into the locked target, so a
// failure before the copy leaves the target as it was. A target ending in
// .csv (any case) receives the first sheet as UTF-8 CSV (byte-order mark,
// CRLF, the layout's totals row, two decimals in formatted columns).
bool SaveWorkbook(const Workbook& book, const std::string& target, std::string& error);

}  // namespace zhost::excel
