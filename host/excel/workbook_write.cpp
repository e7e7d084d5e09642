// Writing the model as xlsx (libxlsxwriter) and saving it over a user's file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "templates.h"
#include "workbook.h"

namespace zhost::excel {

namespace fs = std::filesystem;

namespace {

std::string Fill(const char* pattern, const std::string& a, const std::string& b = {}) {
  std::string s = pattern;
  std::size_t p = s.find("%s");
  if (p != std::string::npos) s.replace(p, 2, a);
  p = s.find("%s");
  if (p != std::string::npos) s.replace(p, 2, b);
  return s;
}

// Number of UTF-8 characters (lead bytes).
std::size_t Utf8Length(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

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
  for (char c : wanted) name += std::strchr("[]:*?/\\", c) && c ? '_' : c;
  while (!name.empty() && name.front() == '\'') name.erase(0, 1);
  while (!name.empty() && name.back() == '\'') name.pop_back();
  if (name.empty()) name = "Sheet" + std::to_string(index + 1);
  name = Utf8Prefix(name, 31);
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  std::string candidate = name;
  for (int k = 2; used.count(lower(candidate)); ++k) {
    std::string suffix = "(" + std::to_string(k) + ")";
    candidate = Utf8Prefix(name, 31 - suffix.size()) + suffix;
  }
  used.insert(lower(candidate));
  return candidate;
}

class FormatCache {
 public:
  FormatCache(lxw_workbook* wb, const Workbook& book) : wb_(wb), book_(book) {}
  lxw_format* Get(int style, bool wrap) {
    if (style < 0 && !wrap) return nullptr;
    auto key = std::make_pair(style, wrap);
    auto it = formats_.find(key);
    if (it != formats_.end()) return it->second;
    lxw_format* f = workbook_add_format(wb_);
    CellStyle st = style >= 0 && static_cast<std::size_t>(style) < book_.Styles.size()
                       ? book_.Styles[static_cast<std::size_t>(style)]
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
  const Workbook& book_;
  std::map<std::pair<int, bool>, lxw_format*> formats_;
};

std::string CellName(int row, int col) {
  std::string letters;
  for (int c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row + 1);
}

std::string ColumnName(int col) {
  std::string name = CellName(0, col);
  return name.substr(0, name.size() - 1);
}

// The sheet's layout applied to the rows written into it: borders and number
// formats over the data rows, and the totals row below them (the rows under
// the data move down by one to make room).
void ApplyLayout(Workbook& book, Sheet& sheet) {
  const SheetLayout& layout = sheet.Layout;
  if (layout.DataRow < 0 || layout.LastCol < layout.FirstCol) return;
  int end = layout.DataRow;
  for (const Cell* key; (key = sheet.Find(end, layout.KeyCol)) && key->What != Cell::Kind::Empty;) ++end;
  const bool totals = end > layout.DataRow && layout.TotalCol >= 0;
  if (totals) {
    std::map<std::pair<int, int>, Cell> moved;
    for (auto& [pos, cell] : sheet.Cells)
      moved.emplace(std::make_pair(pos.first >= end ? pos.first + 1 : pos.first, pos.second), std::move(cell));
    sheet.Cells.swap(moved);
    std::map<int, double> heights;
    for (const auto& [row, h] : sheet.RowHeights) heights[row >= end ? row + 1 : row] = h;
    sheet.RowHeights.swap(heights);
    for (Merge& m : sheet.Merges)
      if (m.FirstRow >= end) {
        ++m.FirstRow;
        ++m.LastRow;
      }
  }
  auto restyle = [&](Cell& cell, int col, bool bold) {
    CellStyle st = cell.Style >= 0 && static_cast<std::size_t>(cell.Style) < book.Styles.size()
                       ? book.Styles[static_cast<std::size_t>(cell.Style)]
                       : CellStyle{};
    st.Border = true;
    if (bold) st.Bold = true;
    auto f = layout.Formats.find(col);
    if (f != layout.Formats.end() && cell.What == Cell::Kind::Number) st.NumberFormat = f->second;
    cell.Style = book.AddStyle(st);
  };
  for (int row = layout.DataRow; row < end; ++row)
    for (int col = layout.FirstCol; col <= layout.LastCol; ++col) restyle(sheet.At(row, col), col, false);
  if (!totals) return;
  Cell& caption = sheet.At(end, layout.TotalCol);
  caption.What = Cell::Kind::Text;
  caption.Text = layout.TotalText;
  for (int col : layout.Sums) {
    double sum = 0;
    for (int row = layout.DataRow; row < end; ++row)
      if (const Cell* c = sheet.Find(row, col); c && c->What == Cell::Kind::Number) sum += c->Number;
    Cell& total = sheet.At(end, col);
    total.What = Cell::Kind::Number;
    total.Number = std::round(sum * 100) / 100;  // the money columns carry cents
    total.Formula = "=SUM(" + CellName(layout.DataRow, col) + ":" + ColumnName(col) + std::to_string(end) + ")";
  }
  for (int col = layout.FirstCol; col <= layout.LastCol; ++col) restyle(sheet.At(end, col), col, true);
}

void ApplyPageSetup(lxw_worksheet* ws, const SheetLayout& layout) {
  worksheet_set_paper(ws, 9);  // A4
  if (layout.Landscape) worksheet_set_landscape(ws);
  if (layout.FitWidth) worksheet_fit_to_pages(ws, 1, 0);
  if (layout.RepeatFirst >= 0)
    worksheet_repeat_rows(ws, static_cast<lxw_row_t>(layout.RepeatFirst), static_cast<lxw_row_t>(layout.RepeatLast));
}

bool EndsWithCsv(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".csv";
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string r = "\"";
  for (char c : text) r += c == '"' ? std::string("\"\"") : std::string(1, c);
  return r + "\"";
}

// The first sheet as CSV text: UTF-8 with a byte-order mark (so that
// spreadsheet programs take the Chinese texts as they are), CRLF line ends,
// the layout applied (the totals row included); numbers of a column with a
// number format carry two decimals, without thousands separators.
std::string CsvText(const Workbook& original) {
  Workbook book = original;
  std::string out = "\xEF\xBB\xBF";
  if (book.Sheets.empty()) return out;
  Sheet& sheet = book.Sheets.front();
  ApplyLayout(book, sheet);
  const int rows = sheet.RowCount(), cols = sheet.ColCount();
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < cols; ++c) {
      if (c) line += ',';
      const Cell* cell = sheet.Find(r, c);
      if (!cell) continue;
      if (cell->What == Cell::Kind::Number && sheet.Layout.Formats.count(c) && std::isfinite(cell->Number)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", cell->Number);
        line += buf;
      } else {
        line += CsvField(CellText(*cell));
      }
    }
    out += line + "\r\n";
  }
  return out;
}

}  // namespace

