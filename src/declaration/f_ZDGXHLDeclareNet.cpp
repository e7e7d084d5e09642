// The declaration manager's network declaration (see f_ZDGXHLDeclareNet.h).
#include "f_Texts.h"
#include "f_ZDGXHLDeclareNet.h"

#include "f_Accessors.h"
#include "f_CAManagerIntf.h"
#include "f_CommonImpl.h"
#include "f_DeclareExchange.h"
#include "f_Errors.h"
#include "f_NetDeclareFlow.h"
#include "f_NetMgrIntf.h"
#include "f_NetResult.h"
#include "f_Routines.h"
#include "f_SaveTypes.h"
#include "f_ZDGXHLDeclareImpl.h"
#include "f_ZDGXHLDeclarePackage.h"
#include "f_ZDGXHLDeclareSubmit.h"
#include "f_ZDGXHLFJXXImpl.h"
#include "f_ZDGXHLTaxMgrIntf.h"

namespace zdgxhl {

namespace {

constexpr char16_t kRowExistsSQL[] = u"SELECT COUNT(*) AS N FROM ZDGXHLSBXXB WHERE WYSBH = %q";

// The first column of the first row of a counting query on the manager's
// auxiliary query; a refused query raises (logged under operation).
std::int32_t CountOf(TZDGXHLDeclareMgr& mgr, const char16_t* operation, const WideString& sql) {
  if (!mgr.FAuxQuery) throw EFailure(kNoQueryObjectText);
  if (!mgr.FAuxQuery->OpenSQL(sql)) {
    LogRefusedSQL(operation, sql);
    throw EFailure(kDatabaseFailureText);
  }
  IntfPtr<IDBFields> fields;
  mgr.FAuxQuery->GetFields(fields);
  IntfPtr<IDBValue> n;
  if (fields) fields->GetField(0, n);
  const std::int32_t count = n ? n->AsInteger() : -1;
  mgr.FAuxQuery->Close();
  return count;
}

// Whether every summary of the list carries sbwyid in the table (a summary
// whose update the database refused still carries its old value). A refused
// query raises.
bool AssignedInTable(TZDGXHLDeclareMgr& mgr, IZDGXHLTaxSummaryItems* summaries, const WideString& sbwyid) {
  const std::int32_t n = summaries ? summaries->GetCount() : 0;
  if (n == 0) return true;
  WideString list;
  for (std::int32_t i = 0; i < n; ++i) {
    IntfPtr<IZDGXHLTaxSummaryItem> s;
    summaries->GetItems(i, s);
    if (!s) return false;
    if (i > 0) list += u", ";
    list += SQLFormat(u"%q", {s->GetWYID()});
  }
  const WideString sql =
      SQLFormat(u"SELECT COUNT(DISTINCT WYID) AS N FROM ZDGXHLSBHZB WHERE IFNULL(SBWYID, '') = %q AND WYID IN (",
                {sbwyid}) +
      list + u")";
  return CountOf(mgr, u"TZDGXHLDeclareMgr.AssignSummaries", sql) == n;
}

// Sets SBWYID of every summary of the declaration and stores them; ok only
// when the table confirms every one (the batch save passes over a refused
// row). A refused batch is the income manager's to report; an unconfirmed
// one is logged.
TStatus AssignSummaries(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo& info, const WideString& sbwyid) {
  IntfPtr<IZDGXHLTaxSummaryItems> summaries;
  info.SummaryItems(summaries);
  if (summaries) {
    for (std::int32_t i = 0; i < summaries->GetCount(); ++i) {
      IntfPtr<IZDGXHLTaxSummaryItem> s;
      summaries->GetItems(i, s);
      if (s) s->SetSBWYID(sbwyid);
    }
  }
  IntfPtr<IZDGXHLTaxMgr> tax = GetDataTransManager();
  if (!tax) throw EFailure(u"无法取得股息红利明细管理接口。");
  if (tax->SaveSummaryObjects(summaries.get(), kSaveTypeUpdate, nullptr) != 0) return AlreadyReported();
  if (AssignedInTable(mgr, summaries.get(), sbwyid)) return TStatus::Ok();
  return TStatus::LogOnly(u"[TZDGXHLDeclareMgr.AssignSummaries]" +
                          Format(kSummariesNotAssignedText, {info.GetWYSBH()}));
}

// Whether the declaration version already has its row (a stored declaration
// declared again, for example after a refusal that kept it). A refused query
// raises, so that the lock fails rather than inserting a second row.
bool HasRow(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo& info) {
  if (info.GetWYSBH().empty()) return false;
  return CountOf(mgr, u"TZDGXHLDeclareMgr.LockSBB", SQLFormat(kRowExistsSQL, {info.GetWYSBH()})) > 0;
}

// The registration number of the declaration's tax authority (or of the
// stock-connect income).
WideString RegistrationOf(IZDGXHLDeclareInfo& info) {
  IntfPtr<IZDGXHLFJXXCodeDict> dict = GetFJXXCodeDict();
  if (!dict) throw EFailure(u"宿主未提供扣缴义务人登记信息字典。");
  return info.GetSFHGT() ? dict->GetHGTDJXH() : dict->GetDJXHBySWJGDM(info.GetSWJGDM());
}

// What the declaration manager's network declaration does its own way (see
// f_NetDeclareFlow.h): a normal declaration is inserted and its summaries
// bound to it by the lock, and released and deleted by the unlock; the
// reasons of a failure go to the record.
struct TDeclareNetPolicy : TDeclaringTypes<TZDGXHLDeclareMgr, IZDGXHLDeclareInfo, IZDGXHLDeclareInfos> {
  static constexpr const char16_t* kClass = u"TZDGXHLDeclareMgr";
  static constexpr bool kLockClearsFeedback = true, kRecordCarriesReason = true;
  static constexpr bool kNoSelectionShown = false, kClearsErrorFirst = true;
  static constexpr const char16_t* kMissingRegistrationLog = u"";

