/*
 * Turns the bureau's data from one representation into another and back: encoded text, money,
 * Base64, digests, zip archives and month strings. Amounts are parsed into integers of
 * ten-thousandths and formatted from them, so sums stay exact and rounding happens at known
 * points. Both ways of reading an archive end in one walk, which checks each entry's name and kind
 * before it unpacks anything and then feeds a visitor piece by piece; reading into memory is just
 * a visitor that collects. Failures are reported through return values, with a message for the
 * user when an archive is read. No state is kept between calls.
 */
#include "bureau_util.h"

#include <iconv.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zip.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

namespace bureau {

// ---------------------------------------------------------------- code pages
namespace {
// Returns false for an unknown code page, for bytes that do not convert and for a multi-byte
// character cut off at the end. On a conversion failure out still holds the part converted before
// it, so callers must go by the result.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  std::string buf(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  bool ok = true;
  while (srcLeft > 0) {
    char* dst = buf.data();
    std::size_t dstLeft = buf.size();
    std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf.data(), buf.size() - dstLeft);
    // iconv advances src and srcLeft itself, so when the buffer is merely full (E2BIG) the loop
    // appends what it has and carries on from there. Any other error ends the conversion.
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  return ok;
}
}  // namespace

// Reading accepts more than writing: a character that GB18030 has but GBK lacks converts here, yet
// makes Utf8ToGbk fail.
bool GbkToUtf8(const std::string& gbk, std::string& utf8) { return Convert("UTF-8", "GB18030", gbk, utf8); }
bool Utf8ToGbk(const std::string& utf8, std::string& gbk) { return Convert("GBK", "UTF-8", utf8, gbk); }

// ---------------------------------------------------------------- amounts
std::optional<Amount> ParseAmount(const std::string& raw) {
  std::string text = Trim(raw);
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  // One sign is consumed at most; a second one leaves no digits to read and ends in nullopt.
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  Amount whole = 0, frac = 0;
  int fracDigits = 0;
  bool digits = false, plain = true;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    // Checked before the multiplication, so whole can reach at most 900000000000009. Times 10000
    // that is about 9.0e18, still below the int64 limit of about 9.22e18.
    if (whole > 90000000000000LL) return std::nullopt;
    whole = whole * 10 + (text[i] - '0');
  }
  int roundDigit = -1;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      digits = true;
      // Four decimals are kept and the fifth is remembered for rounding; later ones are only
      // checked to be digits. "1.23456" gives frac 2345 and roundDigit 6, hence 12346.
      if (fracDigits < 4) {
        frac = frac * 10 + (text[i] - '0');
        ++fracDigits;
      } else if (roundDigit < 0) {
        roundDigit = text[i] - '0';
      }
    }
  }
  if (i != text.size()) plain = false;
  if (!digits) return std::nullopt;
  if (!plain) {
    // Exponent forms, as a database may print them.
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // strtod must consume the whole text, so trailing junk such as "12abc" is refused. The bound
    // of 9e13 keeps the scaled value within int64.
    if (end == nullptr || *end != '\0' || !std::isfinite(v) || std::fabs(v) > 9e13) return std::nullopt;
    // "1.5e3" becomes 15000000, while "1e-05" is a tenth of a unit and becomes 0.
    return static_cast<Amount>(std::llround(v * 10000.0));
  }
  // Pads the fraction to four digits, so that "1234.5" contributes 5000 and not 5.
  while (fracDigits < 4) {
    frac *= 10;
    ++fracDigits;
  }
  Amount v = whole * 10000 + frac;
  if (roundDigit >= 5) ++v;  // the fifth decimal rounds half away from zero
  return negative ? -v : v;
}

// Works on the magnitude and puts the sign back, because integer division truncates toward zero.
// 12350 gives 12400 and -12350 gives -12400, while 12349 gives 12300.
Amount RoundCents(Amount value) {
  Amount sign = value < 0 ? -1 : 1;
  Amount a = value * sign;
  a = (a + 50) / 100 * 100;
  return a * sign;
}

std::string FormatAmount(Amount value) {
  Amount c = RoundCents(value) / 100;
  // The sign is taken after rounding, so -40 (-0.0040) prints as "0.00" without a minus.
  bool neg = c < 0;
  if (neg) c = -c;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", neg ? "-" : "", static_cast<long long>(c / 100),
                static_cast<long long>(c % 100));
  return buf;
}

// Does not round: up to four decimals are printed and only trailing zeros dropped.
std::string FormatAmountShort(Amount value) {
  bool neg = value < 0;
  Amount a = neg ? -value : value;
  std::string s = std::to_string(a / 10000);
  Amount f = a % 10000;
  if (f != 0) {
    char buf[8];
    // The leading zeros matter: 500 must become "0500" and then "05", giving "0.05" and not "0.5".
    std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(f));
    std::string fs = buf;
    while (!fs.empty() && fs.back() == '0') fs.pop_back();
    s += "." + fs;
  }
  return (neg && a != 0 ? "-" : "") + s;
}

