// Reading a workbook file into the model: the format found from the content.
#include <fcntl.h>
#include <freexl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <functional>
#include <cstdint>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <ixion/address.hpp>
#include <ixion/formula_result.hpp>
#include <ixion/model_context.hpp>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <orcus/csv_parser.hpp>
#include <orcus/format_detection.hpp>
#include <orcus/orcus_gnumeric.hpp>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xls_xml.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/document.hpp>
#include <orcus/spreadsheet/factory.hpp>
#include <orcus/spreadsheet/sheet.hpp>
#include <orcus/spreadsheet/styles.hpp>
#include <sstream>
#include <stdexcept>

#include "core/host_core.h"
#include "probe_child.h"
#include "row_stream.h"
#include "workbook.h"
#include "zplatform.h"

namespace zhost::excel {

namespace fs = std::filesystem;
namespace oss = orcus::spreadsheet;

namespace {

constexpr std::uintmax_t kMaxFileBytes = 128ull * 1024 * 1024;
constexpr double kMaxUsedCells = 25e6;

bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Eight ASCII bytes at a time (the figures and separators of a CSV).
    while (i + 8 <= s.size()) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                   : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// ---------------------------------------------------------------- liborcus formats
HAlign ToHAlign(oss::hor_alignment_t a) {
  switch (a) {
    case oss::hor_alignment_t::left:
      return HAlign::Left;
    case oss::hor_alignment_t::center:
      return HAlign::Center;
    case oss::hor_alignment_t::right:
      return HAlign::Right;
    default:
      return HAlign::Default;
  }
}
VAlign ToVAlign(oss::ver_alignment_t a) {
  switch (a) {
    case oss::ver_alignment_t::top:
      return VAlign::Top;
    case oss::ver_alignment_t::middle:
      return VAlign::Center;
    case oss::ver_alignment_t::bottom:
      return VAlign::Bottom;
    default:
      return VAlign::Default;
  }
}
bool HasLine(const oss::border_attrs_t& a) {
  return a.style != oss::border_style_t::unknown && a.style != oss::border_style_t::none;
}

// Converts liborcus' column width (1/1440 inch per its own character
// measure) back to the character width a spreadsheet shows.
double OrcusWidthToChars(oss::col_width_t w) {
  double chars = w / 107.67 - 0.71;
  return chars < 0.5 ? 0.5 : chars;
}

// Formula cells met while copying: (sheet, row, col) -> whether the result
// is usable (a number or a text, not an error and not missing).
using FormulaCells = std::map<std::tuple<std::size_t, int, int>, bool>;

void CopyOrcusDocument(const oss::document& doc, Workbook& book, FormulaCells& formulas) {
  const ixion::model_context& cx = doc.get_model_context();
  const oss::styles& styles = doc.get_styles();
  const oss::font_t* defaultFont = styles.get_font(0);
  double defaultSize = defaultFont ? defaultFont->size : 0;
  std::map<std::size_t, int> styleOfXf;
  auto styleFor = [&](std::size_t xf) -> int {
    auto it = styleOfXf.find(xf);
    if (it != styleOfXf.end()) return it->second;
    CellStyle st;
    if (const oss::cell_format_t* cf = styles.get_cell_format(xf)) {
      if (const oss::font_t* f = styles.get_font(cf->font)) {
        st.Bold = f->bold;
        if (f->size > 0 && f->size != defaultSize) st.FontSize = f->size;
      }
      if (const oss::border_t* b = styles.get_border(cf->border))
        st.Border = HasLine(b->top) || HasLine(b->bottom) || HasLine(b->left) || HasLine(b->right);
      st.Horizontal = ToHAlign(cf->hor_align);
      st.Vertical = ToVAlign(cf->ver_align);
    }
    int idx = st.IsDefault() ? -1 : book.AddStyle(st);
    styleOfXf[xf] = idx;
    return idx;
  };

  for (std::size_t si = 0; si < doc.get_sheet_count(); ++si) {
    Sheet sheet;
    sheet.Name = std::string(doc.get_sheet_name(static_cast<oss::sheet_t>(si)));
    const oss::sheet* sh = doc.get_sheet(static_cast<oss::sheet_t>(si));
    ixion::abs_range_t range = sh ? sh->get_data_range() : ixion::abs_range_t(ixion::abs_range_t::invalid);
    if (sh && range.valid()) {
      // Every position of the used range is visited; a range no import or
      // template has (a cell far out at the sheet's end) is refused rather
      // than walked for minutes.
      if (static_cast<double>(range.last.row + 1) * (range.last.column + 1) > kMaxUsedCells)
        throw std::runtime_error("工作表[" + sheet.Name + "]的数据区域过大");
      for (int row = 0; row <= range.last.row; ++row) {
        for (int col = 0; col <= range.last.column; ++col) {
          ixion::abs_address_t addr(static_cast<ixion::sheet_t>(si), row, col);
          Cell cell;
          switch (cx.get_celltype(addr)) {
            case ixion::celltype_t::string:
              cell.What = Cell::Kind::Text;
              cell.Text = std::string(cx.get_string_value(addr));
              break;
            case ixion::celltype_t::numeric:
              cell.What = Cell::Kind::Number;
              cell.Number = cx.get_numeric_value(addr);
              break;
            case ixion::celltype_t::boolean:
              cell.What = Cell::Kind::Boolean;
              cell.Number = cx.get_boolean_value(addr) ? 1 : 0;
              break;
            case ixion::celltype_t::formula: {
              ixion::formula_result r = cx.get_formula_result(addr);
              bool usable = true;
              if (r.get_type() == ixion::formula_result::result_type::value) {
                if (std::isnan(r.get_value())) {
                  usable = false;  // no result stored in the file
                } else {
                  cell.What = Cell::Kind::Number;
                  cell.Number = r.get_value();
                }
              } else if (r.get_type() == ixion::formula_result::result_type::string) {
                cell.What = Cell::Kind::Text;
                cell.Text = r.get_string();
              } else {
                usable = false;
                cell.What = Cell::Kind::Text;
                cell.Text = r.str(cx);
              }
              formulas[{si, row, col}] = usable;
              break;
            }
            default:
              break;
          }
          cell.Style = styleFor(sh->get_cell_format(row, col));
          if (cell.What != Cell::Kind::Empty || cell.Style >= 0) sheet.Cells[{row, col}] = std::move(cell);
          oss::range_t m = sh->get_merge_cell_range(row, col);
          if (m.last.row > m.first.row || m.last.column > m.first.column)
            sheet.Merges.push_back({m.first.row, m.first.column, m.last.row, m.last.column});
        }
      }
      for (int col = 0; col <= range.last.column;) {
        oss::col_t start = 0, end = 0;
        oss::col_width_t w = sh->get_col_width(col, &start, &end);
        int stop = std::max<int>(col + 1, std::min<int>(end, range.last.column + 1));
        if (w != oss::get_default_column_width())
          for (int c = col; c < stop; ++c) sheet.ColWidths[c] = OrcusWidthToChars(w);
        col = stop;
      }
      for (int row = 0; row <= range.last.row;) {
        oss::row_t start = 0, end = 0;
        oss::row_height_t h = sh->get_row_height(row, &start, &end);
        int stop = std::max<int>(row + 1, std::min<int>(end, range.last.row + 1));
        if (h != oss::get_default_row_height())
          for (int r = row; r < stop; ++r) sheet.RowHeights[r] = h / 20.0;
        row = stop;
      }
    }
    book.Sheets.push_back(std::move(sheet));
  }
}

bool ReadOrcusOnce(orcus::format_t format, const std::string& bytes, bool recalc, Workbook& book,
                   FormulaCells& formulas, std::string& detail) {
  try {
    oss::document doc{{kMaxRows, kMaxCols}};
    oss::import_factory factory{doc};
    factory.set_recalc_formula_cells(recalc);
    std::unique_ptr<orcus::iface::import_filter> filter;
    switch (format) {
      case orcus::format_t::xlsx:
        filter = std::make_unique<orcus::orcus_xlsx>(&factory);
        break;
      case orcus::format_t::ods:
        filter = std::make_unique<orcus::orcus_ods>(&factory);
        break;
      case orcus::format_t::xls_xml:
        filter = std::make_unique<orcus::orcus_xls_xml>(&factory);
        break;
      case orcus::format_t::gnumeric:
        filter = std::make_unique<orcus::orcus_gnumeric>(&factory);
        break;
      default:
        detail = "unsupported";
        return false;
    }
    filter->read_stream(bytes);
    CopyOrcusDocument(doc, book, formulas);
    return true;
  } catch (const std::exception& e) {
    detail = e.what();
    return false;
  }
}

// Formula cells: the file is read with the results it stores, then the
// formulas are computed again by liborcus and its results used (programs
// that write workbooks often store none, or 0). Where liborcus gives an
// error the stored result stays, and a function it does not know (TEXT, for
// one) fails the whole second pass, so that every stored result stays.
bool ReadWithOrcus(orcus::format_t format, const std::string& bytes, Workbook& book, std::string& detail) {
  FormulaCells stored;
  if (!ReadOrcusOnce(format, bytes, false, book, stored, detail)) return false;
  if (stored.empty()) return true;
  Workbook computed;
  FormulaCells recalculated;
  std::string ignored;
  if (!ReadOrcusOnce(format, bytes, true, computed, recalculated, ignored)) return true;
  for (const auto& [pos, usable] : recalculated) {
    auto& [si, row, col] = pos;
    if (!usable || si >= book.Sheets.size() || si >= computed.Sheets.size()) continue;
    const Cell* fresh = computed.Sheets[si].Find(row, col);
    if (!fresh) continue;
    Cell& c = book.Sheets[si].Cells[{row, col}];
    c.What = fresh->What;
    c.Text = fresh->Text;
    c.Number = fresh->Number;
  }
  return true;
}

// ---------------------------------------------------------------- ods spaces
// liborcus 0.17 drops ODF's space elements (<text:s/>, <text:s text:c="3"/>),
// tabs and line breaks inside a cell's paragraph, so "a  b" would read as
// "a b" and a leading blank would vanish. They are turned into the characters
// they stand for in content.xml before liborcus reads the document.
constexpr zip_uint64_t kMaxOdsContentBytes = 512ull * 1024 * 1024;

std::string ExpandOdfSpaces(const std::string& xml) {
  std::string out;
  out.reserve(xml.size());
  std::size_t i = 0;
  while (i < xml.size()) {
    std::size_t lt = xml.find("<text:", i);
    if (lt == std::string::npos) break;
    out.append(xml, i, lt - i);
    std::size_t gt = xml.find('>', lt);
    if (gt == std::string::npos) {
      i = lt;
      break;
    }
    std::string tag = xml.substr(lt, gt - lt + 1);
    std::string name = tag.substr(6, tag.find_first_of(" />", 6) - 6);
    bool empty = tag.size() >= 2 && tag[tag.size() - 2] == '/';
    if (empty && name == "s") {
      long count = 1;
      std::size_t c = tag.find("text:c=");
      if (c != std::string::npos && c + 8 < tag.size()) count = std::strtol(tag.c_str() + c + 8, nullptr, 10);
      if (count < 1) count = 1;
      if (count > 10000) count = 10000;
      out.append(static_cast<std::size_t>(count), ' ');
    } else if (empty && name == "tab") {
      out += '\t';
    } else if (empty && name == "line-break") {
      out += '\n';
    } else {
      out += tag;
    }
    i = gt + 1;
  }
  out.append(xml, i, std::string::npos);
  return out;
}

// Rewrites content.xml of an ods archive held in bytes; false leaves bytes as they were.
bool ExpandOdsSpaces(std::string& bytes, std::string& detail) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
  if (!src) return true;
  zip_source_keep(src);
  zip_t* za = zip_open_from_source(src, 0, &zerr);
  zip_error_fini(&zerr);
  struct SourceFree {
    zip_source_t* s;
    ~SourceFree() { zip_source_free(s); }
  } srcFree{src};
  if (!za) return true;  // liborcus reports what is wrong with the archive
  zip_int64_t index = zip_name_locate(za, "content.xml", 0);
  zip_stat_t st;
  if (index < 0 || zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    zip_discard(za);
    return true;
  }
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxOdsContentBytes) {
    zip_discard(za);
    detail = "content.xml too large";
    return false;
  }
  std::string xml(static_cast<std::size_t>(st.size), '\0');
  zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
  zip_int64_t got = f ? zip_fread(f, xml.data(), st.size) : -1;
  if (f) zip_fclose(f);
  if (got != static_cast<zip_int64_t>(st.size)) {
    zip_discard(za);
    return true;
  }
  if (xml.find("<text:s") == std::string::npos && xml.find("<text:tab") == std::string::npos &&
      xml.find("<text:line-break") == std::string::npos) {
    zip_discard(za);
    return true;
  }
  auto expanded = std::make_shared<std::string>(ExpandOdfSpaces(xml));
  zip_source_t* content = zip_source_buffer(za, expanded->data(), expanded->size(), 0);
  if (!content || zip_file_replace(za, static_cast<zip_uint64_t>(index), content, 0) != 0) {
    if (content) zip_source_free(content);
    zip_discard(za);
    return true;
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    return true;
  }
  std::string rewritten;
  if (zip_source_open(src) == 0) {
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_source_read(src, buf, sizeof buf)) > 0) rewritten.append(buf, static_cast<std::size_t>(n));
    zip_source_close(src);
    if (n == 0 && !rewritten.empty()) bytes.swap(rewritten);
  }
  return true;
}

