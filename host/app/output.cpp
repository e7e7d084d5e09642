/*
 * Gathers what a command has to tell and gives it out either as text or as one JSON object. In
 * text mode lines and tables go to stdout as they come; in JSON mode they are kept under their
 * keys, and Finish writes them all together, so it must come last. Errors go to stderr in both
 * modes. Tables read a record through Column readers made by Prop and its variants, while
 * RecordJson walks the record's own properties. Finish also settles the exit status.
 */
#include "output.h"

#include <cstdio>
#include <iostream>

#include "core/host_core.h"
#include "f_Base.h"

namespace zapp {

using zdgxhl::WideString;

namespace {

// Heading of a property by its name. Money marks the amounts: Records adds them up and Table sets
// them to the right. A rate such as SL is not marked, since a sum of rates means nothing.
struct LabelOf {
  const char* Name;
  const char* Label;
  bool Money;
};
const LabelOf kLabels[] = {
    {"QYID", "企业编号", false},           {"NSRSBH", "纳税人识别号", false},
    {"QYMC", "企业名称", false},           {"ZGSWJG", "主管税务机关代码", false},
    {"ZGSWJGMC", "主管税务机关", false},   {"DJXH", "登记序号", false},
    {"SFHGT", "沪港通", false},            {"WYID", "编号", false},
    {"SDYF", "所得月份", false},           {"KJYF", "扣缴月份", false},
    {"SRE", "收入额", true},               {"MSSD", "免税所得", true},
    {"ZYKCJZE", "准予扣除的捐赠额", true}, {"KCJJCXMHJ", "扣除及减除项目合计", true},
    {"YNSSDE", "应纳税所得额", true},      {"SL", "税率", false},
    {"YNSE", "应纳税额", true},            {"JMSE", "减免税额", true},
    {"SJYNSE", "实际应纳税额", true},      {"SJYJSE", "实际已缴税额", true},
    {"YINGKJSE", "应扣缴税额", true},      {"YSBSE", "已申报税额", true},
    {"SFMXSB", "明细申报", false},         {"SBWYID", "申报编号", false},
    {"HZWYID", "汇总编号", false},         {"XM", "姓名", false},
    {"ZZLX", "证照类型", false},           {"ZZHM", "证照号码", false},
    {"QSRQ", "所得期间起", false},         {"ZZRQ", "所得期间止", false},
    {"SBCS", "版本", false},               {"SWJGDM", "税务机关代码", false},
    {"SWJGMC", "税务机关", false},         {"QYSL", "企业数", false},
    {"SBLX", "申报类型", false},           {"BBZT", "状态", false},
    {"WYSBH", "申报号", false},            {"HZBH", "汇总数据编号", false},
    {"SSGSNSRSBH", "上市公司纳税人识别号", false}, {"SSGSMC", "上市公司名称", false},
    {"ZGSWJGDM", "主管税务机关代码", false}, {"SBFKXX", "反馈信息", false},
    {"BZ", "备注", false},                 {"KJYWRMC", "名称", false},
    {"FRXM", "法定代表人", false},         {"LXDH", "联系电话", false},
    {"JJLXMC", "经济类型", false},         {"GXSJ", "更新时间", false},
};

const LabelOf* Find(const std::string& name) {
  for (const LabelOf& l : kLabels)
    if (name == l.Name) return &l;
  return nullptr;
}

}  // namespace

std::string Label(const std::string& name) {
  const LabelOf* l = Find(name);
  return l ? l->Label : name;
}

bool IsMoney(const std::string& name) {
  const LabelOf* l = Find(name);
  return l && l->Money;
}

// The reader holds its own copy of the wide name, so it stays usable after the arguments are gone
// and the name is converted only once.
Column Prop(const std::string& name, const std::string& title) {
  WideString wide = zhost::FromUtf8(name);
  Column c{title.empty() ? Label(name) : title, [wide](zdgxhl::IBusinessObject& r) {
             WideString v;
             r.GetPropTextByName(wide, v);
             return zhost::ToUtf8(v);
           }};
  c.Name = name;
  c.Money = IsMoney(name);
  return c;
}

// Left out of the default list; Chosen shows it for "all" or when it is named.
Column ExtraProp(const std::string& name, const std::string& title) {
  Column c = Prop(name, title);
  c.Extra = true;
  return c;
}

Column FlagProp(const std::string& name, const std::string& title) {
  Column c = Prop(name, title);
  // Copied before c.Get is replaced, because the new reader calls the old one. A text other than
  // "1" or "0" passes unchanged, the empty one too.
  auto get = c.Get;
  c.Get = [get](zdgxhl::IBusinessObject& r) {
    const std::string v = get(r);
    return v == "1" ? std::string("是") : v == "0" ? std::string("否") : v;
  };
  return c;
}

std::string JsonString(const std::string& s) {
  std::string r = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          r += buf;
        } else {
          r += static_cast<char>(c);
        }
    }
  }
  return r + "\"";
}