// ---------------------------------------------------------------- Base64
static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes four characters into 24 bits at a time. Empty text is refused too. When false is
// returned, bytes may hold the groups decoded before the fault.
bool Base64DecodeStrict(const std::string& text, std::string& bytes) {
  bytes.clear();
  if (text.empty() || text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=') {
        // Padding may stand only in the last two places of the last group, since one character
        // carries just 6 bits, too few for a byte.
        if (!last || k < 2) return false;
        v[k] = 0;
        ++pad;
      } else {
        if (pad) return false;  // data after padding
        v[k] = Base64Value(c);
        if (v[k] < 0) return false;
      }
    }
    // "TQ==" has the values 19 and 16 and two pads; the top byte of n is 77, "M", and the other
    // two bytes are not written.
    unsigned n = unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
    bytes += char((n >> 16) & 0xFF);
    if (pad < 2) bytes += char((n >> 8) & 0xFF);
    if (pad < 1) bytes += char(n & 0xFF);
  }
  return true;
}

std::string Base64Encode(const std::string& bytes) {
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned char stop bytes from 0x80 up from being sign-extended over the
    // neighbouring bits.
    unsigned n = unsigned(static_cast<unsigned char>(bytes[i])) << 16 |
                 unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                 unsigned(static_cast<unsigned char>(bytes[i + 2]));
    out += kB64[(n >> 18) & 63];
    out += kB64[(n >> 12) & 63];
    out += kB64[(n >> 6) & 63];
    out += kB64[n & 63];
  }
  // One or two bytes are left over: one gives two characters and "==", two give three characters
  // and "=".
  if (i < bytes.size()) {
    unsigned n = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kB64[(n >> 18) & 63];
    out += kB64[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kB64[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// ---------------------------------------------------------------- digests
std::string Md5Hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// n counts raw bytes, so the text is twice as long: 16 gives 32 characters.
std::string RandomHex(std::size_t n) {
  std::string raw(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), int(n));
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// ---------------------------------------------------------------- zip
namespace {
// Backslashes count as separators as well, so "a\..\b" is caught like "a/../b". Only a component
// that is exactly ".." is refused; "a..b" passes.
bool UnsafeEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  std::string part;
  // Runs one step past the end so that the last component is checked too.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (part == "..") return true;
      part.clear();
    } else {
      part += name[i];
    }
  }
  return false;
}
}  // namespace

bool TrueText(const std::string& s) {
  // The comparison is exact: blanks are not trimmed, and other spellings such as "yes" or "y"
  // count as no.
  return s == "1" || s == "true" || s == "True" || s == "TRUE" || s == "是" || s == "Y";
}

namespace {
// The walk over an archive's source (taken over, freed in every case).
bool WalkSource(zip_source_t* src, zip_error_t& zerr, ZipVisitor& visitor, std::string& error,
                std::uint64_t maxBytes) {
  if (!src) {
    zip_error_fini(&zerr);
    error = "压缩包无法打开";
    return false;
  }
  // ZIP_CHECKCONS makes libzip compare the archive's headers with each other and refuse one that
  // is inconsistent. Once opened, the archive owns src; after a failed open it is still ours to
  // free.
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
  if (!za) {
    zip_source_free(src);
    zip_error_fini(&zerr);
    error = "不是有效的 zip 压缩包";
    return false;
  }
  zip_error_fini(&zerr);
  bool ok = true;
  std::uint64_t total = 0;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  // the names and kinds of every entry first, before any content is read
  for (zip_int64_t i = 0; ok && i < n; ++i) {
    const char* raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    // An entry whose name cannot be read becomes "" and is therefore refused as unsafe.
    std::string name = raw ? raw : "";
    if (UnsafeEntryName(name)) {
      error = "压缩包含有非法文件名：" + name;
      ok = false;
      break;
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    // For entries made on Unix the upper 16 bits of the attributes hold the file mode; file type
    // 0120000 is a symbolic link.
    if (zip_file_get_external_attributes(za, zip_uint64_t(i), 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX &&
        ((attr >> 16) & 0170000) == 0120000) {
      error = "压缩包含有链接：" + name;
      ok = false;
      break;
    }
  }
  std::vector<char> buf(65536);
  for (zip_int64_t i = 0; ok && i < n; ++i) {
    const char* raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    const std::string name = raw ? raw : "";
    if (!name.empty() && name.back() == '/') continue;  // folder entry
    zip_file_t* zf = zip_fopen_index(za, zip_uint64_t(i), 0);
    if (!zf) {
      error = "压缩包中的文件无法读取：" + name;
      ok = false;
      break;
    }
    ok = visitor.Begin(name, error);
    zip_int64_t got = 0;
    while (ok && (got = zip_fread(zf, buf.data(), buf.size())) > 0) {
      total += std::uint64_t(got);
      // Counts the bytes really unpacked, over all entries together, and stops before the piece
      // that passes the limit reaches the visitor. Sizes stated in the archive play no part.
      if (total > maxBytes) {
        error = "压缩包过大";
        ok = false;
        break;
      }
      ok = visitor.Piece(std::string_view(buf.data(), std::size_t(got)), error);
    }
    // zip_fread gives 0 at the end of an entry and a negative value on damaged data, so the two
    // must be told apart here.
    if (ok && got < 0) {
      error = "压缩包已损坏：" + name;
      ok = false;
    }
    zip_fclose(zf);
    // End is called only for an entry that was read completely; after a failure the visitor must
    // drop what it has itself.
    if (ok) ok = visitor.End(error);
  }
  zip_discard(za);
  return ok;
}
}  // namespace

bool WalkZip(const std::string& data, ZipVisitor& visitor, std::string& error, std::uint64_t maxBytes) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  // libzip does not copy the buffer (the 0 leaves ownership here), so data must stay unchanged
  // during the walk.
  return WalkSource(zip_source_buffer_create(data.data(), data.size(), 0, &zerr), zerr, visitor, error, maxBytes);
}

bool WalkZipFile(const std::string& path, ZipVisitor& visitor, std::string& error, std::uint64_t maxBytes) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  // Start 0 and length -1 take the file from its beginning to its end.
  return WalkSource(zip_source_file_create(path.c_str(), 0, -1, &zerr), zerr, visitor, error,
                    maxBytes);
}

