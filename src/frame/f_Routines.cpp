/*
 * Holds the library's common helpers: conversion between UTF-16, UTF-8 and the GBK code page,
 * formatted and SQL text, host messages and log, date parsing, whole-file access and Base64. Text
 * is worked on as UTF-16 and converted at the edges. ToAnsi and FromAnsi raise on text they cannot
 * convert, while the log path puts "?" in its place, so that reporting one failure does not raise
 * another. ReportCaughtFailure builds a tagged message, sends it through LogError and then sets it
 * on the frame's error object. StrToDateEx cleans a date text and leaves the reading to
 * TryStrToDateTimeFmt. No state is kept here between calls.
 */
#include "f_Routines.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "f_DateUtils.h"
#include "f_DebugIntf.h"
#include "f_ServiceLibrary.h"

namespace zdgxhl {

// ---------------------------------------------------------------- wide text helpers
WideString W(std::string_view utf8) { return zplat::Utf8ToUtf16(utf8); }

std::string U8(std::u16string_view text) {
  try {
    return zplat::Utf16ToUtf8(text);
  } catch (const zplat::EncodingError&) {
    std::u16string clean(text);
    // Once the strict conversion has failed, every surrogate unit is replaced, those in valid
    // pairs included, so the second conversion finds none to refuse.
    for (char16_t& c : clean)
      if (c >= 0xD800 && c <= 0xDFFF) c = u'?';  // a lone surrogate cannot be spelled in UTF-8
    return zplat::Utf16ToUtf8(clean);
  }
}

WideString IntToWide(std::int64_t v) {
  std::string s = std::to_string(v);
  // Digits and "-" are ASCII, so each byte widens to the same character.
  return WideString(s.begin(), s.end());
}

// Cuts everything up to U+0020 from both ends, so tabs and line ends go as well as spaces; the
// full-width space U+3000 stays.
WideString Trim(std::u16string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return WideString(s.substr(a, b - a));
}

// Folds only a to z and keeps the length, which ReplaceAll relies on to use positions found in the
// folded copy on the original text.
WideString UpperCase(std::u16string_view s) {
  WideString r(s);
  for (char16_t& c : r)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return r;
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool StartsText(std::u16string_view prefix, std::u16string_view s) {
  return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

// The forgiving formatter for messages: "%s" and "%d" both insert the next text as it is, so
// numbers must come through IntToWide. "[%d/%d]" with "1" and "5" gives "[1/5]". A placeholder
// without an argument vanishes, surplus arguments are ignored, and any other "%" sequence is
// copied unchanged. SQLFormat raises where this one carries on.
WideString Format(std::u16string_view fmt, std::initializer_list<WideString> args) {
  WideString out;
  auto it = args.begin();
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == u'%' && i + 1 < fmt.size()) {
      char16_t c = fmt[i + 1];
      if (c == u'%') {
        out.push_back(u'%');
        ++i;
        continue;
      }
      if (c == u's' || c == u'd') {
        if (it != args.end()) out += *it++;
        ++i;
        continue;
      }
    }
    out.push_back(fmt[i]);
  }
  return out;
}

AnsiString ToAnsi(std::u16string_view text) {
  try {
    return zplat::Utf16ToGbk(text);
  } catch (const zplat::EncodingError& e) {
    throw EConvertError(u"文本含有系统代码页不能表示的字符：" + W(e.what()));
  }
}

WideString FromAnsi(std::string_view bytes) {
  try {
    return zplat::GbkToUtf16(bytes);
  } catch (const zplat::EncodingError& e) {
    throw EConvertError(u"文本不是有效的系统代码页文本：" + W(e.what()));
  }
}

AnsiString ToAnsiReplacing(std::u16string_view text) {
  try {
    // The whole text is tried first; only when that fails is it converted character by character,
    // so that just the characters GBK lacks are lost.
    return zplat::Utf16ToGbk(text);
  } catch (const zplat::EncodingError&) {
  }
  AnsiString out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;  // one character: a surrogate pair is two units
    // Both halves of a pair must go together, so that one character outside the code page gives
    // one "?" and not two.
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      n = 2;
    try {
      out += zplat::Utf16ToGbk(text.substr(i, n));
    } catch (const zplat::EncodingError&) {
      out += '?';
    }
    i += n;
  }
  return out;
}

