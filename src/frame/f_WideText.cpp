/*
 * Converts text between UTF-16, UTF-8 and GBK through zplat and supplies the small string helpers
 * used with it. ToAnsi and FromAnsi turn an EncodingError into EConvertError, while U8,
 * ToAnsiReplacing and LenientText catch it and put "?" where a character cannot be kept. Case
 * folding touches ASCII letters only and so never changes a text's length, which ReplaceAll
 * depends on.
 */
#include "f_WideText.h"

#include "f_Errors.h"
#include "zplatform.h"

namespace zdgxhl {

WideString W(std::string_view utf8) { return zplat::Utf8ToUtf16(utf8); }

std::string U8(std::u16string_view text) {
  try {
    return zplat::Utf16ToUtf8(text);
  } catch (const zplat::EncodingError&) {
    std::u16string clean(text);
    for (char16_t& c : clean)
      if (c >= 0xD800 && c <= 0xDFFF) c = u'?';  // a lone surrogate cannot be spelled in UTF-8
    return zplat::Utf16ToUtf8(clean);
  }
}

WideString IntToWide(std::int64_t v) {
  // The digits and the sign are ASCII, so each char widens to the same UTF-16 unit.
  std::string s = std::to_string(v);
  return WideString(s.begin(), s.end());
}

// Tabs, line ends and other control characters count as blank too, and a text of blanks gives an
// empty view. The view must not outlive the text behind s.
std::u16string_view TrimView(std::u16string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return s.substr(a, b - a);
}

WideString Trim(std::u16string_view s) { return WideString(TrimView(s)); }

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
        // A placeholder without an argument left vanishes: "%d/%d" with only "3" gives "3/".
        // Inserted text is not scanned again, so a "%" inside an argument stays as it is.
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
    return zplat::Utf16ToGbk(text);
  } catch (const zplat::EncodingError&) {
  }
  // Reached only when the text as a whole was refused; converting character by character confines
  // each "?" to the character that caused it.
  AnsiString out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;  // one character: a surrogate pair is two units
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
    // UTF-8 goes first because its byte patterns are strict, while many UTF-8 sequences would also
    // pass as GBK and come out as wrong characters.
    try {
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
    return u"?";
  }
}

std::string FileNameToNative(std::u16string_view name) { return zplat::NativePath(name).string(); }

WideString ReplaceAll(const WideString& text, const WideString& oldText, const WideString& newText,
                      bool caseSensitive) {
  if (text.empty()) return WideString();
  if (oldText.empty()) return text;
  // The search runs on folded copies, but the output is cut from text itself at the same offsets.
  // Replacing "b" by "x" in "abAB" finds offsets 1 and 3 in "ABAB" and gives "axAx".
  WideString hay = caseSensitive ? text : UpperCase(text);
  WideString needle = caseSensitive ? oldText : UpperCase(oldText);
  WideString out;
  std::size_t pos = 0;
  while (true) {
    std::size_t f = hay.find(needle, pos);
    if (f == WideString::npos) break;
    out.append(text, pos, f - pos);
    out += newText;
    // Going on behind the match keeps newText from being searched, so the loop ends even when
    // newText contains oldText.
    pos = f + needle.size();
  }
  out.append(text, pos, WideString::npos);
  return out;
}

}  // namespace zdgxhl