// ---------------------------------------------------------------- CSV
struct CsvToSheet {
  Sheet* Target;
  int Row = 0, Col = 0;
  void begin_parse() {}
  void end_parse() {}
  void begin_row() { Col = 0; }
  void end_row() { ++Row; }
  void cell(const char* p, std::size_t n, bool) {
    if (n > 0 && Row < kMaxRows && Col < kMaxCols) {
      Cell& c = Target->At(Row, Col);
      c.What = Cell::Kind::Text;
      c.Text.assign(p, n);
    }
    ++Col;
  }
};

// The parser's settings: the separator a comma, or a tab / semicolon when
// the first line has that and no comma; cells exactly as written.
orcus::csv::parser_config CsvConfig(const std::string& firstLine) {
  orcus::csv::parser_config config;
  config.delimiters = ",";
  if (firstLine.find(',') == std::string::npos) {
    if (firstLine.find('\t') != std::string::npos)
      config.delimiters = "\t";
    else if (firstLine.find(';') != std::string::npos)
      config.delimiters = ";";
  }
  config.text_qualifier = '"';
  config.trim_cell_value = false;
  return config;
}

// Why a text that is neither UTF-8 nor GBK cannot be read (a CSV saved as
// Windows-1252, say), naming the first line of it that is neither.
std::string UnknownEncoding(std::size_t line) {
  return Fill("文件的编码无法识别：第%s行的文字既不是 UTF-8 也不是 GBK 编码（请在表格软件中另存为“CSV UTF-8”或 GBK "
              "编码的 CSV 文件，或另存为 xlsx 文件后再导入）",
              std::to_string(line));
}

