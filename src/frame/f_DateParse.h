// Dates from text: the lenient parser of user and stored date texts, and the
// user's short date format. The formats the system writes are in
// f_DateUtils.h.
#pragma once

#include <string_view>

#include "f_Types.h"

namespace zdgxhl {

// Library date format settings: year-month-day with "-", time "hh:nn:ss".
// The user's locale (short date format) is the host's; ours reads "yyyy/M/d".
TDateTime StrToDateEx(const WideString& text);  // throws EConvertError after logging
TDateTime StrToDateOnly(const WideString& text);
TDateTime StrToTimeOnly(const WideString& text);
bool TryStrToDateTimeFmt(std::u16string_view text, char16_t dateSep, TDateTime& out);
WideString UserShortDateFormat();

}  // namespace zdgxhl
