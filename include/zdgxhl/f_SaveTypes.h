// The save types that every save operation of the managers takes. They are
// compared exactly (case-sensitive); any other text saves nothing.
#pragma once

namespace zdgxhl {

inline constexpr char16_t kSaveTypeInsert[] = u"SAVETYPE=INSERT;";
inline constexpr char16_t kSaveTypeUpdate[] = u"SAVETYPE=UPDATE;";
inline constexpr char16_t kSaveTypeDelete[] = u"SAVETYPE=DELETE;";

}  // namespace zdgxhl
