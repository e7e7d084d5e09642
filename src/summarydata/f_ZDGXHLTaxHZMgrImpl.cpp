// Summary-data records and collections, the manager's construction, its
// small operations (new records, numbering, the two update statements, the
// look-ups) and its registration with the host.
#include "f_Texts.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"

#include <string>

#include "f_Accessors.h"
#include "f_DateUtils.h"
#include "f_RowCopy.h"
#include "f_ServiceLibrary.h"
#include "f_ZDGXHLDeclareIntf.h"
#include "f_ZDGXHLTaxHZExport.h"
#include "f_ZDGXHLTaxHZSubmit.h"

namespace zdgxhl {

// ---------------------------------------------------------------- property tables
ZDGXHL_PROPERTIES(TZDGXHLTaxHZItem, ZPROP(TZDGXHLTaxHZItem, KJYWRID), ZPROP(TZDGXHLTaxHZItem, HZBH),
                  ZPROP(TZDGXHLTaxHZItem, SSGSNSRSBH), ZPROP(TZDGXHLTaxHZItem, SSGSMC),
                  ZPROP(TZDGXHLTaxHZItem, FJXXItem), ZPROP(TZDGXHLTaxHZItem, ZGSWJGDM),
                  ZPROP(TZDGXHLTaxHZItem, ZGSWJGMC), ZPROP(TZDGXHLTaxHZItem, SFHGT),
                  ZPROP(TZDGXHLTaxHZItem, SFMXSB), ZPROP_DATE(TZDGXHLTaxHZItem, QSRQ),
                  ZPROP_DATE(TZDGXHLTaxHZItem, ZZRQ), ZPROP(TZDGXHLTaxHZItem, SDYF), ZPROP(TZDGXHLTaxHZItem, SRE),
                  ZPROP(TZDGXHLTaxHZItem, MSSD), ZPROP(TZDGXHLTaxHZItem, ZYKCJZE),
                  ZPROP(TZDGXHLTaxHZItem, KCJJCXMHJ), ZPROP(TZDGXHLTaxHZItem, YNSSDE), ZPROP(TZDGXHLTaxHZItem, SL),
                  ZPROP(TZDGXHLTaxHZItem, YNSE), ZPROP(TZDGXHLTaxHZItem, JMSE), ZPROP(TZDGXHLTaxHZItem, YINGKJSE),
                  ZPROP(TZDGXHLTaxHZItem, YSBSE), ZPROP(TZDGXHLTaxHZItem, SJYNSE), ZPROP(TZDGXHLTaxHZItem, QYXX))

// SFHGT is published fourth, ahead of its place among the fields.
ZDGXHL_PROPERTIES(TZDGXHLHZDeclareInfo, ZPROP(TZDGXHLHZDeclareInfo, KJYWRID), ZPROP(TZDGXHLHZDeclareInfo, WYSBH),
                  ZPROP(TZDGXHLHZDeclareInfo, SDYF), ZPROP(TZDGXHLHZDeclareInfo, SFHGT),
                  ZPROP(TZDGXHLHZDeclareInfo, ZGSWJGDM), ZPROP(TZDGXHLHZDeclareInfo, KJYF),
                  ZPROP(TZDGXHLHZDeclareInfo, SBBZ), ZPROP_DATETIME(TZDGXHLHZDeclareInfo, SBSJ),
                  ZPROP(TZDGXHLHZDeclareInfo, SBFKBZ), ZPROP_DATETIME(TZDGXHLHZDeclareInfo, SBFKSJ),
                  ZPROP(TZDGXHLHZDeclareInfo, SBFKXX), ZPROP_GET(TZDGXHLHZDeclareInfo, BBZT, StatusText),
                  ZPROP(TZDGXHLHZDeclareInfo, FJXXItem))

ZDGXHL_PROPERTIES(TZDGXHLTaxHZMgr)

// ---------------------------------------------------------------- declaration status
WideString TZDGXHLHZDeclareInfo::StatusText() const {
  // The rules below run from most to least specific, and the first match wins, so their order is
  // part of the result. A rolled-back declaration counts as not declared here, like one that was
  // never sent.
  const bool notDeclared = FSBBZ == kSBBZNotDeclared || FSBBZ == kSBBZRolledBack;
  // Refusal is tested before the declared flag, so a refused declaration keeps the refused text
  // even after SBBZ has been rolled back.
  if (FSBFKBZ == kSBFKBZRefused) return kStatusRefusedText;
  // Must stay ahead of the plain not-declared rule, which would otherwise catch the voided case
  // and hide it.
  if (notDeclared && FSBFKBZ == kSBFKBZVoided) return kHZStatusVoidedNotDeclared;
  if (notDeclared) return kStatusNotDeclaredText;
  if (FSBFKBZ == kSBFKBZProcessing) return kStatusProcessingText;
  if (FSBFKBZ == kSBFKBZAccepted) return kStatusAcceptedText;
  // A declaration that was sent but has no feedback yet reads as processing. Combinations that no
  // rule names, such as declared with voided feedback, end in the empty text.
  if (FSBFKBZ == kSBFKBZNone && FSBBZ == kSBBZDeclared) return kStatusProcessingText;
  return WideString();
}

// ---------------------------------------------------------------- collections
namespace {
// The entry as the typed interface; nil out of range or for a foreign entry.
template <class T, class Items>
IntfPtr<T> TypedAt(const Items& items, std::int32_t index) {
  IntfPtr<IInterface> p = items.ItemAt(index);
  return p ? p.template As<T>() : IntfPtr<T>();
}
}  // namespace

void TZDGXHLTaxHZItems::GetItems(std::int32_t index, IntfPtr<IZDGXHLTaxHZItem>& item) {
  item = TypedAt<IZDGXHLTaxHZItem>(*this, index);
}

void TZDGXHLTaxHZItems::SetItems(std::int32_t index, IZDGXHLTaxHZItem* item) {
  PutItemLogged(u"TZDGXHLTaxHZItems.SetItems", index, item);
}

// Linear search with exact comparison. Nil and foreign entries are skipped, and with duplicates
// the lowest index wins.
std::int32_t TZDGXHLTaxHZItems::IndexOfHZBH(const WideString& hzbh) {
  for (std::int32_t i = 0; i < Count(); ++i) {
    IntfPtr<IZDGXHLTaxHZItem> it = TypedAt<IZDGXHLTaxHZItem>(*this, i);
    if (it && it->GetHZBH() == hzbh) return i;
  }
  return -1;
}

void TZDGXHLTaxHZItems::ItemByHZBH(const WideString& hzbh, IntfPtr<IZDGXHLTaxHZItem>& item) {
  // An unknown HZBH gives index -1, which TypedAt treats as out of range, so the caller receives
  // nil rather than an error.
  item = TypedAt<IZDGXHLTaxHZItem>(*this, IndexOfHZBH(hzbh));
}

void TZDGXHLHZDeclareInfos::GetItems(std::int32_t index, IntfPtr<IZDGXHLHZDeclareInfo>& item) {
  item = TypedAt<IZDGXHLHZDeclareInfo>(*this, index);
}

void TZDGXHLHZDeclareInfos::SetItems(std::int32_t index, IZDGXHLHZDeclareInfo* item) {
  PutItemLogged(u"TZDGXHLHZDeclareInfos.SetItems", index, item);
}

// Same search as IndexOfHZBH, keyed on WYSBH. A new declaration has an empty WYSBH, so searching
// for an empty text finds the first entry that has not been numbered yet.
std::int32_t TZDGXHLHZDeclareInfos::IndexOfWYSBH(const WideString& wysbh) {
  for (std::int32_t i = 0; i < Count(); ++i) {
    IntfPtr<IZDGXHLHZDeclareInfo> it = TypedAt<IZDGXHLHZDeclareInfo>(*this, i);
    if (it && it->GetWYSBH() == wysbh) return i;
  }
  return -1;
}

void TZDGXHLHZDeclareInfos::ItemByWYSBH(const WideString& wysbh, IntfPtr<IZDGXHLHZDeclareInfo>& item) {
  // Relies on TypedAt giving nil for the -1 of a failed search; callers must check item before
  // using it.
  item = TypedAt<IZDGXHLHZDeclareInfo>(*this, IndexOfWYSBH(wysbh));
}

// ---------------------------------------------------------------- shared pieces
namespace hz {

std::int32_t CurrentAgent() { return CurrentKJYWRID(); }
WideString CurrentSDYF() { return GetCurrentPeriod()->GetSDYF(); }
WideString CurrentKJYF() { return GetCurrentPeriod()->GetKJYF(); }

WideString FileNamePart(const WideString& fullName) { return ExtractFileName(fullName); }

namespace {
// Stays nil without a query or a field list, so the readers below test the value before they ask
// it for IsNull.
IntfPtr<IDBValue> Field(IDBQuery* query, const WideString& name) {
  IntfPtr<IDBFields> fields;
  IntfPtr<IDBValue> value;
  if (!query) return value;
  query->GetFields(fields);
  if (fields) fields->FieldByName(name, value);
  return value;
}
}  // namespace

// An absent column, a NULL and an empty text all come back as empty; a caller that must tell them
// apart cannot use this reader.
WideString FieldText(IDBQuery* query, const WideString& name) {
  IntfPtr<IDBValue> v = Field(query, name);
  return v && !v->IsNull() ? v->AsString() : WideString();
}

// Absent and NULL both read as 0, which is also the initial value of the records' integer fields.
std::int32_t FieldInt(IDBQuery* query, const WideString& name) {
  IntfPtr<IDBValue> v = Field(query, name);
  return v && !v->IsNull() ? v->AsInteger() : 0;
}

// Zero stands for "no time" and is returned for an absent column, a NULL and a blank text alike,
// matching the initial value of SBSJ and SBFKSJ.
TDateTime FieldDateTime(IDBQuery* query, const WideString& name) {
  IntfPtr<IDBValue> v = Field(query, name);
  if (!v || v->IsNull()) return 0;
  WideString text = Trim(v->AsString());
  if (text.empty()) return 0;
  TDateTime d = 0;
  // stored as "yyyy-mm-dd hh:nn:ss"; anything else as the host reads it
  if (TryStrToDateTimeFmt(text, u'-', d)) return d;
  // Reached only when the text is present but does not parse in the stored format.
  return v->AsDateTime();
}

WideString WriteDeleteReport(const WideString& title, const WideString& summary) {
  const WideString line(51, u'=');
  const WideString crlf = u"\r\n";
  // Layout: the title between two rules of 51 equal signs, an empty line, then the summary between
  // two more rules. Lines end in CR LF.
  WideString text = line + crlf + title + crlf + line + crlf + crlf + line + crlf + summary + crlf + line + crlf;
  WideString fileName = GetBaseFuncs()->NewTempFileName(u".~tmp");
  SaveTextToFile(ToAnsi(text), fileName);
  // The file is left on disk for the caller, who gets its name; nothing here removes it.
  return fileName;
}

}  // namespace hz

// ---------------------------------------------------------------- manager
TZDGXHLTaxHZMgr::TZDGXHLTaxHZMgr() {
  // Created with the manager because the operation frames below take its pointer.
  FErrorInfo = NewErrorInfo();
  FDeclareInfos = NewAs<IZDGXHLHZDeclareInfos, TZDGXHLHZDeclareInfos>();
  FBusinessFiles = NewWideStrings();
  // Hands over the addresses of FQuery and FCommand to be filled in. UpdateDeclareRow still tests
  // FCommand before using it.
  CreateManagerStatements({&FQuery}, {&FCommand});
}

TZDGXHLTaxHZMgr* HZMgrOf(IZDGXHLTaxHZMgr* intf) { return dynamic_cast<TZDGXHLTaxHZMgr*>(ObjectOf(intf)); }

std::int32_t STDCALL TZDGXHLTaxHZMgr::Initialize() {
  // The second argument of RunOp is the answer when the body raises, here -1 against 0 for
  // success. The body itself only sets the flag.
  return RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.Initialize", FErrorInfo.get(), kErrMessage, u"异常:"}, -1,
               [&]() -> std::int32_t {
                 FInitialized = true;
                 return 0;
               });
}

