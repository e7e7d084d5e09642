// The income records, their collections and the query condition, and the
// tax manager's life, new objects, loaders, summary status and tax authority
// names. The saves are in f_ZDGXHLTaxMgrSave.cpp.
#include "f_ZDGXHLTaxMgrImpl.h"

#include <utility>

#include "f_Accessors.h"
#include "f_Progress.h"
#include "f_Routines.h"
#include "f_RowCopy.h"
#include "f_ServiceLibrary.h"
#include "f_ZDGXHLQYXXImpl.h"
#include "f_ZDGXHLTaxMgrExport.h"

namespace zdgxhl {

ZDGXHL_PROPERTIES(TZDGXHLTaxDetailItem, ZPROP(TZDGXHLTaxDetailItem, HZWYID), ZPROP(TZDGXHLTaxDetailItem, WYID),
                  ZPROP(TZDGXHLTaxDetailItem, XM), ZPROP(TZDGXHLTaxDetailItem, ZZLX), ZPROP(TZDGXHLTaxDetailItem, ZZHM),
                  ZPROP_DATE(TZDGXHLTaxDetailItem, QSRQ), ZPROP_DATE(TZDGXHLTaxDetailItem, ZZRQ),
                  ZPROP(TZDGXHLTaxDetailItem, SDYF), ZPROP(TZDGXHLTaxDetailItem, SDXM), ZPROP(TZDGXHLTaxDetailItem, SRE),
                  ZPROP(TZDGXHLTaxDetailItem, MSSD), ZPROP(TZDGXHLTaxDetailItem, ZYKCJZE),
                  ZPROP(TZDGXHLTaxDetailItem, KCJJCXMHJ), ZPROP(TZDGXHLTaxDetailItem, YNSSDE),
                  ZPROP(TZDGXHLTaxDetailItem, SL), ZPROP(TZDGXHLTaxDetailItem, YNSE), ZPROP(TZDGXHLTaxDetailItem, JMSE),
                  ZPROP(TZDGXHLTaxDetailItem, SJYNSE), ZPROP(TZDGXHLTaxDetailItem, BZ))

ZDGXHL_PROPERTIES(TZDGXHLTaxSummaryItem, ZPROP(TZDGXHLTaxSummaryItem, KJYWRID), ZPROP(TZDGXHLTaxSummaryItem, WYID),
                  ZPROP(TZDGXHLTaxSummaryItem, SBWYID), ZPROP(TZDGXHLTaxSummaryItem, SDYF),
                  ZPROP(TZDGXHLTaxSummaryItem, SRE), ZPROP(TZDGXHLTaxSummaryItem, MSSD),
                  ZPROP(TZDGXHLTaxSummaryItem, ZYKCJZE), ZPROP(TZDGXHLTaxSummaryItem, KCJJCXMHJ),
                  ZPROP(TZDGXHLTaxSummaryItem, YNSSDE), ZPROP(TZDGXHLTaxSummaryItem, SL),
                  ZPROP(TZDGXHLTaxSummaryItem, YNSE), ZPROP(TZDGXHLTaxSummaryItem, SJYNSE),
                  ZPROP(TZDGXHLTaxSummaryItem, SJYJSE), ZPROP(TZDGXHLTaxSummaryItem, BZ),
                  ZPROP(TZDGXHLTaxSummaryItem, SFMXSB))

ZDGXHL_PROPERTIES(TZDGXHLQueryCondition, ZPROP(TZDGXHLQueryCondition, Name), ZPROP(TZDGXHLQueryCondition, ZZLX),
                  ZPROP(TZDGXHLQueryCondition, ZZHM), ZPROP(TZDGXHLQueryCondition, WYID),
                  ZPROP(TZDGXHLQueryCondition, SWJGDM), ZPROP(TZDGXHLQueryCondition, SWJGMC),
                  ZPROP(TZDGXHLQueryCondition, SBWYID), ZPROP(TZDGXHLQueryCondition, IgnoreEmptyStrSBWYID),
                  ZPROP(TZDGXHLQueryCondition, SDYF), ZPROP(TZDGXHLQueryCondition, SFHGT),
                  ZPROP(TZDGXHLQueryCondition, IgnoreHGT))

ZDGXHL_PROPERTIES(TZDGXHLTaxMgr)

ZDGXHL_REGISTER_SERVICE_UNIT(TZDGXHLTaxMgr, IZDGXHLTaxMgr, 2)

namespace {

// ---------------------------------------------------------------- texts
constexpr const char16_t* kCompanyMissingText = u"汇总记录[%s]引用的上市公司[QYID=%d]不在上市公司登记信息中，已略过。";
constexpr const char16_t* kCompaniesNotLoadedText = u"加载上市公司登记信息失败。";
constexpr const char16_t* kNoQueryText = u"数据库查询对象不可用。";
constexpr const char16_t* kNoCommandText = u"数据库命令对象不可用。";
// The summary load passes n >= 1000 to progress.Start: 999 rows give false, 1000 rows give true.
constexpr std::int32_t kShowViewFromRows = 1000;

// ---------------------------------------------------------------- statements
constexpr const char16_t* kSqlLoadDetails = u"SELECT * FROM ZDGXHLSBMXB WHERE KJYWRID = %d AND HZWYID = %q";
// Only the agent narrows the rows here. DoLoadSummaries appends its SBWYID and WYID terms to the
// statement and tests the other conditions row by row, since most of them need the company, which
// comes from the register and not from this table.
constexpr const char16_t* kSqlLoadSummaries = u"SELECT * FROM ZDGXHLSBHZB WHERE KJYWRID = %d";
constexpr const char16_t* kSqlCountDetails =
    u"SELECT COUNT(*) AS MXSL FROM ZDGXHLSBMXB WHERE KJYWRID = %d AND HZWYID = %q";
// Without a GROUP BY this yields a single row. A column whose values are all NULL sums to NULL,
// which MoneyOf reads as zero. SL is left out, as rates cannot be added up.
constexpr const char16_t* kSqlSumDetails =
    u"SELECT (SUM(SRE) + 0.0) AS SRE ,(SUM(MSSD) + 0.0) AS MSSD,(SUM(ZYKCJZE) + 0.0) AS ZYKCJZE,"
    u"(SUM(KCJJCXMHJ) + 0.0) AS KCJJCXMHJ,(SUM(YNSSDE) + 0.0) AS YNSSDE,(SUM(YNSE) + 0.0) AS YNSE,"
    u"(SUM(SJYNSE)  + 0.0) AS SJYNSE FROM ZDGXHLSBMXB WHERE KJYWRID = %d AND HZWYID = %q";

// The names of the summary load and of the status update, each used by more
// than one frame or log line.
constexpr char16_t kOpLoadSummaries[] = u"TZDGXHLTaxMgr.LoadSummaryObjects";
constexpr char16_t kOpUpdateStatus[] = u"TZDGXHLTaxMgr.UpdateSummaryStatus";

// The tax of a detail or a summary; both carry the same money fields.
template <class R>
std::int32_t CalcTaxOf(R& r) {
  // All inputs are checked before a field is written, so a refused record keeps the derived
  // amounts it had. An income of zero is refused as well, while zero is accepted for MSSD, ZYKCJZE
  // and SL.
  if (r.FSRE.Value <= 0) return kResultFailed;
  if (r.FMSSD.Value < 0) return kResultFailed;
  if (r.FZYKCJZE.Value < 0) return kResultFailed;
  // a rate is a percentage: outside 0-100 the tax would exceed the income
  // (and, far enough out, wrap around)
  if (r.FSL.Value < 0 || r.FSL.Value > Currency::FromInt(100).Value) return kResultFailed;
  r.FKCJJCXMHJ = r.FZYKCJZE;
  // SRE - MSSD - ZYKCJZE, never below 0 (computed so that it cannot overflow)
  std::int64_t afterExempt = r.FSRE.Value - r.FMSSD.Value;
  // SRE is positive and MSSD not negative, so the first difference always fits. Comparing before
  // the second subtraction means it is made only when its result is above zero.
  std::int64_t t = afterExempt <= r.FZYKCJZE.Value ? 0 : afterExempt - r.FZYKCJZE.Value;
  r.FYNSSDE = Currency::FromRaw(t);
  // t * SL / 100 in ten-thousandths: t_raw * SL_raw / (10000 * 100), half to even
  r.FYNSE = Currency::FromRaw(detail::MulDivRound(t, r.FSL.Value, 1000000, false));
  r.FSJYNSE = r.FYNSE;
  return kResultOk;
}

bool Contains(const WideString& text, const WideString& part) { return text.find(part) != WideString::npos; }

// A missing column or a NULL counts as zero. The value's text is tried first, since parsing
// decimals avoids a detour through binary floating point; the double is used only when the text
// does not parse.
Currency MoneyOf(IDBFields& fields, const char16_t* name) {
  IntfPtr<IDBValue> v;
  fields.FieldByName(name, v);
  if (!v || v->IsNull()) return Currency();
  Currency c;
  if (Currency::TryParse(U8(v->AsString()), c)) return c;
  return Currency::FromDouble(v->AsFloat());
}

}  // namespace

// Turns a refused statement into a status that carries the operation's name and the SQL for the
// log. Nothing is reported here: the caller either passes the status up or ends its frame with
// Fail.
TStatus TZDGXHLTaxMgr::OpenStep(IDBQuery& query, const char16_t* operation, const WideString& sql) {
  if (query.OpenSQL(sql)) return TStatus::Ok();
  return TStatus::RefusedSQL(operation, sql);
}

// ---------------------------------------------------------------- records
std::int32_t STDCALL TZDGXHLTaxDetailItem::CalcTax() { return CalcTaxOf(*this); }

TZDGXHLTaxSummaryItem::TZDGXHLTaxSummaryItem() {
  // Agent and month are asked for in separate try blocks, so that a missing agent does not cost
  // the record its month. For a loaded row both are only starting values, which the row's own
  // columns replace.
  try {
    if (IntfPtr<ICurrentKjywr> agent = GetCurrentKjywr()) FKJYWRID = agent->GetKJYWRID();
  } catch (...) {
    // No current agent to ask (no host yet): the record starts with agent 0.
  }
  try {
    FSDYF = GetCurrentPeriod()->GetSDYF();
  } catch (...) {
    // No current period to ask: the record starts without a month.
  }
}

std::int32_t STDCALL TZDGXHLTaxSummaryItem::CalcTax() { return CalcTaxOf(*this); }

// ---------------------------------------------------------------- collections
void STDCALL TZDGXHLTaxDetailItems::GetItems(std::int32_t index, IntfPtr<IZDGXHLTaxDetailItem>& item) {
  item = ItemOrNil<IZDGXHLTaxDetailItem>(index);
}

void STDCALL TZDGXHLTaxDetailItems::SetItems(std::int32_t index, IZDGXHLTaxDetailItem* item) {
  PutItemLogged(u"TZDGXHLTaxDetailItems.SetItems", index, item);
}

std::int32_t STDCALL TZDGXHLTaxDetailItems::Add(IZDGXHLTaxDetailItem* item) { return AddItem(item); }

void STDCALL TZDGXHLTaxSummaryItems::GetItems(std::int32_t index, IntfPtr<IZDGXHLTaxSummaryItem>& item) {
  item = ItemOrNil<IZDGXHLTaxSummaryItem>(index);
}

void STDCALL TZDGXHLTaxSummaryItems::SetItems(std::int32_t index, IZDGXHLTaxSummaryItem* item) {
  PutItemLogged(u"TZDGXHLTaxSummaryItems.SetItems", index, item);
}

std::int32_t STDCALL TZDGXHLTaxSummaryItems::Add(IZDGXHLTaxSummaryItem* item) { return AddItem(item); }

std::int32_t STDCALL TZDGXHLTaxSummaryItems::IndexOfWYID(const WideString& wyid) {
  // An exact comparison: unlike SameText, it treats letters of different case as different.
  return IndexWhere<IZDGXHLTaxSummaryItem>([&](IZDGXHLTaxSummaryItem& r) { return r.GetWYID() == wyid; });
}

void STDCALL TZDGXHLTaxSummaryItems::ItemByWYID(const WideString& wyid, IntfPtr<IZDGXHLTaxSummaryItem>& item) {
  // Relies on ItemOrNil: when no summary has this WYID, the index names no item and the caller
  // gets nil instead of a failure.
  GetItems(IndexOfWYID(wyid), item);
}

// ---------------------------------------------------------------- manager: life
TZDGXHLTaxMgr::TZDGXHLTaxMgr() {
  // Comes first because the operations call FErrorInfo->Clear() and hand the pointer to their
  // frames without checking it.
  FErrorInfo = NewErrorInfo();
  // Without a database yet an operation that needs a statement creates it
  // then or reports that it cannot.
  CreateManagerStatements({&FQuery, &FStatusQuery}, {&FCommand});
  // The register is loaded again by every summary load; a failure here, its
  // status or a raised one, is left for that load to report.
  try {
    // The cast is needed because TStatus is [[nodiscard]]; it marks the status as dropped on
    // purpose.
    static_cast<void>(LoadCompanies());
  } catch (...) {
    // Left for the next summary load to report (above).
  }
}

// Creates the query on first use when the constructor could not. It raises instead of giving back
// nil, so callers can use the reference unchecked, and the frame around them turns the raise into
// their failure.
IDBQuery& TZDGXHLTaxMgr::Query(IntfPtr<IDBQuery>& query) const {
  if (!query) GetDBMechanism()->CreateQuery(0, query);
  if (!query) throw EFailure(kNoQueryText);
  return *query;
}

IDBCommand& TZDGXHLTaxMgr::Command() const {
  // The command is created on demand inside a const method, so the cast gives write access to the
  // member. The object is kept, and later calls get the same one.
  auto& command = const_cast<IntfPtr<IDBCommand>&>(FCommand);
  if (!command) GetDBMechanism()->CreateCommand(0, command);
  if (!command) throw EFailure(kNoCommandText);
  return *command;
}

bool TZDGXHLTaxMgr::ReloadCompanies() {
  const TStatus st = LoadCompanies();
  // LoadCompanies only returns its failure. This is the entry that reports it to the host, under
  // its own name; an ok status reports nothing.
  ReportStatus(TOpFrame{u"TZDGXHLTaxMgr.ReloadCompanies", FErrorInfo.get()}, st);
  return st.ok();
}

TStatus TZDGXHLTaxMgr::LoadCompanies() {
  IntfPtr<IZDGXHLQYXXMgr> mgr = GetZDGXHLQYXXMgr();
  if (!mgr) return TStatus::Error(kErrMessage, kNoCompanyMgrText);
  IntfPtr<IZDGXHLQYXXItems> companies;
  // A success that brings no list is treated like a failure, because the loop below needs
  // companies to be there.
  if (mgr->LoadObjects(companies, nullptr, nullptr) != kResultOk || !companies) {
    IntfPtr<IErrorInfo> theirs;
    mgr->ErrorInfo(theirs);
    TStatus st = TStatus::FromError(theirs.get());
    // The other manager may fail without setting a code. Passing kErrNone on would look like no
    // error to the host, so a general text takes its place.
    if (st.code() == kErrNone) return TStatus::Error(kErrMessage, kCompaniesNotLoadedText);
    return st;
  }
  // Filled on the side and moved into the members only at the end. A load that fails or raises
  // midway keeps the former register, and FCompanies and FCompanyIndex always come from the same
  // load.
  std::unordered_map<std::int32_t, IntfPtr<IZDGXHLQYXXItem>> index;
  const std::int32_t n = companies->GetCount();
  // A negative count cast to size_t would become a huge number and make reserve throw.
  index.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
  for (std::int32_t i = 0; i < n; ++i) {
    IntfPtr<IZDGXHLQYXXItem> c;
    companies->GetItems(i, c);
    if (c) index.emplace(c->GetQYID(), c);  // the first of equal keys wins, as a search from 0 would
  }
  FCompanies = std::move(companies);
  FCompanyIndex = std::move(index);
  return TStatus::Ok();
}

// Looks in the index of the last successful LoadCompanies and gives nil for an unknown id.
// DoLoadSummaries leaves such a row out.
IntfPtr<IZDGXHLQYXXItem> TZDGXHLTaxMgr::CompanyByQYID(std::int32_t qyid) const {
  auto it = FCompanyIndex.find(qyid);
  return it == FCompanyIndex.end() ? nullptr : it->second;
}

IntfPtr<IZDGXHLTaxSummaryItem> TZDGXHLTaxMgr::CreateSummaryItem() {
  return NewAs<IZDGXHLTaxSummaryItem, TZDGXHLTaxSummaryItem>();
}

IntfPtr<IZDGXHLTaxDetailItem> TZDGXHLTaxMgr::CreateDetailItem() {
  IntfPtr<TZDGXHLTaxDetailItem> d = New<TZDGXHLTaxDetailItem>();
  d->FSL = Currency::FromInt(20);
  // Outside any frame of its own, so a failure to get the number rises to the caller.
  // NewDetailItem does the same work inside RunOp and goes on without the number.
  d->FWYID = GetBaseFuncs()->NewUniqueId();
  return IntfPtr<IZDGXHLTaxDetailItem>(static_cast<IZDGXHLTaxDetailItem*>(d.get()));
}

// ---------------------------------------------------------------- manager: new objects
void STDCALL TZDGXHLTaxMgr::NewDetailItem(IntfPtr<IZDGXHLTaxDetailItem>& item) {
  IntfPtr<TZDGXHLTaxDetailItem> d = New<TZDGXHLTaxDetailItem>();
  d->FSL = Currency::FromInt(20);
  // Without the host's unique number the detail keeps an empty WYID, which
  // the insert fills in.
  RunOp(TOpFrame{u"TZDGXHLTaxMgr.NewDetailItem", FErrorInfo.get()}, kResultOk, [&]() -> std::int32_t {
    d->FWYID = GetBaseFuncs()->NewUniqueId();
    return kResultOk;
  });
  // Set whatever RunOp answered, so the host gets a usable detail with the rate of 20 even when
  // the number could not be had.
  item = IntfPtr<IZDGXHLTaxDetailItem>(static_cast<IZDGXHLTaxDetailItem*>(d.get()));
}

void STDCALL TZDGXHLTaxMgr::NewDetailItems(IntfPtr<IZDGXHLTaxDetailItems>& items) {
  items = NewAs<IZDGXHLTaxDetailItems, TZDGXHLTaxDetailItems>();
}

void STDCALL TZDGXHLTaxMgr::NewSummaryItem(IntfPtr<IZDGXHLTaxSummaryItem>& item) { item = CreateSummaryItem(); }

void STDCALL TZDGXHLTaxMgr::NewSummaryItems(IntfPtr<IZDGXHLTaxSummaryItems>& items) {
  items = NewAs<IZDGXHLTaxSummaryItems, TZDGXHLTaxSummaryItems>();
}

void STDCALL TZDGXHLTaxMgr::NewQueryCondition(IntfPtr<IZDGXHLQueryCondition>& condition) {
  condition = NewAs<IZDGXHLQueryCondition, TZDGXHLQueryCondition>();
}

// ---------------------------------------------------------------- manager: loading
std::int32_t STDCALL TZDGXHLTaxMgr::LoadDetailObjects(IntfPtr<IZDGXHLTaxDetailItems>& items,
                                                      IZDGXHLQueryCondition* condition, IProgressView* progress) {
  static constexpr char16_t kOp[] = u"TZDGXHLTaxMgr.LoadDetailObjects";
  const TOpFrame frame{kOp, FErrorInfo.get()};
  return RunOp(frame, kResultFailed, [&]() -> std::int32_t {
    FErrorInfo->Clear();
    // Emptied before anything can fail, so a failed load leaves no rows of an earlier one. A list
    // the host passes in is reused, not replaced, so others holding it see the new content.
    if (items) items->Clear();
    else NewDetailItems(items);
    TProgress view(progress);
    // Details are loaded for one summary at a time, so its WYID is required. The error information
    // was cleared above, so this failure carries no text.
    if (!condition || condition->GetWYID().empty()) return kResultFailed;

    // Each part is formatted with its own arguments and starts with AND, so the parts can be
    // combined freely. Name and ZZHM match anywhere in the column, ZZLX only as a whole.
    WideString filter;
    if (!condition->GetName().empty())
      filter += u" AND " + SQLFormat(u" XM LIKE %q", {u"%" + condition->GetName() + u"%"});
    if (!condition->GetZZLX().empty()) filter += u" AND " + SQLFormat(u" ZZLX = %q", {condition->GetZZLX()});
    if (!condition->GetZZHM().empty())
      filter += u" AND " + SQLFormat(u" ZZHM LIKE %q", {u"%" + condition->GetZZHM() + u"%"});
    // The filter is added after the formatting, because its LIKE patterns contain "%" signs that
    // must not be taken for placeholders.
    const WideString sql = SQLFormat(kSqlLoadDetails, {CurrentKJYWRID(), condition->GetWYID()}) + filter;

    IDBQuery& q = Query(FQuery);
    if (TStatus st = OpenStep(q, kOp, sql); !st.ok()) return Fail(frame, st, kResultFailed);
    const std::int32_t n = q.RecordCount();
    view.Start(n);
    TZDGXHLTaxDetailItem sample;
    // Built once from the open query and a sample record, then used for each row, so it must come
    // after OpenStep and before the loop.
    const TRowCopy copy(q, sample);
    q.First();
    // Eof ends the loop, not the count: n serves only the progress view. i starts at 1 because it
    // counts the row now being worked on.
    for (std::int32_t i = 1; !q.Eof(); ++i, q.Next()) {
      view.Step(i, n);
      IntfPtr<TZDGXHLTaxDetailItem> d = New<TZDGXHLTaxDetailItem>();
      d->FSL = Currency::FromInt(20);
      copy.Fill(q, *d);  // the row's WYID and SL replace the fresh ones
      items->Add(static_cast<IZDGXHLTaxDetailItem*>(d.get()));
    }
    return kResultOk;
  });
}

std::int32_t STDCALL TZDGXHLTaxMgr::LoadSummaryObjects(IntfPtr<IZDGXHLTaxSummaryItems>& items,
                                                       IZDGXHLQueryCondition* condition, IProgressView* progress) {
  // Gives a raised failure its own code and infix: the host reads
  // "[TZDGXHLTaxMgr.LoadSummaryObjects]异常:" followed by the message.
  const TOpFrame frame{kOpLoadSummaries, FErrorInfo.get(), kErrMessage, u"异常:"};
  return RunOp(frame, kResultFailed, [&]() -> std::int32_t {
    FErrorInfo->Clear();
    if (items) items->Clear();
    else NewSummaryItems(items);
    // One view serves the whole load. DoLoadSummaries wraps it in a TProgress of its own and
    // passes no view to the status update of each row.
    IntfPtr<IProgressView> view = ViewOrDefault(progress);
    if (TStatus st = DoLoadSummaries(items.get(), condition, view.get(), u""); !st.ok())
      return Fail(frame, st, kResultFailed);
    return kResultOk;
  });
}

// onlyWYID (internal use) narrows the statement to one summary; the public
// load never sets it.
TStatus TZDGXHLTaxMgr::DoLoadSummaries(IZDGXHLTaxSummaryItems* items, IZDGXHLQueryCondition* condition,
                                       IProgressView* view, const WideString& onlyWYID) {
  WideString sql = SQLFormat(kSqlLoadSummaries, {CurrentKJYWRID()});
  // An SBWYID in the condition selects the rows that carry it. An empty one selects the rows whose
  // SBWYID is empty, unless IgnoreEmptyStrSBWYID is set, in which case the column is not tested.
  // Without a condition all summaries of the agent are read.
  if (condition) {
    if (!condition->GetSBWYID().empty()) sql += SQLFormat(u" AND SBWYID = %q", {condition->GetSBWYID()});
    else if (!condition->GetIgnoreEmptyStrSBWYID()) sql += SQLFormat(u" AND SBWYID = %q", {WideString()});
  }
  if (!onlyWYID.empty()) sql += SQLFormat(u" AND WYID = %q", {onlyWYID});

  IDBQuery& q = Query(FQuery);
  if (TStatus st = OpenStep(q, kOpLoadSummaries, sql); !st.ok()) return st;
  // The register is read afresh for each load, before the first row needs its company. If that
  // fails the whole load fails, since without companies the rows would all be dropped as unknown.
  if (TStatus st = LoadCompanies(); !st.ok()) return st;

  const std::int32_t n = q.RecordCount();
  TProgress progress(view);
  progress.Start(n, n >= kShowViewFromRows);
  TZDGXHLTaxSummaryItem sample;
  // QYID is named separately because it is no property of the summary record; the loop reads it
  // itself to find the company.
  const TRowCopy copy(q, sample, {u"QYID"});
  q.First();
  for (std::int32_t i = 1; !q.Eof(); ++i, q.Next()) {
    progress.Step(i, n);
    IntfPtr<IDBFields> fields;
    q.GetFields(fields);
    if (!fields) throw EFailure(kNoQueryText);
    IntfPtr<IDBValue> qyidValue, wyidValue;
    fields->FieldByName(u"QYID", qyidValue);
    fields->FieldByName(u"WYID", wyidValue);
    // A missing value becomes id 0 and is looked up like any other id, so the row is normally
    // logged and passed over.
    const std::int32_t qyid = qyidValue ? qyidValue->AsInteger() : 0;
    IntfPtr<IZDGXHLQYXXItem> company = CompanyByQYID(qyid);
    if (!company) {
      // kept out of the list: export, print and status updates all read the company
      LogError(u"[" + WideString(kOpLoadSummaries) + u"]" +
               Format(kCompanyMissingText, {wyidValue ? wyidValue->AsString() : WideString(), IntToWide(qyid)}));
      continue;
    }
    // The conditions are joined by AND, and an empty text tests nothing. Name and SWJGMC match any
    // part of the company's texts, while SWJGDM and SDYF must be equal. A row that fails has
    // already been counted as a progress step.
    if (condition) {
      if (!condition->GetName().empty() && !Contains(company->GetQYMC(), condition->GetName())) continue;
      if (!condition->GetSWJGDM().empty() && condition->GetSWJGDM() != company->GetZGSWJG()) continue;
      if (!condition->GetSWJGMC().empty() && !Contains(company->GetZGSWJGMC(), condition->GetSWJGMC())) continue;
      if (!condition->GetSDYF().empty()) {
        IntfPtr<IDBValue> sdyf;
        fields->FieldByName(u"SDYF", sdyf);
        if (!sdyf || condition->GetSDYF() != sdyf->AsString()) continue;
      }
      // SFHGT is a flag and has no empty state, so it filters even when the host never set it;
      // only IgnoreHGT turns the test off.
      if (company->GetSFHGT() != condition->GetSFHGT() && !condition->GetIgnoreHGT()) continue;
    }
    IntfPtr<TZDGXHLTaxSummaryItem> s = New<TZDGXHLTaxSummaryItem>();
    copy.Fill(q, *s);
    // Set by hand, as the row holds only the company's id. It must be in place before the summary
    // is listed, because the export and the print read the company from it.
    s->FQYXXItem = company;
    // A summary whose details cannot be summed is still listed, with its
    // stored amounts, and the load goes on: the failure is reported as it
    // happens, under the status update's own name, and the load's result
    // stays a success.
    ReportStatus(TOpFrame{kOpUpdateStatus, FErrorInfo.get()},
                 UpdateSummaryStatus(static_cast<IZDGXHLTaxSummaryItem*>(s.get()), nullptr));
    items->Add(static_cast<IZDGXHLTaxSummaryItem*>(s.get()));
  }
  return TStatus::Ok();
}

// ---------------------------------------------------------------- manager: summary status
TStatus TZDGXHLTaxMgr::UpdateSummaryStatus(IZDGXHLTaxSummaryItem* summary, IProgressView* progress) {
  return RunStep(TOpFrame{kOpUpdateStatus, FErrorInfo.get()}, [&]() -> TStatus {
    // nothing to bring up to date: a failure with nothing to say
    if (!summary) return TStatus::LogOnly(WideString());
    TProgress view(progress);  // finished on every way out, a refused query included
    // Has a query of its own because DoLoadSummaries calls this step while it is still walking
    // through FQuery. Opening a statement on FQuery here would lose that loop's place.
    IDBQuery& q = Query(FStatusQuery);

    const WideString countSql = SQLFormat(kSqlCountDetails, {CurrentKJYWRID(), summary->GetWYID()});
    if (TStatus st = OpenStep(q, kOpUpdateStatus, countSql); !st.ok()) return st;
    // Stays 0 when the count cannot be read, and the summary is then treated as one without
    // details.
    std::int32_t details = 0;
    {
      IntfPtr<IDBFields> fields;
      q.GetFields(fields);
      IntfPtr<IDBValue> v;
      if (fields) fields->FieldByName(u"MXSL", v);
      if (v) details = v->AsInteger();
    }
    // Set before the early return, so a summary whose details are gone loses the flag too. In that
    // case the change stays in the record, as nothing is saved on that way out.
    summary->SetSFMXSB(details > 0);
    if (details <= 0) return TStatus::Ok();  // a summary without details keeps its own amounts

    const WideString sumSql = SQLFormat(kSqlSumDetails, {summary->GetKJYWRID(), summary->GetWYID()});
    if (TStatus st = OpenStep(q, kOpUpdateStatus, sumSql); !st.ok()) return st;
    const std::int32_t n = q.RecordCount();
    view.Start(n);
    q.First();
    // The sum statement gives one row, so the body runs once. The same query object served the
    // count just before, whose value had to be read out before this statement was opened.
    for (std::int32_t i = 1; !q.Eof(); ++i, q.Next()) {
      view.Step(i, n);
      IntfPtr<IDBFields> fields;
      q.GetFields(fields);
      if (!fields) throw EFailure(kNoQueryText);
      // The sums replace the amounts stored with the summary. SL, SJYJSE and BZ are not touched
      // and keep their own values.
      summary->SetSRE(MoneyOf(*fields, u"SRE"));
      summary->SetMSSD(MoneyOf(*fields, u"MSSD"));
      summary->SetZYKCJZE(MoneyOf(*fields, u"ZYKCJZE"));
      summary->SetKCJJCXMHJ(MoneyOf(*fields, u"KCJJCXMHJ"));
      summary->SetYNSSDE(MoneyOf(*fields, u"YNSSDE"));
      summary->SetYNSE(MoneyOf(*fields, u"YNSE"));
      summary->SetSJYNSE(MoneyOf(*fields, u"SJYNSE"));
    }
    // The new sums go on to the update step. Loading a list therefore also starts a save for each
    // listed summary that has details, and a failure of that save becomes this step's status.
    return SaveSummaryObject_Update(summary);
  });
}

// ---------------------------------------------------------------- manager: the spreadsheet operations
std::int32_t STDCALL TZDGXHLTaxMgr::ImportDetailObjects(IntfPtr<IZDGXHLTaxDetailItems>&, IFileCell*, IProgressView*) {
  return kResultOk;
}

std::int32_t STDCALL TZDGXHLTaxMgr::ImportSummaryObjects(IntfPtr<IZDGXHLTaxSummaryItems>& items, IFileCell* file,
                                                         IProgressView* progress) {
  try {
    // The last barrier before the host: a C++ exception must not leave through the interface call,
    // so whatever escapes the operation's own frame becomes kResultFailed.
    return DoImportSummaryObjects(*this, items, file, progress);
  } catch (...) {
    return kResultFailed;
  }
}

std::int32_t STDCALL TZDGXHLTaxMgr::ExportDetailObjects(IFileCell*, IProgressView*) { return kResultOk; }

std::int32_t STDCALL TZDGXHLTaxMgr::ExportSummaryObjects(IFileCell* file, IProgressView* progress) {
  try {
    // The barrier matters here because DoExportSummaryObjects obtains and finishes its progress
    // view outside its frame, where a raise would not be caught.
    return DoExportSummaryObjects(*this, file, progress);
  } catch (...) {
    return kResultFailed;
  }
}

std::int32_t STDCALL TZDGXHLTaxMgr::PrintDetailObjects(IPrintRequest*, IProgressView*) { return kResultOk; }

std::int32_t STDCALL TZDGXHLTaxMgr::PrintSummaryObjects(IPrintRequest* request, IProgressView* progress) {
  try {
    // DoPrintSummaryObjects does its work inside RunOp, so this catch is left only with what the
    // frame itself lets through.
    return DoPrintSummaryObjects(*this, request, progress);
  } catch (...) {
    return kResultFailed;
  }
}

// ---------------------------------------------------------------- manager: tax authority names
std::int32_t STDCALL TZDGXHLTaxMgr::GetSWJGMCList(IntfPtr<IWideStrings>& list) {
  // the frame logs only: a refused query leaves the error information as it is
  const TOpFrame frame{u"TZDGXHLTaxMgr.GetSWJGMCList", FErrorInfo.get(), kErrCaughtFailure, u"异常:", false};
  return RunOp(frame, kResultFailed, [&]() -> std::int32_t {
    // As in the loaders, the host's list is emptied and reused, and a new one is made only when
    // none was given. A failed query therefore leaves an empty list, not the old names.
    if (list) list->Clear();
    else list = NewWideStrings();
    // Borrows FQuery, the query the detail and summary loads use, so it must not be called while
    // one of their loops is still reading rows.
    if (TStatus st = LoadTaxAuthorityNames(Query(FQuery), frame.Name, *list); !st.ok())
      return Fail(frame, st, kResultFailed);
    return kResultOk;
  });
}

}  // namespace zdgxhl
