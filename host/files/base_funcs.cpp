// IBaseFuncs of the reference host: unique texts, dates, conversions, the
// in-memory data set; zip and encryption are in zip.cpp and crypto.cpp.
#include "base_funcs.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>

#include <sys/types.h>

#include <openssl/rand.h>

#include "f_DateUtils.h"
#include "core/host_core.h"
#include "zplatform.h"

namespace zhost {

using namespace zdgxhl;
namespace fs = std::filesystem;

namespace {

std::uint64_t RandomU64() {
  std::uint64_t v = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) {
    std::random_device rd;
    v = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }
  return v;
}

// One counter per process: every unique text carries a value that no other
// call of this run had, whatever the clock does.
struct UniqueSource {
  std::uint64_t processTag = RandomU64();
  std::atomic<std::uint64_t> counter{RandomU64() >> 16};
  std::atomic<std::uint64_t> nameCounter{0};
};
UniqueSource& Source() {
  static UniqueSource s;
  return s;
}

WideString Ascii(const std::string& s) { return WideString(s.begin(), s.end()); }

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

WideString TrimW(const WideString& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
bool SameAscii(const WideString& a, const WideString& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// "yyyymm" -> year and month; false when it is not exactly six digits of a real month.
bool ParseMonth(const WideString& text, int& y, int& m) {
  WideString t = TrimW(text);
  if (t.size() != 6) return false;
  int v[6];
  for (int i = 0; i < 6; ++i) {
    if (t[i] < u'0' || t[i] > u'9') return false;
    v[i] = t[i] - u'0';
  }
  y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  m = v[4] * 10 + v[5];
  return y >= 1 && m >= 1 && m <= 12;
}

// The number's shortest exact-round-trip decimal text, rounded half away from
// zero to the given decimals ("2.675" with 2 gives "2.68", as written).
std::string RoundDecimalText(double value, int decimals) {
  if (!std::isfinite(value)) return "0";
  if (decimals < 0) decimals = 0;
  if (decimals > 15) decimals = 15;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc()) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
  }
  std::string s(buf, r.ptr);
  bool neg = !s.empty() && s[0] == '-';
  if (neg) s.erase(0, 1);
  std::size_t dot = s.find('.');
  std::string ip = dot == std::string::npos ? s : s.substr(0, dot);
  std::string fp = dot == std::string::npos ? "" : s.substr(dot + 1);
  bool up = fp.size() > static_cast<std::size_t>(decimals) && fp[decimals] >= '5';
  fp.resize(decimals, '0');
  std::string digits = ip + fp;
  if (up) {
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0; --i) {
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        break;
      }
    }
    if (i < 0) digits.insert(digits.begin(), '1');
  }
  std::string out = digits.substr(0, digits.size() - decimals);
  if (out.empty()) out = "0";
  if (decimals > 0) out += "." + digits.substr(digits.size() - decimals);
  bool zero = out.find_first_not_of("0.") == std::string::npos;
  return neg && !zero ? "-" + out : out;
}

// Valid XML 1.0 characters (the surrogate pair check is done by the caller).
bool XmlCharAllowed(char16_t c) { return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF); }

