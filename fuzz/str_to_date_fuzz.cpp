// StrToDateEx: dates and date-times from the host, spreadsheets and the
// bureau's documents in every form it accepts. A text it accepts gives a
// finite day count whose "yyyy-mm-dd hh:nn:ss" form it accepts again with the
// same value to the second.
#include <cmath>
#include <cstdint>
#include <string>

#include "f_DateUtils.h"
#include "f_Errors.h"
#include "f_Routines.h"
#include "fuzz_support.h"

using namespace zdgxhl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zfuzz::FuzzHost& host = zfuzz::FuzzHost::BeginRun();
  const WideString text = zfuzz::WideOf(std::string_view(reinterpret_cast<const char*>(data), size));
  TDateTime v = 0;
  bool ok = false;
  try {
    v = StrToDateEx(text);
    ok = true;
  } catch (const EFailure& e) {
    ZFUZZ_CHECK(!e.Message().empty(), "a refusal without a message");
  }
  if (ok) {
    ZFUZZ_CHECK(std::isfinite(v), "a day count that is not finite");
    const std::string shown = FormatDateTime("yyyy-mm-dd hh:nn:ss", v);
    TDateTime back = 0;
    try {
      back = StrToDateEx(W(shown));
    } catch (const EFailure& e) {
      zfuzz::Fail("the text " + shown + " of an accepted date is refused: " + U8(e.Message()));
    }
    ZFUZZ_CHECK(FormatDateTime("yyyy-mm-dd hh:nn:ss", back) == shown,
                shown + " reads back as " + FormatDateTime("yyyy-mm-dd hh:nn:ss", back));
  }
  for (char16_t sep : {u'-', u'/'}) {
    TDateTime w = 0;
    if (TryStrToDateTimeFmt(text, sep, w)) ZFUZZ_CHECK(std::isfinite(w), "a day count that is not finite");
  }
  host.EndRun();
  return 0;
}
