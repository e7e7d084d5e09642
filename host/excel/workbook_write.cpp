// Writing the model as xlsx (libxlsxwriter) and saving it over a user's file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "row_spool.h"
#include "templates.h"
#include "xlsx_package.h"
#include "workbook.h"

namespace zhost::excel {

namespace fs = std::filesystem;

namespace {

// Number of UTF-8 characters (lead bytes).
std::size_t Utf8Length(const std::string& s) {
  // Bytes of the form 10xxxxxx continue a character and are skipped, so "a中" has 4 bytes and
  // counts 2.
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The loop stops at the lead byte of the first character too many, so a multi-byte character is
// never split: "a中b" cut to 2 gives "a中", 4 bytes. A text that is short enough comes back whole.
std::string Utf8Prefix(const std::string& s, std::size_t chars) {
  std::size_t n = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == chars) break;
      ++n;
    }
  }
  return s.substr(0, i);
}

// Sheet names as xlsx allows them: 1 to 31 characters, none of []:*?/\ ,
// not starting or ending with an apostrophe, unique ignoring case.
std::string SheetName(const std::string& wanted, std::size_t index, std::set<std::string>& used) {
  std::string name;
  // strchr also finds the terminating zero of the set, so c itself is tested too, and a zero
  // character is kept.
  for (char c : wanted) name += std::strchr("[]:*?/\\", c) && c ? '_' : c;
  while (!name.empty() && name.front() == '\'') name.erase(0, 1);
  while (!name.empty() && name.back() == '\'') name.pop_back();
  // A name of nothing but apostrophes ends up here as well; index 0 gives Sheet1.
  if (name.empty()) name = "Sheet" + std::to_string(index + 1);
  name = Utf8Prefix(name, 31);
  // Folds ASCII letters. The set holds the folded names, so Data and DATA collide while the
  // returned name keeps its case.
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  std::string candidate = name;
  // Each try shortens the base name, not the previous candidate, so suffixes do not pile up. A
  // second name of 31 letters keeps 28 of them and gets (2), 31 characters again.
  for (int k = 2; used.count(lower(candidate)); ++k) {
    std::string suffix = "(" + std::to_string(k) + ")";
    candidate = Utf8Prefix(name, 31 - suffix.size()) + suffix;
  }
  used.insert(lower(candidate));
  return candidate;
}

// Makes one format per pair of style index and wrap flag, on first use, and hands out the same
// pointer afterwards. The formats belong to the workbook, which frees them when it is closed. An
// index must keep its meaning while the cache lives: styles may be appended, as LaidOutRows does,
// but not changed or reordered.
class FormatCache {
 public:
  FormatCache(lxw_workbook* wb, const std::vector<CellStyle>& styles) : wb_(wb), styles_(styles) {}
  lxw_format* Get(int style, bool wrap) {
    // Null stands for the default format. A cell without a style still needs a format of its own
    // when its text has to wrap.
    if (style < 0 && !wrap) return nullptr;
    auto key = std::make_pair(style, wrap);
    auto it = formats_.find(key);
    if (it != formats_.end()) return it->second;
    lxw_format* f = workbook_add_format(wb_);
    // An index beyond the list gives the default style instead of a read past its end.
    CellStyle st = style >= 0 && static_cast<std::size_t>(style) < styles_.size()
                       ? styles_[static_cast<std::size_t>(style)]
                       : CellStyle{};
    if (st.Bold) format_set_bold(f);
    if (st.FontSize > 0) format_set_font_size(f, st.FontSize);
    switch (st.Horizontal) {
      case HAlign::Left:
        format_set_align(f, LXW_ALIGN_LEFT);
        break;
      case HAlign::Center:
        format_set_align(f, LXW_ALIGN_CENTER);
        break;
      case HAlign::Right:
        format_set_align(f, LXW_ALIGN_RIGHT);
        break;
      default:
        break;
    }
    switch (st.Vertical) {
      case VAlign::Top:
        format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        break;
      case VAlign::Center:
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        break;
      case VAlign::Bottom:
        format_set_align(f, LXW_ALIGN_VERTICAL_BOTTOM);
        break;
      default:
        break;
    }
    if (st.Border) format_set_border(f, LXW_BORDER_THIN);
    if (st.Wrap || wrap) format_set_text_wrap(f);
    if (!st.NumberFormat.empty()) format_set_num_format(f, st.NumberFormat.c_str());
    formats_[key] = f;
    return f;
  }

