// SQL text: statements are composed by SQLFormat, and a text enters a
// statement only as the quoted literal of %q (or QuotedStr), never spliced.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <variant>

#include "f_Currency.h"
#include "f_Types.h"

namespace zdgxhl {

// Arguments of SQLFormat: integers for %d, texts for %s and %q, numbers for
// %f (Currency gives its two-decimal SQL text), Booleans as 0 or 1.
using TSqlArg = std::variant<std::int64_t, WideString, double, Currency, bool>;
struct SqlArg {
  TSqlArg Value;
  SqlArg(int v) : Value(std::int64_t(v)) {}
  SqlArg(long v) : Value(std::int64_t(v)) {}
  SqlArg(long long v) : Value(std::int64_t(v)) {}
  SqlArg(unsigned v) : Value(std::int64_t(v)) {}
  SqlArg(double v) : Value(v) {}
  SqlArg(Currency v) : Value(v) {}
  SqlArg(bool v) : Value(v) {}
  SqlArg(const WideString& v) : Value(v) {}
  SqlArg(WideString&& v) : Value(std::move(v)) {}  // a getter's result is not copied again
  SqlArg(const char16_t* v) : Value(WideString(v)) {}
};
// printf-like: %d, %s, %f (optional precision, default 2), %% and %q (any
// case) giving the SQL string literal of a text with its quotes doubled.
WideString SQLFormat(std::u16string_view format, std::initializer_list<SqlArg> args);
WideString QuotedStr(std::u16string_view text);

}  // namespace zdgxhl