void AppendCodePoint(WideString& out, std::uint32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// ---------------------------------------------------------------- data set
// The rows are kept serialized: the newest in memory, the rest spooled to a
// temporary file (removed at once, so nothing is left behind), read back a
// row at a time. What stays in memory is a block of rows, the decoded row
// last read and the offset of every kIndexStep-th row, so that a list of
// 100,000 rows costs as little memory as one of 100.
class DataSet : public TInterfacedImpl<IDataSet> {
 public:
  struct Field {
    WideString Name;
    std::int32_t Type = dftString, Size = 0;
    bool Required = false;
  };
  struct Value {
    bool Set = false;
    WideString Text;
    double Number = 0;
  };

  explicit DataSet(std::string spoolDir) : spoolDir_(std::move(spoolDir)) {}
  ~DataSet() override {
    if (spool_) std::fclose(spool_);
  }

  void STDCALL AddField(const WideString& name, std::int32_t fieldType, std::int32_t size, bool required) override {
    if (created_) return;  // the layout is fixed once the table exists
    fields_.push_back(Field{TrimW(name), fieldType, size, required});
  }
  bool STDCALL CreateTable() override {
    if (created_) return true;
    if (fields_.empty()) return false;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].Name.empty()) return false;
      for (std::size_t j = 0; j < i; ++j)
        if (SameAscii(fields_[i].Name, fields_[j].Name)) return false;
    }
    created_ = true;
    return true;
  }
  void STDCALL Append() override {
    if (!created_) return;
    if (editing_) Post();
    row_.assign(fields_.size(), Value{});
    editing_ = true;
  }
  void STDCALL SetText(const WideString& field, const WideString& text) override {
    int i = Find(field);
    if (i < 0 || !editing_) return;
    Value& v = row_[i];
    v.Set = true;
    const Field& f = fields_[i];
    if (f.Type == dftString) {
      v.Text = text;
      v.Number = 0;
      return;
    }
    double d = 0;
    std::string a = ToUtf8(TrimW(text));
    if (!a.empty()) {
      char* end = nullptr;
      d = std::strtod(a.c_str(), &end);
      if (end == a.c_str() || *end != 0) d = 0;
    }
    StoreNumber(f, v, d);
  }
  void STDCALL SetFloat(const WideString& field, double value) override {
    int i = Find(field);
    if (i < 0 || !editing_) return;
    Value& v = row_[i];
    v.Set = true;
    const Field& f = fields_[i];
    if (f.Type == dftString) {
      v.Number = value;
      // the shortest text of the number
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, value);
      if (r.ec == std::errc()) v.Text = Ascii(std::string(buf, r.ptr));
      return;
    }
    StoreNumber(f, v, value);
  }
  void STDCALL Post() override {
    if (!editing_) return;
    if (count_ % kIndexStep == 0) index_.push_back(end_);
    const std::size_t before = pending_.size();
    for (const Value& v : row_) {
      Put<std::uint8_t>(v.Set ? 1 : 0);
      if (!v.Set) continue;
      Put(v.Number);
      Put(static_cast<std::uint32_t>(v.Text.size()));
      const char* p = reinterpret_cast<const char*>(v.Text.data());
      pending_.append(p, v.Text.size() * sizeof(char16_t));
    }
    end_ += pending_.size() - before;
    ++count_;
    row_.clear();
    editing_ = false;
    if (pending_.size() >= kBlockBytes) Spool();
  }
  std::int32_t STDCALL GetFieldCount() override { return static_cast<std::int32_t>(fields_.size()); }
  WideString STDCALL GetFieldName(std::int32_t index) override { return InField(index) ? fields_[index].Name : u""; }
  std::int32_t STDCALL GetFieldType(std::int32_t index) override { return InField(index) ? fields_[index].Type : 0; }
  std::int32_t STDCALL GetFieldSize(std::int32_t index) override { return InField(index) ? fields_[index].Size : 0; }
  std::int32_t STDCALL GetRecordCount() override { return static_cast<std::int32_t>(count_); }
  WideString STDCALL GetValueText(std::int32_t record, std::int32_t field) override {
    const Value* v = At(record, field);
    return v && v->Set ? v->Text : WideString();
  }
  double STDCALL GetValueFloat(std::int32_t record, std::int32_t field) override {
    const Value* v = At(record, field);
    if (!v || !v->Set) return 0;
    if (fields_[field].Type != dftString) return v->Number;
    std::string a = ToUtf8(TrimW(v->Text));
    char* end = nullptr;
    double d = std::strtod(a.c_str(), &end);
    return end == a.c_str() || *end != 0 ? 0 : d;
  }

 private:
  // Rows kept in memory before they go to the file, and how often a row's
  // offset is kept (a row read out of order is found from the one before it).
  static constexpr std::size_t kBlockBytes = 1u << 20;
  static constexpr std::size_t kIndexStep = 64;

  int Find(const WideString& name) const {
    WideString n = TrimW(name);
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (SameAscii(fields_[i].Name, n)) return static_cast<int>(i);
    return -1;
  }
  bool InField(std::int32_t i) const { return i >= 0 && static_cast<std::size_t>(i) < fields_.size(); }
  const Value* At(std::int32_t record, std::int32_t field) {
    if (record < 0 || static_cast<std::size_t>(record) >= count_ || !InField(field)) return nullptr;
    if (!Load(static_cast<std::size_t>(record))) return nullptr;
    return &read_[field];
  }
  template <typename T>
  void Put(T v) {
    pending_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }

  // The rows in memory go to the file. Without a file (none could be
  // opened, or writing failed) they stay in memory: a print in more memory
  // rather than one with rows missing.
  void Spool() {
    if (spoolFailed_) return;
    if (!spool_) {
      std::error_code ec;
      fs::path dir = spoolDir_.empty() ? fs::temp_directory_path(ec) : fs::path(spoolDir_);
      fs::create_directories(dir, ec);
      for (int attempt = 0; attempt < 100 && !spool_; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, "~dataset%016llX.tmp", static_cast<unsigned long long>(RandomU64()));
        const fs::path p = dir / name;
        // "x": never another file of that name.
        spool_ = std::fopen(p.string().c_str(), "w+bx");
        if (spool_) fs::remove(p, ec);  // gone when closed, whatever happens
      }
      if (!spool_) {
        spoolFailed_ = true;
        return;
      }
    }
    // A write after reading needs the seek; the read after it seeks again.
    filePos_ = kUnknown;
    if (fseeko(spool_, static_cast<off_t>(spooled_), SEEK_SET) != 0 ||
        std::fwrite(pending_.data(), 1, pending_.size(), spool_) != pending_.size() || std::fflush(spool_) != 0) {
      spoolFailed_ = true;
      return;
    }
    spooled_ += pending_.size();
    pending_.clear();
  }

  // Reads the bytes at [offset, offset + n) of the rows, from the file or
  // from memory; false when the file cannot give them.
  bool Bytes(std::uint64_t offset, void* out, std::size_t n) {
    if (offset >= spooled_) {
      const std::uint64_t at = offset - spooled_;
      if (at + n > pending_.size()) return false;
      std::memcpy(out, pending_.data() + at, n);
      return true;
    }
    if (filePos_ != offset) {
      if (fseeko(spool_, static_cast<off_t>(offset), SEEK_SET) != 0) {
        filePos_ = kUnknown;
        return false;
      }
      filePos_ = offset;
    }
    if (std::fread(out, 1, n, spool_) != n) {
      filePos_ = kUnknown;
      return false;
    }
    filePos_ += n;
    return true;
  }

  // Decodes the row at offset into read_; the offset after it in next.
  bool Decode(std::uint64_t offset, std::uint64_t& next) {
    read_.assign(fields_.size(), Value{});
    for (Value& v : read_) {
      std::uint8_t set = 0;
      if (!Bytes(offset, &set, 1)) return false;
      offset += 1;
      if (!set) continue;
      std::uint32_t len = 0;
      if (!Bytes(offset, &v.Number, sizeof v.Number) || !Bytes(offset + sizeof v.Number, &len, sizeof len))
        return false;
      offset += sizeof v.Number + sizeof len;
      v.Text.resize(len);
      if (len && !Bytes(offset, v.Text.data(), len * sizeof(char16_t))) return false;
      offset += len * sizeof(char16_t);
      v.Set = true;
    }
    next = offset;
    return true;
  }

  // Makes read_ hold row r: the next row is read on from the last, any other
  // from the nearest kept offset before it.
  bool Load(std::size_t r) {
    if (readRow_ == r) return true;
    std::size_t row = r / kIndexStep * kIndexStep;
    std::uint64_t offset = index_[r / kIndexStep];
    if (readRow_ != kNone && readRow_ < r && readRow_ >= row) {
      row = readRow_ + 1;
      offset = readNext_;
    }
    readRow_ = kNone;
    std::uint64_t next = 0;
    for (; row <= r; ++row, offset = next)
      if (!Decode(offset, next)) {
        read_.assign(fields_.size(), Value{});
        return false;
      }
    readRow_ = r;
    readNext_ = offset;
    return true;
  }

  static void StoreNumber(const Field& f, Value& v, double d) {
    if (!std::isfinite(d)) d = 0;
    switch (f.Type) {
      case dftInteger: {
        std::string t = RoundDecimalText(d, 0);
        v.Number = std::strtod(t.c_str(), nullptr);
        v.Text = Ascii(t);
        break;
      }
      case dftBCD: {
        std::string t = RoundDecimalText(d, f.Size);
        v.Number = std::strtod(t.c_str(), nullptr);
        v.Text = Ascii(t);
        break;
      }
      default: {
        v.Number = d;
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        v.Text = r.ec == std::errc() ? Ascii(std::string(buf, r.ptr)) : u"0";
        break;
      }
    }
  }

  static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
  static constexpr std::size_t kNone = ~std::size_t{0};

  std::string spoolDir_;
  std::vector<Field> fields_;
  std::vector<Value> row_;   // the row being filled
  bool created_ = false, editing_ = false;

  std::size_t count_ = 0;           // rows posted
  std::uint64_t end_ = 0;           // bytes of all rows posted
  std::vector<std::uint64_t> index_;  // offset of rows 0, kIndexStep, 2 * kIndexStep, ...
  std::string pending_;             // the rows from offset spooled_ on
  std::FILE* spool_ = nullptr;      // the rows before offset spooled_
  std::uint64_t spooled_ = 0;
  std::uint64_t filePos_ = 0;       // where the file stands (kUnknown: not known)
  bool spoolFailed_ = false;

  std::vector<Value> read_;         // the row last read
  std::size_t readRow_ = kNone;
  std::uint64_t readNext_ = 0;      // the offset of the row after it
};