 private:
  lxw_workbook* wb_;
  // A reference, because LaidOutRows appends to this vector during the writing and the new indexes
  // must be found here.
  const std::vector<CellStyle>& styles_;
  std::map<std::pair<int, bool>, lxw_format*> formats_;
};

// The rows of a sheet as they are saved, in row order, with the sheet's
// layout applied: borders and the number formats of their columns over the
// data rows, and the totals row below them (the rows under the data move
// down by one to make room). Rows without cells that have a height or lie in
// a merged range are given too (with no cells), so that the writer sets them.
// Works from the cell map and the spool in one pass, holding one row.
class LaidOutRows {
 public:
  struct Row {
    int Out = -1;     // row in the saved sheet
    int Source = -1;  // row of the sheet, -1 for the totals row
  };

  // Rows with a height or in a merge are collected in a set, so a row that has both comes once. A
  // merge adds at most its first 4096 rows, which keeps a range over a whole column from filling
  // the set.
  LaidOutRows(const Sheet& sheet, std::vector<CellStyle>& styles) : sheet_(sheet), styles_(styles), cursor_(sheet) {
    const SheetLayout& l = sheet.Layout;
    // Without a data row or with an empty column range the layout is off: end_ stays -1 and the
    // rows keep their numbers.
    active_ = l.DataRow >= 0 && l.LastCol >= l.FirstCol;
    expect_ = l.DataRow;
    for (const auto& [row, h] : sheet.RowHeights) extras_.insert(row);
    for (const Merge& m : sheet.Merges)
      for (int r = m.FirstRow; r <= m.LastRow && r - m.FirstRow < 4096; ++r) extras_.insert(r);
  }

  // False at the end.
  bool Next(Row& row, RowCells& cells) {
    cells.clear();
    // A stashed row has been read but had to let the totals row go first. With DataRow 2, keys in
    // rows 2 to 4 and none in row 5, reading row 5 sets end_ to 5; the totals row is given as row
    // 5, and the next call gives the stashed row as row 6.
    if (!stashed_) {
      if (done_) return false;
      const int source = NextSource();
      if (source < 0) {
        done_ = true;
        // The data ran to the sheet's last row, so no later row ended it; the totals row then
        // comes last.
        if (active_ && end_ < 0) end_ = expect_;
        if (Totals() && !totalsGiven_) return GiveTotals(row, cells);
        return false;
      }
      stash_ = source;
      stashCells_.clear();
      // A row known just for its height or merge is not in the cursor, which stands at a later row
      // then and must not move.
      if (cursor_.Peek() == source) cursor_.Next(stashCells_);
      last_ = source;
      stashed_ = true;
    }
    // The first row that does not continue the data rows ends them.
    const SheetLayout& l = sheet_.Layout;
    bool data = false;
    if (active_ && end_ < 0 && stash_ >= l.DataRow) {
      // A gap in the row numbers ends the data just as a missing key does. If the first data row
      // already fails, end_ equals DataRow and there is no totals row.
      data = stash_ == expect_ && HasKey(stashCells_);
      if (data)
        ++expect_;
      else
        end_ = expect_;
    }
    if (end_ >= 0 && Totals() && !totalsGiven_) return GiveTotals(row, cells);
    stashed_ = false;
    row.Source = stash_;
    row.Out = Totals() && stash_ >= end_ ? stash_ + 1 : stash_;
    cells = std::move(stashCells_);
    if (data) {
      for (const auto& [col, cell] : cells)
        if (cell.What == Cell::Kind::Number && std::count(l.Sums.begin(), l.Sums.end(), col)) sums_[col] += cell.Number;
      Restyle(cells, false);
    }
    return true;
  }

