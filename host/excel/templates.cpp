/*
 * Builds xlsx templates from line-based text descriptions, copies report files to their folder,
 * and reads layout lines back out of a finished workbook. ParseTemplate fills a Workbook from one
 * description, BuildTemplate writes it, and BuildTemplates does this for a folder. ApplyLayoutLine
 * serves both ParseTemplate and ReadLayouts, so a layout line means the same in a description and
 * in a workbook. Rows and columns count from 0 throughout. The building and copying functions stop
 * at the first failure and return false with the reason in error.
 */
#include "templates.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <sstream>

#include <zip.h>

namespace zhost::excel {

namespace fs = std::filesystem;

#ifndef ZDGXHL_HOST_DATA_DIR
#define ZDGXHL_HOST_DATA_DIR ""
#endif
#ifndef ZDGXHL_HOST_BUILD_DATA_DIR
#define ZDGXHL_HOST_BUILD_DATA_DIR ""
#endif

std::string TemplateDescriptionDir() { return std::string(ZDGXHL_HOST_DATA_DIR) + "/templates/"; }
std::string ReportSourceDir() { return std::string(ZDGXHL_HOST_DATA_DIR) + "/reports/"; }
std::string BuiltTemplateDir() { return std::string(ZDGXHL_HOST_BUILD_DATA_DIR) + "/templates/"; }
std::string BuiltReportDir() { return std::string(ZDGXHL_HOST_BUILD_DATA_DIR) + "/reports/"; }

namespace {

// The document time written into every template, so that the same
// description gives the same workbook (2015-01-01 00:00:00 UTC).
constexpr std::time_t kTemplateTime = 1420070400;

// The carriage return is trimmed too, so that descriptions with Windows line ends read the same.
std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Splits off the first blank-separated field of rest.
std::string NextField(std::string& rest) {
  // rest comes back trimmed, so an empty rest means the line is used up; the callers rely on that
  // to find missing or surplus fields. "data 3 0-5 1" gives "data" and leaves "3 0-5 1".
  rest = Trim(rest);
  std::size_t p = rest.find_first_of(" \t");
  std::string field = rest.substr(0, p);
  rest = p == std::string::npos ? std::string() : Trim(rest.substr(p));
  return field;
}

// Digits only, so signs and blanks are refused. Nine digits at most keep std::stoi from
// overflowing. limit itself is already too large.
bool ToInt(const std::string& s, int& v, int limit) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  v = std::stoi(s);
  return v < limit;
}

// "5" gives 5 to 5 and "3-7" gives 3 to 7. "7-3" is refused, and so is "3-", whose second part is
// empty.
bool ToRange(const std::string& s, int& a, int& b, int limit) {
  std::size_t dash = s.find('-');
  if (dash == std::string::npos) {
    if (!ToInt(s, a, limit)) return false;
    b = a;
    return true;
  }
  return ToInt(s.substr(0, dash), a, limit) && ToInt(s.substr(dash + 1), b, limit) && a <= b;
}

// std::stod throws when there is no number or it is too large, and stops at the first character it
// cannot use; comparing used with the size refuses "12pt". The range check also drops infinities
// and NaN.
bool ToNumber(const std::string& s, double& v) {
  try {
    std::size_t used = 0;
    v = std::stod(s, &used);
    return used == s.size() && v > 0 && v < 1000;
  } catch (...) {
    return false;
  }
}

// Only a backslash followed by n is replaced, by a line break; any other backslash stays as it is.
std::string Unescape(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      r += '\n';
      ++i;
    } else {
      r += s[i];
    }
  }
  return r;
}

