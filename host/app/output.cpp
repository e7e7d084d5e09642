#include "output.h"

#include <cstdio>
#include <iostream>

#include "core/host_core.h"

namespace zapp {

using zdgxhl::WideString;

Column Prop(const std::string& name, const std::string& title) {
  WideString wide = zhost::FromUtf8(name);
  return Column{title.empty() ? name : title, [wide](zdgxhl::IBusinessObject& r) {
                  WideString v;
                  r.GetPropTextByName(wide, v);
                  return zhost::ToUtf8(v);
                }};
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

std::string RecordJson(zdgxhl::IBusinessObject& record, const JsonExtras& extras) {
  std::string r = "{";
  const std::int32_t n = record.GetPropCount();
  bool first = true;
  for (std::int32_t i = 0; i < n; ++i) {
    WideString name, value;
    record.GetPropName(i, name);
    if (record.GetPropKind(i) == zdgxhl::pkInterface) continue;  // no text of its own
    record.GetPropText(i, value);
    r += (first ? "" : ",") + JsonString(zhost::ToUtf8(name)) + ":" + JsonString(zhost::ToUtf8(value));
    first = false;
  }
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
  if (text.find(kUnavailableText) != std::string::npos) unavailable_ = true;
}

void Output::Message(const std::string& text) {
  NoteUnavailable(text);
  messages_.push_back(text);
  if (!json_) std::cout << text << "\n" << std::flush;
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
  NoteUnavailable(clean);
  if (!report_.empty()) report_ += "\n";
  report_ += clean;
  if (!json_) std::cout << clean << "\n" << std::flush;
}

void Output::Step(const std::string& text) {
  messages_.push_back(text);
  if (!json_) std::cout << "\n== " << text << "\n" << std::flush;
}

void Output::Line(const std::string& text) {
  if (!json_) std::cout << text << "\n" << std::flush;
}

void Output::Table(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& cells) {
  std::vector<std::size_t> width(titles.size());
  for (std::size_t c = 0; c < titles.size(); ++c) width[c] = DisplayWidth(titles[c]);
  for (const auto& row : cells)
    for (std::size_t c = 0; c < row.size() && c < width.size(); ++c) width[c] = std::max(width[c], DisplayWidth(row[c]));
  auto line = [&](const std::vector<std::string>& row) {
    std::string s;
    for (std::size_t c = 0; c < row.size(); ++c) {
      s += row[c];
      if (c + 1 < row.size()) s += std::string(width[c] - DisplayWidth(row[c]) + 2, ' ');
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::cout << s << "\n";
  };
  line(titles);
  for (const auto& row : cells) line(row);
  std::cout << std::flush;
}

void Output::Records(const std::string& key, const std::vector<zdgxhl::IBusinessObject*>& records,
                     const std::vector<Column>& columns, const JsonExtras& extras) {
  if (json_) {
    if (!arrays_.count(key) && !values_.count(key)) order_.push_back(key);
    auto& a = arrays_[key];
    for (zdgxhl::IBusinessObject* r : records)
      if (r) a.push_back(RecordJson(*r, extras));
    return;
  }
  if (records.empty()) {
    std::cout << "(none)\n" << std::flush;
    return;
  }
  std::vector<std::string> titles;
  for (const Column& c : columns) titles.push_back(c.Title);
  std::vector<std::vector<std::string>> cells;
  for (zdgxhl::IBusinessObject* r : records) {
    if (!r) continue;
    std::vector<std::string> row;
    for (const Column& c : columns) row.push_back(c.Get(*r));
    cells.push_back(std::move(row));
  }
  Table(titles, cells);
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
  for (const auto& [k, v] : rows.front()) titles.push_back(k);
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
    values_[key] = JsonString(value);
    return;
  }
  std::cout << (title.empty() ? key : title) << ": " << value << "\n" << std::flush;
}

int Output::Finish(int status) {
  if (!json_) return status;
  std::string o = "{\"ok\":" + std::string(status == 0 ? "true" : "false");
  for (const std::string& key : order_) {
    o += "," + JsonString(key) + ":";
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
  o += ",\"messages\":" + list(messages_) + ",\"report\":" + JsonString(report_) + ",\"errors\":" + list(errors_) + "}";
  std::cout << o << "\n" << std::flush;
  return status;
}

}  // namespace zapp
