// Shared routines of every manager: SQL text, messages, trace and error log
// through the host, the operation frame, the lenient date parser, whole-file
// text, Base64, and small wide-text helpers.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "f_Base.h"
#include "f_CommonIntf.h"
#include "f_Errors.h"
#include "f_ResultCodes.h"

namespace zdgxhl {

// ---------------------------------------------------------------- wide text helpers
WideString W(std::string_view utf8);             // UTF-8 literal to wide
std::string U8(std::u16string_view text);        // wide to UTF-8 (lossless)
WideString IntToWide(std::int64_t v);
WideString Trim(std::u16string_view s);
WideString UpperCase(std::u16string_view s);     // ASCII letters only
bool SameText(std::u16string_view a, std::u16string_view b);  // ASCII case-insensitive
bool StartsText(std::u16string_view prefix, std::u16string_view s);
WideString Format(std::u16string_view fmt, std::initializer_list<WideString> args);  // %s / %d both take text
AnsiString ToAnsi(std::u16string_view text);     // to GBK; throws EConvertError
WideString FromAnsi(std::string_view bytes);     // from GBK; throws EConvertError
// To GBK with "?" for each character GBK cannot hold (a report must still be
// written when a stored name carries such a character). Never throws EConvertError.
AnsiString ToAnsiReplacing(std::u16string_view text);
// Text of unknown encoding (a system message): UTF-8 when it is UTF-8, else
// the system code page, else ASCII with "?" for each other byte. Never throws.
WideString LenientText(std::string_view bytes) noexcept;
std::string FileNameToNative(std::u16string_view name);  // wide file name to the native form

// ---------------------------------------------------------------- SQL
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
  SqlArg(const char16_t* v) : Value(WideString(v)) {}
};
// printf-like: %d, %s, %f (optional precision, default 2), %% and %q (any
// case) giving the SQL string literal of a text with its quotes doubled.
WideString SQLFormat(std::u16string_view format, std::initializer_list<SqlArg> args);
WideString QuotedStr(std::u16string_view text);

// ---------------------------------------------------------------- host messages and log
// All do nothing when the host factory is absent.
void ShowMsg(const WideString& text, const WideString& caption = u"", std::int32_t flags = 0);
void TraceEnter(const WideString& name, const WideString& info = u"");
void TraceLeave(const WideString& name, const WideString& info = u"");
void LogError(const WideString& text, const WideString& extra = u"", std::int32_t level = 0);

// ---------------------------------------------------------------- operation frame
// The result codes (kErrCaughtFailure, kErrDatabase...) are in f_ResultCodes.h.

// How one operation reports a caught failure.
struct TOpFrame {
  const char16_t* Name;              // "Class.Operation"
  IErrorInfo* Error = nullptr;       // receives the failure (when SetError)
  std::int32_t Code = kErrCaughtFailure;
  const char16_t* Infix = u"";       // text between "[name]" and the message, e.g. "异常:"
  bool SetError = true;
};

// Runs one manager operation: trace on entry and exit (also after a failure),
// the failure value unless the work completes, a caught failure logged as
// "[name]" + infix + message and set as the frame's code.
template <class R, class F>
R RunOp(const TOpFrame& frame, R failValue, F&& work);

void ReportCaughtFailure(const TOpFrame& frame, const std::exception_ptr& failure);

// Nothing leaves the frame: a failure of the trace or of the report itself is
// swallowed, so the host only ever sees the result.
template <class R, class F>
R RunOp(const TOpFrame& frame, R failValue, F&& work) {
  try {
    TraceEnter(frame.Name);
  } catch (...) {
    // A trace is no part of the operation.
  }
  R result = failValue;
  try {
    result = work();
  } catch (...) {
    try {
      ReportCaughtFailure(frame, std::current_exception());
    } catch (...) {
      // The report itself failed: the failure value below still says so.
    }
    result = failValue;
  }
  try {
    TraceLeave(frame.Name);
  } catch (...) {
    // A trace is no part of the operation.
  }
  return result;
}

// Logs a statement the database refused: "[name]" followed by the statement.
void LogRefusedSQL(const char16_t* operation, const WideString& sql);

// ---------------------------------------------------------------- dates
// Library date format settings: year-month-day with "-", time "hh:nn:ss".
// The user's locale (short date format) is the host's; ours reads "yyyy/M/d".
TDateTime StrToDateEx(const WideString& text);  // throws EConvertError after logging
TDateTime StrToDateOnly(const WideString& text);
TDateTime StrToTimeOnly(const WideString& text);
bool TryStrToDateTimeFmt(std::u16string_view text, char16_t dateSep, TDateTime& out);
WideString UserShortDateFormat();

// ---------------------------------------------------------------- text and files
WideString ReplaceAll(const WideString& text, const WideString& oldText, const WideString& newText,
                      bool caseSensitive = false);
// Writes the bytes as they are (no BOM, no added line end); throws EFailure.
void SaveTextToFile(const AnsiString& text, const WideString& fileName);
void LoadTextFromFile(const WideString& fileName, AnsiString& text);
bool FileExists(const WideString& fileName);
// The part of a file name after its last "\\" or "/".
WideString ExtractFileName(std::u16string_view fileName);
std::string Base64Encode(std::string_view bytes);

}  // namespace zdgxhl