void STDCALL TZDGXHLTaxHZMgr::NewTaxHZItem(IntfPtr<IZDGXHLTaxHZItem>& item) {
  // The result is assigned on both paths, so a failure leaves item nil and not at the caller's
  // earlier value.
  item = RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.NewTaxHZItem", FErrorInfo.get(), kErrMessage, u"异常:"},
               IntfPtr<IZDGXHLTaxHZItem>(), [] { return NewAs<IZDGXHLTaxHZItem, TZDGXHLTaxHZItem>(); });
}

void STDCALL TZDGXHLTaxHZMgr::NewTaxHZItems(IntfPtr<IZDGXHLTaxHZItems>& items) {
  items = RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.NewTaxHZItems", FErrorInfo.get(), kErrMessage, u"异常:"},
                IntfPtr<IZDGXHLTaxHZItems>(), [] { return NewAs<IZDGXHLTaxHZItems, TZDGXHLTaxHZItems>(); });
}

void STDCALL TZDGXHLTaxHZMgr::NewHZDeclareInfo(IntfPtr<IZDGXHLHZDeclareInfo>& info) {
  // A fresh declaration has SBBZ 0, so CanDeclare is already true and IsDeclared false, while its
  // WYSBH stays empty until someone assigns one.
  info = RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.NewHZDeclareInfo", FErrorInfo.get(), kErrMessage, u"异常:"},
               IntfPtr<IZDGXHLHZDeclareInfo>(), [] { return NewAs<IZDGXHLHZDeclareInfo, TZDGXHLHZDeclareInfo>(); });
}

