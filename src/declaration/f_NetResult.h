// How the declaration, feedback and invalidation exchanges read the result of
// the host's network Send: -1 (no exchange took place), 8001, 9001, 9002 and
// 9999 mean the exchange failed; every other code counts as sent, whatever
// the bureau answered. Shared by both managers.
#pragma once

#include <cstdint>

namespace zdgxhl {

inline bool IsNetSuccess(std::int32_t code) {
  return code != -1 && code != 8001 && code != 9001 && code != 9002 && code != 9999;
}

}  // namespace zdgxhl
