// Wide text inside the library: UTF-8 literals to WideString and back, the
// GBK conversions at the files and peers that want GBK, and the small
// Delphi-style helpers (Trim, SameText, Format, ReplaceAll...).
//
// A conversion that cannot be exact throws EConvertError unless its comment
// says it replaces or never throws.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "f_Types.h"

namespace zdgxhl {

WideString W(std::string_view utf8);             // UTF-8 literal to wide
std::string U8(std::u16string_view text);        // wide to UTF-8 (lossless)
WideString IntToWide(std::int64_t v);
WideString Trim(std::u16string_view s);
// s without the characters up to blank at either end, as a view into s.
std::u16string_view TrimView(std::u16string_view s);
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
WideString ReplaceAll(const WideString& text, const WideString& oldText, const WideString& newText,
                      bool caseSensitive = false);

}  // namespace zdgxhl