  // After the last row: where the data rows ended (-1 without a layout) and
  // whether a totals row stands there.
  int End() const { return end_; }
  bool Totals() const { return active_ && end_ > sheet_.Layout.DataRow && sheet_.Layout.TotalCol >= 0; }
  // Where a row of the sheet is saved, once the rows before it were given.
  int Moved(int row) const { return Totals() && row >= end_ ? row + 1 : row; }

 private:
  // The nearer of the two next rows, or -1 when both sources are used up. The cursor advances when
  // it is read, the extras by searching beyond last_, so a row in both is given once.
  int NextSource() {
    int fromCells = cursor_.Peek();
    auto it = extras_.upper_bound(last_);
    int fromExtras = it == extras_.end() ? -1 : *it;
    if (fromCells < 0) return fromExtras;
    if (fromExtras < 0) return fromCells;
    return std::min(fromCells, fromExtras);
  }

  // Goes by the kind alone: a Text cell with an empty string is a key, a cell that is absent is
  // not.
  bool HasKey(const RowCells& cells) const {
    for (const auto& [col, cell] : cells)
      if (col == sheet_.Layout.KeyCol) return cell.What != Cell::Kind::Empty;
    return false;
  }

  // Entries are reused or appended, never moved, so the indexes held by cells and by FormatCache
  // stay valid. Without the search, each restyled cell would lengthen the list.
  int AddStyle(const CellStyle& style) {
    for (std::size_t i = 0; i < styles_.size(); ++i)
      if (styles_[i] == style) return static_cast<int>(i);
    styles_.push_back(style);
    return static_cast<int>(styles_.size()) - 1;
  }

  // Borders over the layout's columns (cells made where the row has none),
  // the column's number format on number cells; bold in the totals row.
  void Restyle(RowCells& cells, bool bold) {
    const SheetLayout& l = sheet_.Layout;
    for (int col = l.FirstCol; col <= l.LastCol; ++col) {
      // The search needs the cells sorted by column, and inserting at the place found keeps them
      // so.
      auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const auto& c, int v) { return c.first < v; });
      if (it == cells.end() || it->first != col) it = cells.insert(it, {col, Cell{}});
      Cell& cell = it->second;
      // Worked on as a copy, since other cells may share the style and must not get this border.
      CellStyle st = cell.Style >= 0 && static_cast<std::size_t>(cell.Style) < styles_.size()
                         ? styles_[static_cast<std::size_t>(cell.Style)]
                         : CellStyle{};
      st.Border = true;
      if (bold) st.Bold = true;
      auto f = l.Formats.find(col);
      if (f != l.Formats.end() && cell.What == Cell::Kind::Number) st.NumberFormat = f->second;
      cell.Style = AddStyle(st);
    }
  }

  // The map brings caption and sums into column order, which the search in Restyle relies on. A
  // row waiting in the stash is left alone and follows on the next call.
  bool GiveTotals(Row& row, RowCells& cells) {
    const SheetLayout& l = sheet_.Layout;
    totalsGiven_ = true;
    std::map<int, Cell> line;
    Cell& caption = line[l.TotalCol];
    caption.What = Cell::Kind::Text;
    caption.Text = l.TotalText;
    for (int col : l.Sums) {
      Cell& total = line[col];
      total.What = Cell::Kind::Number;
      total.Number = std::round(sums_[col] * 100) / 100;  // the money columns carry cents
      // Formula rows count from 1, so end_, the row after the data counted from 0, names the last
      // data row: DataRow 2 and end_ 5 give C3:C5 for column 2.
      total.Formula = "=SUM(" + CellName(l.DataRow, col) + ":" + ColumnName(col) + std::to_string(end_) + ")";
    }
    cells.assign(line.begin(), line.end());
    Restyle(cells, true);
    row.Out = end_;
    row.Source = -1;
    return true;
  }

  const Sheet& sheet_;
  std::vector<CellStyle>& styles_;
  SheetRowCursor cursor_;
  std::set<int> extras_;
  bool active_ = false;
  // expect_ is the row that would continue the data, end_ the first row after the data (-1 until
  // known), last_ the row read last, from which NextSource goes on.
  int expect_ = -1, end_ = -1, last_ = -1;
  bool stashed_ = false, done_ = false, totalsGiven_ = false;
  int stash_ = -1;
  RowCells stashCells_;
  std::map<int, double> sums_;
};

