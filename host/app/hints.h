// Texts of the library and the bureau as a person at this host needs them:
// a desktop menu path a message points to gets the command that does the same,
// and a refused identity (8001) says which settings take part in it.
#pragma once

#include <cstdint>
#include <string>

namespace zapp {

// The text with the hint for this host added ("" stays "").
std::string WithHints(const std::string& text, std::int32_t code = 0);

}  // namespace zapp
