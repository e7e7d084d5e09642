// The network declaration of a declaring manager, written once for the
// declaration manager (f_ZDGXHLDeclareNet.cpp) and the summary-data manager
// (f_ZDGXHLTaxHZNet.cpp). Included only by those two units: each instantiates
// the routines with its policy, a struct that is the table of what differs
// between the two managers:
//
//   Mgr, Info, Infos         the manager and its declaration record types
//                            (TDeclaringTypes)
//   kClass                   the manager's class, the first part of the
//                            names of the operation frames
//   kLockClearsFeedback      whether a lock empties SBFKXX
//   kRecordCarriesReason     whether the reasons of a failure go to the
//                            record's ErrorInfo (else to the manager's)
//   kMissingRegistrationLog  logged when the registration is missing (or empty)
//   kNoSelectionShown        whether an empty selection is shown to the user
//                            (else logged)
//   kClearsErrorFirst        whether a declaration run starts by clearing the
//                            manager's error information
//   BindRows(mgr, info)      what a lock stores beside the status row; a
//                            failure when refused (may raise)
//   ReleaseRows(mgr, info)   what an unlock undoes beside the status row
//   RegistrationOf(info)     the registration number the package is sent for
//   StoreOutcome(mgr, info)  stores the record after its exchange
//
// The package itself is built by the manager's GenerateReportFile, found by
// its argument types.
//
// The steps (Lock, Unlock, Send) write neither error information nor the log
// themselves (the stores they call report their own refusals): each gives a
// status that the declaration run, the operation frame, reports where the
// step ends, in the step's own frame.
#pragma once

#include <cstdint>

#include "f_Accessors.h"
#include "f_CAManagerIntf.h"
#include "f_CommonImpl.h"
#include "f_DeclareExchange.h"
#include "f_DeclaringPolicy.h"
#include "f_Errors.h"
#include "f_KJBGBDocument.h"
#include "f_NetMgrIntf.h"
#include "f_NetResult.h"
#include "f_Progress.h"
#include "f_Routines.h"
#include "f_Status.h"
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

// The operations of the network declaration, each with a frame named
// "<P::kClass>.<operation>".
inline constexpr char16_t kLockOp[] = u"LockSBB";
inline constexpr char16_t kUnlockOp[] = u"UnlockSBB";
inline constexpr char16_t kSendOp[] = u"SendNetDelareRequest";
inline constexpr char16_t kRunOp[] = u"NetDeclare";

template <class P, const char16_t* Op>
TOpFrame FrameOf(typename P::Mgr& mgr) {
  return TOpFrame{OpName<P, Op>(), mgr.FErrorInfo.get()};
}

// SBBZ 2, SBSJ now, SBFKBZ 5 for code 7001, stored by WYSBH, then what the
// manager binds to it. statusStored tells whether the status row was written.
// A failure is that of the lock's frame (kLockOp); a refused store has
// reported itself.
template <class P>
TStatus Lock(typename P::Mgr& mgr, typename P::Info* info, std::int32_t code, bool& statusStored) {
  statusStored = false;
  return RunStep(FrameOf<P, kLockOp>(mgr), [&]() -> TStatus {
    if (!info) throw EFailure(kDeclarationMissingText);
    info->SetSBBZ(kSBBZDeclared);
    info->SetSBSJ(zplat::Now());
    if (code == kLockProcessingCode) info->SetSBFKBZ(kSBFKBZProcessing);
    if constexpr (P::kLockClearsFeedback) info->SetSBFKXX(u"");
    if (!mgr.UpdateObjectByWYSBH(info)) return AlreadyReported();
    statusStored = true;
    return P::BindRows(mgr, *info);
  });
}

// SBFKBZ 0, SBBZ 1, stored by WYSBH, then what the manager releases. A
// failure when the update or the release was refused (the release is not
// tried after a refused update); as for Lock, in the frame of kUnlockOp.
template <class P>
TStatus Unlock(typename P::Mgr& mgr, typename P::Info* info) {
  return RunStep(FrameOf<P, kUnlockOp>(mgr), [&]() -> TStatus {
    if (!info) throw EFailure(kDeclarationMissingText);
    info->SetSBFKBZ(kSBFKBZNone);
    info->SetSBBZ(kSBBZRolledBack);
    if (!mgr.UpdateObjectByWYSBH(info)) return AlreadyReported();
    return P::ReleaseRows(mgr, *info);
  });
}

// Unlock, its failure reported in its frame at once (before what the caller
// writes next).
template <class P>
void UnlockReported(typename P::Mgr& mgr, typename P::Info* info) {
  ReportStatus(FrameOf<P, kUnlockOp>(mgr), Unlock<P>(mgr, info));
}

// What the exchange of Send left.
struct TExchange {
  bool Done = false;              // the package went to the network
  std::int32_t Code = -1;         // the exchange's result (-1 when not done)
  IntfPtr<IErrorInfo> Answer;     // the network's last error once done (may be nil)
};

