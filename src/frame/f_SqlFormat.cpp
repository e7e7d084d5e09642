/*
 * Composes SQL statements from a format string and typed arguments. SQLFormat walks the format
 * once, copying literal runs and writing each converted argument directly onto the end of the
 * result. AppendArgText supplies the plain text of an argument, and AppendQuoted turns text into a
 * literal, for both %q and QuotedStr. A malformed conversion, a missing argument or a type the
 * conversion does not accept ends in BadFormat, which throws, so no partly built statement is
 * returned.
 */
#include "f_SqlFormat.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "f_Errors.h"
#include "f_WideText.h"

namespace zdgxhl {

namespace {
// Number texts are ASCII: appended unit by unit, without a conversion.
void AppendAscii(WideString& out, std::string_view ascii) { out.append(ascii.begin(), ascii.end()); }

void AppendArgText(WideString& out, const TSqlArg& a) {
  if (auto p = std::get_if<std::int64_t>(&a)) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
    // cannot run out of room.
    char buf[24];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, *p);
    return AppendAscii(out, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  }
  // The comma with void() discards the reference append returns, so the expression can be returned
  // from a void function.
  if (auto p = std::get_if<WideString>(&a)) return out.append(*p), void();
  if (auto p = std::get_if<bool>(&a)) return out.push_back(*p ? u'1' : u'0');
  if (auto p = std::get_if<Currency>(&a)) return AppendAscii(out, p->ToSQL());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", std::get<double>(a));
  AppendAscii(out, buf);
}

// The text between quotes, each quote doubled; the runs between quotes are
// appended whole.
void AppendQuoted(WideString& out, std::u16string_view text) {
  out.push_back(u'\'');
  // Each pass copies up to and including a quote, then adds a second one: O'Brien is written as O'
  // plus ', then Brien, giving 'O''Brien' with the outer quotes.
  for (std::size_t quote; (quote = text.find(u'\'')) != std::u16string_view::npos;) {
    out.append(text.substr(0, quote + 1)).push_back(u'\'');
    text.remove_prefix(quote + 1);
  }
  out.append(text).push_back(u'\'');
}

[[noreturn]] void BadFormat(std::u16string_view format) {
  throw EConvertError(u"格式串\"" + WideString(format) + u"\"无效或与参数不符");
}
}  // namespace

WideString QuotedStr(std::u16string_view text) {
  WideString r;
  r.reserve(text.size() + 2);
  AppendQuoted(r, text);
  return r;
}

WideString SQLFormat(std::u16string_view format, std::initializer_list<SqlArg> args) {
  // Each piece is written straight into the statement: a long save composes
  // one statement per row.
  WideString out;
  out.reserve(format.size() + 24 * args.size());
  auto it = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%') {  // the run of text up to the next conversion, whole
      // Without a further % find returns npos, which min cuts to the format's length. The index
      // stops at next - 1 because the loop's own increment moves it onto the %.
      const std::size_t next = std::min(format.find(u'%', i), format.size());
      out.append(format.substr(i, next - i));
      i = next - 1;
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
    int precision = -1;
    if (i < format.size() && format[i] == u'.') {
      precision = 0;
      ++i;
      while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') precision = precision * 10 + (format[i++] - u'0');
    }
    if (i >= format.size() || it == args.end()) BadFormat(format);
    char16_t conv = format[i];
    // Arguments are taken strictly in order, one per conversion; %% has already continued above
    // and uses none.
    const TSqlArg& a = (it++)->Value;
    const std::size_t start = out.size();
    switch (conv) {
      case u'd':
      case u'D':
        // A Boolean passes here and is written as 1 or 0.
        if (std::holds_alternative<WideString>(a) || std::holds_alternative<double>(a) ||
            std::holds_alternative<Currency>(a))
          BadFormat(format);
        AppendArgText(out, a);
        break;
      case u's':
      case u'S': AppendArgText(out, a); break;
      case u'q':
      case u'Q':
        if (auto p = std::get_if<WideString>(&a)) {
          AppendQuoted(out, *p);
        } else {
          WideString text;
          AppendArgText(text, a);
          AppendQuoted(out, text);
        }
        break;
      case u'f':
      case u'F': {
        int prec = precision < 0 ? 2 : precision;
        if (auto p = std::get_if<Currency>(&a)) {
          // Money is given at most four decimals, so %.6f prints a Currency or an integer with
          // four, while a double keeps all six.
          AppendAscii(out, p->FixedText(prec > 4 ? 4 : prec, true));
        } else if (auto d = std::get_if<double>(&a)) {
          char buf[400];
          std::snprintf(buf, sizeof buf, "%.*f", prec, *d);
          AppendAscii(out, buf);
        } else if (auto n = std::get_if<std::int64_t>(&a)) {
          AppendAscii(out, Currency::FromInt(*n).FixedText(prec > 4 ? 4 : prec, true));
        } else {
          BadFormat(format);
        }
        break;
      }
      default: BadFormat(format);
    }
    // Width is a minimum and counts the quotes of %q: 42 under %5d gets three spaces in front,
    // under %-5d three behind, and longer text is never cut.
    const std::size_t written = out.size() - start;
    if (written < width) {
      if (left)
        out.append(width - written, u' ');
      else
        out.insert(start, width - written, u' ');
    }
  }
  return out;
}

}  // namespace zdgxhl
