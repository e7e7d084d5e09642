// The network declaration of a declaring manager, written once for the
// declaration manager (f_ZDGXHLDeclareNet.cpp) and the summary-data manager
// (f_ZDGXHLTaxHZNet.cpp). Included only by those two units: each instantiates
// the routines with its policy, a struct that is the table of what differs
// between the two managers:
//
//   Mgr, Info, Infos         the manager and its declaration record types
//   kLockOp, kUnlockOp,      the names of the operation frames
//   kSendOp, kNetDeclareOp
//   kLockClearsFeedback      whether a lock empties SBFKXX
//   kRecordCarriesReason     whether the reasons of a failure go to the
//                            record's ErrorInfo (else to the manager's)
//   kMissingRegistrationLog  logged when the registration is missing (or empty)
//   BindRows(mgr, info)      what a lock stores beside the status row; false
//                            when refused (may raise)
//   ReleaseRows(mgr, info)   what an unlock undoes beside the status row
//   RegistrationOf(info)     the registration number the package is sent for
//   StoreOutcome(mgr, info)  stores the record after its exchange
//
// The package itself is built by the manager's GenerateReportFile, found by
// its argument types.
#pragma once

#include <cstdint>

#include "f_Accessors.h"
#include "f_CAManagerIntf.h"
#include "f_CommonImpl.h"
#include "f_DeclareExchange.h"
#include "f_Errors.h"
#include "f_KJBGBDocument.h"
#include "f_NetMgrIntf.h"
#include "f_NetResult.h"
#include "f_Progress.h"
#include "f_Routines.h"
#include "f_ZDGXHLDeclareNet.h"
#include "f_ZDGXHLFJXXImpl.h"