void STDCALL TZDGXHLTaxHZMgr::NewHZDeclareInfos(IntfPtr<IZDGXHLHZDeclareInfos>& infos) {
  infos = RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.NewHZDeclareInfos", FErrorInfo.get(), kErrMessage, u"异常:"},
                IntfPtr<IZDGXHLHZDeclareInfos>(),
                [] { return NewAs<IZDGXHLHZDeclareInfos, TZDGXHLHZDeclareInfos>(); });
}

bool STDCALL TZDGXHLTaxHZMgr::Declare(IZDGXHLHZDeclareInfos* infos, IProgressView* progress) {
  // The work is done by a free function that receives the manager itself and reaches its public
  // internal operations and fields; this wrapper adds the frame that turns an exception into
  // false.
  return RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.Declare", FErrorInfo.get(), kErrMessage, u"异常:"}, false,
               [&] { return DoDeclare(*this, infos, progress); });
}

bool STDCALL TZDGXHLTaxHZMgr::FeedBack(IZDGXHLHZDeclareInfos* infos, IProgressView* progress) {
  return RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.FeedBack", FErrorInfo.get(), kErrMessage, u"异常:"}, false,
               [&] { return DoFeedBack(*this, infos, progress); });
}

std::int32_t STDCALL TZDGXHLTaxHZMgr::ExprotObjects(IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItems* items,
                                                    const WideString& fileName, IProgressView* progress) {
  // Failure by exception is -1 here and in PrintHZItemObjects, not false as in Declare and
  // FeedBack.
  return RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.ExprotObjects", FErrorInfo.get(), kErrMessage, u"异常:"}, -1,
               [&] { return DoExprotObjects(*this, infos, items, fileName, progress); });
}

