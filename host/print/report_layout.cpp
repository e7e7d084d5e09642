// Reading the report definition, the report template and the printer
// settings; parameter substitution and number formats.
#include "report_layout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/host_core.h"
#include "zplatform.h"

namespace zhost::print {

namespace fs = std::filesystem;

namespace {

// Stripping '\r' as well lets definition files with CRLF line ends read the same as those with LF.
std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Both bounds are inclusive and the whole text must be a number, so "12mm" fails. v can be
// overwritten on failure; callers that pass a settings field directly give up on the load then.
bool ParseNumber(const std::string& text, double& v, double low, double high) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end && *end == 0 && std::isfinite(v) && v >= low && v <= high;
}

std::string Attr(const zplat::XmlNode& node, std::u16string_view name) { return ToUtf8(node.Attribute(name)); }

// what is the kind of file as named in the message; a missing file and a malformed one get
// different texts.
bool LoadXml(const std::string& path, zplat::XmlDocument& doc, const char* what, std::string& error) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = Fill("%s[%s]不存在。", what, path);
    return false;
  }
  if (!doc.LoadFile(path)) {
    error = Fill("%s[%s]格式错误：", what, path) + ToUtf8(doc.LastError());
    return false;
  }
  return true;
}

std::vector<TextLine> ReadLines(const zplat::XmlNode& parent) {
  std::vector<TextLine> lines;
  // A template without this element simply has no such lines.
  if (!parent) return lines;
  for (const zplat::XmlNode& n : parent.Children())
    if (n.Name() == u"line") lines.push_back({Attr(n, u"left"), Attr(n, u"center"), Attr(n, u"right")});
  return lines;
}

// Paper sizes in millimetres (portrait).
struct Paper {
  const char* Name;
  double Width, Height;
};
// Names are in lower case because the setting is lowered before the comparison.
constexpr Paper kPapers[] = {{"a3", 297, 420},      {"a4", 210, 297},        {"a5", 148, 210},
                             {"b5", 176, 250},      {"letter", 215.9, 279.4}, {"legal", 215.9, 355.6}};

}  // namespace

bool LoadDefinition(const std::string& path, ReportDefinition& def, std::string& error) {
  // Starts from the defaults, so keys absent from the file keep them and nothing remains from an
  // earlier load.
  def = ReportDefinition{};
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = Fill("报表定义文件[%s]不存在。", path);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = Fill("无法读取报表定义文件[%s]。", path);
    return false;
  }
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // A UTF-8 byte order mark would otherwise become part of the first key and make that line
    // fail.
    if (lineNo == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    std::size_t eq = t.find('=');
    // Sets the message with the 1-based line number and returns false, so each check can end the
    // load in one statement.
    auto bad = [&]() {
      error = Fill("报表定义文件[%s]第%s行有误。", path, std::to_string(lineNo));
      return false;
    };
    if (eq == std::string::npos) return bad();
    std::string key = Lower(Trim(t.substr(0, eq))), value = Trim(t.substr(eq + 1));
    double v = 0;
    if (key == "font") {
      if (value.empty()) return bad();
      def.Font = value;
    } else if (key == "page_number") {
      // Unlike the font, an empty value is accepted here and replaces the default text.
      def.PageNumber = value;
    } else if (key == "font_size" || key == "title_size" || key == "head_size") {
      if (!ParseNumber(value, v, 4, 72)) return bad();
      (key == "font_size" ? def.FontSize : key == "title_size" ? def.TitleSize : def.HeadSize) = v;
    } else if (key == "padding") {
      if (!ParseNumber(value, v, 0, 10)) return bad();
      def.Padding = v;
    } else if (key == "margin") {
      if (!ParseNumber(value, v, 0, 60)) return bad();
      // Sets all four sides, so line order matters: "margin=10" then "margin_left=20" gives 20 on
      // the left, while the reverse order gives 10.
      def.MarginTop = def.MarginBottom = def.MarginLeft = def.MarginRight = v;
    } else if (key == "margin_top" || key == "margin_bottom" || key == "margin_left" || key == "margin_right") {
      if (!ParseNumber(value, v, 0, 60)) return bad();
      (key == "margin_top"      ? def.MarginTop
       : key == "margin_bottom" ? def.MarginBottom
       : key == "margin_left"   ? def.MarginLeft
                                : def.MarginRight) = v;
    } else {
      // An unknown key fails the whole load, so a misspelt setting is reported instead of ignored.
      return bad();
    }
  }
  return true;
}