WideString LenientText(std::string_view bytes) noexcept {
  try {
    try {
      // UTF-8 goes first because its rules are strict and GBK text seldom passes them by chance.
      // The other way round, much UTF-8 text would be accepted as GBK and come out garbled.
      return zplat::Utf8ToUtf16(bytes);
    } catch (const zplat::EncodingError&) {
    }
    try {
      return zplat::GbkToUtf16(bytes);
    } catch (const zplat::EncodingError&) {
    }
    WideString out;
    for (unsigned char c : bytes) out.push_back(c < 0x80 ? char16_t(c) : u'?');
    return out;
  } catch (...) {
    // The function is noexcept, so whatever else is raised, running out of memory included, must
    // end here or the process would terminate.
    return u"?";
  }
}

std::string FileNameToNative(std::u16string_view name) { return zplat::NativePath(name).string(); }

namespace {
std::filesystem::path NativePath(const WideString& name) { return zplat::NativePath(name); }
}  // namespace

// ---------------------------------------------------------------- SQL
WideString QuotedStr(std::u16string_view text) {
  WideString r = u"'";
  for (char16_t c : text) {
    // A quote inside the text is doubled so that it does not end the literal: O'Brien becomes
    // 'O''Brien'.
    if (c == u'\'') r.push_back(u'\'');
    r.push_back(c);
  }
  r.push_back(u'\'');
  return r;
}

namespace {
WideString ArgText(const TSqlArg& a) {
  if (auto p = std::get_if<std::int64_t>(&a)) return IntToWide(*p);
  if (auto p = std::get_if<WideString>(&a)) return *p;
  if (auto p = std::get_if<bool>(&a)) return *p ? u"1" : u"0";
  if (auto p = std::get_if<Currency>(&a)) return W(p->ToSQL());
  // The other alternatives have returned above, so a double is left. Fifteen significant digits
  // keep binary noise out of the statement: 0.1 is written as 0.1.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", std::get<double>(a));
  return W(buf);
}

[[noreturn]] void BadFormat(std::u16string_view format) {
  throw EConvertError(u"格式串\"" + WideString(format) + u"\"无效或与参数不符");
}
}  // namespace