// Builds the package and sends it. exchange receives what the exchange left,
// and keeps Done false when the package could not be built or sending
// raised. A failure: the package's (reported by its own frame), a raised one
// of the frame of kSendOp, or the network's last error of a failed exchange.
template <class P>
TStatus Send(typename P::Mgr& mgr, typename P::Info* info, TExchange& exchange, IProgressView* progress) {
  return RunStep(FrameOf<P, kSendOp>(mgr), [&]() -> TStatus {
    if (!info) throw EFailure(kDeclarationMissingText);
    WideString reportFile, params;
    if (GenerateReportFile(mgr, info, reportFile, progress, params) != 0) return AlreadyReported();
    IntfPtr<INetManager> net = GetNetManager();
    exchange.Code = SendDeclarePackage(*net, info->GetWYSBH(), params, reportFile);
    net->GetLastError(exchange.Answer);
    exchange.Done = true;
    return IsNetSuccess(exchange.Code) ? TStatus::Ok() : TStatus::FromError(exchange.Answer.get());
  });
}

// The run's half of Send: the manager's error information (and the record's,
// where it carries the reasons) takes the network's last error once the
// exchange took place, whatever its result; otherwise the step's failure is
// reported and the record takes the manager's error.
template <class P>
void ReportSend(typename P::Mgr& mgr, typename P::Info& info, const TStatus& sent, const TExchange& exchange) {
  if (exchange.Done) {
    mgr.FErrorInfo->Assign(exchange.Answer.get());
    if constexpr (P::kRecordCarriesReason) ReasonTarget<P>(mgr, info)->Assign(exchange.Answer.get());
    return;
  }
  ReportStatus(FrameOf<P, kSendOp>(mgr), sent);
  if constexpr (P::kRecordCarriesReason) ReasonTarget<P>(mgr, info)->Assign(mgr.FErrorInfo.get());
}

// Locks, attaches the registration, sends and stores each declaration of the
// list. A declaration whose registration is missing or whose package fails is
// unlocked and the run goes on; a refused lock is undone and stops the run
// (-1). The progress view is finished in every case.
template <class P>
std::int32_t Run(typename P::Mgr& mgr, typename P::Infos* infos, IProgressView* progress) {
  TProgress view(progress);
  return RunOp(FrameOf<P, kRunOp>(mgr), -1, [&]() -> std::int32_t {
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
      if (const TStatus locked = Lock<P>(mgr, info.get(), kLockProcessingCode, statusStored); !locked.ok()) {
        ReportStatus(FrameOf<P, kLockOp>(mgr), locked);
        // Undo what the lock stored, so that no declaration stays marked as
        // declared without having been sent: a stored status is unlocked, a
        // refused one leaves the table as it was and only the record is put
        // back.
        if (info) {
          if (statusStored)
            UnlockReported<P>(mgr, info.get());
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
          UnlockReported<P>(mgr, info.get());
          IntfPtr<IErrorInfo> reason;
          fjxxMgr->ErrorInfo(reason);
          IntfPtr<IErrorInfo> target = ReasonTarget<P>(mgr, *info);
          target->Assign(reason.get());
          // A registration that is simply not cached comes without a reason.
          if (target->GetErrorCode() == 0) target->SetError(kErrMessage, kTextMissingRegistration);
          if (P::kMissingRegistrationLog[0] != 0) LogError(P::kMissingRegistrationLog);
          continue;
        }
        TExchange exchange;
        const TStatus sent = Send<P>(mgr, info.get(), exchange, view.get());
        ReportSend<P>(mgr, *info, sent, exchange);
        if (!sent.ok()) {
          UnlockReported<P>(mgr, info.get());
          P::StoreOutcome(mgr, *info);
          continue;
        }
        LogDeclareResult(exchange.Code, mgr.FErrorInfo.get());
        P::StoreOutcome(mgr, *info);
        ca->SetCounter(ca->GetCounter() + 1);
      } catch (...) {
        // The run stops; the locked declaration does not stay locked.
        UnlockReported<P>(mgr, info.get());
        throw;
      }
    }
    return 0;
  });
}

// The manager's Declare: an empty selection fails with its message (shown or
// logged as the policy says, and set as the manager's error); otherwise the progress view
// is started and the list declared. True when Run went through the list.
template <class P>
bool Declare(typename P::Mgr& mgr, typename P::Infos* infos, IProgressView* progress) {
  if (!infos || infos->GetCount() == 0) {
    if constexpr (P::kNoSelectionShown)
      ShowMsg(kDeclareNoSelectionText);
    else
      LogError(kDeclareNoSelectionText);
    mgr.FErrorInfo->SetError(kErrMessage, kDeclareNoSelectionText);
    return false;
  }
  if constexpr (P::kClearsErrorFirst) mgr.FErrorInfo->Clear();
  IntfPtr<IProgressView> view = ViewOrDefault(progress);
  view->Start(kDeclareProgressText, 100, kProgressCaption);
  return Run<P>(mgr, infos, view.get()) == 0;
}

}  // namespace zdgxhl::netdeclare
