// The summary-data manager's network declaration (see f_ZDGXHLTaxHZNet.h).
#include "f_Texts.h"
#include "f_ZDGXHLTaxHZNet.h"

#include "f_Accessors.h"
#include "f_CAManagerIntf.h"
#include "f_CommonImpl.h"
#include "f_DeclareExchange.h"
#include "f_Errors.h"
#include "f_KJBGBDocument.h"
#include "f_NetDeclareFlow.h"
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

// What the summary-data manager's network declaration does its own way (see
// f_NetDeclareFlow.h): the lock and the unlock only change the status row,
// and the reasons of a failure go to the manager.
struct THZDeclareNetPolicy : TDeclaringTypes<TZDGXHLTaxHZMgr, IZDGXHLHZDeclareInfo, IZDGXHLHZDeclareInfos> {
  static constexpr const char16_t* kClass = u"TZDGXHLTaxHZMgr";
  static constexpr bool kLockClearsFeedback = false, kRecordCarriesReason = false;
  static constexpr bool kNoSelectionShown = true, kClearsErrorFirst = false;
  static constexpr const char16_t* kMissingRegistrationLog = kHZMissingRegistrationLog;

  static TStatus BindRows(Mgr&, Info&) { return TStatus::Ok(); }
  static TStatus ReleaseRows(Mgr&, Info&) { return TStatus::Ok(); }
  static WideString RegistrationOf(Info& info) {
    return TZDGXHLTaxHZMgr::DJXHOf(info.GetSFHGT() != 0 ? 1 : 0, info.GetZGSWJGDM());
  }
  static void StoreOutcome(Mgr& mgr, Info& info) { mgr.UpdateObjectByWYSBH(&info); }
};

}  // namespace

std::int32_t NetDeclare(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* infos, IProgressView* progress) {
  return netdeclare::Run<THZDeclareNetPolicy>(mgr, infos, progress);
}

bool DoDeclare(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* infos, IProgressView* progress) {
  return netdeclare::Declare<THZDeclareNetPolicy>(mgr, infos, progress);
}

}  // namespace zdgxhl