bool ReadZip(const std::string& data, std::vector<ZipEntry>& entries, std::string& error, std::uint64_t maxBytes) {
  struct Collect : ZipVisitor {
    std::vector<ZipEntry>& out;
    explicit Collect(std::vector<ZipEntry>& o) : out(o) {}
    bool Begin(const std::string& name, std::string&) override {
      out.push_back({name, {}});
      return true;
    }
    bool Piece(std::string_view bytes, std::string&) override {
      // back() is valid because the walk calls Begin, which adds the entry, before its first
      // Piece.
      out.back().Bytes.append(bytes.data(), bytes.size());
      return true;
    }
    bool End(std::string&) override { return true; }
  } collect(entries);
  entries.clear();
  if (WalkZip(data, collect, error, maxBytes)) return true;
  // Entries collected before the failure are dropped, so a caller never sees half an archive.
  entries.clear();
  return false;
}

bool WriteZip(const std::vector<ZipEntry>& entries, std::string& data) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &zerr);
  if (!src) {
    zip_error_fini(&zerr);
    return false;
  }
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &zerr);
  zip_error_fini(&zerr);
  if (!za) {
    zip_source_free(src);
    return false;
  }
  // zip_close and zip_discard release the archive's hold on src. This extra reference keeps the
  // finished bytes readable afterwards, and each later path has to free it.
  zip_source_keep(src);
  bool ok = true;
  for (const ZipEntry& e : entries) {
    // The entry's bytes are not copied and are read only in zip_close, so entries must outlive
    // that call.
    zip_source_t* s = zip_source_buffer(za, e.Bytes.data(), e.Bytes.size(), 0);
    // A repeated name replaces the earlier entry. The archive takes over s only when the add
    // succeeds.
    if (!s || zip_file_add(za, e.Name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      if (s) zip_source_free(s);
      ok = false;
      break;
    }
  }
  if (!ok) {
    zip_discard(za);
    zip_source_free(src);
    return false;
  }
  if (zip_close(za) < 0) {
    // A failed zip_close leaves the archive open, so it still has to be discarded.
    zip_discard(za);
    zip_source_free(src);
    return false;
  }
  data.clear();
  if (zip_source_open(src) < 0) {
    zip_source_free(src);
    return false;
  }
  char buf[65536];
  zip_int64_t got;
  while ((got = zip_source_read(src, buf, sizeof buf)) > 0) data.append(buf, std::size_t(got));
  zip_source_close(src);
  zip_source_free(src);
  // The read loop ends with 0 at the end of the data and with a negative value on an error, when
  // data is incomplete.
  return got == 0;
}

// ---------------------------------------------------------------- XML text
std::string XmlEscape(const std::string& text) {
  // Escapes everything given, so text that is already escaped is escaped again: "&lt;" becomes
  // "&amp;lt;".
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// ---------------------------------------------------------------- months
bool IsMonth(const std::string& m) { return DaysInMonth(m) > 0; }

int DaysInMonth(const std::string& m) {
  // The digit check comes before stoi, which would throw on other text.
  if (m.size() != 6 || !AllDigits(m)) return 0;
  int y = std::stoi(m.substr(0, 4)), mo = std::stoi(m.substr(4, 2));
  if (mo < 1 || mo > 12 || y < 1900) return 0;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 202002 gives 29 days; 190002 gives 28, as 1900 divides by 100 but not by 400.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return mo == 2 && leap ? 29 : days[mo - 1];
}

std::string NowText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's tm, so threads do not share a result buffer as with localtime.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// ---------------------------------------------------------------- texts
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last piece is added even when empty: "a;" gives "a" and "", and an empty text gives one
  // empty string.
  out.push_back(cur);
  return out;
}

std::string Trim(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r' || text[b] == '\n')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r' || text[e - 1] == '\n')) --e;
  return text.substr(b, e - b);
}

bool AllDigits(const std::string& text) {
  // Empty text is not a number, so callers need no check of their own.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace bureau