void ApplyPageSetup(lxw_worksheet* ws, const SheetLayout& layout) {
  worksheet_set_paper(ws, 9);  // A4
  if (layout.Landscape) worksheet_set_landscape(ws);
  // One page wide; 0 leaves the number of pages downwards open.
  if (layout.FitWidth) worksheet_fit_to_pages(ws, 1, 0);
  if (layout.RepeatFirst >= 0)
    worksheet_repeat_rows(ws, static_cast<lxw_row_t>(layout.RepeatFirst), static_cast<lxw_row_t>(layout.RepeatLast));
}

// ASCII case is ignored, so REPORT.CSV counts too.
bool EndsWithCsv(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".csv";
}

// Fields with a comma, a quote or a line break are quoted, and quotes inside are doubled: a"b
// becomes "a""b".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string r = "\"";
  for (char c : text) r += c == '"' ? std::string("\"\"") : std::string(1, c);
  return r + "\"";
}

// The first sheet as CSV text into out: UTF-8 with a byte-order mark (so
// that spreadsheet programs take the Chinese texts as they are), CRLF line
// ends, the layout applied (the totals row included); numbers of a column
// with a number format carry two decimals, without thousands separators.
// Rows from 0 to the last one with a non-blank cell, a row at a time.
bool WriteCsv(const Workbook& book, std::FILE* out) {
  auto put = [&](const std::string& s) { return std::fwrite(s.data(), 1, s.size(), out) == s.size(); };
  bool ok = put("\xEF\xBB\xBF");
  if (book.Sheets.empty()) return ok;
  const Sheet& sheet = book.Sheets.front();
  const SheetLayout& l = sheet.Layout;
  int cols = sheet.ColCount();
  // The lines share one width, which must be known before the first is written. So this works out
  // beforehand whether LaidOutRows will give a totals row, which takes a key in the first data row
  // and a caption column, since that row may reach beyond the sheet's own columns.
  const Cell* key = l.DataRow >= 0 ? sheet.Find(l.DataRow, l.KeyCol) : nullptr;
  if (l.DataRow >= 0 && l.LastCol >= l.FirstCol && key && key->What != Cell::Kind::Empty && l.TotalCol >= 0) {
    cols = std::max(cols, l.TotalCol + 1);
    for (int col : l.Sums) cols = std::max(cols, col + 1);
  }
  std::vector<CellStyle> styles = book.Styles;
  LaidOutRows rows(sheet, styles);
  std::vector<std::string> waiting;  // blank lines, written when a non-blank row follows
  int next = 0;
  LaidOutRows::Row row;
  RowCells cells;
  while (ok && rows.Next(row, cells)) {
    // Rows that LaidOutRows leaves out still get a line, cols - 1 commas long. The maximum keeps a
    // sheet without columns from turning -1 into a huge size.
    for (; next < row.Out; ++next) waiting.push_back(std::string(static_cast<std::size_t>(std::max(cols - 1, 0)), ','));
    std::string line;
    bool blank = true;
    std::size_t k = 0;
    for (int c = 0; c < cols; ++c) {
      if (c) line += ',';
      while (k < cells.size() && cells[k].first < c) ++k;
      if (k == cells.size() || cells[k].first != c) continue;
      const Cell& cell = cells[k].second;
      if (!cell.IsBlank()) blank = false;
      if (cell.What == Cell::Kind::Number && l.Formats.count(c) && std::isfinite(cell.Number)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", cell.Number);
        line += buf;
      } else {
        line += CsvField(CellText(cell));
      }
    }
    next = row.Out + 1;
    waiting.push_back(std::move(line));
    // The line stays in waiting: a later non-blank row writes it, otherwise it is dropped with the
    // blank end of the sheet.
    if (blank) continue;
    for (const std::string& w : waiting) ok = ok && put(w + "\r\n");
    waiting.clear();
  }
  return ok;
}

}  // namespace

