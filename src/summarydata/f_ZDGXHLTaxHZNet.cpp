// The summary-data manager's network declaration (see f_ZDGXHLTaxHZNet.h).
#include "f_ZDGXHLTaxHZNet.h"

#include "f_Accessors.h"
#include "f_CAManagerIntf.h"
#include "f_CommonImpl.h"
#include "f_DeclareExchange.h"
#include "f_Errors.h"
#include "f_KJBGBDocument.h"
#include "f_NetMgrIntf.h"
#include "f_NetResult.h"
#include "f_Routines.h"
#include "f_ZDGXHLDeclareIntf.h"
#include "f_ZDGXHLDeclareNet.h"
#include "f_ZDGXHLFJXXImpl.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"
#include "f_ZDGXHLTaxHZPackage.h"
#include "f_ZDGXHLTaxHZSubmit.h"

namespace zdgxhl {

bool LockSBB(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfo* info, std::int32_t code) {
  return RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.LockSBB", mgr.FErrorInfo.get()}, false, [&] {
    if (!info) throw EFailure(kDeclarationMissingText);
    info->SetSBBZ(kSBBZDeclared);
    info->SetSBSJ(zplat::Now());
    if (code == kLockProcessingCode) info->SetSBFKBZ(kSBFKBZProcessing);
    return mgr.UpdateObjectByWYSBH(info);
  });
}

bool UnlockSBB(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfo* info) {
  return RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.UnlockSBB", mgr.FErrorInfo.get()}, false, [&] {
    if (!info) throw EFailure(kDeclarationMissingText);
    info->SetSBFKBZ(kSBFKBZNone);
    info->SetSBBZ(kSBBZRolledBack);
    return mgr.UpdateObjectByWYSBH(info);
  });
}

bool SendNetDelareRequest(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfo* info, std::int32_t& code,
                          IProgressView* progress) {
  return RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.SendNetDelareRequest", mgr.FErrorInfo.get()}, false, [&] {
    if (!info) throw EFailure(kDeclarationMissingText);
    WideString reportFile, params;
    if (GenerateReportFile(mgr, info, reportFile, progress, params) != 0) return false;
    IntfPtr<INetManager> net = GetNetManager();
    code = SendDeclarePackage(*net, info->GetWYSBH(), params, reportFile);
    IntfPtr<IErrorInfo> last;
    net->GetLastError(last);
    mgr.FErrorInfo->Assign(last.get());
    return IsNetSuccess(code);
  });
}

std::int32_t NetDeclare(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* infos, IProgressView* progress) {
  IntfPtr<IProgressView> view = ViewOrDefault(progress);
  return RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.NetDeclare", mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    const std::int32_t n = infos ? infos->GetCount() : 0;
    view->Reset();
    for (std::int32_t i = 1; i < n; ++i) view->AddItem(u"");
    IntfPtr<ICAManager> ca = GetCAManager();
    ca->SetCounter(0);
    ca->SetCounterB(0);
    for (std::int32_t i = 0; i < n; ++i) {
      view->SetCurrentItem(i);
      IntfPtr<IZDGXHLHZDeclareInfo> info;
      infos->GetItems(i, info);
      if (!LockSBB(mgr, info.get(), kLockProcessingCode)) {
        ShowMsg(kDeclareLockFailedText);
        mgr.FErrorInfo->SetError(kErrCaughtFailure, kDeclareLockFailedText);
        return -1;
      }
      try {
        IntfPtr<IZDGXHLFJXXMgr> fjxxMgr = GetZDGXHLFJXXMgr();
        IntfPtr<IZDGXHLFJXXItem> fjxx;
        fjxxMgr->GetItemByDJXHWithoutDownload(
            TZDGXHLTaxHZMgr::DJXHOf(info->GetSFHGT() != 0 ? 1 : 0, info->GetZGSWJGDM()), fjxx);
        info->SetFJXXItem(fjxx.get());
        if (!fjxx) {
          UnlockSBB(mgr, info.get());
          IntfPtr<IErrorInfo> reason;
          fjxxMgr->ErrorInfo(reason);
          mgr.FErrorInfo->Assign(reason.get());
          // A registration that is simply not cached comes without a reason.
          if (mgr.FErrorInfo->GetErrorCode() == 0) mgr.FErrorInfo->SetError(kErrMessage, kTextMissingRegistration);
          LogError(kHZMissingRegistrationLog);
          continue;
        }
        std::int32_t code = -1;
        if (!SendNetDelareRequest(mgr, info.get(), code, view.get())) {
          UnlockSBB(mgr, info.get());
          mgr.UpdateObjectByWYSBH(info.get());
          continue;
        }
        LogDeclareResult(code, mgr.FErrorInfo.get());
        mgr.UpdateObjectByWYSBH(info.get());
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

bool DoDeclare(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* infos, IProgressView* progress) {
  if (!infos || infos->GetCount() == 0) {
    ShowMsg(kDeclareNoSelectionText);
    mgr.FErrorInfo->SetError(kErrMessage, kDeclareNoSelectionText);
    return false;
  }
  IntfPtr<IProgressView> view = ViewOrDefault(progress);
  view->Start(kDeclareProgressText, 100, kDeclareProgressCaption);
  TFinishOnExit finish{view.get()};
  return NetDeclare(mgr, infos, view.get()) == 0;
}

}  // namespace zdgxhl
