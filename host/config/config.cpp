/*
 * Reads, writes and edits the configuration through one table, Sections(), whose entries pair each
 * key with a function that checks and stores its text and one that gives it back. ParseConfig,
 * FormatConfig, ListSettings and SetSetting walk that table, so a new setting needs its field and
 * one table entry. Registrations are the exception: their section repeats, and its entries work on
 * a Registration instead of the HostConfig. Parsing and single changes work on a copy that
 * replaces the caller's configuration only on success.
 */
#include "config/config.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "f_DateUtils.h"

namespace zhost {

namespace {

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool ValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // n is the number of bytes that follow the lead byte, -1 for a byte that cannot lead: 0xE7 >>
    // 4 is 14, so two more bytes belong to it.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // 0xC0 and 0xC1 could only spell ASCII in two bytes, and leads above 0xF4 lie beyond U+10FFFF.
    if (n < 0 || (n == 1 && c < 0xC2) || (n == 3 && c > 0xF4)) return false;
    // A sequence cut off by the end of the text is refused here, before the loop below would index
    // past it.
    if (i + static_cast<std::size_t>(n) >= s.size() && n > 0) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(n) + 1;
  }
  return true;
}

// Accepts an optional sign and decimal digits, nothing else; out is set only on success. The limit
// applies to the digits before the sign, so the range is -2147483647 to 2147483647.
bool ParseInt(const std::string& v, std::int32_t& out) {
  if (v.empty()) return false;
  std::size_t i = 0;
  bool neg = false;
  if (v[0] == '-' || v[0] == '+') neg = v[i++] == '-';
  if (i >= v.size()) return false;
  long long r = 0;
  for (; i < v.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(v[i]))) return false;
    r = r * 10 + (v[i] - '0');
    // Tested after every digit, so r is at most 2147483647 when it is multiplied again and cannot
    // overflow a long long, however long the text.
    if (r > 2147483647LL) return false;
  }
  out = static_cast<std::int32_t>(neg ? -r : r);
  return true;
}

bool ParseBool(const std::string& v, bool& out) {
  std::string l;
  for (char c : v) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The comma operator stores the value in out and returns the second true: the result says that
  // the text was understood, not what it said.
  if (l == "1" || l == "true" || l == "yes") return out = true, true;
  if (l == "0" || l == "false" || l == "no") return out = false, true;
  return false;
}

const char* BoolText(bool b) { return b ? "true" : "false"; }

// One setting: how to read it (an error text on refusal) and how to write it.
struct Setting {
  const char* Key;
  // An empty result means accepted; otherwise it is the reason, to which the callers add the key
  // or the line. Each entry uses either the HostConfig or the Registration and ignores the other.
  std::function<std::string(HostConfig&, Registration&, const std::string&)> Read;
  std::function<std::string(const HostConfig&, const Registration&)> Write;
};

template <class M>
Setting TextSetting(const char* key, M HostConfig::*m) {
  return {key, [m](HostConfig& c, Registration&, const std::string& v) { c.*m = v; return std::string(); },
          [m](const HostConfig& c, const Registration&) { return c.*m; }};
}
// An empty month passes, so a configuration whose months are unset can be written and read again.
Setting MonthSetting(const char* key, std::string HostConfig::*m) {
  return {key,
          [m](HostConfig& c, Registration&, const std::string& v) {
            if (!v.empty() && !IsMonthText(v)) return std::string("not a month yyyymm: ") + v;
            c.*m = v;
            return std::string();
          },
          [m](const HostConfig& c, const Registration&) { return c.*m; }};
}
// The bound is checked before the field is written, so a refused number leaves the old one. With
// min 1 a timeout of 0 is refused as "must be at least 1: 0".
Setting IntSetting(const char* key, std::int32_t HostConfig::*m, std::int32_t min) {
  return {key,
          [m, min](HostConfig& c, Registration&, const std::string& v) {
            std::int32_t x = 0;
            if (!ParseInt(v, x)) return std::string("not an integer: ") + v;
            if (x < min) return std::string("must be at least ") + std::to_string(min) + ": " + v;
            c.*m = x;
            return std::string();
          },
          [m](const HostConfig& c, const Registration&) { return std::to_string(c.*m); }};
}
Setting BoolSetting(const char* key, bool HostConfig::*m) {
  return {key,
          [m](HostConfig& c, Registration&, const std::string& v) {
            bool b = false;
            if (!ParseBool(v, b)) return std::string("not true or false: ") + v;
            c.*m = b;
            return std::string();
          },
          [m](const HostConfig& c, const Registration&) { return std::string(BoolText(c.*m)); }};
}
Setting RegText(const char* key, std::string Registration::*m) {
  return {key, [m](HostConfig&, Registration& r, const std::string& v) { r.*m = v; return std::string(); },
          [m](const HostConfig&, const Registration& r) { return r.*m; }};
}