// ---------------------------------------------------------------- base functions
class BaseFuncs : public TInterfacedImpl<IBaseFuncs> {
 public:
  BaseFuncs(std::string workDir, BaseFuncsOptions options) : workDir_(std::move(workDir)), options_(options) {}

  bool STDCALL ZipFiles(const WideString& fileNames, const WideString& zipName) override {
    try {
      std::vector<std::string> names;
      WideString cur;
      auto flush = [&]() {
        WideString t = TrimW(cur);
        if (!t.empty()) names.push_back(zplat::NativePath(t).string());
        cur.clear();
      };
      for (char16_t c : fileNames) {
        if (c == u'\r' || c == u'\n') {
          flush();
        } else {
          cur += c;
        }
      }
      flush();
      return ZipFileList(names, zplat::NativePath(zipName).string());
    } catch (...) {
      return false;
    }
  }

  bool STDCALL UnzipFile(const WideString& archive, const WideString& targetDir, WideString& fileNames) override {
    fileNames.clear();
    try {
      std::vector<std::string> extracted;
      if (!UnzipToFolder(zplat::NativePath(archive).string(), zplat::NativePath(targetDir).string(), extracted,
                         options_.MaxUnzipBytes))
        return false;
      for (const std::string& n : extracted) fileNames += FromUtf8(n) + u"\r\n";
      return true;
    } catch (...) {
      fileNames.clear();
      return false;
    }
  }