// Empty parts are kept so that later captions stay in their columns: "A||B" gives "A", "" and "B".
std::vector<std::string> SplitBar(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t p = s.find('|', start);
    parts.push_back(Trim(s.substr(start, p == std::string::npos ? std::string::npos : p - start)));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

// A list of columns: "6-11,13,14".
bool ToColumns(const std::string& s, std::vector<int>& cols) {
  // The example gives 6 to 11, 13 and 14, eight columns. start may equal the size, so that a comma
  // at the end leaves an empty part, which ToRange refuses.
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t p = s.find(',', start);
    int a = 0, b = 0;
    if (!ToRange(s.substr(start, p == std::string::npos ? std::string::npos : p - start), a, b, kMaxCols))
      return false;
    for (int c = a; c <= b; ++c) cols.push_back(c);
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return !cols.empty();
}

}  // namespace

// Must name the same words as ApplyLayoutLine: ParseTemplate asks here first and refuses a
// directive that is missing, even if ApplyLayoutLine knows it.
bool IsLayoutDirective(const std::string& directive) {
  return directive == "data" || directive == "format" || directive == "sum" || directive == "total" ||
         directive == "print";
}

// The conditions take the fields from rest one after another, so their order is the order on the
// line. On failure error holds the expected form. The values of a line are set only once all of it
// has been read, except for print, whose words take effect one by one.
bool ApplyLayoutLine(const std::string& line, SheetLayout& layout, std::string& error) {
  std::string rest = Trim(line);
  const std::string directive = NextField(rest);
  if (directive == "data") {
    int r = 0, a = 0, b = 0, key = 0;
    if (!ToInt(NextField(rest), r, kMaxRows) || !ToRange(NextField(rest), a, b, kMaxCols) ||
        !ToInt(NextField(rest), key, kMaxCols) || !rest.empty()) {
      error = "data <row> <col>-<col> <key col>";
      return false;
    }
    layout.DataRow = r;
    layout.FirstCol = a;
    layout.LastCol = b;
    layout.KeyCol = key;
  } else if (directive == "format") {
    std::vector<int> cols;
    if (!ToColumns(NextField(rest), cols) || rest.empty()) {
      error = "format <cols> <number format>";
      return false;
    }
    // All that is left of the line is the format, blanks included. A later line for the same
    // column replaces the earlier one, whereas sum lines add up.
    for (int c : cols) layout.Formats[c] = rest;
  } else if (directive == "sum") {
    std::vector<int> cols;
    if (!ToColumns(NextField(rest), cols) || !rest.empty()) {
      error = "sum <cols>";
      return false;
    }
    layout.Sums.insert(layout.Sums.end(), cols.begin(), cols.end());
  } else if (directive == "total") {
    int c = 0;
    if (!ToInt(NextField(rest), c, kMaxCols) || rest.empty()) {
      error = "total <col> <caption>";
      return false;
    }
    layout.TotalCol = c;
    layout.TotalText = rest;
  } else if (directive == "print") {
    while (!rest.empty()) {
      const std::string word = NextField(rest);
      if (word == "landscape") {
        layout.Landscape = true;
      } else if (word == "fit-width") {
        layout.FitWidth = true;
      } else if (word == "repeat") {
        int a = 0, b = 0;
        if (!ToRange(NextField(rest), a, b, kMaxRows)) {
          error = "print ... repeat <row>[-<row>]";
          return false;
        }
        layout.RepeatFirst = a;
        layout.RepeatLast = b;
      } else {
        error = "print takes landscape, fit-width and repeat <rows>";
        return false;
      }
    }
  } else {
    error = "unknown layout directive " + directive;
    return false;
  }
  // Lines that were accepted are also kept as text, in their order; a refused line has returned
  // before this.
  layout.Lines.push_back(Trim(line));
  return true;
}

namespace {

// One pass, and what was replaced is not looked at again: "&amp;lt;" becomes "&lt;", not "<".
// Other entities, numeric ones included, stay as they are.
std::string XmlUnescape(const std::string& s) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string r;
  for (std::size_t i = 0; i < s.size();) {
    bool done = false;
    if (s[i] == '&')
      for (const auto& [name, c] : kEntities)
        if (s.compare(i, std::strlen(name), name) == 0) {
          r += c;
          i += std::strlen(name);
          done = true;
          break;
        }
    if (!done) r += s[i++];
  }
  return r;
}

}  // namespace