std::int32_t STDCALL TZDGXHLTaxHZMgr::PrintHZItemObjects(IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItems* items,
                                                         IProgressView* progress) {
  return RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.PrintHZItemObjects", FErrorInfo.get(), kErrMessage, u"异常:"}, -1,
               [&] { return DoPrintHZItemObjects(*this, infos, items, progress); });
}

void TZDGXHLTaxHZMgr::NewWYSBH(IZDGXHLHZDeclareInfo* info, WideString& wysbh) {
  wysbh = RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.NewWYSBH", FErrorInfo.get(), kErrMessage, u"异常:"}, WideString(),
                [&]() -> WideString {
                  // Checked before the counter is touched, so a nil declaration uses up no number.
                  if (!info) throw EFailure(u"申报数据为空。");
                  WideString stamp = W(DateStamp17(zplat::Now()));
                  WideString counter = stamp;
                  // Text comparison orders the counters correctly because both have 17 digits. It
                  // holds when the clock still shows the last stamp and also when it was set back.
                  // FLastCounter starts empty, which sorts before every stamp, so the first number
                  // takes the clock as it is.
                  if (FLastCounter >= stamp) {
                    long long last = 0;
                    try {
                      last = std::stoll(U8(FLastCounter));
                    } catch (...) {
                      last = 0;
                    }
                    // If the last counter ends in 123 and the stamp also ends in 123, the new
                    // counter ends in 124. Seventeen digits fit in a long long.
                    counter = IntToWide(last + 1);
                  }
                  // Stored before the number is built, so a failure while formatting cannot lead
                  // to the same counter being given out again. The memory is per manager object.
                  FLastCounter = counter;
                  WideString number = Format(u"%s_%s_%s_%d_%s", {u"SB0603", info->GetZGSWJGDM(), counter, u"0", u"1"});
                  // Lets the clock move on, so that the next call can normally use a fresh stamp.
                  // Uniqueness within this manager rests on the counter, not on this pause.
                  zplat::SleepMs(1);
                  return number;
                });
}

