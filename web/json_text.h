// JSON text for the desk's answers and events: a string quoted and escaped
// the way the command's JSON output does it (control characters as \u00XX,
// so that an event stays on one line).
#pragma once

#include <string>

#include "app/output.h"

namespace web {

inline std::string Quote(const std::string& utf8) { return zapp::JsonString(utf8); }

}  // namespace web
