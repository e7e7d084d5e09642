// The basic types of the library's binary interface, in one include: the
// scalar types and STDCALL (f_Types.h), GUIDs (f_Guid.h), the root interface
// and IntfPtr (f_Interface.h) and money (f_Currency.h).
#pragma once

#include <cstring>
#include <string_view>

#include "f_Currency.h"
#include "f_Guid.h"
#include "f_Interface.h"
#include "f_Types.h"