namespace {
// The column list shared by both update statements of a declaration.
WideString DeclareUpdateSet(IZDGXHLHZDeclareInfo* info) {
  // The nine values must stay in the order of the nine columns. The text has no WHERE clause, so
  // it must never be executed without one appended. SFHGT and WYSBH are not among the columns.
  return SQLFormat(
      u"UPDATE ZDGXHL_SBB SET KJYWRID = %d, SDYF = %q, KJYF = %q, SBBZ = %d, SBSJ = %q, SBFKBZ = %d, "
      u"SBFKSJ = %q, SBFKXX = %q, ZGSWJGDM = %q",
      {info->GetKJYWRID(), info->GetSDYF(), info->GetKJYF(), info->GetSBBZ(), W(DateTimeToSQLText(info->GetSBSJ())),
       info->GetSBFKBZ(), W(DateTimeToSQLText(info->GetSBFKSJ())), info->GetSBFKXX(), info->GetZGSWJGDM()});
}
}  // namespace

bool TZDGXHLTaxHZMgr::UpdateDeclareRow(const char16_t* operation, IZDGXHLHZDeclareInfo* info,
                                       const std::function<WideString()>& where) {
  // The same frame serves RunOp and Fail, so an exception and a refused statement are reported
  // under the same operation name.
  const TOpFrame frame{operation, FErrorInfo.get()};
  return RunOp(frame, false, [&]() -> bool {
    if (!info) throw EFailure(u"申报数据为空。");
    // where is a callable and not a ready text because both callers read info inside it; it must
    // run only after the nil check above.
    const WideString sql = DeclareUpdateSet(info) + where();
    if (!FCommand || !FCommand->ExecSQL(sql)) return Fail(frame, TStatus::RefusedSQL(operation, sql), false);
    // True means that the statement was accepted; the number of rows it matched is not looked at.
    return true;
  });
}

bool TZDGXHLTaxHZMgr::UpdateObjectByWYSBH(IZDGXHLHZDeclareInfo* info) {
  // The WYSBH in info is the search key here, so it must still be the one stored in the row.
  return UpdateDeclareRow(u"TZDGXHLTaxHZMgr.UpdateObjectByWYSBH", info,
                          [&] { return SQLFormat(u" WHERE WYSBH = %q", {info->GetWYSBH()}); });
}

