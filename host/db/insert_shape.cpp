#include "insert_shape.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>

#include "sqlite_db.h"

namespace zhost {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool Word(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool Digit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The word at i equals w (case ignored) and stands alone.
bool WordAt(const std::string& s, std::size_t i, const char* w) {
  std::size_t k = 0;
  for (; w[k]; ++k)
    if (i + k >= s.size() || Upper(s[i + k]) != w[k]) return false;
  return (i == 0 || !Word(s[i - 1])) && (i + k >= s.size() || !Word(s[i + k]));
}

bool ValuesOf(const std::string& sql, std::size_t values_at, std::string& shape, std::vector<InsertValue>& values);
bool ShapeOf(const std::string& sql, std::string& shape, std::vector<InsertValue>& values);

}  // namespace

bool InsertShape(const std::string& sql, std::string& shape, std::vector<InsertValue>& values) {
  if (ShapeOf(sql, shape, values)) return true;
  values.clear();
  return false;
}

namespace {

bool ShapeOf(const std::string& sql, std::string& shape, std::vector<InsertValue>& values) {
  // The head up to VALUES of the last statement taken: a save repeats it
  // row after row, and it need not be looked through again.
  thread_local std::string lastHead;
  if (!lastHead.empty() && sql.size() > lastHead.size() && sql.compare(0, lastHead.size(), lastHead) == 0)
    return ValuesOf(sql, lastHead.size(), shape, values);
  std::size_t i = 0;
  while (i < sql.size() && Blank(sql[i])) ++i;
  if (!WordAt(sql, i, "INSERT")) return false;
  // The head up to VALUES: quoted names are passed over; a comment, a
  // parameter or a string literal before the values is not taken.
  std::size_t values_at = std::string::npos;
  for (std::size_t k = i; k < sql.size(); ++k) {
    const char c = sql[k];
    if (c == '"' || c == '[' || c == '`') {
      const char close = c == '[' ? ']' : c;
      const std::size_t e = sql.find(close, k + 1);
      if (e == std::string::npos) return false;
      k = e;
      continue;
    }
    if (c == '\'' || c == '?' || c == ':' || c == '@' || c == '$' || c == ';') return false;
    if ((c == '-' && k + 1 < sql.size() && sql[k + 1] == '-') || (c == '/' && k + 1 < sql.size() && sql[k + 1] == '*'))
      return false;
    if (k > 0 && Word(sql[k - 1])) continue;  // not the start of a word
    const char u = Upper(c);
    if (u == 'V' && WordAt(sql, k, "VALUES")) {
      values_at = k;
      break;
    }
    if ((u == 'S' && WordAt(sql, k, "SELECT")) || (u == 'D' && WordAt(sql, k, "DEFAULT"))) return false;
  }
  if (values_at == std::string::npos) return false;
  if (!ValuesOf(sql, values_at, shape, values)) return false;
  lastHead.assign(sql, 0, values_at);
  return true;
}

// A number [+-]digits.digits of at most 15 digits in all, as the library
// writes money: the digits as an integer divided by a power of ten, both
// exact in a double, is the correctly rounded value strtod gives, without
// its cost. False for any other form (strtod reads those).
bool PlainDecimal(const std::string& sql, std::size_t from, std::size_t to, double& value) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::size_t k = from;
  const bool negative = sql[k] == '-';
  if (sql[k] == '-' || sql[k] == '+') ++k;
  std::uint64_t mantissa = 0;
  int digits = 0, decimals = -1;
  for (; k < to; ++k) {
    const char c = sql[k];
    if (c == '.') {
      if (decimals >= 0) return false;
      decimals = 0;
      continue;
    }
    if (!Digit(c) || ++digits > 15) return false;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
    if (decimals >= 0) ++decimals;
  }
  if (digits == 0) return false;
  const double magnitude = static_cast<double>(mantissa) / kPow10[decimals < 0 ? 0 : decimals];
  value = negative ? -magnitude : magnitude;
  return true;
}

bool ValuesOf(const std::string& sql, std::size_t values_at, std::string& shape, std::vector<InsertValue>& values) {
  // The values are written over those of the last call, so that a long save
  // reuses their buffers instead of allocating each text anew.
  std::size_t count = 0;
  auto fail = [] { return false; };
  if (!WordAt(sql, values_at, "VALUES")) return fail();
  std::size_t k = values_at + 6;
  while (k < sql.size() && Blank(sql[k])) ++k;
  if (k >= sql.size() || sql[k] != '(') return fail();
  ++k;
  for (;;) {
    while (k < sql.size() && Blank(sql[k])) ++k;
    if (k >= sql.size()) return fail();
    if (count == values.size()) values.emplace_back();
    InsertValue& v = values[count++];
    v.Text.clear();
    v.Integer = 0;
    v.Real = 0;
    if (sql[k] == '\'') {
      v.What = InsertValue::Kind::Text;
      ++k;
      for (;;) {
        const std::size_t q = sql.find('\'', k);
        if (q == std::string::npos) return fail();
        v.Text.append(sql, k, q - k);
        if (q + 1 < sql.size() && sql[q + 1] == '\'') {
          v.Text += '\'';
          k = q + 2;
          continue;
        }
        k = q + 1;
        break;
      }
    } else if (WordAt(sql, k, "NULL")) {
      v.What = InsertValue::Kind::Null;
      k += 4;
    } else {
      // [+-] digits [. digits] [e [+-] digits]
      const std::size_t from = k;
      if (sql[k] == '-' || sql[k] == '+') ++k;
      std::size_t digits = 0;
      while (k < sql.size() && Digit(sql[k])) ++k, ++digits;
      bool real = false;
      if (k < sql.size() && sql[k] == '.') {
        real = true;
        ++k;
        while (k < sql.size() && Digit(sql[k])) ++k, ++digits;
      }
      if (digits == 0) return fail();
      if (k < sql.size() && (sql[k] == 'e' || sql[k] == 'E')) {
        real = true;
        ++k;
        if (k < sql.size() && (sql[k] == '-' || sql[k] == '+')) ++k;
        std::size_t e = 0;
        while (k < sql.size() && Digit(sql[k])) ++k, ++e;
        if (e == 0) return fail();
      }
      if (k < sql.size() && Word(sql[k])) return fail();
      // The literal is followed by a character that ends a number, so the
      // conversions stop exactly where it ends.
      const char* begin = sql.c_str() + from;
      errno = 0;
      char* end = nullptr;
      if (real && PlainDecimal(sql, from, k, v.Real)) {
        v.What = InsertValue::Kind::Real;
        end = const_cast<char*>(sql.c_str() + k);
      } else if (real) {
        v.What = InsertValue::Kind::Real;
        v.Real = std::strtod(begin, &end);
      } else {
        v.What = InsertValue::Kind::Integer;
        v.Integer = std::strtoll(begin, &end, 10);
        if (errno == ERANGE) return fail();  // SQLite would make it a real number
      }
      if (end != sql.c_str() + k) return fail();
    }
    while (k < sql.size() && Blank(sql[k])) ++k;
    if (k < sql.size() && sql[k] == ',') {
      ++k;
      continue;
    }
    if (k < sql.size() && sql[k] == ')') {
      ++k;
      break;
    }
    return fail();
  }
  while (k < sql.size() && Blank(sql[k])) ++k;
  if (k < sql.size() && sql[k] == ';') ++k;
  while (k < sql.size() && Blank(sql[k])) ++k;
  if (k != sql.size()) return fail();
  values.resize(count);
  shape.assign(sql, 0, values_at);
  shape += "VALUES (";
  for (std::size_t n = 0; n < count; ++n) shape += n ? ",?" : "?";
  shape += ")";
  return true;
}

}  // namespace