bool ReadableLine(std::string_view line) {
  if (IsValidUtf8(line)) return true;
  try {
    zplat::GbkToUtf8(line);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string UnknownEncoding(std::string_view text) {
  std::size_t line = 1;
  for (std::size_t start = 0; start < text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (!ReadableLine(text.substr(start, end - start))) break;
    start = end + 1;
  }
  return UnknownEncoding(line);
}

bool ReadCsv(std::string text, const std::string& sheetName, Workbook& book, std::string& detail) {
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (!IsValidUtf8(text)) {
    try {
      text = zplat::GbkToUtf8(text);
    } catch (const std::exception&) {
      detail = UnknownEncoding(text);
      return false;
    }
  }
  // Line ends: the parser knows LF; a CR before it (or alone) is a line end too.
  std::string norm;
  norm.reserve(text.size());
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') quoted = !quoted;
    if (c == '\r' && !quoted) {
      norm += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    norm += c;
  }
  std::string firstLine = norm.substr(0, norm.find('\n'));
  const orcus::csv::parser_config config = CsvConfig(firstLine);
  Sheet sheet;
  sheet.Name = sheetName;
  try {
    CsvToSheet handler{&sheet};
    orcus::csv_parser<CsvToSheet> parser(norm.data(), norm.size(), handler, config);
    parser.parse();
  } catch (const std::exception& e) {
    detail = e.what();
    return false;
  }
  book.Sheets.push_back(std::move(sheet));
  return true;
}

// ---------------------------------------------------------------- CSV as a stream
// The text a record at a time: a record ends at a line end outside quotes.
// Line ends are made LF and the encoding UTF-8 exactly as ReadCsv does it on
// the whole text (GBK never uses a quote, CR or LF inside a character, so
// either step gives the same bytes record by record), and each record goes
// through liborcus' parser on its own.
class CsvRowStream : public RowStream {
 public:
  CsvRowStream(std::string path, std::uintmax_t start, bool gbk, orcus::csv::parser_config config)
      : path_(std::move(path)), start_(start), gbk_(gbk), config_(config) {
    Rewind();
  }

  void Rewind() override {
    in_.close();
    in_.clear();
    in_.open(path_, std::ios::binary);
    if (!in_) throw std::runtime_error("the file cannot be read again");
    in_.seekg(static_cast<std::streamoff>(start_));
    chunk_.clear();
    pos_ = 0;
    quoted_ = false;
    skipLf_ = false;
    eof_ = false;
    firstRecord_ = true;
    row_ = 0;
    ready_.clear();
    next_ = 0;
  }

  bool Next(int& row, std::vector<Cell>& cells) override {
    while (next_ >= ready_.size()) {
      ready_.clear();
      next_ = 0;
      if (!NextRecord(record_)) return false;
      if (gbk_) record_ = zplat::GbkToUtf8(record_);
      // The parser skips a byte order mark at the start of what it is given:
      // of the whole text once, so only at the first record; another is text
      // of the record's first cell.
      auto marked = [&] { return record_.compare(0, 3, "\xEF\xBB\xBF") == 0; };
      if (firstRecord_ && marked()) record_.erase(0, 3);
      firstRecord_ = false;
      const bool keepMark = marked();
      Rows handler{this, {}, 0};
      if (Plain(record_)) {
        Split(record_, handler);
      } else {
        // After a line end of its own (an empty row, not counted) the mark
        // is no longer at the start.
        if (keepMark) record_.insert(0, 1, '\n');
        handler.SkipRow = keepMark;
        orcus::csv_parser<Rows> parser(record_.data(), record_.size(), handler, config_);
        parser.parse();
      }
    }
    row = ready_[next_].first;
    cells.swap(ready_[next_].second);
    ++next_;
    return true;
  }

 private:
  struct Rows {
    CsvRowStream* Stream;
    std::vector<Cell> Cells;
    int Col = 0;
    bool SkipRow = false;
    void begin_parse() {}
    void end_parse() {}
    void begin_row() {
      Col = 0;
      Cells.clear();
      Cells.reserve(8);
    }
    void end_row() {
      if (SkipRow) {
        SkipRow = false;
        return;
      }
      if (!Cells.empty() && Stream->row_ < kMaxRows) Stream->ready_.emplace_back(Stream->row_, std::move(Cells));
      Cells.clear();
      ++Stream->row_;
    }
    void cell(const char* p, std::size_t n, bool) {
      if (n > 0 && Stream->row_ < kMaxRows && Col < kMaxCols) {
        if (Cells.size() <= static_cast<std::size_t>(Col)) Cells.resize(static_cast<std::size_t>(Col) + 1);
        Cell& c = Cells[static_cast<std::size_t>(Col)];
        c.What = Cell::Kind::Text;
        c.Text.assign(p, n);
      }
      ++Col;
    }
  };

  // A record without a quote is its cells between the separators, as the
  // parser gives them: the line end closes the record, and an empty cell is
  // only counted.
  bool Plain(const std::string& record) const {
    return config_.delimiters.size() == 1 && record.find(config_.text_qualifier) == std::string::npos;
  }

  void Split(const std::string& record, Rows& handler) const {
    std::size_t end = record.size();
    if (end > 0 && record[end - 1] == '\n') --end;
    const char delim = config_.delimiters[0];
    handler.begin_row();
    for (std::size_t at = 0;;) {
      const void* hit = std::memchr(record.data() + at, delim, end - at);
      const std::size_t stop = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - record.data()) : end;
      handler.cell(record.data() + at, stop - at, false);
      if (!hit) break;
      at = stop + 1;
    }
    handler.end_row();
  }

  bool Fill() {
    if (eof_) return false;
    chunk_.resize(1 << 20);
    in_.read(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    chunk_.resize(static_cast<std::size_t>(in_.gcount()));
    pos_ = 0;
    if (in_.bad()) throw std::runtime_error("the file cannot be read");
    if (chunk_.empty()) eof_ = true;
    return !chunk_.empty();
  }

  // The next record with its LF (the last one may have none); false at the end.
  bool NextRecord(std::string& record) {
    record.clear();
    for (;;) {
      if (pos_ >= chunk_.size() && !Fill()) return !record.empty();
      if (skipLf_) {
        skipLf_ = false;
        if (chunk_[pos_] == '\n') {
          ++pos_;
          continue;
        }
      }
      // The text up to the next quote or line end at once.
      const char* text = chunk_.data();
      std::size_t i = pos_;
      const std::size_t n = chunk_.size();
      while (i < n && text[i] != '"' && text[i] != '\n' && text[i] != '\r') ++i;
      record.append(text + pos_, i - pos_);
      pos_ = i;
      if (i == n) continue;
      const char c = text[pos_++];
      if (c == '"') {
        quoted_ = !quoted_;
        record += c;
      } else if (quoted_) {
        record += c;
      } else {
        record += '\n';
        skipLf_ = c == '\r';
        return true;
      }
    }
  }

  std::string path_;
  std::uintmax_t start_;
  bool gbk_;
  orcus::csv::parser_config config_;
  std::ifstream in_;
  std::string chunk_;
  std::size_t pos_ = 0;
  bool quoted_ = false, skipLf_ = false, eof_ = false, firstRecord_ = true;
  int row_ = 0;
  std::vector<std::pair<int, std::vector<Cell>>> ready_;
  std::size_t next_ = 0;
  std::string record_;
};

// ---------------------------------------------------------------- zip packages
// xlsx and ods are zip packages that liborcus inflates into memory, each
// entry in buffers of the sizes the archive states. A package stating more
// than the limit (a zip bomb), or an entry larger than the whole file when
// compressed (a damaged size), is refused before that.
constexpr zip_uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;
constexpr zip_int64_t kMaxPackageEntries = 100000;

constexpr char kUnreadablePackage[] = "the zip package cannot be read";
constexpr char kUnknownFormatText[] = "无法识别文件[%s]的格式，请选择xls、xlsx、ods或csv文件。";

bool PackageWithinLimits(const std::string& bytes, std::string& detail) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &zerr) : nullptr;
  zip_error_fini(&zerr);
  if (!za) {
    if (src) zip_source_free(src);
    detail = kUnreadablePackage;
    return false;
  }
  bool ok = true;
  zip_uint64_t total = 0;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  if (n < 0 || n > kMaxPackageEntries) ok = false;
  for (zip_int64_t i = 0; ok && i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        st.size > kMaxPackageBytes - total || !(st.valid & ZIP_STAT_COMP_SIZE) || st.comp_size > bytes.size())
      ok = false;
    else
      total += st.size;
  }
  zip_discard(za);
  if (!ok) detail = "the zip package is damaged or unpacks to more than " + std::to_string(kMaxPackageBytes >> 20) + " MB";
  return ok;
}