// Writes the rows into a draft through libxlsxwriter, closes it, and has MoveTextsToSharedStrings
// build the final package at path. A cell that cannot be written does not stop the loop: the first
// such error is reported after closing, and path is then left untouched.
bool WriteXlsx(const Workbook& book, const std::string& path, std::string& error, std::time_t created) {
  // The layout adds styles: they go to a copy of the (short) style list.
  std::vector<CellStyle> styles = book.Styles;
  TempFile draft;
  if (draft.Path.empty()) {
    error = Fill("无法创建临时文件：%s", std::strerror(errno));
    return false;
  }
  lxw_workbook_options options{};
  // In this mode a row cannot be returned to once a later one is begun, so cells must come in the
  // row order LaidOutRows keeps.
  options.constant_memory = LXW_TRUE;  // rows go to a temporary file as they are written
  options.tmpdir = nullptr;
  options.use_zip64 = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(draft.Path.c_str(), &options);
  if (!wb) {
    error = Fill("无法创建文件[%s]。", path);
    return false;
  }
  lxw_doc_properties props{};
  props.created = created;
  workbook_set_properties(wb, &props);
  for (std::size_t si = 0; si < book.Sheets.size(); ++si)
    for (std::size_t li = 0; li < book.Sheets[si].Layout.Lines.size(); ++li)
      workbook_set_custom_property_string(wb, LayoutPropertyName(si, li).c_str(),
                                          book.Sheets[si].Layout.Lines[li].c_str());

  FormatCache formats(wb, styles);
  std::string firstError;
  auto check = [&](lxw_error rc, int row, int col) {
    if (rc != LXW_NO_ERROR && firstError.empty())
      firstError = Fill("单元格[%s]无法写入：%s", CellName(row, col), lxw_strerror(rc));
  };
  std::set<std::string> used;
  std::vector<Sheet> fallback;
  // A workbook needs at least one sheet. The reference is to the vector itself, so the sheet
  // pushed into fallback next is seen through it.
  const std::vector<Sheet>& sheets = book.Sheets.empty() ? fallback : book.Sheets;
  if (sheets.empty()) fallback.push_back(Sheet{});
  std::vector<std::vector<Merge>> merges(sheets.size());
  for (std::size_t si = 0; si < sheets.size(); ++si) {
    const Sheet& sheet = sheets[si];
    std::string name = SheetName(sheet.Name, si, used);
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
    if (!ws) {
      if (firstError.empty()) firstError = Fill("无法添加工作表[%s]。", name);
      break;
    }
    if (!sheet.Layout.Lines.empty()) ApplyPageSetup(ws, sheet.Layout);
    for (const auto& [col, width] : sheet.ColWidths)
      worksheet_set_column(ws, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col), width, nullptr);
    // The cells of a merged range take the style of its first cell.
    std::vector<int> mergeStyles;
    // mergeStyles runs parallel to sheet.Merges; -1 stands for a first cell that is absent.
    for (const Merge& m : sheet.Merges) {
      const Cell* top = sheet.Find(m.FirstRow, m.FirstCol);
      mergeStyles.push_back(top ? top->Style : -1);
    }

    LaidOutRows rows(sheet, styles);
    LaidOutRows::Row at;
    RowCells cells;
    while (rows.Next(at, cells)) {
      if (at.Source >= 0) {
        auto h = sheet.RowHeights.find(at.Source);
        // The height is found by the sheet's own row but set on the saved one, which differs by
        // one below the totals row.
        if (h != sheet.RowHeights.end()) worksheet_set_row(ws, static_cast<lxw_row_t>(at.Out), h->second, nullptr);
        for (std::size_t mi = 0; mi < sheet.Merges.size(); ++mi) {
          const Merge& m = sheet.Merges[mi];
          if (at.Source < m.FirstRow || at.Source > m.LastRow) continue;
          // Cells are added where the row has none, at their sorted place; those present keep
          // content and style. The blanks matter for borders, which belong to the single cells of
          // a merged range.
          for (int col = m.FirstCol; col <= m.LastCol; ++col) {
            auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const auto& c, int v) { return c.first < v; });
            if (it == cells.end() || it->first != col) {
              Cell blank;
              blank.Style = mergeStyles[mi];
              cells.insert(it, {col, blank});
            }
          }
        }
      }
      const int r = at.Out;
      const auto row = static_cast<lxw_row_t>(r);
      for (const auto& [c, cell] : cells) {
        const auto col = static_cast<lxw_col_t>(c);
        switch (cell.What) {
          case Cell::Kind::Text:
            if (cell.Text.empty()) {
              // An empty text without a format would show nothing, so no cell is written for it.
              if (lxw_format* f = formats.Get(cell.Style, false)) check(worksheet_write_blank(ws, row, col, f), r, c);
            } else if (Utf8Length(cell.Text) > 32767) {
              if (firstError.empty()) firstError = Fill("单元格[%s]的文本超过32767个字符。", CellName(r, c));
            } else {
              // Spreadsheet programs show a line break as such in wrapped cells, so the text
              // itself can call for wrapping.
              bool wrap = cell.Text.find('\n') != std::string::npos;
              check(worksheet_write_string(ws, row, col, cell.Text.c_str(), formats.Get(cell.Style, wrap)), r, c);
            }
            break;
          case Cell::Kind::Number:
            if (!std::isfinite(cell.Number)) {
              if (firstError.empty()) firstError = Fill("单元格[%s]的数值无效。", CellName(r, c));
            } else if (!cell.Formula.empty()) {
              // The number is stored as the formula's result, for readers that do not recalculate.
              check(worksheet_write_formula_num(ws, row, col, cell.Formula.c_str(), formats.Get(cell.Style, false),
                                                cell.Number),
                    r, c);
            } else {
              check(worksheet_write_number(ws, row, col, cell.Number, formats.Get(cell.Style, false)), r, c);
            }
            break;
          case Cell::Kind::Boolean:
            check(worksheet_write_boolean(ws, row, col, cell.Number != 0, formats.Get(cell.Style, false)), r, c);
            break;
          default:
            if (lxw_format* f = formats.Get(cell.Style, false)) check(worksheet_write_blank(ws, row, col, f), r, c);
            break;
        }
      }
    }
    // Moved() needs the final end_, so this waits until Next has run to the end. The ranges are
    // just collected: merging through the library would write cells into rows already passed,
    // which constant memory does not allow.
    for (Merge m : sheet.Merges) {
      m.FirstRow = rows.Moved(m.FirstRow);
      m.LastRow = rows.Moved(m.LastRow);
      merges[si].push_back(m);
    }
  }
  // Closing also frees the workbook and its formats, so it happens after a cell error too.
  lxw_error rc = workbook_close(wb);
  if (!firstError.empty()) {
    error = firstError;
    return false;
  }
  if (rc != LXW_NO_ERROR) {
    error = Fill("写入文件[%s]失败：%s", path, lxw_strerror(rc));
    return false;
  }
  return MoveTextsToSharedStrings(draft.Path, path, merges, error);
}

