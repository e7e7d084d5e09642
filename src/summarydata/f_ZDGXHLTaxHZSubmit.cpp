// Placeholder workers until the submission units are in: each operation
// answers that the function is not available.
#include "f_ZDGXHLTaxHZSubmit.h"

#include "f_ZDGXHLTaxHZMgrImpl.h"

namespace zdgxhl {

namespace {
constexpr char16_t kUnavailableText[] = u"功能不可用";

bool Unavailable(TZDGXHLTaxHZMgr& mgr) {
  if (mgr.FErrorInfo) mgr.FErrorInfo->SetError(kErrMessage, kUnavailableText);
  return false;
}
}  // namespace

bool DoDeclare(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos*, IProgressView*) { return Unavailable(mgr); }
bool DoFeedBack(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos*, IProgressView*) { return Unavailable(mgr); }

}  // namespace zdgxhl