namespace {

// A JSON number is what the text of a number property already is: an
// optional minus, digits, an optional fraction.
bool IsJsonNumber(const std::string& t) {
  std::size_t i = t.size() > 1 && t[0] == '-' ? 1 : 0;
  // At least one digit must follow the minus, and a leading zero may stand only alone or before
  // the point: "0.5" and "-3" pass, "007", "-" and ".5" do not.
  if (i >= t.size() || t[i] < '0' || t[i] > '9' || (t[i] == '0' && i + 1 < t.size() && t[i + 1] != '.')) return false;
  bool dot = false;
  for (; i < t.size(); ++i) {
    // Only one point, and not as the last character, so "1." and "1.2.3" fail; what follows the
    // point is checked in the next rounds.
    if (t[i] == '.' && !dot && i + 1 < t.size()) {
      dot = true;
    } else if (t[i] < '0' || t[i] > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string TypedJson(std::int32_t kind, const std::string& text) {
  switch (kind) {
    case zdgxhl::pkInteger:
    case zdgxhl::pkInt64:
    case zdgxhl::pkFloat:
    case zdgxhl::pkCurrency:
      // A valid number goes out as its own text, so no digit is lost through a floating-point
      // conversion. Other text is quoted, which keeps the whole JSON object readable.
      return IsJsonNumber(text) ? text : text.empty() ? "null" : JsonString(text);
    case zdgxhl::pkEnumeration:  // the flags: "1" / "0"
      return text == "1" ? "true" : text == "0" ? "false" : JsonString(text);
    // Only the start of the text is compared, so day 0 with a time after it also gives null.
    case zdgxhl::pkDate:
    case zdgxhl::pkDateTime:
      // Day 0 of the host's count is no date at all.
      return text.empty() || text.rfind("1899-12-30", 0) == 0 ? "null" : JsonString(text);
    default:
      return JsonString(text);
  }
}

std::string RecordJson(zdgxhl::IBusinessObject& record, const JsonExtras& extras) {
  std::string r = "{";
  const std::int32_t n = record.GetPropCount();
  bool first = true;
  for (std::int32_t i = 0; i < n; ++i) {
    WideString name, value;
    record.GetPropName(i, name);
    if (record.GetPropKind(i) == zdgxhl::pkInterface) continue;  // no text of its own
    record.GetPropText(i, value);
    r += (first ? "" : ",") + JsonString(zhost::ToUtf8(name)) + ":" +
         TypedJson(record.GetPropKind(i), zhost::ToUtf8(value));
    first = false;
  }
  // An extra's value is put in as it stands and must already be JSON; only its key is quoted here.
  if (extras)
    for (const auto& [key, raw] : extras(record)) {
      r += (first ? "" : ",") + JsonString(key) + ":" + raw;
      first = false;
    }
  return r + "}";
}

namespace {

// Columns a text takes on a terminal: East Asian characters take two.
std::size_t DisplayWidth(const std::string& s) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = c;
    int len = 1;
    if (c >= 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else if (c >= 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xC0) {
      len = 2;
      cp = c & 0x1F;
    }
    // Each further byte adds six bits: E4 B8 AD starts as 0x4, becomes 0x138 and then 0x4E2D,
    // which lies in the wide range and takes two columns. A sequence cut off at the end of the
    // text is not read past it.
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    w += (cp >= 0x1100 && (cp <= 0x115F || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
                           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
                           (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x20000))
             ? 2
             : 1;
  }
  return w;
}

}  // namespace

void Output::NoteUnavailable(const std::string& text) {
  // Once set, the mark stays; a later text without the phrase does not clear it.
  if (text.find(kUnavailableText) != std::string::npos) unavailable_ = true;
}

void Output::Message(const std::string& text) {
  NoteUnavailable(text);
  messages_.push_back(text);
  if (!json_) std::cout << text << "\n" << std::flush;
}

void Output::Note(const std::string& text) {
  // JSON keeps each note. As text, without verbose_, only the first kNotesShown are printed; the
  // rest are counted and Finish tells how many there were.
  if (json_) {
    messages_.push_back("note: " + text);
    return;
  }
  if (verbose_ || notesShown_ < kNotesShown) {
    ++notesShown_;
    std::cout << "note: " << text << "\n";
  } else {
    ++notesHeld_;
  }
}

void Output::Error(const std::string& text) {
  NoteUnavailable(text);
  errors_.push_back(text);
  std::cerr << "zdgxhl: " << text << "\n" << std::flush;
}

void Output::Report(const std::string& text) {
  std::string t = text;
  std::string clean;
  for (char c : t)
    if (c != '\r') clean += c;
  while (!clean.empty() && clean.back() == '\n') clean.pop_back();
  // NoteRowErrors needs the cleaned text: it splits at '\n' only, and a '\r' left in would end up
  // in the messages.
  NoteUnavailable(clean);
  NoteRowErrors(clean);
  if (!report_.empty()) report_ += "\n";
  report_ += clean;
  if (!json_) std::cout << clean << "\n" << std::flush;
}

// The lines of a report that refuse a row: "行:N 项目[COLUMN]reason".
void Output::NoteRowErrors(const std::string& report) {
  static const std::string kRow = "行:";
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, kRow.size(), kRow) != 0) continue;
    // For "行:12 项目[SRE]bad" the digits give row 12, the message is "项目[SRE]bad" and the column
    // "SRE". A line with no digit right after the prefix is passed over.
    std::size_t p = kRow.size(), digits = p;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits == p) continue;
    std::string message = line.substr(digits);
    while (!message.empty() && message.front() == ' ') message.erase(0, 1);
    std::string column = "null";
    // Only "项目[...]" names a column; other brackets name a table or a value.
    std::size_t open = message.find("项目[");
    // Moves from the start of the word to its bracket, so that the column is what lies between
    // open and close. Without the word both stay npos and the column remains null.
    if (open != std::string::npos) open += std::string("项目").size();
    std::size_t close = open == std::string::npos ? open : message.find(']', open);
    if (close != std::string::npos) column = JsonString(message.substr(open + 1, close - open - 1));
    rowErrors_.push_back("{\"row\":" + line.substr(p, digits - p) + ",\"column\":" + column +
                         ",\"message\":" + JsonString(message) + "}");
  }
}

