#include "f_SqlFormat.h"

#include <cstdio>

#include "f_Errors.h"
#include "f_WideText.h"

namespace zdgxhl {

WideString QuotedStr(std::u16string_view text) {
  WideString r = u"'";
  for (char16_t c : text) {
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
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", std::get<double>(a));
  return W(buf);
}

[[noreturn]] void BadFormat(std::u16string_view format) {
  throw EConvertError(u"格式串\"" + WideString(format) + u"\"无效或与参数不符");
}
}  // namespace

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
          piece = W(p->FixedText(prec > 4 ? 4 : prec, true));
        } else if (auto d = std::get_if<double>(&a)) {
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
    if (piece.size() < width) {
      WideString pad(width - piece.size(), u' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

}  // namespace zdgxhl