bool TZDGXHLTaxHZMgr::UpdateDeclareInfoByWYSBH(IZDGXHLHZDeclareInfo* info, const WideString& oldWYSBH) {
  return UpdateDeclareRow(u"TZDGXHLTaxHZMgr.UpdateDeclareInfoByWYSBH", info, [&] {
    // The leading comma continues the SET list of DeclareUpdateSet, giving "..., ZGSWJGDM = ...,
    // WYSBH = new WHERE WYSBH = old". The caller puts the new number into info first and passes
    // the old one separately.
    return SQLFormat(u", WYSBH = %q WHERE WYSBH = %q", {info->GetWYSBH(), oldWYSBH});
  });
}

void STDCALL TZDGXHLTaxHZMgr::GetDeclareInfoByHZDetail(IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItem* item,
                                                       IntfPtr<IZDGXHLHZDeclareInfo>& info) {
  // Not traced: the report and feedback units call it once per item.
  info.Reset();
  // Catches for itself instead of going through RunOp; a failure is still reported, and the caller
  // gets nil.
  try {
    if (!infos || !item) return;
    const WideString sdyf = item->GetSDYF();
    const std::int32_t sfhgt = item->GetSFHGT();
    const WideString code = item->GetZGSWJGDM();
    for (std::int32_t i = 0; i < infos->GetCount(); ++i) {
      IntfPtr<IZDGXHLHZDeclareInfo> d;
      infos->GetItems(i, d);
      // Income month and SFHGT must both agree before the tax authority is considered.
      if (!d || d->GetSDYF() != sdyf || d->GetSFHGT() != sfhgt) continue;
      // With SFHGT 1 the month alone decides and the authority code is ignored. With SFHGT 0 the
      // codes must be equal and not empty, so an item without a code never matches a declaration
      // without one. Other SFHGT values find nothing. The first match in list order is returned.
      if (sfhgt == 1 || (sfhgt == 0 && !code.empty() && code == d->GetZGSWJGDM())) {
        info = d;
        return;
      }
    }
  } catch (...) {
    info.Reset();
    ReportCaughtFailure(TOpFrame{u"TZDGXHLTaxHZMgr.GetDeclareInfoByHZDetail", FErrorInfo.get()},
                        std::current_exception());
  }
}

bool TZDGXHLTaxHZMgr::GetItemByDBQuery(IZDGXHLTaxHZItem* item, IDBQuery* query) {
  // This frame carries no error information object, unlike those of the manager's other
  // operations, so the caller has to act on the false result.
  return RunOp(TOpFrame{u"GetItemByDBQuery", nullptr, 0, u"", false}, false, [&]() -> bool {
    if (!item || !query) throw EFailure(u"参数为空。");
    CopyRow(*query, *ObjectOf(item));
    // Must follow CopyRow, because FindCompany searches by the SSGSNSRSBH and SFHGT just copied
    // from the row. Without a loaded register QYXX keeps its previous value; with one, an unknown
    // company sets it to nil.
    if (FQYXXItems) item->SetQYXX(FindCompany(FQYXXItems.get(), item).get());
    return true;
  });
}

WideString TZDGXHLTaxHZMgr::DJXHOf(std::int32_t sfhgt, const WideString& zgswjgdm) {
  IntfPtr<IZDGXHLFJXXCodeDict> dict = GetFJXXCodeDict();
  // Only the value 1 selects the stock-connect registration, and zgswjgdm is then ignored; every
  // other value goes by the authority code.
  return sfhgt == 1 ? dict->GetHGTDJXH() : dict->GetDJXHBySWJGDM(zgswjgdm);
}

IntfPtr<IZDGXHLQYXXItem> TZDGXHLTaxHZMgr::FindCompany(IZDGXHLQYXXItems* companies, IZDGXHLTaxHZItem* item) {
  IntfPtr<IZDGXHLQYXXItem> entry;
  // The lookup takes the taxpayer number together with the stock-connect flag, so both must be set
  // on the item beforehand. A nil register or item gives nil.
  if (companies && item) companies->ItemByNSRSBH(item->GetSSGSNSRSBH(), item->GetSFHGT() == 1, entry);
  return entry;
}

ZDGXHL_REGISTER_SERVICE_UNIT(TZDGXHLTaxHZMgr, IZDGXHLTaxHZMgr, 4)

}  // namespace zdgxhl