void Output::Step(const std::string& text) {
  messages_.push_back(text);
  if (!json_) std::cout << "\n== " << text << "\n" << std::flush;
}

void Output::Line(const std::string& text) {
  // Unlike Message and Step, the text is not kept for JSON; there it is dropped.
  if (!json_) std::cout << text << "\n" << std::flush;
}

void Output::Table(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& cells,
                   const std::vector<bool>& money) {
  // Widths count terminal columns, not bytes: a Chinese character has three bytes in UTF-8 but
  // takes two columns, and padding by bytes would set the columns askew.
  std::vector<std::size_t> width(titles.size());
  for (std::size_t c = 0; c < titles.size(); ++c) width[c] = DisplayWidth(titles[c]);
  for (const auto& row : cells)
    for (std::size_t c = 0; c < row.size() && c < width.size(); ++c) width[c] = std::max(width[c], DisplayWidth(row[c]));
  std::string text;
  auto line = [&](const std::vector<std::string>& row) {
    std::string s;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // The min keeps the unsigned difference from wrapping round when a cell is wider than its
      // column.
      const std::size_t pad = width[c] - std::min(width[c], DisplayWidth(row[c]));
      const bool right = c < money.size() && money[c];
      if (right) s += std::string(pad, ' ');
      s += row[c];
      // A money cell had its padding in front, so only the gap of two follows; other cells get
      // padding and gap. With width 8, "1.50" has four spaces before it if money, else six after
      // it.
      if (c + 1 < row.size()) s += std::string((right ? 0 : pad) + 2, ' ');
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    text += s;
    text += '\n';
  };
  line(titles);
  for (const auto& row : cells) line(row);
  std::cout << text << std::flush;
}