struct Section {
  const char* Name;
  const char* Comment;
  std::vector<Setting> Settings;
};

// Built on the first call and never changed after it; ParseConfig keeps pointers to its sections
// and settings, which stay good for that reason.
const std::vector<Section>& Sections() {
  static const std::vector<Section> sections = {
      {"agent",
       "The current withholding agent.",
       {IntSetting("KJYWRID", &HostConfig::KJYWRID, 0), TextSetting("NSRSBH", &HostConfig::NSRSBH),
        TextSetting("NSRMC", &HostConfig::NSRMC), TextSetting("SWJGDM", &HostConfig::SWJGDM),
        TextSetting("SWJGMC", &HostConfig::SWJGMC), TextSetting("SWDJZH", &HostConfig::SWDJZH),
        TextSetting("BTFDWBH", &HostConfig::BTFDWBH), TextSetting("DZBSZHH", &HostConfig::DZBSZHH),
        BoolSetting("SSHYBZ", &HostConfig::SSHYBZ)}},
      {"period",
       "Current income month and withholding month (yyyymm).",
       {MonthSetting("SDYF", &HostConfig::SDYF), MonthSetting("KJYF", &HostConfig::KJYF)}},
      {"envelope",
       "Identifiers and password of the transmission envelope; CryptParam decrypts the bureau's packages.",
       {TextSetting("DeclareTranId", &HostConfig::DeclareTranId),
        TextSetting("DeclareChannelId", &HostConfig::DeclareChannelId),
        TextSetting("InvalidTranId", &HostConfig::InvalidTranId),
        TextSetting("InvalidChannelId", &HostConfig::InvalidChannelId),
        TextSetting("ChannelPassword", &HostConfig::ChannelPassword),
        TextSetting("CryptParam", &HostConfig::CryptParam)}},
      {"rules",
       "SmallTaxNoDeduction: a declaration with tax actually payable of at most 1.00 needs no deduction.",
       {BoolSetting("SmallTaxNoDeduction", &HostConfig::SmallTaxNoDeduction)}},
      {"taxml",
       "Namespace URIs of the tax authority's data and service documents.",
       {TextSetting("DataSpecNamespace", &HostConfig::DataSpecNamespace),
        TextSetting("ServiceSpecNamespace", &HostConfig::ServiceSpecNamespace)}},
      {"bureau",
       "Address of the bureau and the timeouts of one exchange (milliseconds).",
       {TextSetting("Address", &HostConfig::BureauAddress),
        IntSetting("ConnectTimeoutMs", &HostConfig::ConnectTimeoutMs, 1),
        IntSetting("ReadTimeoutMs", &HostConfig::ReadTimeoutMs, 1)}},
      {"application",
       "Program version sent to the bureau and the application value of the company download.",
       {TextSetting("FileVersion", &HostConfig::FileVersion), TextSetting("AppValue", &HostConfig::AppValue)}},
      {"log",
       "Level: error (error log only) or trace (error log and trace file).",
       {{"Level",
         [](HostConfig& c, Registration&, const std::string& v) {
           if (v != "error" && v != "trace") return std::string("not error or trace: ") + v;
           c.LogLevel = v;
           return std::string();
         },
         [](const HostConfig& c, const Registration&) { return c.LogLevel; }}}},
      {"registration",
       "One section per registration of the agent at a tax authority; SFHGT marks the stock-connect one.",
       {RegText("SWJGDM", &Registration::SWJGDM), RegText("SWJGMC", &Registration::SWJGMC),
        RegText("DJXH", &Registration::DJXH),
        {"SFHGT",
         [](HostConfig&, Registration& r, const std::string& v) {
           bool b = false;
           if (!ParseBool(v, b)) return std::string("not true or false: ") + v;
           r.SFHGT = b;
           return std::string();
         },
         [](const HostConfig&, const Registration& r) { return std::string(BoolText(r.SFHGT)); }}}},
  };
  return sections;
}

