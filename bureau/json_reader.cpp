/*
 * Turns JSON text into a tree of JsonValue objects and reads values back out of it.
 * JsonValue::Parse runs a JsonParser, whose methods descend recursively and share one cursor, p_,
 * that moves forward over the text. The first mismatch throws JsonError, so a caller gets a whole
 * tree or none. The accessors are lenient instead: a missing member reads as null, and a value of
 * an unsuitable kind gives the fallback.
 */
#include "json_reader.h"

#include <cstdlib>

namespace bureau {

class JsonParser {
 public:
  explicit JsonParser(const std::string& s) : s_(s) {}

  // Only blanks may follow the one value, so "1 2" is refused at the 2.
  JsonValue Document() {
    JsonValue v = Value(0);
    Space();
    if (p_ != s_.size()) Fail("unexpected text after the document");
    return v;
  }

 private:
  // Counts the position afresh from the start of the text, so the parsing methods need no line
  // tracking. Columns count bytes, not characters.
  [[noreturn]] void Fail(const std::string& what) const {
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < p_ && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    throw JsonError("JSON: " + what + " at line " + std::to_string(line) + ", column " + std::to_string(col));
  }
  void Space() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
  }
  bool Eat(char c) {
    Space();
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Eat(c)) Fail(std::string("'") + c + "' expected");
  }
  // Near the end of the text compare sees fewer characters and reports a difference, so a cut-off
  // "tru" is no match and p_ stays put.
  bool Word(const char* w) {
    std::size_t n = std::char_traits<char>::length(w);
    if (s_.compare(p_, n, w) == 0) {
      p_ += n;
      return true;
    }
    return false;
  }

  JsonValue Value(int depth) {
    // The root has depth 0 and each container adds 1, so a value at depth 65 is refused. This
    // bounds the recursion and its use of the stack.
    if (depth > 64) Fail("nesting too deep");
    Space();
    if (p_ >= s_.size()) Fail("value expected");
    JsonValue v;
    char c = s_[p_];
    if (c == '{') {
      ++p_;
      v.kind_ = JsonValue::Kind::Object;
      if (Eat('}')) return v;
      do {
        Space();
        // A name must also follow a comma, so {"a":1,} is refused.
        if (p_ >= s_.size() || s_[p_] != '"') Fail("member name expected");
        std::string key = String();
        Expect(':');
        // Duplicate names are all kept, in text order; lookups by name find the first.
        v.members_.emplace_back(key, Value(depth + 1));
      } while (Eat(','));
      Expect('}');
    } else if (c == '[') {
      ++p_;
      v.kind_ = JsonValue::Kind::Array;
      if (Eat(']')) return v;
      do {
        v.items_.push_back(Value(depth + 1));
      } while (Eat(','));
      Expect(']');
    } else if (c == '"') {
      v.kind_ = JsonValue::Kind::String;
      v.text_ = String();
    } else if (Word("true")) {
      v.kind_ = JsonValue::Kind::Bool;
      v.bool_ = true;
    } else if (Word("false")) {
      // bool_ is already false by default, just as a fresh value is already null in the next
      // branch.
      v.kind_ = JsonValue::Kind::Bool;
    } else if (Word("null")) {
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t start = p_;
      if (s_[p_] == '-') ++p_;
      // Each run needs at least one digit, so "-", "1." and "1e" all fail.
      auto digits = [&] {
        std::size_t d = p_;
        while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
        if (p_ == d) Fail("digit expected");
      };
      digits();
      if (p_ < s_.size() && s_[p_] == '.') {
        ++p_;
        digits();
      }
      if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
        ++p_;
        if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
        digits();
      }
      v.kind_ = JsonValue::Kind::Number;
      v.text_ = s_.substr(start, p_ - start);
    } else {
      Fail("value expected");
    }
    return v;
  }

  static void PutUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  unsigned Hex4() {
    if (p_ + 4 > s_.size()) Fail("\\u needs four hex digits");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[p_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
      else Fail("bad hex digit");
    }
    return v;
  }
  // Called with p_ on the opening quote; leaves it just after the closing one.
  std::string String() {
    ++p_;  // opening quote
    std::string out;
    while (true) {
      if (p_ >= s_.size()) Fail("unterminated string");
      char c = s_[p_++];
      if (c == '"') break;
      // Without the cast, bytes of UTF-8 text would be negative where char is signed and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) Fail("control character in string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ >= s_.size()) Fail("unterminated escape");
      char e = s_[p_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = Hex4();
          if (cp >= 0xD800 && cp < 0xDC00) {
            if (!(p_ + 1 < s_.size() && s_[p_] == '\\' && s_[p_ + 1] == 'u')) Fail("lone surrogate");
            p_ += 2;
            unsigned lo = Hex4();
            if (lo < 0xDC00 || lo >= 0xE000) Fail("bad surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            Fail("lone surrogate");
          }
          PutUtf8(out, cp);
          break;
        }
        default: Fail("unknown escape");
      }
    }
    return out;
  }

  // A reference, not a copy: the text must outlive the parser.
  const std::string& s_;
  std::size_t p_ = 0;
};

JsonValue JsonValue::Parse(const std::string& text) { return JsonParser(text).Document(); }

bool JsonValue::Has(const std::string& key) const {
  for (const auto& m : members_)
    if (m.first == key) return true;
  return false;
}

// The shared static null lets callers chain lookups through missing members without a dangling
// reference.
const JsonValue& JsonValue::operator[](const std::string& key) const {
  static const JsonValue null;
  for (const auto& m : members_)
    if (m.first == key) return m.second;
  return null;
}

std::string JsonValue::Text(const std::string& fallback) const {
  switch (kind_) {
    case Kind::String:
    case Kind::Number: return text_;
    case Kind::Bool: return bool_ ? "true" : "false";
    default: return fallback;
  }
}

// The whole text must be an integer: "1.5" and "1e3" give the fallback, because strtoll stops
// before their end.
long long JsonValue::Int(long long fallback) const {
  if (kind_ != Kind::Number && kind_ != Kind::String) return fallback;
  if (text_.empty()) return fallback;
  char* end = nullptr;
  long long v = std::strtoll(text_.c_str(), &end, 10);
  if (end == nullptr || *end != '\0') return fallback;
  return v;
}

// A string other than "1" or "true" gives false, not the fallback.
bool JsonValue::Bool(bool fallback) const {
  if (kind_ == Kind::Bool) return bool_;
  if (kind_ == Kind::Number) return text_ != "0";
  if (kind_ == Kind::String) return text_ == "1" || text_ == "true";
  return fallback;
}

}  // namespace bureau