  static TStatus BindRows(Mgr& mgr, Info& info) {
    if (info.GetSBLX() != kSBLXNormal) return TStatus::Ok();
    // A declaration without a row yet is inserted; one that has its row was
    // written by the status update and must not get a second one.
    if (!HasRow(mgr, info) && !mgr.SaveObject_Insert(&info)) return AlreadyReported();
    return AssignSummaries(mgr, info, info.GetWYID());
  }
  static TStatus ReleaseRows(Mgr& mgr, Info& info) {
    if (info.GetSBLX() != kSBLXNormal) return TStatus::Ok();
    // The summaries are released first and the release confirmed: a row
    // deleted before its summaries were free would leave them bound to
    // nothing, in no list and never declarable again. A declaration whose
    // summaries stay bound keeps its row (rolled back, declarable again).
    if (TStatus s = AssignSummaries(mgr, info, u""); !s.ok()) return s;
    return Reported(mgr.SaveObject_Delete(&info));
  }
  static WideString RegistrationOf(Info& info) { return zdgxhl::RegistrationOf(info); }
  static void StoreOutcome(Mgr& mgr, Info& info) { mgr.UpdateObjectByZHID(&info, true); }
};

}  // namespace

bool LockSBB(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, std::int32_t code) {
  bool statusStored = false;
  const TStatus status = netdeclare::Lock<TDeclareNetPolicy>(mgr, info, code, statusStored);
  ReportStatus(netdeclare::FrameOf<TDeclareNetPolicy, netdeclare::kLockOp>(mgr), status);
  return status.ok();
}

bool UnlockSBB(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info) {
  const TStatus status = netdeclare::Unlock<TDeclareNetPolicy>(mgr, info);
  ReportStatus(netdeclare::FrameOf<TDeclareNetPolicy, netdeclare::kUnlockOp>(mgr), status);
  return status.ok();
}

std::int32_t NetDeclare(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos* infos, IProgressView* progress) {
  return netdeclare::Run<TDeclareNetPolicy>(mgr, infos, progress);
}

std::int32_t DoDeclare(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos* infos, IProgressView* progress) {
  return netdeclare::Declare<TDeclareNetPolicy>(mgr, infos, progress) ? 0 : -1;
}

}  // namespace zdgxhl