std::string Lower(const std::string& s) {
  std::string l;
  for (char c : s) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l;
}

// Matches the exact spelling, which suffices because ListSettings passes the names from the table,
// not what a person typed. A new secret setting has to be added here to be marked.
bool IsSecret(const std::string& section, const std::string& key) {
  return section == "envelope" && (key == "ChannelPassword" || key == "CryptParam");
}

}  // namespace

// A registration key has no unique "section.Key" name, as its section may repeat, so that section
// is left out. Entries marked Secret still carry their text; whoever shows the list has to look at
// the flag.
std::vector<SettingEntry> ListSettings(const HostConfig& config) {
  std::vector<SettingEntry> r;
  Registration none;
  for (const Section& s : Sections()) {
    if (std::string(s.Name) == "registration") continue;
    for (const Setting& st : s.Settings)
      r.push_back({std::string(s.Name) + "." + st.Key, st.Write(config, none), IsSecret(s.Name, st.Key)});
  }
  return r;
}

bool SetSetting(HostConfig& config, const std::string& name, const std::string& value, std::string* error) {
  const std::string wanted = Lower(name);
  for (const Section& s : Sections()) {
    if (std::string(s.Name) == "registration") continue;
    for (const Setting& st : s.Settings) {
      const std::string full = std::string(s.Name) + "." + st.Key;
      if (Lower(full) != wanted) continue;
      // A line break inside the value would start a line of its own in the saved file and be read
      // as another setting or refused.
      if (!ValidUtf8(value) || value.find_first_of("\r\n") != std::string::npos) {
        if (error) *error = full + ": the value must be one line of UTF-8 text";
        return false;
      }
      HostConfig changed = config;
      Registration none;
      const std::string reason = st.Read(changed, none, Trim(value));
      if (!reason.empty()) {
        if (error) *error = full + ": " + reason;
        return false;
      }
      config = std::move(changed);
      return true;
    }
  }
  if (error) {
    std::string names;
    for (const SettingEntry& e : ListSettings(config)) names += (names.empty() ? "" : ", ") + e.Name;
    *error = "there is no setting " + name + " (the settings: " + names + ")";
  }
  return false;
}

// The digit test comes first because std::stoi throws on text without a number. "201513" passes
// it, gives month 13 and is refused.
bool IsMonthText(const std::string& t) {
  if (t.size() != 6) return false;
  for (char c : t)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  int y = std::stoi(t.substr(0, 4)), m = std::stoi(t.substr(4));
  return y >= 1900 && m >= 1 && m <= 12;
}

HostConfig DefaultConfig(double now) {
  HostConfig c;
  zdgxhl::DateParts p = zdgxhl::DecodeDateTime(now);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d", p.Year, p.Month);
  c.KJYF = buf;
  // January goes back to December of the year before: for January 2016 KJYF is 201601 and SDYF
  // 201512.
  int py = p.Month == 1 ? p.Year - 1 : p.Year, pm = p.Month == 1 ? 12 : p.Month - 1;
  std::snprintf(buf, sizeof buf, "%04d%02d", py, pm);
  c.SDYF = buf;
  return c;
}