// Shapes kept prepared; the library writes a few dozen kinds of row.
constexpr std::size_t kShapesKept = 64;

bool SqliteDatabase::RunShapedInsert(const std::string& sql, bool& handled) {
  handled = false;
  // Kept from statement to statement: their buffers are reused.
  thread_local std::string shape;
  thread_local std::vector<InsertValue> values;
  if (!InsertShape(sql, shape, values)) return false;
  sqlite3_stmt* st = nullptr;
  auto it = shaped_.find(shape);
  if (it != shaped_.end()) {
    st = it->second;
  } else {
    if (shaped_.size() >= kShapesKept) return false;
    if (sqlite3_prepare_v2(db_, shape.c_str(), static_cast<int>(shape.size()), &st, nullptr) != SQLITE_OK || !st ||
        sqlite3_bind_parameter_count(st) != static_cast<int>(values.size())) {
      // the text as it stands tells what is wrong with it
      sqlite3_finalize(st);
      return false;
    }
    shaped_.emplace(shape, st);
  }
  handled = true;
  // Every parameter is bound below: the bindings of the last row need no clearing.
  sqlite3_reset(st);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    const InsertValue& v = values[i];
    switch (v.What) {
      case InsertValue::Kind::Null: sqlite3_bind_null(st, n); break;
      case InsertValue::Kind::Integer: sqlite3_bind_int64(st, n, v.Integer); break;
      case InsertValue::Kind::Real: sqlite3_bind_double(st, n, v.Real); break;
      case InsertValue::Kind::Text:
        sqlite3_bind_text(st, n, v.Text.data(), static_cast<int>(v.Text.size()), SQLITE_STATIC);
        break;
    }
  }
  DetachCursors();
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) {
    sqlite3_reset(st);
    return true;
  }
  const std::string msg = sqlite3_errmsg(db_);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  Refuse(sql, msg);
  if (depth_ > 0 && sqlite3_get_autocommit(db_)) broken_ = true;
  return false;
}

}  // namespace zhost
