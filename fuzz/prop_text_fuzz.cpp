// Property text conversion: the text the host or a spreadsheet hands over is
// assigned to a property of every kind, of a record made for the purpose and
// of every record class of the library, through the raising form and through
// the interface. A text that was accepted reads back as a text the property
// accepts again, and reading that back gives the same text (time properties
// aside: they read through the date parser).
#include <cstdint>
#include <string>

#include "f_BusinessObject.h"
#include "f_Routines.h"
#include "f_ZDGXHLDeclareImpl.h"
#include "f_ZDGXHLFJXXImpl.h"
#include "f_ZDGXHLQYXXImpl.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"
#include "f_ZDGXHLTaxMgrImpl.h"
#include "fuzz_support.h"

using namespace zdgxhl;

namespace {

struct IFuzzRecord : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{6F0B2C57-1E4A-4D8B-9C39-0A5E7D21B3F4}");
  using Parent = IBusinessObject;
};

// One property of each kind the table knows.
class TFuzzRecord : public TBusinessObjectImpl<IFuzzRecord> {
  ZDGXHL_BUSINESS_CLASS(TFuzzRecord, TBusinessObject)
 public:
  std::int32_t FInt = 0;
  std::int64_t FBig = 0;
  WideString FText;
  bool FFlag = false;
  Currency FMoney;
  double FRate = 0;
  double FDay = 0;
  double FClock = 0;
  double FStamp = 0;
};
ZDGXHL_PROPERTIES(TFuzzRecord, ZPROP(TFuzzRecord, Int), ZPROP(TFuzzRecord, Big), ZPROP(TFuzzRecord, Text),
                  ZPROP(TFuzzRecord, Flag), ZPROP(TFuzzRecord, Money), ZPROP(TFuzzRecord, Rate),
                  ZPROP_DATE(TFuzzRecord, Day), ZPROP_TIME(TFuzzRecord, Clock), ZPROP_DATETIME(TFuzzRecord, Stamp))

IntfPtr<IBusinessObject> RecordOfKind(unsigned kind) {
  switch (kind % 10) {
    case 0: return New<TFuzzRecord>().As<IBusinessObject>();
    case 1: return New<TZDGXHLQYXXItem>().As<IBusinessObject>();
    case 2: return New<TZDGXHLQYXXCondition>().As<IBusinessObject>();
    case 3: return New<TZDGXHLTaxDetailItem>().As<IBusinessObject>();
    case 4: return New<TZDGXHLTaxSummaryItem>().As<IBusinessObject>();
    case 5: return New<TZDGXHLQueryCondition>().As<IBusinessObject>();
    case 6: return New<TZDGXHLDeclareInfo>().As<IBusinessObject>();
    case 7: return New<TZDGXHLTaxHZItem>().As<IBusinessObject>();
    case 8: return New<TZDGXHLHZDeclareInfo>().As<IBusinessObject>();
    default: return New<TZDGXHLFJXXItem>().As<IBusinessObject>();
  }
}

std::string Show(const WideString& w) {
  try {
    return U8(w);
  } catch (...) {
    return "<text not convertible>";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  zfuzz::FuzzHost& host = zfuzz::FuzzHost::BeginRun();
  const WideString text = zfuzz::WideOf(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));

  IntfPtr<IBusinessObject> record = RecordOfKind(data[0]);
  ZFUZZ_CHECK(record, "no record");
  const std::int32_t count = record->GetPropCount();
  ZFUZZ_CHECK(count > 0, "a record without properties");
  const std::int32_t index = data[1] % count;
  WideString name;
  record->GetPropName(index, name);

  // Through the interface: false with a message, never a failure escaping.
  WideString error;
  const bool accepted = record->SetPropText(index, text, error);
  ZFUZZ_CHECK(accepted == error.empty(), "SetPropText's result and message disagree for " + Show(name));
  // A time property reads through the date parser, as documented, so its own
  // "hh:nn:ss" text is no date; no record of the system has one.
  if (accepted && record->GetPropKind(index) != pkTime) {
    WideString first;
    record->GetPropText(index, first);
    WideString again;
    ZFUZZ_CHECK(record->SetPropText(index, first, again),
                "the text " + Show(first) + " read from " + Show(name) + " is refused: " + Show(again));
    WideString second;
    record->GetPropText(index, second);
    ZFUZZ_CHECK(second == first, "reading " + Show(name) + " back gives " + Show(second) + " after " + Show(first));
  }

  // The raising form and the generic copy on the implementing object.
  TBusinessObject* object = ObjectOf(record.get());
  try {
    object->SetPropTextNamed(name, text);
  } catch (const EFailure& e) {
    ZFUZZ_CHECK(!e.Message().empty(), "a failure without a message");
  }
  IntfPtr<IBusinessObject> copy = RecordOfKind(data[0]);
  WideString copyError;
  copy->AssignFrom(record.get(), copyError);
  record->Clear();

  // The text through every property of the record, by name.
  for (std::int32_t i = 0; i < count; ++i) {
    WideString n, e;
    record->GetPropName(i, n);
    record->SetPropTextByName(n, text, e);
  }
  // And the date reader on its own.
  try {
    TDateTime v = StrToDateEx(text);
    (void)v;
  } catch (const EFailure&) {
  }
  host.EndRun();
  return 0;
}