bool LoadTemplate(const std::string& path, ReportTemplate& tpl, std::string& error) {
  tpl = ReportTemplate{};
  zplat::XmlDocument doc;
  if (!LoadXml(path, doc, "报表模板文件", error)) return false;
  zplat::XmlNode root = doc.DocumentElement();
  if (!root || root.Name() != u"report") {
    error = Fill("报表模板文件[%s]不是报表模板。", path);
    return false;
  }
  tpl.Title = Attr(root, u"title");
  tpl.Head = ReadLines(root.Child(u"head"));
  tpl.Foot = ReadLines(root.Child(u"foot"));
  if (zplat::XmlNode total = root.Child(u"total")) {
    // The element's presence alone turns the total row on. A caption attribute replaces the
    // default even when it is empty.
    tpl.HasTotal = true;
    if (total.HasAttribute(u"caption")) tpl.TotalCaption = Attr(total, u"caption");
  }
  zplat::XmlNode columns = root.Child(u"columns");
  int index = 0;
  // Without a columns element the loop runs over an empty list, and the check after it reports
  // that there are no columns.
  for (const zplat::XmlNode& n : columns ? columns.Children() : std::vector<zplat::XmlNode>{}) {
    if (n.Name() != u"column") continue;
    // Counts column elements only, from 1, so the number in a message matches the column's place
    // in the template.
    ++index;
    auto bad = [&](const char* what) {
      error = Fill("报表模板文件[%s]第%s列", path, std::to_string(index)) + what;
      return false;
    };
    Column c;
    c.Field = Trim(Attr(n, u"field"));
    c.Caption = Attr(n, u"caption");
    c.Format = Attr(n, u"format");
    if (c.Field.empty()) return bad("没有字段名。");
    // An absent width keeps the default, whereas one that is present but outside 1..1000 is an
    // error.
    if (n.HasAttribute(u"width") && !ParseNumber(Attr(n, u"width"), c.Width, 1, 1000)) return bad("的宽度有误。");
    std::string align = Lower(Attr(n, u"align"));
    if (align == "left")
      c.Alignment = Align::Left;
    else if (align == "center")
      c.Alignment = Align::Center;
    else if (align == "right")
      c.Alignment = Align::Right;
    else if (!align.empty() && align != "auto")
      return bad("的对齐方式有误。");
    std::string sum = Lower(Attr(n, u"sum"));
    // Any other text, including none, means the column is not summed; unlike a bad alignment it
    // raises no error.
    c.Sum = sum == "1" || sum == "true" || sum == "yes";
    tpl.Columns.push_back(std::move(c));
  }
  if (tpl.Columns.empty()) {
    error = Fill("报表模板文件[%s]没有列。", path);
    return false;
  }
  return true;
}

bool LoadPrinterSettings(const std::string& path, PrinterSettings& settings, std::string& error) {
  settings = PrinterSettings{};
  zplat::XmlDocument doc;
  if (!LoadXml(path, doc, "打印设置文件", error)) return false;
  zplat::XmlNode root = doc.DocumentElement();
  if (!root || root.Name() != u"printer") {
    error = Fill("打印设置文件[%s]不是打印设置。", path);
    return false;
  }
  std::string paper = Lower(Trim(Attr(root, u"paper")));
  if (!paper.empty()) {
    bool found = false;
    for (const Paper& p : kPapers)
      if (paper == p.Name) {
        settings.PaperWidth = p.Width;
        settings.PaperHeight = p.Height;
        found = true;
      }
    // A paper that is not a known name may be width x height in millimetres, each 50..2000: "100 x
    // 150" gives 100 by 150, since ParseNumber trims both parts.
    std::size_t x = paper.find('x');
    if (!found && x != std::string::npos && ParseNumber(paper.substr(0, x), settings.PaperWidth, 50, 2000) &&
        ParseNumber(paper.substr(x + 1), settings.PaperHeight, 50, 2000))
      found = true;
    if (!found) {
      error = Fill("打印设置文件[%s]的纸张[%s]有误。", path, paper);
      return false;
    }
  }
  std::string orientation = Lower(Trim(Attr(root, u"orientation")));
  if (orientation == "landscape") {
    settings.Landscape = true;
  } else if (!orientation.empty() && orientation != "portrait") {
    error = Fill("打印设置文件[%s]的方向[%s]有误。", path, orientation);
    return false;
  }
  return true;
}

// Scans once from left to right. Keys of params must already be in lower case, because only the
// name from the text is lowered.
std::string Substitute(const std::string& text, const std::map<std::string, std::string>& params) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find('{', i);
    if (open == std::string::npos) break;
    std::size_t close = text.find('}', open + 1);
    // A brace that is never closed is ordinary text; the rest is copied as it stands.
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 1, close - open - 1);
    // For "{}" or a second '{' before the '}', only the first brace is copied and scanning goes on
    // behind it: "{a{b}" with b = "1" gives "{a1".
    if (name.empty() || name.find('{') != std::string::npos) {
      out += text.substr(i, open + 1 - i);
      i = open + 1;
      continue;
    }
    out += text.substr(i, open - i);
    auto it = params.find(Lower(name));
    if (it != params.end()) out += it->second;
    // Continues after the placeholder in the source text, so braces inside a parameter's value are
    // not substituted again.
    i = close + 1;
  }
  out += text.substr(i);
  return out;
}

