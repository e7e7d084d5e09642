// The declaration manager's submission workers (f_ZDGXHLDeclareSubmit.h) are
// defined in their own units: the network declaration in
// f_ZDGXHLDeclareNet.cpp, amendment and invalidation in
// f_ZDGXHLDeclareInvalid.cpp. The feedback answers that the function is not
// available until its unit is in.
#include "f_ZDGXHLDeclareSubmit.h"

#include "f_ZDGXHLDeclareImpl.h"

namespace zdgxhl {

std::int32_t DoFeedback(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos*, IProgressView*) {
  if (mgr.FErrorInfo) mgr.FErrorInfo->SetError(kErrMessage, u"功能不可用");
  return -1;
}

}  // namespace zdgxhl
