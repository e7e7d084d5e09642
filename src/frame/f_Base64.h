// Base64 (the standard alphabet, padded) of the packages sent to the bureau.
#pragma once

#include <string>
#include <string_view>

namespace zdgxhl {

// The Base64 text of the bytes, without line breaks.
std::string Base64Encode(std::string_view bytes);

}  // namespace zdgxhl