// ---------------------------------------------------------------- legacy xls (freexl)
bool ReadXls(const std::string& path, Workbook& book, std::string& detail, bool& encrypted) {
  encrypted = false;
  const void* handle = nullptr;
  int rc = freexl_open(path.c_str(), &handle);
  struct Closer {
    const void* h;
    ~Closer() {
      if (h) freexl_close(h);
    }
  } closer{handle};
  if (rc != FREEXL_OK) {
    detail = "freexl " + std::to_string(rc);
    return false;
  }
  unsigned int info = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
    encrypted = true;
    return false;
  }
  unsigned int sheets = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK) {
    detail = "sheet count";
    return false;
  }
  for (unsigned int si = 0; si < sheets; ++si) {
    Sheet sheet;
    const char* name = nullptr;
    if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(si), &name) == FREEXL_OK && name)
      sheet.Name = name;
    if (freexl_select_active_worksheet(handle, static_cast<unsigned short>(si)) != FREEXL_OK) {
      detail = "sheet " + std::to_string(si);
      return false;
    }
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK) {
      detail = "dimensions";
      return false;
    }
    for (unsigned int r = 0; r < rows && r < static_cast<unsigned int>(kMaxRows); ++r) {
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK) continue;
        Cell cell;
        switch (v.type) {
          case FREEXL_CELL_INT:
            cell.What = Cell::Kind::Number;
            cell.Number = v.value.int_value;
            break;
          case FREEXL_CELL_DOUBLE:
            cell.What = Cell::Kind::Number;
            cell.Number = v.value.double_value;
            break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
          case FREEXL_CELL_TIME:
            cell.What = Cell::Kind::Text;
            cell.Text = v.value.text_value ? v.value.text_value : "";
            break;
          default:
            continue;
        }
        sheet.Cells[{static_cast<int>(r), static_cast<int>(c)}] = std::move(cell);
      }
    }
    book.Sheets.push_back(std::move(sheet));
  }
  return true;
}

