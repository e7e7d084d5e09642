// Messages, trace and the error log through the host: the library never
// writes a log or shows a window itself. Each routine does nothing when the
// host factory is absent (a library loaded by no host).
#pragma once

#include <cstdint>

#include "f_Types.h"

namespace zdgxhl {

void ShowMsg(const WideString& text, const WideString& caption = u"", std::int32_t flags = 0);
void TraceEnter(const WideString& name, const WideString& info = u"");
void TraceLeave(const WideString& name, const WideString& info = u"");
void LogError(const WideString& text, const WideString& extra = u"", std::int32_t level = 0);
// Logs a statement the database refused: "[name]" followed by the statement.
void LogRefusedSQL(const char16_t* operation, const WideString& sql);

}  // namespace zdgxhl
