// The declaration manager's network declaration (see f_ZDGXHLDeclareNet.h).
#include "f_ZDGXHLDeclareNet.h"

#include "f_Accessors.h"
#include "f_CAManagerIntf.h"
#include "f_CommonImpl.h"
#include "f_DeclareExchange.h"
#include "f_Errors.h"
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

IntfPtr<IErrorInfo> RecordError(IZDGXHLDeclareInfo& info) {
  IntfPtr<IErrorInfo> e;
  info.ErrorInfo(e);
  return e;
}

// The first column of the first row of a counting query on the manager's
// auxiliary query; a refused query raises (logged under operation).
std::int32_t CountOf(TZDGXHLDeclareMgr& mgr, const char16_t* operation, const WideString& sql) {
  if (!mgr.FAuxQuery) throw EFailure(u"数据查询对象不可用。");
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

// Sets SBWYID of every summary of the declaration and stores them; true only
// when the table confirms every one (the batch save passes over a refused row).
bool AssignSummaries(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo& info, const WideString& sbwyid) {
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
  if (tax->SaveSummaryObjects(summaries.get(), kSaveTypeUpdate, nullptr) != 0) return false;
  if (AssignedInTable(mgr, summaries.get(), sbwyid)) return true;
  LogError(u"[TZDGXHLDeclareMgr.AssignSummaries]" + Format(kSummariesNotAssignedText, {info.GetWYSBH()}));
  return false;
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

}  // namespace

bool LockSBB(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, std::int32_t code) {
  return RunOp(TOpFrame{u"TZDGXHLDeclareMgr.LockSBB", mgr.FErrorInfo.get()}, false, [&] {
    if (!info) throw EFailure(kDeclarationMissingText);
    info->SetSBBZ(kSBBZDeclared);
    info->SetSBSJ(zplat::Now());
    if (code == kLockProcessingCode) info->SetSBFKBZ(kSBFKBZProcessing);
    info->SetSBFKXX(u"");
    if (!mgr.UpdateObjectByWYSBH(info)) return false;
    if (info->GetSBLX() == kSBLXNormal) {
      // A declaration without a row yet is inserted; one that has its row was
      // written by the update above and must not get a second one.
      if (!HasRow(mgr, *info) && !mgr.SaveObject_Insert(info)) return false;
      if (!AssignSummaries(mgr, *info, info->GetWYID())) return false;
    }
    return true;
  });
}

bool UnlockSBB(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info) {
  return RunOp(TOpFrame{u"TZDGXHLDeclareMgr.UnlockSBB", mgr.FErrorInfo.get()}, false, [&] {
    if (!info) throw EFailure(kDeclarationMissingText);
    info->SetSBFKBZ(kSBFKBZNone);
    info->SetSBBZ(kSBBZRolledBack);
    const bool updated = mgr.UpdateObjectByWYSBH(info);
    if (updated && info->GetSBLX() == kSBLXNormal) {
      // The summaries are released first and the release confirmed: a row
      // deleted before its summaries were free would leave them bound to
      // nothing, in no list and never declarable again. A declaration whose
      // summaries stay bound keeps its row (rolled back, declarable again).
      if (!AssignSummaries(mgr, *info, u"")) return false;
      if (!mgr.SaveObject_Delete(info)) return false;
    }
    return updated;
  });
}

bool SendNetDelareRequest(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, std::int32_t& code,
                          IProgressView* progress) {
  bool exchanged = false;
  const bool result =
      RunOp(TOpFrame{u"TZDGXHLDeclareMgr.SendNetDelareRequest", mgr.FErrorInfo.get()}, false, [&] {
        if (!info) throw EFailure(kDeclarationMissingText);
        WideString reportFile, params;
        if (GenerateReportFile(mgr, info, reportFile, progress, params) != 0) return false;
        IntfPtr<INetManager> net = GetNetManager();
        code = SendDeclarePackage(*net, info->GetWYSBH(), params, reportFile);
        exchanged = true;
        IntfPtr<IErrorInfo> last;
        net->GetLastError(last);
        mgr.FErrorInfo->Assign(last.get());
        RecordError(*info)->Assign(last.get());
        return IsNetSuccess(code);
      });
  // Nothing went out: the record tells why, as the manager does.
  if (!exchanged && info) RecordError(*info)->Assign(mgr.FErrorInfo.get());
  return result;
}

std::int32_t NetDeclare(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos* infos, IProgressView* progress) {
  IntfPtr<IProgressView> view = ViewOrDefault(progress);
  TFinishOnExit finish{view.get()};
  return RunOp(TOpFrame{u"TZDGXHLDeclareMgr.NetDeclare", mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    const std::int32_t n = infos ? infos->GetCount() : 0;
    view->Reset();
    for (std::int32_t i = 1; i < n; ++i) view->AddItem(u"");
    IntfPtr<ICAManager> ca = GetCAManager();
    ca->SetCounter(0);
    ca->SetCounterB(0);
    for (std::int32_t i = 0; i < n; ++i) {
      view->SetCurrentItem(i);
      IntfPtr<IZDGXHLDeclareInfo> info;
      infos->GetItems(i, info);
      if (!LockSBB(mgr, info.get(), kLockProcessingCode)) {
        // Undo what the lock stored, so that no declaration stays marked as
        // declared without having been sent.
        if (info) UnlockSBB(mgr, info.get());
        ShowMsg(kDeclareLockFailedText);
        mgr.FErrorInfo->SetError(kErrCaughtFailure, kDeclareLockFailedText);
        return -1;
      }
      try {
        IntfPtr<IZDGXHLFJXXMgr> fjxxMgr = GetZDGXHLFJXXMgr();
        IntfPtr<IZDGXHLFJXXItem> fjxx;
        fjxxMgr->GetItemByDJXHWithoutDownload(RegistrationOf(*info), fjxx);
        info->SetFJXXItem(fjxx.get());
        if (!fjxx) {
          UnlockSBB(mgr, info.get());
          IntfPtr<IErrorInfo> reason;
          fjxxMgr->ErrorInfo(reason);
          IntfPtr<IErrorInfo> own = RecordError(*info);
          own->Assign(reason.get());
          // A registration that is simply not cached comes without a reason.
          if (own->GetErrorCode() == 0) own->SetError(kErrMessage, kTextMissingRegistration);
          continue;
        }
        std::int32_t code = -1;
        if (!SendNetDelareRequest(mgr, info.get(), code, view.get())) {
          UnlockSBB(mgr, info.get());
          mgr.UpdateObjectByZHID(info.get(), true);
          continue;
        }
        LogDeclareResult(code, mgr.FErrorInfo.get());
        mgr.UpdateObjectByZHID(info.get(), true);
        ca->SetCounter(ca->GetCounter() + 1);
      } catch (...) {
        // The run stops; the locked declaration does not stay locked.
        UnlockSBB(mgr, info.get());
        throw;
      }
    }
    return 0;
  });
}

std::int32_t DoDeclare(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos* infos, IProgressView* progress) {
  if (!infos || infos->GetCount() == 0) {
    LogError(kDeclareNoSelectionText);
    mgr.FErrorInfo->SetError(kErrMessage, kDeclareNoSelectionText);
    return -1;
  }
  mgr.FErrorInfo->Clear();
  IntfPtr<IProgressView> view = ViewOrDefault(progress);
  view->Start(kDeclareProgressText, 100, kDeclareProgressCaption);
  return NetDeclare(mgr, infos, view.get()) == 0 ? 0 : -1;
}

}  // namespace zdgxhl
