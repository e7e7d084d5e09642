// The scalar types of the library's binary interface: texts, COM results,
// dates and the calling convention of every interface method (STDCALL, from
// the platform layer).
//
// Texts cross the interfaces as WideString (UTF-16); AnsiString holds bytes in
// the system code page (GBK) and appears only where a file or a peer wants
// them. A date is a TDateTime: days since 1899-12-30 with the time of day as
// the fraction.
#pragma once

#include <cstdint>
#include <string>

#include "zplatform.h"

namespace zdgxhl {

using WideString = std::u16string;  // UTF-16 text of the interfaces
using AnsiString = std::string;     // bytes in the system code page (GBK)
using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);

// A day count since 1899-12-30 with the time as the fraction.
using TDateTime = double;
using TDate = double;
using TTime = double;

constexpr TDateTime kMinDateTime = -657434.0;  // 0100-01-01 00:00

}  // namespace zdgxhl