std::vector<Column> Output::Chosen(const std::vector<Column>& columns) {
  std::vector<Column> chosen;
  // With no choice made, the Extra columns stay hidden.
  if (columns_.empty() || columns_ == "all") {
    for (const Column& c : columns)
      if (!c.Extra || columns_ == "all") chosen.push_back(c);
    return chosen;
  }
  std::size_t start = 0;
  // The last name sets start one past the size, which ends the loop. A comma at the end leaves
  // start equal to the size: one more round with an empty name, which is skipped.
  while (start <= columns_.size()) {
    std::size_t comma = columns_.find(',', start);
    std::string want = columns_.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? columns_.size() + 1 : comma + 1;
    for (char& ch : want)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (want.empty()) continue;
    bool found = false;
    for (const Column& c : columns)
      if (c.Name == want || c.Title == want) {
        chosen.push_back(c);
        found = true;
        break;
      }
    // The remaining names are still looked up, so one run reports each unknown one; Finish turns
    // the mark into a usage error.
    if (!found) {
      std::string known;
      for (const Column& c : columns) known += (known.empty() ? "" : ", ") + (c.Name.empty() ? c.Title : c.Name);
      Error("no column " + want + " in this list (columns: " + known + ")");
      badColumns_ = true;
    }
  }
  return chosen;
}

void Output::Records(const std::string& key, const std::vector<zdgxhl::IBusinessObject*>& records,
                     const std::vector<Column>& columns, const JsonExtras& extras) {
  if (json_) {
    // order_ takes a key once, at its first use, and that fixes its place in the output. Further
    // calls with the same key append to the same array.
    if (!arrays_.count(key) && !values_.count(key)) order_.push_back(key);
    auto& a = arrays_[key];
    const auto keep = keep_.find(key);
    for (zdgxhl::IBusinessObject* r : records) {
      if (!r) continue;
      std::string element = RecordJson(*r, extras);
      // The filter judges the finished JSON text of the element; without one for this key the
      // element is kept.
      if (keep == keep_.end() || keep->second(element)) a.push_back(std::move(element));
    }
    return;
  }
  if (records.empty()) {
    std::cout << "(none)\n" << std::flush;
    return;
  }
  const std::vector<Column> shown = Chosen(columns);
  if (shown.empty()) return;
  std::vector<std::string> titles;
  std::vector<bool> money;
  for (const Column& c : shown) {
    titles.push_back(c.Title);
    money.push_back(c.Money);
  }
  std::vector<std::vector<std::string>> cells;
  std::vector<zdgxhl::Currency> sums(shown.size());
  bool summable = false;
  for (zdgxhl::IBusinessObject* r : records) {
    if (!r) continue;
    std::vector<std::string> row;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      row.push_back(shown[i].Get(*r));
      zdgxhl::Currency v;
      // A money text that does not parse is still shown, but adds nothing to the sum.
      if (shown[i].Money && zdgxhl::Currency::TryParse(row.back(), v)) {
        sums[i] += v;
        summable = true;
      }
    }
    cells.push_back(std::move(row));
  }
  // The totals line of the money columns, as the printed lists have it.
  if (summable && cells.size() > 1) {
    // The totals are one more row of cells, so Table measures them too and a long sum widens its
    // column. They are left out for a single row, where they would only repeat it.
    std::vector<std::string> total(shown.size());
    total[0] = "合计";
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (shown[i].Money) total[i] = sums[i].ToPropText();
    // A money column in first place has overwritten the word with its sum, so the word is put back
    // in front of it.
    if (shown[0].Money) total[0] = "合计 " + total[0];
    cells.push_back(std::move(total));
  }
  Table(titles, cells, money);
}

