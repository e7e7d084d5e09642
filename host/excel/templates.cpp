#include "templates.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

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

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Splits off the first blank-separated field of rest.
std::string NextField(std::string& rest) {
  rest = Trim(rest);
  std::size_t p = rest.find_first_of(" \t");
  std::string field = rest.substr(0, p);
  rest = p == std::string::npos ? std::string() : Trim(rest.substr(p));
  return field;
}

bool ToInt(const std::string& s, int& v, int limit) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  v = std::stoi(s);
  return v < limit;
}

bool ToRange(const std::string& s, int& a, int& b, int limit) {
  std::size_t dash = s.find('-');
  if (dash == std::string::npos) {
    if (!ToInt(s, a, limit)) return false;
    b = a;
    return true;
  }
  return ToInt(s.substr(0, dash), a, limit) && ToInt(s.substr(dash + 1), b, limit) && a <= b;
}

bool ToNumber(const std::string& s, double& v) {
  try {
    std::size_t used = 0;
    v = std::stod(s, &used);
    return used == s.size() && v > 0 && v < 1000;
  } catch (...) {
    return false;
  }
}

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

}  // namespace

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
  auto bad = [&](const std::string& why) {
    error = descriptionFile + ":" + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (lineNo == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    std::string rest = Trim(line);
    if (rest.empty() || rest[0] == '#') continue;
    std::string directive = NextField(rest);
    if (directive == "file") {
      if (!name.empty()) return bad("second file line");
      if (rest.empty() || rest.find('/') != std::string::npos || rest == "." || rest == "..")
        return bad("bad file name");
      name = rest;
      continue;
    }
    if (name.empty()) return bad("the file line must come first");
    if (directive == "sheet") {
      if (rest.empty()) return bad("sheet without a name");
      book.Sheets.push_back(Sheet{rest, {}, {}, {}, {}});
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
      for (std::size_t i = 0; i < captions.size(); ++i) {
        Cell& c = sheet.At(r, static_cast<int>(i));
        c.What = Cell::Kind::Text;
        c.Text = Unescape(captions[i]);
        c.Style = book.AddStyle(headerStyle);
      }
    } else {
      return bad("unknown directive " + directive);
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
  if (ec) {
    error = "cannot list " + descDir + ": " + ec.message();
    return false;
  }
  std::sort(descriptions.begin(), descriptions.end());
  fs::create_directories(targetDir, ec);
  if (!fs::is_directory(targetDir)) {
    error = "cannot create " + targetDir;
    return false;
  }
  for (const fs::path& d : descriptions) {
    if (onlyStale) {
      Workbook book;
      std::string name;
      if (!ParseTemplate(d.string(), book, name, error)) return false;
      fs::path target = fs::path(targetDir) / name;
      std::error_code e1, e2;
      auto tt = fs::last_write_time(target, e1);
      auto dt = fs::last_write_time(d, e2);
      if (!e1 && !e2 && tt >= dt) continue;
    }
    std::string out;
    if (!BuildTemplate(d.string(), targetDir, error, &out)) return false;
    if (written) written->push_back(out);
  }
  return true;
}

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

bool InstallHostFiles(const std::string& templateDir, const std::string& reportDir, std::string& error) {
  return BuildTemplates(TemplateDescriptionDir(), templateDir, error, true) &&
         CopyReportFiles(ReportSourceDir(), reportDir, error, true);
}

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