// freexl (1.0.6) trusts the lengths a file states: a crafted string record
// makes it read past a buffer, a crafted dimension loop for a very long time.
// So the legacy reader runs in a child process with a time limit; the cells
// come back through a pipe, and whatever the reader meets ends there. The
// packages liborcus reads are read in such a child as well.
constexpr int kReaderTimeLimitMs = 60000;

// Under a sanitizer or fuzzer the child would inherit the parent's death
// handler (a fuzzer's records its input as a crash of the whole run); the
// child's end is reported through the pipe instead. Absent elsewhere.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

// A reader's child process ends as the reader leaves it: without the parent's
// death handler and with the default action of the crash signals (a fuzzer's
// handlers would record the parent's input as a crash of the whole run).
void PlainChild() {
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::signal(sig, SIG_DFL);
}

void PutU32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
void PutText(std::string& out, const std::string& t) {
  PutU32(out, static_cast<std::uint32_t>(t.size()));
  out += t;
}
bool GetU32(const std::string& in, std::size_t& at, std::uint32_t& v) {
  if (in.size() - at < sizeof v) return false;
  std::memcpy(&v, in.data() + at, sizeof v);
  at += sizeof v;
  return true;
}
bool GetText(const std::string& in, std::size_t& at, std::string& t) {
  std::uint32_t n = 0;
  if (!GetU32(in, at, n) || in.size() - at < n) return false;
  t.assign(in, at, n);
  at += n;
  return true;
}

void PutF64(std::string& out, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  PutU32(out, static_cast<std::uint32_t>(bits));
  PutU32(out, static_cast<std::uint32_t>(bits >> 32));
}
bool GetF64(const std::string& in, std::size_t& at, double& v) {
  std::uint32_t lo = 0, hi = 0;
  if (!GetU32(in, at, lo) || !GetU32(in, at, hi)) return false;
  const std::uint64_t bits = static_cast<std::uint64_t>(hi) << 32 | lo;
  std::memcpy(&v, &bits, sizeof v);
  return true;
}