std::string LayoutPropertyName(std::size_t sheet, std::size_t line) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%zu.%03zu", kLayoutPropertyPrefix, sheet, line);
  return buf;
}

// The sheets must be in book already, as the lines are added to them by index. True means that at
// least one line was applied; false covers both a file that is not a zip package and one without
// such lines.
bool ReadLayouts(const std::string& path, Workbook& book) {
  int zerr = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &zerr);
  if (!za) return false;
  std::string xml;
  zip_stat_t st;
  zip_stat_init(&st);
  // Custom properties are a few lines; a larger part is not ours.
  if (zip_stat(za, "docProps/custom.xml", 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size < (1u << 20)) {
    if (zip_file_t* f = zip_fopen(za, "docProps/custom.xml", 0)) {
      xml.resize(static_cast<std::size_t>(st.size));
      // A short read drops the text altogether, so half a property is never taken for a layout
      // line.
      if (zip_fread(f, xml.data(), st.size) != static_cast<zip_int64_t>(st.size)) xml.clear();
      zip_fclose(f);
    }
  }
  // Closes the package without writing anything to it.
  zip_discard(za);
  // name -> text, in name order (sheet, then line number)
  std::map<std::string, std::string> found;
  // A plain text search, not an XML parser: it looks for the name attribute and takes the next
  // vt:lpwstr element as its value. The 6 below is the length of name=" and the 11 that of
  // <vt:lpwstr>.
  const std::string key = std::string("name=\"") + kLayoutPropertyPrefix;
  for (std::size_t p = xml.find(key); p != std::string::npos; p = xml.find(key, p + 1)) {
    std::size_t nameEnd = xml.find('"', p + 6);
    std::size_t open = xml.find("<vt:lpwstr>", p);
    std::size_t close = open == std::string::npos ? open : xml.find("</vt:lpwstr>", open);
    if (nameEnd == std::string::npos || close == std::string::npos) break;
    found[xml.substr(p + 6, nameEnd - p - 6)] = XmlUnescape(xml.substr(open + 11, close - open - 11));
  }
  bool any = false;
  const std::size_t prefix = std::strlen(kLayoutPropertyPrefix);
  for (const auto& [name, text] : found) {
    std::size_t sheet = 0;
    // Every name found begins with the prefix, since the search key held it, so skipping it stays
    // inside the string. Properties for a sheet the book does not have are passed over.
    if (std::sscanf(name.c_str() + prefix, "%zu.", &sheet) != 1 || sheet >= book.Sheets.size()) continue;
    std::string ignored;
    // A line that is refused is skipped and its reason dropped; the others still apply.
    if (ApplyLayoutLine(text, book.Sheets[sheet].Layout, ignored)) any = true;
  }
  return any;
}