bool WriteXlsx(const Workbook& original, const std::string& path, std::string& error, std::time_t created) {
  // A layout changes styles and rows: it works on a copy.
  bool laidOut = false;
  for (const Sheet& s : original.Sheets) laidOut = laidOut || !s.Layout.Lines.empty();
  Workbook copy;
  if (laidOut) {
    copy = original;
    for (Sheet& s : copy.Sheets) ApplyLayout(copy, s);
  }
  const Workbook& book = laidOut ? copy : original;
  lxw_workbook_options options{};
  options.constant_memory = LXW_FALSE;  // inline strings would read back empty
  options.tmpdir = nullptr;
  options.use_zip64 = LXW_FALSE;
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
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

  FormatCache formats(wb, book);
  std::string firstError;
  auto check = [&](lxw_error rc, int row, int col) {
    if (rc != LXW_NO_ERROR && firstError.empty())
      firstError = Fill("单元格[%s]无法写入：%s", CellName(row, col), lxw_strerror(rc));
  };
  std::set<std::string> used;
  std::vector<Sheet> fallback;
  const std::vector<Sheet>& sheets = book.Sheets.empty() ? fallback : book.Sheets;
  if (sheets.empty()) fallback.push_back(Sheet{});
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
    for (const auto& [row, height] : sheet.RowHeights)
      worksheet_set_row(ws, static_cast<lxw_row_t>(row), height, nullptr);
    for (const Merge& m : sheet.Merges) {
      const Cell* top = sheet.Find(m.FirstRow, m.FirstCol);
      lxw_format* f = formats.Get(top ? top->Style : -1, false);
      check(worksheet_merge_range(ws, static_cast<lxw_row_t>(m.FirstRow), static_cast<lxw_col_t>(m.FirstCol),
                                  static_cast<lxw_row_t>(m.LastRow), static_cast<lxw_col_t>(m.LastCol), "", f),
            m.FirstRow, m.FirstCol);
    }
    for (const auto& [pos, cell] : sheet.Cells) {
      auto row = static_cast<lxw_row_t>(pos.first);
      auto col = static_cast<lxw_col_t>(pos.second);
      switch (cell.What) {
        case Cell::Kind::Text:
          if (cell.Text.empty()) {
            if (lxw_format* f = formats.Get(cell.Style, false)) check(worksheet_write_blank(ws, row, col, f), pos.first, pos.second);
          } else if (Utf8Length(cell.Text) > 32767) {
            if (firstError.empty()) firstError = Fill("单元格[%s]的文本超过32767个字符。", CellName(pos.first, pos.second));
          } else {
            bool wrap = cell.Text.find('\n') != std::string::npos;
            check(worksheet_write_string(ws, row, col, cell.Text.c_str(), formats.Get(cell.Style, wrap)), pos.first,
                  pos.second);
          }
          break;
        case Cell::Kind::Number:
          if (!std::isfinite(cell.Number)) {
            if (firstError.empty()) firstError = Fill("单元格[%s]的数值无效。", CellName(pos.first, pos.second));
          } else if (!cell.Formula.empty()) {
            check(worksheet_write_formula_num(ws, row, col, cell.Formula.c_str(), formats.Get(cell.Style, false),
                                              cell.Number),
                  pos.first, pos.second);
          } else {
            check(worksheet_write_number(ws, row, col, cell.Number, formats.Get(cell.Style, false)), pos.first,
                  pos.second);
          }
          break;
        case Cell::Kind::Boolean:
          check(worksheet_write_boolean(ws, row, col, cell.Number != 0, formats.Get(cell.Style, false)), pos.first,
                pos.second);
          break;
        default:
          if (lxw_format* f = formats.Get(cell.Style, false)) check(worksheet_write_blank(ws, row, col, f), pos.first, pos.second);
          break;
      }
    }
  }
  lxw_error rc = workbook_close(wb);
  if (!firstError.empty()) {
    error = firstError;
    return false;
  }
  if (rc != LXW_NO_ERROR) {
    error = Fill("写入文件[%s]失败：%s", path, lxw_strerror(rc));
    return false;
  }
  return true;
}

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
  std::string tmpl = (fs::temp_directory_path(ec) / "zdgxhl-save-XXXXXX").string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int tfd = mkstemp(name.data());
  if (tfd < 0) {
    error = Fill("无法创建临时文件：%s", std::strerror(errno));
    return false;
  }
  close(tfd);
  std::string tmp(name.data());
  struct TmpRemover {
    std::string path;
    ~TmpRemover() { ::unlink(path.c_str()); }
  } remover{tmp};
  std::string bytes;
  if (EndsWithCsv(target)) {
    bytes = CsvText(book);
  } else {
    if (!WriteXlsx(book, tmp, error)) return false;
    std::ifstream in(tmp, std::ios::binary);
    bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      error = Fill("无法读取临时文件[%s]。", tmp);
      return false;
    }
  }

  bool created = false;
  int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) {
    error = Fill("文件[%s]无法写入：%s", target, std::strerror(errno));
    return false;
  }
  auto fail = [&](const std::string& text) {
    ::close(fd);
    if (created) ::unlink(target.c_str());
    error = text;
    return false;
  };
  // A spreadsheet program that has the file open holds a lock on it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(Fill("文件[%s]正在被其他程序使用。", target));
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) return fail(Fill("文件[%s]正在被其他程序使用。", target));
  if (::ftruncate(fd, 0) != 0) return fail(Fill("写入文件[%s]失败：%s", target, std::strerror(errno)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(Fill("写入文件[%s]失败：%s", target, std::strerror(errno)));
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 && errno != EINVAL) return fail(Fill("写入文件[%s]失败：%s", target, std::strerror(errno)));
  if (::close(fd) != 0) {
    error = Fill("写入文件[%s]失败：%s", target, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace zhost::excel
