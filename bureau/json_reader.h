// A small JSON reader for the bureau's scenario files: objects, arrays,
// strings (with \u escapes, surrogate pairs), numbers (kept as their text so
// that amounts stay exact), true, false and null. Parse errors name the line
// and column.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bureau {

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JsonValue {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  JsonValue() = default;
  static JsonValue Parse(const std::string& text);  // throws JsonError

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsObject() const { return kind_ == Kind::Object; }
  bool IsArray() const { return kind_ == Kind::Array; }
  bool IsString() const { return kind_ == Kind::String; }
  bool IsNumber() const { return kind_ == Kind::Number; }
  bool IsBool() const { return kind_ == Kind::Bool; }

  // Object access; a missing member reads as null.
  bool Has(const std::string& key) const;
  const JsonValue& operator[](const std::string& key) const;
  const std::vector<std::pair<std::string, JsonValue>>& Members() const { return members_; }
  // Array access.
  const std::vector<JsonValue>& Items() const { return items_; }

  // Scalars. Text() gives a string's value or a number's text (and "true",
  // "false" for Booleans); Int() accepts integral numbers and integer strings.
  std::string Text(const std::string& fallback = "") const;
  long long Int(long long fallback = 0) const;
  bool Bool(bool fallback = false) const;

 private:
  friend class JsonParser;
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  std::string text_;  // string value or number text
  std::vector<JsonValue> items_;
  std::vector<std::pair<std::string, JsonValue>> members_;
};

}  // namespace bureau