// The whole read as the parent takes it from the child: ok, encrypted,
// detail, the styles, then per sheet its name, cells (row, column, kind,
// number, text, style, formula), merged ranges, column widths and row
// heights; everything the readers fill in, so the parent needs no reading
// of its own.
std::string PackRead(bool ok, bool encrypted, const std::string& detail, const Workbook& book) {
  std::string out;
  PutU32(out, ok ? 1 : 0);
  PutU32(out, encrypted ? 1 : 0);
  PutText(out, detail);
  PutU32(out, static_cast<std::uint32_t>(book.Styles.size()));
  for (const CellStyle& st : book.Styles) {
    PutU32(out, (st.Bold ? 1u : 0u) | (st.Border ? 2u : 0u) | (st.Wrap ? 4u : 0u));
    PutU32(out, static_cast<std::uint32_t>(st.Horizontal));
    PutU32(out, static_cast<std::uint32_t>(st.Vertical));
    PutF64(out, st.FontSize);
    PutText(out, st.NumberFormat);
  }
  PutU32(out, static_cast<std::uint32_t>(book.Sheets.size()));
  for (const Sheet& sheet : book.Sheets) {
    PutText(out, sheet.Name);
    PutU32(out, static_cast<std::uint32_t>(sheet.Cells.size()));
    for (const auto& [pos, cell] : sheet.Cells) {
      PutU32(out, static_cast<std::uint32_t>(pos.first));
      PutU32(out, static_cast<std::uint32_t>(pos.second));
      PutU32(out, static_cast<std::uint32_t>(cell.What));
      PutF64(out, cell.Number);
      PutText(out, cell.Text);
      PutU32(out, static_cast<std::uint32_t>(cell.Style));
      PutText(out, cell.Formula);
    }
    PutU32(out, static_cast<std::uint32_t>(sheet.Merges.size()));
    for (const Merge& m : sheet.Merges) {
      PutU32(out, static_cast<std::uint32_t>(m.FirstRow));
      PutU32(out, static_cast<std::uint32_t>(m.FirstCol));
      PutU32(out, static_cast<std::uint32_t>(m.LastRow));
      PutU32(out, static_cast<std::uint32_t>(m.LastCol));
    }
    PutU32(out, static_cast<std::uint32_t>(sheet.ColWidths.size()));
    for (const auto& [col, width] : sheet.ColWidths) {
      PutU32(out, static_cast<std::uint32_t>(col));
      PutF64(out, width);
    }
    PutU32(out, static_cast<std::uint32_t>(sheet.RowHeights.size()));
    for (const auto& [row, height] : sheet.RowHeights) {
      PutU32(out, static_cast<std::uint32_t>(row));
      PutF64(out, height);
    }
  }
  return out;
}