// Builds the whole file aside, then copies it into the target under lock. Until the truncation, a
// failure leaves an existing target's contents as they were. Writing into the file instead of
// renaming over it keeps its owner, mode and links.
bool SaveWorkbook(const Workbook& book, const std::string& target, std::string& error) {
  if (target.empty()) {
    error = "未指定保存的文件名。";
    return false;
  }
  std::error_code ec;
  fs::path p(target);
  fs::file_status st = fs::status(p, ec);
  bool exists = fs::exists(st);
  if (exists && fs::is_directory(st)) {
    error = Fill("[%s]是文件夹，不能写入。", target);
    return false;
  }
  // Refuses a file with no write bit at all, such as mode 0444, even if the process could open it,
  // as root can.
  if (exists && (st.permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) ==
                    fs::perms::none) {
    error = Fill("文件[%s]是只读文件，不能写入。", target);
    return false;
  }
  fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, ec)) {
    error = Fill("文件夹[%s]不存在。", folder.string());
    return false;
  }

  // The workbook goes to a private temporary file first.
  TempFile tmp;
  if (tmp.Path.empty()) {
    error = Fill("无法创建临时文件：%s", std::strerror(errno));
    return false;
  }
  if (EndsWithCsv(target)) {
    std::FILE* out = std::fopen(tmp.Path.c_str(), "wb");
    bool ok = out && WriteCsv(book, out);
    // Buffered bytes may be written as late as fclose, so its result counts as well.
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok) {
      error = Fill("无法写入临时文件[%s]。", tmp.Path);
      return false;
    }
  } else if (!WriteXlsx(book, tmp.Path, error)) {
    return false;
  }
  std::FILE* in = std::fopen(tmp.Path.c_str(), "rb");
  if (!in) {
    error = Fill("无法读取临时文件[%s]。", tmp.Path);
    return false;
  }
  struct InCloser {
    std::FILE* f;
    ~InCloser() { std::fclose(f); }
  } closeIn{in};

  bool created = false;
  // Opened without O_TRUNC, because the contents must survive until the locks are held. O_EXCL in
  // the second open makes created true just when this call made the file, so fail does not delete
  // one that another program made.
  int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) {
    error = Fill("文件[%s]无法写入：%s", target, std::strerror(errno));
    return false;
  }
  // The text, errno included, is built before the call, so close and unlink cannot alter the
  // reason it gives.
  auto fail = [&](const std::string& text) {
    ::close(fd);
    if (created) ::unlink(target.c_str());
    error = text;
    return false;
  };
  // A spreadsheet program that has the file open holds a lock on it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(Fill("文件[%s]正在被其他程序使用。", target));
  // Linux keeps flock and fcntl locks apart, so both are taken. Zero l_start and l_len cover the
  // whole file, and l_pid has to be 0 for this kind of lock.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) return fail(Fill("文件[%s]正在被其他程序使用。", target));
  if (::ftruncate(fd, 0) != 0) return fail(Fill("写入文件[%s]失败：%s", target, std::strerror(errno)));
  std::vector<char> chunk(1 << 16);
  for (;;) {
    std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
    if (got == 0) {
      if (std::ferror(in)) return fail(Fill("无法读取临时文件[%s]。", tmp.Path));
      break;
    }
    std::size_t done = 0;
    while (done < got) {
      // A write may take less than asked: if 4096 of 65536 bytes go out, the next turn offers the
      // other 61440.
      ssize_t n = ::write(fd, chunk.data() + done, got - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(Fill("写入文件[%s]失败：%s", target, std::strerror(errno)));
      done += static_cast<std::size_t>(n);
    }
  }
  // EINVAL means that the target does not support syncing, as with some special files, not that
  // data was lost.
  if (::fsync(fd) != 0 && errno != EINVAL) return fail(Fill("写入文件[%s]失败：%s", target, std::strerror(errno)));
  // Handled without fail, which would close fd a second time.
  if (::close(fd) != 0) {
    error = Fill("写入文件[%s]失败：%s", target, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace zhost::excel