bool ParseConfig(const std::string& text, HostConfig& out, std::string* error) {
  // Starts from the defaults, so a key the file leaves out keeps its default value.
  HostConfig c;
  c.Registrations.clear();
  const std::vector<Section>& sections = Sections();
  const Section* current = nullptr;
  std::set<std::string> seen;  // keys of the current section
  std::set<std::string> sectionsSeen;
  Registration* reg = nullptr;
  Registration dummy;
  int lineNo = 0;
  std::size_t pos = 0;
  auto fail = [&](const std::string& reason) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + reason;
    return false;
  };
  // The <= and the step to size() + 1 let a last line without a line break be read; text ending in
  // a break yields one more, empty line, which is skipped.
  while (pos <= text.size()) {
    std::size_t eol = text.find('\n', pos);
    std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol == std::string::npos ? text.size() + 1 : eol + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A byte order mark would otherwise stick to the first line, and a "[agent]" there would not
    // be seen as a section.
    if (lineNo == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    if (!ValidUtf8(line)) return fail("not UTF-8 text");
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    if (t[0] == '[') {
      // A lone "[" fails here too, so the substr below has at least the two brackets to remove.
      if (t.back() != ']') return fail("a section line must end with ']'");
      std::string name = Trim(t.substr(1, t.size() - 2));
      current = nullptr;
      for (const Section& s : sections)
        if (name == s.Name) current = &s;
      if (!current) return fail("unknown section [" + name + "]");
      if (name != "registration" && !sectionsSeen.insert(name).second)
        return fail("section [" + name + "] given twice");
      // Emptied at every section line, so that each [registration] may give the same keys again.
      seen.clear();
      if (name == "registration") {
        c.Registrations.emplace_back();
        // Taken anew after each emplace_back, which may move the vector's elements and leave an
        // earlier pointer dangling.
        reg = &c.Registrations.back();
      } else {
        reg = nullptr;
      }
      continue;
    }
    std::size_t eq = t.find('=');
    if (eq == std::string::npos) return fail("expected KEY = value or [section]");
    if (!current) return fail("setting outside a section");
    std::string key = Trim(t.substr(0, eq)), value = Trim(t.substr(eq + 1));
    const Setting* setting = nullptr;
    for (const Setting& s : current->Settings)
      if (key == s.Key) setting = &s;
    if (!setting) return fail("unknown setting " + key + " in [" + current->Name + "]");
    if (!seen.insert(key).second) return fail(key + " given twice");
    std::string reason = setting->Read(c, reg ? *reg : dummy, value);
    if (!reason.empty()) return fail(key + ": " + reason);
  }
  out = std::move(c);
  return true;
}

// Every setting is written, defaults included, so the file shows all that can be set. Without
// registrations only the comment of that section appears, and ParseConfig reads that back as an
// empty list.
std::string FormatConfig(const HostConfig& c) {
  std::ostringstream o;
  o << "# Configuration of the zdgxhl host (UTF-8). Lines: [section], KEY = value, # comment.\n";
  Registration none;
  for (const Section& s : Sections()) {
    if (std::string(s.Name) == "registration") {
      o << "\n# " << s.Comment << "\n";
      for (const Registration& r : c.Registrations) {
        o << "[registration]\n";
        for (const Setting& st : s.Settings) o << st.Key << " = " << st.Write(c, r) << "\n";
      }
      continue;
    }
    o << "\n# " << s.Comment << "\n[" << s.Name << "]\n";
    for (const Setting& st : s.Settings) o << st.Key << " = " << st.Write(c, none) << "\n";
  }
  return o.str();
}

bool LoadConfigFile(const std::string& path, HostConfig& out, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  std::string err;
  if (!ParseConfig(ss.str(), out, &err)) {
    if (error) *error = path + ": " + err;
    return false;
  }
  return true;
}

bool SaveConfigFile(const std::string& path, const HostConfig& config, std::string* error) {
  std::string tmp = path + ".tmp";
  {
    // The block closes the stream before the rename; Windows would as a rule not rename a file
    // that is still open.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) {
      if (error) *error = "cannot write " + tmp;
      return false;
    }
    f << FormatConfig(config);
    // Buffered text may fail to reach the file only now; flushing before the test keeps such a
    // failure from replacing the good file.
    f.flush();
    if (!f) {
      if (error) *error = "cannot write " + tmp;
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    if (error) *error = "cannot replace " + path;
    return false;
  }
  return true;
}

}  // namespace zhost