namespace {

// value > 0 as digits d1 d2 ... (no leading or trailing zeros) and point,
// with value = 0.d1d2... x 10^point, from the shortest text that reads back
// as the same double.
void ShortestDigits(double value, std::string& digits, int& point) {
  char buf[64];
  // Tries 1 to 17 significant digits; 17 are enough to read back any double, so the loop always
  // leaves a usable text.
  for (int p = 1; p <= 17; ++p) {
    std::snprintf(buf, sizeof buf, "%.*e", p - 1, value);
    if (std::strtod(buf, nullptr) == value) break;
  }
  std::string s = buf;
  std::size_t e = s.find('e');
  int exp = std::atoi(s.c_str() + e + 1);
  digits.clear();
  for (std::size_t k = 0; k < e; ++k)
    if (s[k] >= '0' && s[k] <= '9') digits += s[k];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The exponent counts from behind the first digit, point from before it: 1234.5 prints as
  // 1.2345e+03, giving digits "12345" and point 4.
  point = exp + 1;
}

}  // namespace

std::string FormatNumber(double value, const std::string& pattern) {
  if (!std::isfinite(value)) return "#NUM!";
  // A pattern without any digit place cannot shape a number, so the value is shown with up to 15
  // significant digits and the pattern's text is dropped.
  std::size_t first = pattern.find_first_of("0#");
  if (first == std::string::npos) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return buf;
  }
  // Splits the pattern around its digit places: "¥#,##0.00元" gives prefix "¥", core "#,##0.00" and
  // suffix "元".
  std::size_t last = pattern.find_last_of("0#.,");
  std::string prefix = pattern.substr(0, first), core = pattern.substr(first, last - first + 1),
              suffix = pattern.substr(last + 1);
  bool percent = pattern.find('%') != std::string::npos;
  std::size_t dot = core.find('.');
  // '0' decimals are always shown, '#' ones only when needed: "0.0#" has minDec 1 and maxDec 2, so
  // 2 shows as "2.0" and 2.25 as "2.25".
  std::size_t minDec = 0, maxDec = 0;
  if (dot != std::string::npos)
    for (char c : core.substr(dot + 1)) {
      if (c == '0') ++minDec, ++maxDec;
      if (c == '#') ++maxDec;
    }
  bool group = core.substr(0, dot).find(',') != std::string::npos;

  bool negative = value < 0;
  std::string digits = "0";
  int point = 1;
  if (value != 0) ShortestDigits(std::fabs(value), digits, point);
  // Moving the point multiplies by 100 without binary rounding error: 0.07 has digits "7" and
  // point -1, which becomes 1 and reads as 7.
  if (percent && digits != "0") point += 2;
  // Round to maxDec decimals, halves away from zero.
  long keep = static_cast<long>(point) + static_cast<long>(maxDec);
  // keep is the number of digits that survive. Below zero, even the first digit lies beyond the
  // rounding place: 0.0004 at two decimals has point -3, keep -1, and becomes 0.
  if (keep < 0) {
    digits = "0";
    point = 1;
  } else if (static_cast<std::size_t>(keep) < digits.size()) {
    bool up = digits[static_cast<std::size_t>(keep)] >= '5';
    digits.resize(static_cast<std::size_t>(keep));
    if (up) {
      // Carries through trailing nines. 9.995 at two decimals keeps "999", which turns to "000";
      // the inserted '1' and raised point make it 10.00.
      long k = keep - 1;
      while (k >= 0 && digits[static_cast<std::size_t>(k)] == '9') digits[static_cast<std::size_t>(k--)] = '0';
      if (k >= 0)
        ++digits[static_cast<std::size_t>(k)];
      else {
        digits.insert(digits.begin(), '1');
        ++point;
      }
    }
    // Nothing is left when keep was 0 and the digit rounded down, as with 0.004 at two decimals.
    if (digits.empty()) {
      digits = "0";
      point = 1;
    }
  }
  std::string intPart, fracPart;
  for (long k = 0; k < point; ++k)
    intPart += static_cast<std::size_t>(k) < digits.size() ? digits[static_cast<std::size_t>(k)] : '0';
  // k is negative for small values and yields the zeros behind the point: 0.01 has digits "1" and
  // point -1, so the decimals are "01".
  for (long k = point; k < point + static_cast<long>(maxDec); ++k)
    fracPart += (k >= 0 && static_cast<std::size_t>(k) < digits.size()) ? digits[static_cast<std::size_t>(k)] : '0';
  while (fracPart.size() > minDec && fracPart.back() == '0') fracPart.pop_back();
  // With point at or below zero intPart is empty, and this turns it into "0".
  std::size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  if (group && intPart.size() > 3) {
    std::string g;
    // lead is the size of the short first group: 1234567 has lead 1 and gives "1,234,567". The k
    // >= lead test keeps the unsigned difference from wrapping.
    std::size_t lead = intPart.size() % 3;
    for (std::size_t k = 0; k < intPart.size(); ++k) {
      if (k > 0 && (k - lead) % 3 == 0 && k >= lead) g += ',';
      g += intPart[k];
    }
    intPart = g;
  }
  // A negative value that rounds to zero loses its sign: -0.001 in "0.00" shows "0.00".
  bool zero = intPart == "0" && fracPart.find_first_not_of('0') == std::string::npos;
  std::string number = intPart + (fracPart.empty() ? "" : "." + fracPart);
  // The minus goes before the prefix, so -5 in "¥0.00" gives "-¥5.00".
  return (negative && !zero ? "-" : "") + prefix + number + suffix;
}

}  // namespace zhost::print