namespace zdgxhl::netdeclare {

// Where the reasons of a failure of one record go.
template <class P>
IntfPtr<IErrorInfo> ReasonTarget(typename P::Mgr& mgr, typename P::Info& info) {
  if constexpr (P::kRecordCarriesReason) {
    IntfPtr<IErrorInfo> e;
    info.ErrorInfo(e);
    return e;
  } else {
    return mgr.FErrorInfo;
  }
}

// The status fields a lock changes, to put a record back when the lock's
// status write was refused (the table then is as it was).
struct TLockedFields {
  std::int32_t SBBZ = 0;
  TDateTime SBSJ{};
  std::int32_t SBFKBZ = 0;
  WideString SBFKXX;
};

template <class Info>
TLockedFields FieldsOf(Info& info) {
  return TLockedFields{info.GetSBBZ(), info.GetSBSJ(), info.GetSBFKBZ(), info.GetSBFKXX()};
}

template <class Info>
void PutBack(Info& info, const TLockedFields& f) {
  info.SetSBBZ(f.SBBZ);
  info.SetSBSJ(f.SBSJ);
  info.SetSBFKBZ(f.SBFKBZ);
  info.SetSBFKXX(f.SBFKXX);
}

// SBBZ 2, SBSJ now, SBFKBZ 5 for code 7001, stored by WYSBH, then what the
// manager binds to it. statusStored tells whether the status row was written.
template <class P>
bool Lock(typename P::Mgr& mgr, typename P::Info* info, std::int32_t code, bool& statusStored) {
  statusStored = false;
  return RunOp(TOpFrame{P::kLockOp, mgr.FErrorInfo.get()}, false, [&] {
    if (!info) throw EFailure(kDeclarationMissingText);
    info->SetSBBZ(kSBBZDeclared);
    info->SetSBSJ(zplat::Now());
    if (code == kLockProcessingCode) info->SetSBFKBZ(kSBFKBZProcessing);
    if constexpr (P::kLockClearsFeedback) info->SetSBFKXX(u"");
    if (!mgr.UpdateObjectByWYSBH(info)) return false;
    statusStored = true;
    return P::BindRows(mgr, *info);
  });
}

// SBFKBZ 0, SBBZ 1, stored by WYSBH, then what the manager releases. The
// result is the update's, false also when the release was refused.
template <class P>
bool Unlock(typename P::Mgr& mgr, typename P::Info* info) {
  return RunOp(TOpFrame{P::kUnlockOp, mgr.FErrorInfo.get()}, false, [&] {
    if (!info) throw EFailure(kDeclarationMissingText);
    info->SetSBFKBZ(kSBFKBZNone);
    info->SetSBBZ(kSBBZRolledBack);
    const bool updated = mgr.UpdateObjectByWYSBH(info);
    if (updated && !P::ReleaseRows(mgr, *info)) return false;
    return updated;
  });
}

// Builds the package and sends it; code receives the exchange's result. The
// manager's error information (and the record's, where it carries the
// reasons) takes the network's last error; when nothing was sent the record
// takes the manager's own error.
template <class P>
bool Send(typename P::Mgr& mgr, typename P::Info* info, std::int32_t& code, IProgressView* progress) {
  bool exchanged = false;
  const bool result = RunOp(TOpFrame{P::kSendOp, mgr.FErrorInfo.get()}, false, [&] {
    if (!info) throw EFailure(kDeclarationMissingText);
    WideString reportFile, params;
    if (GenerateReportFile(mgr, info, reportFile, progress, params) != 0) return false;
    IntfPtr<INetManager> net = GetNetManager();
    code = SendDeclarePackage(*net, info->GetWYSBH(), params, reportFile);
    exchanged = true;
    IntfPtr<IErrorInfo> last;
    net->GetLastError(last);
    mgr.FErrorInfo->Assign(last.get());
    if constexpr (P::kRecordCarriesReason) ReasonTarget<P>(mgr, *info)->Assign(last.get());
    return IsNetSuccess(code);
  });
  if constexpr (P::kRecordCarriesReason) {
    if (!exchanged && info) ReasonTarget<P>(mgr, *info)->Assign(mgr.FErrorInfo.get());
  }
  return result;
}

// Locks, attaches the registration, sends and stores each declaration of the
// list. A declaration whose registration is missing or whose package fails is
// unlocked and the run goes on; a refused lock is undone and stops the run
// (-1). The progress view is finished in every case.
template <class P>
std::int32_t Run(typename P::Mgr& mgr, typename P::Infos* infos, IProgressView* progress) {
  TProgress view(progress);
  return RunOp(TOpFrame{P::kNetDeclareOp, mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    const std::int32_t n = infos ? infos->GetCount() : 0;
    view->Reset();
    for (std::int32_t i = 1; i < n; ++i) view->AddItem(u"");
    IntfPtr<ICAManager> ca = GetCAManager();
    ca->SetCounter(0);
    ca->SetCounterB(0);
    for (std::int32_t i = 0; i < n; ++i) {
      view->SetCurrentItem(i);
      IntfPtr<typename P::Info> info;
      infos->GetItems(i, info);
      TLockedFields before;
      if (info) before = FieldsOf(*info);
      bool statusStored = false;
      if (!Lock<P>(mgr, info.get(), kLockProcessingCode, statusStored)) {
        // Undo what the lock stored, so that no declaration stays marked as
        // declared without having been sent: a stored status is unlocked, a
        // refused one leaves the table as it was and only the record is put
        // back.
        if (info) {
          if (statusStored)
            Unlock<P>(mgr, info.get());
          else
            PutBack(*info, before);
        }
        ShowMsg(kDeclareLockFailedText);
        mgr.FErrorInfo->SetError(kErrCaughtFailure, kDeclareLockFailedText);
        return -1;
      }
      try {
        IntfPtr<IZDGXHLFJXXMgr> fjxxMgr = GetZDGXHLFJXXMgr();
        IntfPtr<IZDGXHLFJXXItem> fjxx;
        fjxxMgr->GetItemByDJXHWithoutDownload(P::RegistrationOf(*info), fjxx);
        info->SetFJXXItem(fjxx.get());
        if (!fjxx) {
          Unlock<P>(mgr, info.get());
          IntfPtr<IErrorInfo> reason;
          fjxxMgr->ErrorInfo(reason);
          IntfPtr<IErrorInfo> target = ReasonTarget<P>(mgr, *info);
          target->Assign(reason.get());
          // A registration that is simply not cached comes without a reason.
          if (target->GetErrorCode() == 0) target->SetError(kErrMessage, kTextMissingRegistration);
          if (P::kMissingRegistrationLog[0] != 0) LogError(P::kMissingRegistrationLog);
          continue;
        }
        std::int32_t code = -1;
        if (!Send<P>(mgr, info.get(), code, view.get())) {
          Unlock<P>(mgr, info.get());
          P::StoreOutcome(mgr, *info);
          continue;
        }
        LogDeclareResult(code, mgr.FErrorInfo.get());
        P::StoreOutcome(mgr, *info);
        ca->SetCounter(ca->GetCounter() + 1);
      } catch (...) {
        // The run stops; the locked declaration does not stay locked.
        Unlock<P>(mgr, info.get());
        throw;
      }
    }
    return 0;
  });
}

}  // namespace zdgxhl::netdeclare
