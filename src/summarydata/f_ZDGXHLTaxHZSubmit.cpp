// The summary-data manager's submission workers (f_ZDGXHLTaxHZSubmit.h) are
// defined in their own units: the network declaration in
// f_ZDGXHLTaxHZNet.cpp. The feedback answers that the function is not
// available until its unit is in.
#include "f_ZDGXHLTaxHZSubmit.h"

#include "f_ZDGXHLTaxHZMgrImpl.h"

namespace zdgxhl {

bool DoFeedBack(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos*, IProgressView*) {
  if (mgr.FErrorInfo) mgr.FErrorInfo->SetError(kErrMessage, u"功能不可用");
  return false;
}

}  // namespace zdgxhl