// The file line comes first, then sheet lines; every other directive applies to the sheet named
// last. book and name are cleared at the start and may be partly filled after a failure.
bool ParseTemplate(const std::string& descriptionFile, Workbook& book, std::string& name, std::string& error) {
  book = Workbook{};
  name.clear();
  std::ifstream in(descriptionFile, std::ios::binary);
  if (!in) {
    error = "cannot read " + descriptionFile;
    return false;
  }
  CellStyle titleStyle;
  titleStyle.Bold = true;
  titleStyle.FontSize = 16;
  titleStyle.Horizontal = HAlign::Center;
  titleStyle.Vertical = VAlign::Center;
  CellStyle headerStyle;
  headerStyle.Bold = true;
  headerStyle.Horizontal = HAlign::Center;
  headerStyle.Vertical = VAlign::Center;
  headerStyle.Border = true;
  headerStyle.Wrap = true;

  std::string line;
  int lineNo = 0;
  // Returns false so that a failing branch can set the error, with file and line number, and leave
  // in one statement.
  auto bad = [&](const std::string& why) {
    error = descriptionFile + ":" + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // A UTF-8 byte order mark would otherwise stick to the first word and hide the file directive.
    if (lineNo == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    std::string rest = Trim(line);
    // # starts a comment only at the beginning of a line; further on it is part of the text.
    if (rest.empty() || rest[0] == '#') continue;
    std::string directive = NextField(rest);
    if (directive == "file") {
      // BuildTemplate joins the name to the target folder, so a slash or a dot name, which would
      // lead elsewhere, is refused.
      if (!name.empty()) return bad("second file line");
      if (rest.empty() || rest.find('/') != std::string::npos || rest == "." || rest == "..")
        return bad("bad file name");
      name = rest;
      continue;
    }
    if (name.empty()) return bad("the file line must come first");
    if (directive == "sheet") {
      if (rest.empty()) return bad("sheet without a name");
      book.Sheets.emplace_back();
      book.Sheets.back().Name = rest;
      continue;
    }
    if (book.Sheets.empty()) return bad("no sheet line before " + directive);
    Sheet& sheet = book.Sheets.back();
    if (directive == "width") {
      int a = 0, b = 0;
      double w = 0;
      if (!ToRange(NextField(rest), a, b, kMaxCols) || !ToNumber(rest, w)) return bad("width <col>[-<col>] <chars>");
      for (int c = a; c <= b; ++c) sheet.ColWidths[c] = w;
    } else if (directive == "height") {
      int r = 0;
      double h = 0;
      if (!ToInt(NextField(rest), r, kMaxRows) || !ToNumber(rest, h)) return bad("height <row> <points>");
      sheet.RowHeights[r] = h;
    } else if (directive == "title") {
      int r = 0, a = 0, b = 0;
      if (!ToInt(NextField(rest), r, kMaxRows) || !ToRange(NextField(rest), a, b, kMaxCols) || rest.empty())
        return bad("title <row> <col>-<col> <text>");
      Cell& c = sheet.At(r, a);
      c.What = Cell::Kind::Text;
      c.Text = Unescape(rest);
      c.Style = book.AddStyle(titleStyle);
      // The text sits in the first column and the merge spreads it: "title 0 0-5 Sales" fills cell
      // (0, 0) and merges columns 0 to 5 of row 0. A single column needs no merge.
      if (b > a) sheet.Merges.push_back({r, a, r, b});
    } else if (directive == "text") {
      int r = 0, col = 0;
      if (!ToInt(NextField(rest), r, kMaxRows) || !ToInt(NextField(rest), col, kMaxCols) || rest.empty())
        return bad("text <row> <col> <text>");
      Cell& c = sheet.At(r, col);
      c.What = Cell::Kind::Text;
      c.Text = Unescape(rest);
    } else if (directive == "header") {
      int r = 0;
      if (!ToInt(NextField(rest), r, kMaxRows) || rest.empty()) return bad("header <row> <text>|<text>|...");
      std::vector<std::string> captions = SplitBar(rest);
      if (static_cast<int>(captions.size()) > kMaxCols) return bad("too many captions");
      // Captions always start at column 0, one column each; an empty one still gets a cell with
      // the header style.
      for (std::size_t i = 0; i < captions.size(); ++i) {
        Cell& c = sheet.At(r, static_cast<int>(i));
        c.What = Cell::Kind::Text;
        c.Text = Unescape(captions[i]);
        c.Style = book.AddStyle(headerStyle);
      }
    } else {
      if (!IsLayoutDirective(directive)) return bad("unknown directive " + directive);
      std::string why;
      // Takes the whole line, not rest, because ApplyLayoutLine splits off the directive itself.
      if (!ApplyLayoutLine(line, sheet.Layout, why)) return bad(why);
    }
  }
  if (name.empty()) {
    error = descriptionFile + ": no file line";
    return false;
  }
  if (book.Sheets.empty()) {
    error = descriptionFile + ": no sheet line";
    return false;
  }
  return true;
}

// The fixed document time goes into the workbook in place of the current one. written may be null
// and is set only on success.
bool BuildTemplate(const std::string& descriptionFile, const std::string& targetDir, std::string& error,
                   std::string* written) {
  Workbook book;
  std::string name;
  if (!ParseTemplate(descriptionFile, book, name, error)) return false;
  std::string target = (fs::path(targetDir) / name).string();
  if (!WriteXlsx(book, target, error, kTemplateTime)) return false;
  if (written) *written = target;
  return true;
}

bool BuildTemplates(const std::string& descDir, const std::string& targetDir, std::string& error, bool onlyStale,
                    std::vector<std::string>* written) {
  std::error_code ec;
  std::vector<fs::path> descriptions;
  for (const auto& entry : fs::directory_iterator(descDir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".txt") descriptions.push_back(entry.path());
  // When the folder cannot be opened the loop above runs zero times, so the error is looked at
  // after it.
  if (ec) {
    error = "cannot list " + descDir + ": " + ec.message();
    return false;
  }
  // A folder lists its files in no certain order; sorting makes the order of written, and which
  // failure is met first, the same each time.
  std::sort(descriptions.begin(), descriptions.end());
  fs::create_directories(targetDir, ec);
  // The folder itself decides, not ec, so one that exists already is as good as a new one.
  if (!fs::is_directory(targetDir)) {
    error = "cannot create " + targetDir;
    return false;
  }
  for (const fs::path& d : descriptions) {
    if (onlyStale) {
      Workbook book;
      std::string name;
      // The name of the target stands only in the description's file line, so the description is
      // parsed before the times can be compared.
      if (!ParseTemplate(d.string(), book, name, error)) return false;
      fs::path target = fs::path(targetDir) / name;
      std::error_code e1, e2;
      auto tt = fs::last_write_time(target, e1);
      auto dt = fs::last_write_time(d, e2);
      // A missing target sets e1 and is therefore built. Equal times count as up to date.
      if (!e1 && !e2 && tt >= dt) continue;
    }
    std::string out;
    if (!BuildTemplate(d.string(), targetDir, error, &out)) return false;
    if (written) written->push_back(out);
  }
  return true;
}

// Copies the regular files directly in sourceDir; folders below it are passed over. With
// onlyMissing a file already in the target stays even if its source has changed, otherwise it is
// overwritten. Files copied before a failure remain.
bool CopyReportFiles(const std::string& sourceDir, const std::string& targetDir, std::string& error,
                     bool onlyMissing) {
  std::error_code ec;
  fs::create_directories(targetDir, ec);
  if (!fs::is_directory(targetDir)) {
    error = "cannot create " + targetDir;
    return false;
  }
  for (const auto& entry : fs::directory_iterator(sourceDir, ec)) {
    if (!entry.is_regular_file()) continue;
    fs::path target = fs::path(targetDir) / entry.path().filename();
    if (onlyMissing && fs::exists(target)) continue;
    std::error_code ce;
    fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ce);
    if (ce) {
      error = "cannot copy " + entry.path().string() + ": " + ce.message();
      return false;
    }
  }
  if (ec) {
    error = "cannot list " + sourceDir + ": " + ec.message();
    return false;
  }
  return true;
}

// Templates are rebuilt when older than their description, while report files are copied only when
// missing, so edited ones are kept. If the templates fail, the report files are not tried.
bool InstallHostFiles(const std::string& templateDir, const std::string& reportDir, std::string& error) {
  return BuildTemplates(TemplateDescriptionDir(), templateDir, error, true) &&
         CopyReportFiles(ReportSourceDir(), reportDir, error, true);
}

// Two arguments build the templates, four copy the report files as well. Exits with 2 for a wrong
// number of arguments, 1 for a failure and 0 otherwise.
int MakeTemplatesMain(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: %s <descriptions> <template folder> [<report files> <report folder>]\n", argv[0]);
    return 2;
  }
  std::string error;
  if (!BuildTemplates(argv[1], argv[2], error) || (argc == 5 && !CopyReportFiles(argv[3], argv[4], error))) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace zhost::excel
