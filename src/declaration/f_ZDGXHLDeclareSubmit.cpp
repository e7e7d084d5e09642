// Placeholder workers until the submission units are in: each operation
// answers that the function is not available.
#include "f_ZDGXHLDeclareSubmit.h"

#include "f_ZDGXHLDeclareImpl.h"

namespace zdgxhl {

namespace {
constexpr char16_t kUnavailableText[] = u"功能不可用";

std::int32_t Unavailable(TZDGXHLDeclareMgr& mgr) {
  if (mgr.FErrorInfo) mgr.FErrorInfo->SetError(kErrMessage, kUnavailableText);
  return -1;
}
}  // namespace

std::int32_t DoDeclare(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos*, IProgressView*) { return Unavailable(mgr); }
std::int32_t DoFeedback(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos*, IProgressView*) { return Unavailable(mgr); }
std::int32_t DoAmendDeclare(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos*, IProgressView*) {
  return Unavailable(mgr);
}
std::int32_t DoInvalidDeclare(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos*) { return Unavailable(mgr); }

}  // namespace zdgxhl
