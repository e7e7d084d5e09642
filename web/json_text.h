// JSON text for the desk's answers and events: a string quoted and escaped
// (control characters as \u00XX, so that an event stays on one line).
#pragma once

#include <cstdio>
#include <string>

namespace web {

inline std::string Quote(const std::string& utf8) {
  std::string r = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          r += b;
        } else {
          r += static_cast<char>(c);
        }
    }
  }
  return r + "\"";
}

}  // namespace web