// False on an answer that is not a whole read in PackRead's form (cut short,
// a place outside a sheet, a kind or style that does not exist).
bool UnpackRead(const std::string& in, bool& ok, bool& encrypted, std::string& detail, Workbook& book) {
  std::size_t at = 0;
  std::uint32_t v = 0, styles = 0, sheets = 0;
  if (!GetU32(in, at, v)) return false;
  ok = v != 0;
  if (!GetU32(in, at, v)) return false;
  encrypted = v != 0;
  if (!GetText(in, at, detail) || !GetU32(in, at, styles)) return false;
  const auto place = [](std::uint32_t row, std::uint32_t col) {
    return row < static_cast<std::uint32_t>(kMaxRows) && col < static_cast<std::uint32_t>(kMaxCols);
  };
  for (std::uint32_t i = 0; i < styles; ++i) {
    CellStyle st;
    std::uint32_t flags = 0, h = 0, w = 0;
    if (!GetU32(in, at, flags) || !GetU32(in, at, h) || !GetU32(in, at, w) || !GetF64(in, at, st.FontSize) ||
        !GetText(in, at, st.NumberFormat) || flags > 7 || h > static_cast<std::uint32_t>(HAlign::Right) ||
        w > static_cast<std::uint32_t>(VAlign::Bottom))
      return false;
    st.Bold = flags & 1;
    st.Border = flags & 2;
    st.Wrap = flags & 4;
    st.Horizontal = static_cast<HAlign>(h);
    st.Vertical = static_cast<VAlign>(w);
    book.Styles.push_back(std::move(st));
  }
  if (!GetU32(in, at, sheets)) return false;
  for (std::uint32_t si = 0; si < sheets; ++si) {
    Sheet sheet;
    std::uint32_t count = 0;
    if (!GetText(in, at, sheet.Name) || !GetU32(in, at, count)) return false;
    for (std::uint32_t ci = 0; ci < count; ++ci) {
      std::uint32_t row = 0, col = 0, kind = 0, style = 0;
      Cell cell;
      if (!GetU32(in, at, row) || !GetU32(in, at, col) || !GetU32(in, at, kind) || !GetF64(in, at, cell.Number) ||
          !GetText(in, at, cell.Text) || !GetU32(in, at, style) || !GetText(in, at, cell.Formula) ||
          !place(row, col) || kind > static_cast<std::uint32_t>(Cell::Kind::Boolean))
        return false;
      cell.What = static_cast<Cell::Kind>(kind);
      cell.Style = static_cast<int>(style);
      if (cell.Style < -1 || cell.Style >= static_cast<int>(book.Styles.size())) return false;
      sheet.Cells[{static_cast<int>(row), static_cast<int>(col)}] = std::move(cell);
    }
    if (!GetU32(in, at, count)) return false;
    for (std::uint32_t mi = 0; mi < count; ++mi) {
      std::uint32_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;
      if (!GetU32(in, at, r0) || !GetU32(in, at, c0) || !GetU32(in, at, r1) || !GetU32(in, at, c1) ||
          !place(r0, c0) || !place(r1, c1))
        return false;
      sheet.Merges.push_back({static_cast<int>(r0), static_cast<int>(c0), static_cast<int>(r1), static_cast<int>(c1)});
    }
    if (!GetU32(in, at, count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t col = 0;
      double width = 0;
      if (!GetU32(in, at, col) || !GetF64(in, at, width) || !place(0, col)) return false;
      sheet.ColWidths[static_cast<int>(col)] = width;
    }
    if (!GetU32(in, at, count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t row = 0;
      double height = 0;
      if (!GetU32(in, at, row) || !GetF64(in, at, height) || !place(row, 0)) return false;
      sheet.RowHeights[static_cast<int>(row)] = height;
    }
    book.Sheets.push_back(std::move(sheet));
  }
  return at == in.size();
}

// Runs read in a child process with the time limit; the cells come back
// through the pipe. A child that dies, takes too long or sends a broken
// answer fails the read with "the <what> ..." as the detail.
bool ReadIsolated(const std::string& what, const std::function<bool(Workbook&, std::string&, bool&)>& read,
                  Workbook& book, std::string& detail, bool& encrypted) {
  encrypted = false;
  int fds[2];
  if (::pipe(fds) != 0) {
    detail = "no pipe for the " + what;
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    detail = "no process for the " + what;
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    PlainChild();
    Workbook got;
    std::string why;
    bool locked = false;
    const bool ok = read(got, why, locked);
    const std::string out = PackRead(ok, locked, why, got);
    std::size_t sent = 0;
    while (sent < out.size()) {
      const ssize_t n = ::write(fds[1], out.data() + sent, out.size() - sent);
      if (n <= 0) ::_exit(2);
      sent += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string in;
  char buf[65536];
  bool timedOut = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReaderTimeLimitMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      timedOut = r == 0;
      break;
    }
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  bool ok = false;
  if (timedOut) {
    detail = "the " + what + " took too long";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !UnpackRead(in, ok, encrypted, detail, book)) {
    book = Workbook{};
    ok = false;
    encrypted = false;
    detail = "the " + what + " failed on the file";
  }
  return ok;
}

// ReadIsolated's reading in a kept child (see probe_child.h), for a process
// that reads very many files: work(request) answers as the forked child
// does, and the answer is taken the same way.
bool ReadInKeptChild(const std::string& what, ChildWork work, const std::string& request, Workbook& book,
                     std::string& detail, bool& encrypted) {
  encrypted = false;
  std::string answer;
  bool ok = false;
  const ChildEnd end = RunInKeptChild(work, request, kReaderTimeLimitMs, answer);
  if (end == ChildEnd::TimedOut) {
    detail = "the " + what + " took too long";
  } else if (end != ChildEnd::Answered || !UnpackRead(answer, ok, encrypted, detail, book)) {
    book = Workbook{};
    ok = false;
    encrypted = false;
    detail = "the " + what + " failed on the file";
  }
  return ok;
}

// The legacy reader's work: the request is the file's path.
std::string XlsWork(const std::string& path) {
  PlainChild();
  Workbook got;
  std::string why;
  bool locked = false;
  const bool ok = ReadXls(path, got, why, locked);
  return PackRead(ok, locked, why, got);
}

// The package reader's work: the request is the format's number and the
// package's bytes.
std::string PackageWork(const std::string& request) {
  PlainChild();
  Workbook got;
  std::string why;
  const bool ok = !request.empty() && ReadWithOrcus(static_cast<orcus::format_t>(static_cast<unsigned char>(request[0])),
                                                    request.substr(1), got, why);
  return PackRead(ok, false, why, ok ? got : Workbook{});
}

bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Whether liborcus could tell a workbook format in the bytes at all: a zip
// package (its directory's end record may follow other bytes), gzip or zlib
// data (gnumeric), or XML (Excel 2003 XML, plain gnumeric), whose first
// character after a byte order mark and blanks is '<'. Telling costs more
// than reading a small CSV text, which has none of these.
bool MayBeOrcusWorkbook(const std::string& bytes) {
  if (bytes.find("PK\x05\x06") != std::string::npos) return true;
  if (bytes.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0x1F && b1 == 0x8B) return true;
    if ((b0 & 0x0F) == 8 && ((b0 << 8) | b1) % 31 == 0) return true;
  }
  std::size_t i = StartsWith(bytes, "\xEF\xBB\xBF") ? 3 : 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  return i < bytes.size() && bytes[i] == '<';
}

}  // namespace

bool ReadWorkbook(const std::string& path, Workbook& book, std::string& error) {
  book = Workbook{};
  std::error_code ec;
  fs::path p(path);
  if (!fs::exists(p, ec)) {
    error = Fill("文件[%s]不存在。", path);
    return false;
  }
  if (!fs::is_regular_file(p, ec)) {
    error = Fill("[%s]不是文件。", path);
    return false;
  }
  std::uintmax_t size = fs::file_size(p, ec);
  if (ec) {
    error = Fill("无法读取文件[%s]。", path);
    return false;
  }
  if (size > kMaxFileBytes) {
    error = Fill("文件[%s]过大，无法读取。", path);
    return false;
  }
  // The whole file, to its end as it stands now (it may have grown).
  std::string bytes;
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = Fill("无法读取文件[%s]。", path);
      return false;
    }
    bytes.resize(static_cast<std::size_t>(size) + 1);
    std::size_t got = 0;
    bool failed = false;
    for (;;) {
      if (got == bytes.size()) bytes.resize(bytes.size() * 2);
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = n < 0;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    if (failed) {
      error = Fill("无法读取文件[%s]。", path);
      return false;
    }
  }

  std::string detail;
  bool ok = false;
  // A zip is held to the limits before liborcus looks into it to tell the
  // format: its own zip reader finds an archive's directory wherever it lies
  // in the bytes (not only behind a local header at the start) and inflates
  // an entry into a buffer as large as the directory states (4 GB from an ods
  // of 13 KB). Bytes with a directory that libzip cannot read are no workbook:
  // liborcus never sees them.
  std::string zipLimits;
  const bool zipLike = StartsWith(bytes, "PK\x03\x04") || bytes.find("PK\x05\x06") != std::string::npos;
  const bool zipHeld = !zipLike || PackageWithinLimits(bytes, zipLimits);
  if (StartsWith(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    bool encrypted = false;
    ok = KeepingReaderChildren()
             ? ReadInKeptChild("legacy reader", &XlsWork, path, book, detail, encrypted)
             : ReadIsolated(
                   "legacy reader",
                   [&](Workbook& b, std::string& why, bool& locked) { return ReadXls(path, b, why, locked); }, book,
                   detail, encrypted);
    if (!ok && encrypted) {
      error = Fill("文件[%s]已加密，无法读取。", path);
      book = Workbook{};
      return false;
    }
  } else if (!zipHeld && zipLimits != kUnreadablePackage) {
    detail = zipLimits;
    ok = false;
  } else {
    orcus::format_t format = orcus::format_t::unknown;
    try {
      if (zipHeld && MayBeOrcusWorkbook(bytes))
        format = orcus::detect(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    } catch (const std::exception&) {
      format = orcus::format_t::unknown;
    }
    if ((format == orcus::format_t::xlsx || format == orcus::format_t::ods) && !PackageWithinLimits(bytes, detail)) {
      ok = false;
    } else if (format == orcus::format_t::ods && !ExpandOdsSpaces(bytes, detail)) {
      ok = false;
    } else if (format != orcus::format_t::unknown && format != orcus::format_t::csv) {
      // liborcus checks some of its own assumptions with assert(), which ends
      // the whole process on a crafted package (an ods style element of
      // another style family, for one), and its threaded XML parser has been
      // seen to fail one on bytes it had read cleanly before. So the package
      // is read in a child process alone, and its whole read (cells, styles,
      // merges, sizes) comes back from there: no liborcus reading runs here.
      bool locked = false;
      ok = KeepingReaderChildren()
               ? ReadInKeptChild("spreadsheet reader", &PackageWork, std::string(1, static_cast<char>(format)) + bytes,
                                 book, detail, locked)
               : ReadIsolated(
                     "spreadsheet reader",
                     [&](Workbook& b, std::string& why, bool&) { return ReadWithOrcus(format, bytes, b, why); }, book,
                     detail, locked);
    } else if (StartsWith(bytes, "PK\x03\x04") || bytes.find('\0') != std::string::npos) {
      error = Fill(kUnknownFormatText, path);
      return false;
    } else {
      ok = ReadCsv(std::move(bytes), p.stem().string(), book, detail);
    }
  }
  if (!ok) {
    book = Workbook{};
    error = Fill("读取文件[%s]出错：%s", path, detail);
    return false;
  }
  if (book.Sheets.empty()) {
    book.Sheets.emplace_back();
    book.Sheets.back().Name = "Sheet1";
  }
  return true;
}

std::shared_ptr<StreamedBook> OpenStreamedBook(const std::string& path, std::uintmax_t fromBytes,
                                               std::string& error) {
  error.clear();
  std::error_code ec;
  fs::path p(path);
  if (!fs::is_regular_file(p, ec)) return nullptr;
  const std::uintmax_t size = fs::file_size(p, ec);
  if (ec || size < fromBytes) return nullptr;
  std::ifstream in(p, std::ios::binary);
  if (!in) return nullptr;
  // What ReadWorkbook would not take for CSV text goes its way.
  std::string head(std::min<std::uintmax_t>(size, 1 << 16), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (StartsWith(head, "PK\x03\x04")) {
    // An xlsx package; whatever this reading cannot take (another package,
    // a sheet it leaves to the whole reading, a damaged part) goes the whole
    // way, which tells what is wrong in its words.
    try {
      // Only what the whole reading takes for xlsx: the package within its
      // limits, and xlsx as liborcus tells it (the bytes held for the test).
      if (size > kMaxFileBytes) return nullptr;
      std::string bytes(static_cast<std::size_t>(size), '\0');
      in.clear();
      in.seekg(0);
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (static_cast<std::uintmax_t>(in.gcount()) != size) return nullptr;
      std::string limits;
      if (!PackageWithinLimits(bytes, limits) ||
          orcus::detect(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != orcus::format_t::xlsx)
        return nullptr;
      bytes = std::string();
      std::string name;
      std::unique_ptr<RowStream> rows = OpenXlsxRows(path, name);
      return rows ? std::make_shared<StreamedBook>(path, name, std::move(rows)) : nullptr;
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  if (StartsWith(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return nullptr;
  try {
    const orcus::format_t format =
        orcus::detect(reinterpret_cast<const unsigned char*>(head.data()), head.size());
    if (format != orcus::format_t::unknown && format != orcus::format_t::csv) return nullptr;
  } catch (const std::exception&) {
  }
  const std::uintmax_t start = StartsWith(head, "\xEF\xBB\xBF") ? 3 : 0;
  // The whole text once: no NUL byte, and whether it is all UTF-8.
  in.clear();
  in.seekg(static_cast<std::streamoff>(start));
  bool utf8 = true;
  {
    std::string chunk(1 << 20, '\0'), carry;
    while (in) {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      const std::size_t got = static_cast<std::size_t>(in.gcount());
      if (got == 0) break;
      const std::string_view part(chunk.data(), got);
      if (part.find('\0') != std::string_view::npos) return nullptr;
      if (!utf8) continue;
      // checked up to the last line end; the rest waits for the next chunk
      // (a line end is a character of its own, so the text is valid exactly
      // when the pieces between line ends are)
      const std::size_t cut = part.rfind('\n');
      if (cut == std::string_view::npos) {
        carry.append(part);
        continue;
      }
      const std::size_t first = part.find('\n');
      carry.append(part.substr(0, first + 1));
      utf8 = IsValidUtf8(carry) && IsValidUtf8(part.substr(first + 1, cut - first));
      carry.assign(part.substr(cut + 1));
    }
    if (in.bad()) return nullptr;
    if (utf8) utf8 = IsValidUtf8(carry);
  }
  if (!utf8) {
    // GBK text that does not convert is refused by the whole reading, in
    // its words (the place of the fault counts from the start of the text).
    in.clear();
    in.seekg(static_cast<std::streamoff>(start));
    std::string line;
    for (std::size_t n = 1; std::getline(in, line); ++n) {
      try {
        zplat::GbkToUtf8(line);
      } catch (const std::exception&) {
        error = Fill("读取文件[%s]出错：%s", path, UnknownEncoding(n));
        return nullptr;
      }
    }
    if (in.bad()) return nullptr;
  }
  const std::string body = head.substr(static_cast<std::size_t>(start));
  const std::string firstLine = body.substr(0, body.find_first_of("\r\n"));
  const orcus::csv::parser_config config = CsvConfig(firstLine);
  try {
    return std::make_shared<StreamedBook>(path, p.stem().string(),
                                          std::make_unique<CsvRowStream>(path, start, !utf8, config));
  } catch (const std::exception& e) {
    error = Fill("读取文件[%s]出错：%s", path, e.what());
    return nullptr;
  }
}

}  // namespace zhost::excel