// Reads "%[-][width][.precision]type" and takes one argument per placeholder, in order. "s"
// inserts the text raw, "q" as a quoted literal, "d" and "f" as numbers; "%-5d" with 42 gives "42"
// and three spaces. An unknown type, a type that does not fit its argument, a "%" at the end or
// too few arguments raise EConvertError; surplus arguments are ignored.
WideString SQLFormat(std::u16string_view format, std::initializer_list<SqlArg> args) {
  WideString out;
  auto it = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    char16_t c = format[i];
    if (c != u'%') {
      out.push_back(c);
      continue;
    }
    if (++i >= format.size()) BadFormat(format);
    if (format[i] == u'%') {
      out.push_back(u'%');
      continue;
    }
    bool left = false;
    if (format[i] == u'-') {
      left = true;
      ++i;
    }
    std::size_t width = 0;
    while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') width = width * 10 + (format[i++] - u'0');
    // -1 means no precision was given: "%f" then prints two decimals, while "%.f" means zero. Only
    // the "f" type looks at it, so "%.3s" does not shorten a text.
    int precision = -1;
    if (i < format.size() && format[i] == u'.') {
      precision = 0;
      ++i;
      while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') precision = precision * 10 + (format[i++] - u'0');
    }
    if (i >= format.size() || it == args.end()) BadFormat(format);
    char16_t conv = format[i];
    const TSqlArg& a = (it++)->Value;
    WideString piece;
    switch (conv) {
      case u'd':
      case u'D':
        // Integers and booleans are what remains, so true is written as 1 and false as 0.
        if (std::holds_alternative<WideString>(a) || std::holds_alternative<double>(a) ||
            std::holds_alternative<Currency>(a))
          BadFormat(format);
        piece = ArgText(a);
        break;
      case u's':
      case u'S': piece = ArgText(a); break;
      case u'q':
      case u'Q': piece = QuotedStr(ArgText(a)); break;
      case u'f':
      case u'F': {
        int prec = precision < 0 ? 2 : precision;
        if (auto p = std::get_if<Currency>(&a)) {
          // Currency and integer values are given at most four decimals, whatever the format asks;
          // a double gets the full precision.
          piece = W(p->FixedText(prec > 4 ? 4 : prec, true));
        } else if (auto d = std::get_if<double>(&a)) {
          // The largest double has 309 digits before the point, which leaves room for the sign,
          // the point and an ordinary precision.
          char buf[400];
          std::snprintf(buf, sizeof buf, "%.*f", prec, *d);
          piece = W(buf);
        } else if (auto n = std::get_if<std::int64_t>(&a)) {
          piece = W(Currency::FromInt(*n).FixedText(prec > 4 ? 4 : prec, true));
        } else {
          BadFormat(format);
        }
        break;
      }
      default: BadFormat(format);
    }
    // Width is a minimum counted in UTF-16 units; a longer piece is never cut.
    if (piece.size() < width) {
      WideString pad(width - piece.size(), u' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

// ---------------------------------------------------------------- host messages and log
namespace {
// Fetches the debugger anew on each call. The result is empty when there is no factory or the host
// raises, so callers must test it before use.
IntfPtr<IDebugger> HostDebugger() {
  IntfPtr<IDebugger> dbg;
  if (!IsFactoryAvailable()) return dbg;
  try {
    IntfPtr<IServiceFactory> f = GetServiceFactory();
    if (f) f->GetDebugger(dbg);
  } catch (...) {
    dbg.Reset();
  }
  return dbg;
}

// Log and message texts never fail: a character the code page cannot hold
// becomes "?" in the narrow form.
AnsiString AnsiForLog(const WideString& text) {
  try {
    return zplat::Utf16ToGbk(text);
  } catch (...) {
    AnsiString r;
    for (char16_t c : text) {
      try {
        r += zplat::Utf16ToGbk(std::u16string_view(&c, 1));
      } catch (...) {
        r += '?';
      }
    }
    return r;
  }
}
}  // namespace

void ShowMsg(const WideString& text, const WideString& caption, std::int32_t flags) {
  try {
    IntfPtr<IDebugger> dbg = HostDebugger();
    if (dbg && dbg->IsActive()) dbg->ShowMessage(AnsiForLog(text), AnsiForLog(caption), flags);
  } catch (...) {
    // A message the host cannot show changes nothing of the operation.
  }
}

void TraceEnter(const WideString& name, const WideString& info) {
  try {
    IntfPtr<IDebugger> dbg = HostDebugger();
    if (dbg && dbg->IsActive()) dbg->EnterProc(name, info);
  } catch (...) {
    // A trace is no part of the operation.
  }
}

void TraceLeave(const WideString& name, const WideString& info) {
  try {
    IntfPtr<IDebugger> dbg = HostDebugger();
    if (dbg && dbg->IsActive()) dbg->LeaveProc(name, info);
  } catch (...) {
    // A trace is no part of the operation.
  }
}

// Does not ask IsActive, so errors are written even when messages and traces are off. A text
// starting with "[", such as those of ReportCaughtFailure and LogRefusedSQL, goes to the tagged
// call in wide form; others are narrowed to GBK first.
void LogError(const WideString& text, const WideString& extra, std::int32_t level) {
  try {
    IntfPtr<IDebugger> dbg = HostDebugger();
    if (!dbg) return;
    if (!text.empty() && text[0] == u'[')
      dbg->WriteTaggedError(text, extra, level);
    else
      dbg->WriteError(AnsiForLog(text), AnsiForLog(extra), level);
  } catch (...) {
    // The log itself failed: there is nowhere left to report it, and a log
    // line never fails the operation that writes it.
  }
}

void ReportCaughtFailure(const TOpFrame& frame, const std::exception_ptr& failure) {
  WideString text = u"[" + WideString(frame.Name) + u"]" + frame.Infix + FailureMessage(failure);
  // Logged before the error object is touched, so the failure is on record even if SetError
  // raises.
  LogError(text);
  if (frame.SetError && frame.Error) {
    try {
      frame.Error->SetError(frame.Code, text);
    } catch (...) {
      // The error object failed: the failure is logged above and the
      // operation's result says it failed.
    }
  }
}

void LogRefusedSQL(const char16_t* operation, const WideString& sql) {
  LogError(u"[" + WideString(operation) + u"]" + sql);
}

// ---------------------------------------------------------------- dates
WideString UserShortDateFormat() { return u"yyyy/M/d"; }

namespace {
bool ReadDigits(std::u16string_view s, int& out) {
  // Nine digits at most: 999999999 fits an int, so the sum below cannot overflow. Signs and blanks
  // are refused as well, and out is written only on success.
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  out = v;
  return true;
}

std::vector<std::u16string_view> Split(std::u16string_view s, char16_t sep) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  // Runs one past the end so that the last part is taken too. Empty parts are kept: "2024--1"
  // gives three, and ReadDigits then refuses the empty one. The parts are views, so the text
  // behind s must outlive them.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}
}  // namespace

// Takes a date, then optionally spaces and a time, and returns false on anything else without
// touching out. A time alone is refused, because the date part must split into two or three
// numbers.
bool TryStrToDateTimeFmt(std::u16string_view text, char16_t dateSep, TDateTime& out) {
  WideString t = Trim(text);
  if (t.empty()) return false;
  std::u16string_view all(t);
  std::size_t sp = all.find(u' ');
  std::u16string_view datePart = all.substr(0, sp);
  std::u16string_view timePart = sp == std::u16string_view::npos ? std::u16string_view() : all.substr(sp + 1);
  while (!timePart.empty() && timePart.front() == u' ') timePart.remove_prefix(1);

  auto dp = Split(datePart, dateSep);
  int y = 0, m = 0, d = 0;
  if (dp.size() == 3) {
    if (!ReadDigits(dp[0], y) || !ReadDigits(dp[1], m) || !ReadDigits(dp[2], d)) return false;
    // Judged by the length of the text, not the value: "49" becomes 2049 and "50" becomes 1950,
    // while "0049" stays year 49.
    if (dp[0].size() <= 2) y += y < 50 ? 2000 : 1900;
  } else if (dp.size() == 2) {
    if (!ReadDigits(dp[0], m) || !ReadDigits(dp[1], d)) return false;
    // Two parts are read as month and day of the current year, so the result depends on the day of
    // the call.
    y = DecodeDateTime(zplat::Now()).Year;
  } else {
    return false;
  }
  TDateTime date = 0;
  if (!TryEncodeDate(y, m, d, date)) return false;
  TDateTime time = 0;
  if (!timePart.empty()) {
    auto tp = Split(timePart, u':');
    // Hours and minutes are required and seconds optional: "8:30" is read as 8:30:00.
    if (tp.size() < 2 || tp.size() > 3) return false;
    int h = 0, n = 0, s = 0, ms = 0;
    if (!ReadDigits(tp[0], h) || !ReadDigits(tp[1], n)) return false;
    if (tp.size() == 3) {
      std::u16string_view sec = tp[2];
      std::size_t dot = sec.find(u'.');
      if (dot != std::u16string_view::npos) {
        if (!ReadDigits(sec.substr(dot + 1), ms) || sec.size() - dot - 1 > 3) return false;
        sec = sec.substr(0, dot);
      }
      if (!ReadDigits(sec, s)) return false;
    }
    if (!TryEncodeTime(h, n, s, ms, time)) return false;
  }
  // For days before the zero date the fraction still counts forward from midnight, so it is taken
  // away from the negative number: day -2 at 06:00 is -2.25, not -1.75.
  out = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime StrToDateEx(const WideString& text) {
  TDateTime v = 0;
  // 1. the user's locale
  if (TryStrToDateTimeFmt(text, u'/', v)) return v;
  // 2. normalise
  WideString s;
  bool hasSep = text.find_first_of(u"-/.") != WideString::npos;
  if (text.size() == 8 && !hasSep) {
    // Eight characters without a separator are cut as year, month and day: "20240305" becomes
    // "2024-03-05".
    s = text.substr(0, 4) + u"-" + text.substr(4, 2) + u"-" + text.substr(6, 2);
  } else {
    s = Trim(text);
    // Brings the separators to one form: "2024年3月5日" becomes "2024-3-5", the last sign being
    // dropped by the loop after this one.
    for (char16_t& c : s)
      if (c == u'.' || c == u'/' || c == u'年' || c == u'月') c = u'-';
    WideString t;
    for (char16_t c : s)
      if (c != u'日') t.push_back(c);
    s = t;
  }
  // 3. keep spaces, digits, ":" and the first two "-"
  WideString walked;
  // A third dash is dropped, since it would give Split a fourth part and the date would be
  // refused: "2024-3-5-" is read as "2024-3-5".
  int dashes = 0;
  for (char16_t c : s) {
    if (c == u' ' || c == u':' || (c >= u'0' && c <= u'9')) {
      walked.push_back(c);
    } else if (c == u'-' && dashes < 2) {
      walked.push_back(c);
      ++dashes;
    }
  }
  // 4. the library settings; 5. the locale read afresh
  if (TryStrToDateTimeFmt(walked, u'-', v)) return v;
  if (TryStrToDateTimeFmt(walked, u'/', v)) return v;
  // Both the log and the exception quote the cleaned text, which may differ from what the caller
  // passed.
  LogError(Format(u"%s转为日期失败，当前日期格式：%s", {walked, UserShortDateFormat()}));
  throw EConvertError(u"'" + walked + u"'不是有效的日期和时间");
}

TDateTime StrToDateOnly(const WideString& text) { return StrToDateEx(text); }
TDateTime StrToTimeOnly(const WideString& text) { return StrToDateEx(text); }

// ---------------------------------------------------------------- text and files
WideString ReplaceAll(const WideString& text, const WideString& oldText, const WideString& newText,
                      bool caseSensitive) {
  if (text.empty()) return WideString();
  // An empty search text is found at every position without moving pos, so the loop below would
  // never end.
  if (oldText.empty()) return text;
  WideString hay = caseSensitive ? text : UpperCase(text);
  WideString needle = caseSensitive ? oldText : UpperCase(oldText);
  WideString out;
  std::size_t pos = 0;
  while (true) {
    std::size_t f = hay.find(needle, pos);
    if (f == WideString::npos) break;
    // Matches are looked up in hay, but the text between them is copied from the original, so its
    // case is kept. The search goes on behind each match and never looks into newText; replacing
    // "a" by "aa" therefore ends.
    out.append(text, pos, f - pos);
    out += newText;
    pos = f + needle.size();
  }
  out.append(text, pos, WideString::npos);
  return out;
}

void SaveTextToFile(const AnsiString& text, const WideString& fileName) {
  // Binary mode keeps line ends as they are. An existing file is emptied on opening, so its old
  // content is gone even if the write then fails.
  std::ofstream f(NativePath(fileName), std::ios::binary | std::ios::trunc);
  if (!f) throw EFailure(u"无法创建文件" + fileName);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closed before the test, because buffered bytes may reach the disk only now and a full disk
  // would show up here.
  f.close();
  if (!f) throw EFailure(u"写入文件失败：" + fileName);
}

void LoadTextFromFile(const WideString& fileName, AnsiString& text) {
  std::ifstream f(NativePath(fileName), std::ios::binary);
  if (!f) throw EFailure(u"无法打开文件" + fileName);
  text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool FileExists(const WideString& fileName) {
  std::error_code ec;
  // With the error code given, a path that cannot be examined counts as false instead of raising;
  // so does a directory.
  return std::filesystem::is_regular_file(NativePath(fileName), ec);
}

WideString ExtractFileName(std::u16string_view fileName) {
  std::size_t p = fileName.find_last_of(u"\\/");
  return WideString(p == std::u16string_view::npos ? fileName : fileName.substr(p + 1));
}

std::string Base64Encode(std::string_view bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
  // The unsigned char casts keep bytes from 0x80 up from being sign-extended into the neighbouring
  // bits.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    out += abc[v & 63];
  }
  // One or two bytes are left over, and "=" fills the group to four characters: "M" gives "TQ=="
  // and "Ma" gives "TWE=".
  if (i < bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace zdgxhl
