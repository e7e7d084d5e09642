// The summary-data manager's network declaration (see f_ZDGXHLTaxHZNet.h).
#include "f_ZDGXHLTaxHZNet.h"

#include "f_Accessors.h"
#include "f_CAManagerIntf.h"
#include "f_CommonImpl.h"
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

namespace {

struct FinishOnExit {
  IProgressView* View;
  ~FinishOnExit() {
    try {
      if (View) View->Finish();
    } catch (...) {
    }
  }
};

WideString ErrorTextOf(IErrorInfo* e) {
  WideString t;
  if (e) e->GetErrorText(t);
  return t;
}

}  // namespace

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
    IntfPtr<INetRequest> request;
    net->CreateRequest(kDeclareServiceCode, request);
    if (!request) throw EFailure(u"宿主未能创建网络请求。");
    IntfPtr<IHttpHead> head;
    request->Head(head);
    IntfPtr<INetFiles> files;
    request->SendFiles(files);
    if (!head || !files) throw EFailure(u"网络请求不完整。");
    const WideString wysbh = info->GetWYSBH();
    head->SetJYWYSBH(wysbh);
    head->SetFileName(wysbh + u".zip");
    head->SetParams(params);
    // The report file names one file per line.
    std::size_t from = 0;
    while (from <= reportFile.size()) {
      std::size_t end = reportFile.find(u"\r\n", from);
      if (end == WideString::npos) end = reportFile.size();
      const WideString name = reportFile.substr(from, end - from);
      if (!name.empty()) {
        IntfPtr<INetFile> file;
        files->NewItem(file);
        if (!file) throw EFailure(u"网络请求不完整。");
        file->SetName(hz::FileNamePart(name));
        file->SetFileName(name);
        files->Add(file.get());
      }
      from = end + 2;
    }
    code = net->Send(request.get());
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
        LogError(Format(u"申报结果:[%d]", {IntToWide(code)}));
        LogError(u"申报结果：" + ErrorTextOf(mgr.FErrorInfo.get()));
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
  FinishOnExit finish{view.get()};
  return NetDeclare(mgr, infos, view.get()) == 0;
}

}  // namespace zdgxhl