  bool STDCALL DecryptFile(const WideString& source, const WideString& target, std::int32_t mode,
                           const WideString& cryptParam) override {
    if (mode != 0) return false;
    try {
      return DecryptFileAesGcm(zplat::NativePath(source).string(), zplat::NativePath(target).string(), cryptParam);
    } catch (...) {
      return false;
    }
  }

  bool STDCALL EncryptFile(const WideString& source, const WideString& target, std::int32_t mode,
                           const WideString& cryptParam) override {
    if (mode != 0) return false;
    try {
      return EncryptFileAesGcm(zplat::NativePath(source).string(), zplat::NativePath(target).string(), cryptParam,
                               options_.Pbkdf2Iterations);
    } catch (...) {
      return false;
    }
  }

  // 32 upper-case hex digits: a random tag of this process and a counter.
  WideString STDCALL NewUniqueId() override {
    UniqueSource& s = Source();
    std::uint64_t n = s.counter.fetch_add(1);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llX%016llX", static_cast<unsigned long long>(s.processTag),
                  static_cast<unsigned long long>(n));
    return Ascii(buf);
  }

  // Digits only (it replaces the counter field of a declaration number): the
  // 17-digit time stamp, four digits of this process's tag and a sequence of
  // at least six digits.
  WideString STDCALL NewUniqueName() override {
    UniqueSource& s = Source();
    std::uint64_t n = s.nameCounter.fetch_add(1) + 1;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%04u%06llu", DateStamp17(zplat::Now()).c_str(),
                  static_cast<unsigned>(s.processTag % 10000), static_cast<unsigned long long>(n));
    return Ascii(buf);
  }

  WideString STDCALL NewTempFileName(const WideString& extension) override {
    try {
      WideString ext;
      for (char16_t c : extension)
        ext += (c == u'/' || c == u'\\' || c == u':' || c < 0x20) ? u'_' : c;
      if (!ext.empty() && ext[0] != u'.') ext.insert(ext.begin(), u'.');
      fs::path dir = workDir_.empty() ? fs::temp_directory_path() : fs::path(workDir_);
      std::error_code ec;
      fs::create_directories(dir, ec);
      for (int attempt = 0; attempt < 1000; ++attempt) {
        fs::path p = dir / ("~" + ToUtf8(NewUniqueName()) + ToUtf8(ext));
        if (!fs::exists(fs::symlink_status(p, ec))) return FromUtf8(p.string());
      }
    } catch (...) {
    }
    return u"";
  }

  WideString STDCALL GetNowText() override { return Ascii(FormatDateTime("yyyy-mm-dd hh:nn:ss", zplat::Now())); }
  WideString STDCALL GetRequestDate() override { return Ascii(FormatDateTime("yyyy-mm-dd", zplat::Now())); }

  TDate STDCALL FirstDayOfMonth(const WideString& month) override {
    int y, m;
    if (!ParseMonth(month, y, m)) return 0;
    return EncodeDateTime(y, m, 1);
  }
  TDate STDCALL LastDayOfMonth(const WideString& month) override {
    int y, m;
    if (!ParseMonth(month, y, m)) return 0;
    return EncodeDateTime(y, m, DaysInMonth(y, m));
  }

  std::int32_t STDCALL BoolToInt(bool value) override { return value ? 1 : 0; }
  WideString STDCALL BoolToText(bool value) override { return value ? u"1" : u"0"; }
  // "1"/"0", any other integer (non-zero = true), true/false, yes/no, y/n, t/f, 是/否.
  bool STDCALL TextToBool(const WideString& text) override {
    WideString t = TrimW(text);
    if (t.empty()) return false;
    for (const char16_t* yes : {u"TRUE", u"T", u"YES", u"Y", u"是"})
      if (SameAscii(t, yes)) return true;
    std::string a = ToUtf8(t);
    char* end = nullptr;
    double d = std::strtod(a.c_str(), &end);
    if (end != a.c_str() && *end == 0 && IsNumeric(t)) return d != 0;
    return false;
  }
  // Sign, digits with at most one decimal point, optional exponent; blanks around.
  bool STDCALL IsNumeric(const WideString& text) override {
    WideString t = TrimW(text);
    std::size_t i = 0, n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
    bool digits = false, point = false;
    for (; i < n; ++i) {
      if (t[i] >= u'0' && t[i] <= u'9') {
        digits = true;
      } else if (t[i] == u'.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    if (!digits) return false;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
      ++i;
      if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
      bool ed = false;
      for (; i < n && t[i] >= u'0' && t[i] <= u'9'; ++i) ed = true;
      if (!ed) return false;
    }
    return i == n;
  }
  // Fixed decimals, "." as separator, no thousands separators, halves away from zero.
  WideString STDCALL FormatNumber(double value, std::int32_t decimals) override {
    return Ascii(RoundDecimalText(value, decimals));
  }
  // & < > " ' as entities, CR as a character reference (a parser would turn a
  // raw CR into LF); characters XML 1.0 cannot carry (controls, lone
  // surrogates, U+FFFE/U+FFFF) are left out.
  WideString STDCALL XmlEscape(const WideString& text) override {
    WideString out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
          out += c;
          out += text[++i];
        }
        continue;
      }
      if (c >= 0xDC00 && c <= 0xDFFF) continue;
      if (!XmlCharAllowed(c)) continue;
      switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&apos;"; break;
        case u'\r': out += u"&#13;"; break;
        default: out += c;
      }
    }
    return out;
  }
  // The five named entities and decimal/hex character references; anything
  // else (an unknown entity, a bare "&") stays as it is.
  WideString STDCALL XmlUnescape(const WideString& text) override {
    WideString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != u'&') {
        out += text[i];
        continue;
      }
      std::size_t semi = text.find(u';', i + 1);
      if (semi == WideString::npos || semi - i > 12) {
        out += text[i];
        continue;
      }
      WideString name = text.substr(i + 1, semi - i - 1);
      const char16_t* rep = nullptr;
      if (name == u"amp") rep = u"&";
      else if (name == u"lt") rep = u"<";
      else if (name == u"gt") rep = u">";
      else if (name == u"quot") rep = u"\"";
      else if (name == u"apos") rep = u"'";
      if (rep) {
        out += rep;
        i = semi;
        continue;
      }
      if (name.size() >= 2 && name[0] == u'#') {
        bool hex = name[1] == u'x' || name[1] == u'X';
        std::size_t start = hex ? 2 : 1;
        std::uint32_t cp = 0;
        bool ok = start < name.size();
        for (std::size_t k = start; ok && k < name.size(); ++k) {
          char16_t c = name[k];
          int d = -1;
          if (c >= u'0' && c <= u'9') d = c - u'0';
          else if (hex && c >= u'a' && c <= u'f') d = c - u'a' + 10;
          else if (hex && c >= u'A' && c <= u'F') d = c - u'A' + 10;
          if (d < 0) ok = false;
          else cp = cp * (hex ? 16 : 10) + d;
          if (cp > 0x10FFFF) ok = false;
        }
        if (ok && cp != 0 && !(cp >= 0xD800 && cp <= 0xDFFF)) {
          AppendCodePoint(out, cp);
          i = semi;
          continue;
        }
      }
      out += text[i];
    }
    return out;
  }
  WideString STDCALL ExtractField(const WideString& text, std::int32_t index, char16_t separator) override {
    if (index < 0) return u"";
    std::size_t start = 0;
    for (std::int32_t k = 0; k < index; ++k) {
      std::size_t p = text.find(separator, start);
      if (p == WideString::npos) return u"";
      start = p + 1;
    }
    std::size_t end = text.find(separator, start);
    return text.substr(start, end == WideString::npos ? WideString::npos : end - start);
  }
  // "name=value;" pairs; a name already present (ASCII case ignored) keeps its
  // place and gets the new value.
  void STDCALL SetParamValue(WideString& params, const WideString& name, const WideString& value) override {
    std::vector<std::pair<WideString, WideString>> pairs;
    std::size_t start = 0;
    while (start <= params.size()) {
      std::size_t p = params.find(u';', start);
      WideString item = params.substr(start, p == WideString::npos ? WideString::npos : p - start);
      if (!TrimW(item).empty()) {
        std::size_t eq = item.find(u'=');
        if (eq == WideString::npos) pairs.emplace_back(item, u"");
        else pairs.emplace_back(item.substr(0, eq), item.substr(eq + 1));
      }
      if (p == WideString::npos) break;
      start = p + 1;
    }
    bool found = false;
    for (auto& pr : pairs)
      if (SameAscii(TrimW(pr.first), TrimW(name))) {
        pr.second = value;
        found = true;
        break;
      }
    if (!found) pairs.emplace_back(name, value);
    params.clear();
    for (auto& pr : pairs) params += pr.first + u"=" + pr.second + u";";
  }
  void STDCALL CreateDataSet(IntfPtr<IDataSet>& dataSet) override { dataSet = NewAs<IDataSet, DataSet>(workDir_); }

 private:
  std::string workDir_;
  BaseFuncsOptions options_;
};

}  // namespace

IntfPtr<IBaseFuncs> NewBaseFuncs(const std::string& workDir, const BaseFuncsOptions& options) {
  return NewAs<IBaseFuncs, BaseFuncs>(workDir, options);
}

}  // namespace zhost