void Output::Rows(const std::string& key, const std::vector<std::vector<std::pair<std::string, std::string>>>& rows) {
  if (json_) {
    if (!arrays_.count(key) && !values_.count(key)) order_.push_back(key);
    auto& a = arrays_[key];
    for (const auto& row : rows) {
      std::string o = "{";
      for (std::size_t i = 0; i < row.size(); ++i)
        o += (i ? "," : "") + JsonString(row[i].first) + ":" + JsonString(row[i].second);
      a.push_back(o + "}");
    }
    return;
  }
  if (rows.empty()) {
    std::cout << "(none)\n" << std::flush;
    return;
  }
  std::vector<std::string> titles;
  // The headings come from the first row alone, so the rows must have the same keys in the same
  // order.
  for (const auto& [k, v] : rows.front()) titles.push_back(Label(k));
  std::vector<std::vector<std::string>> cells;
  for (const auto& row : rows) {
    std::vector<std::string> r;
    for (const auto& [k, v] : row) r.push_back(v);
    cells.push_back(std::move(r));
  }
  Table(titles, cells);
}

void Output::Value(const std::string& key, const std::string& value, const std::string& title) {
  if (json_) {
    if (!arrays_.count(key) && !values_.count(key)) order_.push_back(key);
    // A second value under the same key replaces the first, but the key keeps its place.
    values_[key] = JsonString(value);
    return;
  }
  std::cout << (title.empty() ? key : title) << ": " << value << "\n" << std::flush;
}

int Output::Finish(int status) {
  // Only a success is changed; a failure keeps its own status. It comes first so that "ok" in the
  // JSON agrees with the status returned.
  if (badColumns_ && status == kExitOk) status = kExitUsage;  // a mistyped --columns is a usage error
  if (!json_) {
    if (notesHeld_ > 0)
      std::cout << "note: " << notesHeld_ << " more note" << (notesHeld_ == 1 ? "" : "s")
                << " like these (--verbose shows them all)\n";
    std::cout << std::flush;
    return status;
  }
  std::string o = "{\"ok\":" + std::string(status == kExitOk ? "true" : "false");
  for (const std::string& key : order_) {
    o += "," + JsonString(key) + ":";
    // A key that has both a value and an array gives only the value, so no key is written twice
    // from order_.
    auto v = values_.find(key);
    if (v != values_.end()) {
      o += v->second;
      continue;
    }
    o += "[";
    const auto& a = arrays_[key];
    for (std::size_t i = 0; i < a.size(); ++i) o += (i ? "," : "") + a[i];
    o += "]";
  }
  auto list = [](const std::vector<std::string>& items) {
    std::string s = "[";
    for (std::size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + JsonString(items[i]);
    return s + "]";
  };
  std::string errors = "[";
  // These are finished JSON objects with row and column and go in as they are; the plain errors
  // after them are wrapped as {"message":...}. A length over 1 means something already follows the
  // bracket, so a comma is due.
  for (const std::string& e : rowErrors_) errors += (errors.size() > 1 ? "," : "") + e;
  for (const std::string& e : errors_) errors += (errors.size() > 1 ? ",{" : "{") + std::string("\"message\":") + JsonString(e) + "}";
  errors += "]";
  o += ",\"messages\":" + list(messages_) + ",\"report\":" + JsonString(report_) + ",\"errors\":" + errors + "}";
  std::cout << o << "\n" << std::flush;
  return status;
}

}  // namespace zapp
