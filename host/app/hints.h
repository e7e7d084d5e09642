// Texts of the library and the bureau as a person at this host needs them:
// a desktop menu path a message points to gets the command that does the same,
// the import template asked for gets its place in the data folder,
// and a refused identity (8001) says which settings take part in it.
#pragma once

#include <string>

namespace zapp {

// The text with the hint for this host added ("" stays ""); a refused
// identity is recognised by its code in the text ("... [8001]").
std::string WithHints(const std::string& text);

}  // namespace zapp
