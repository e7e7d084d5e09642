// Interface identifiers: the 16-byte GUID, made from its registry text at
// compile time (MakeGUID) and written back in the same form (GUIDToString).
// Every interface names its identifier as the static constant IID.
#pragma once

#include <cstdint>
#include <cstdio>

#include "f_Types.h"

namespace zdgxhl {

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
};
static_assert(sizeof(GUID) == 16);

namespace detail {
constexpr unsigned HexVal(char c) {
  return (c >= '0' && c <= '9')   ? unsigned(c - '0')
         : (c >= 'a' && c <= 'f') ? unsigned(c - 'a' + 10)
         : (c >= 'A' && c <= 'F') ? unsigned(c - 'A' + 10)
                                  : throw "bad hex digit in GUID";
}
constexpr std::uint32_t Hex(const char* s, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v * 16 + HexVal(s[i]);
  return v;
}
}  // namespace detail

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at compile time.
constexpr GUID MakeGUID(const char (&s)[39]) {
  GUID g{};
  g.Data1 = detail::Hex(s + 1, 8);
  g.Data2 = static_cast<std::uint16_t>(detail::Hex(s + 10, 4));
  g.Data3 = static_cast<std::uint16_t>(detail::Hex(s + 15, 4));
  g.Data4[0] = static_cast<std::uint8_t>(detail::Hex(s + 20, 2));
  g.Data4[1] = static_cast<std::uint8_t>(detail::Hex(s + 22, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<std::uint8_t>(detail::Hex(s + 25 + 2 * i, 2));
  return g;
}

// Braces, upper-case hexadecimal: "{1452DABD-7D83-4B4F-BA9B-F64B8CCA73AD}".
inline WideString GUIDToString(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return WideString(buf, buf + 38);
}

}  // namespace zdgxhl
