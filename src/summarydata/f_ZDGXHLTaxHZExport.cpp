// Placeholder workers until the export and print units are in: each
// operation answers that the function is not available.
#include "f_ZDGXHLTaxHZExport.h"

#include "f_ZDGXHLTaxHZMgrImpl.h"

namespace zdgxhl {

namespace {
constexpr char16_t kUnavailableText[] = u"功能不可用";

std::int32_t Unavailable(TZDGXHLTaxHZMgr& mgr) {
  if (mgr.FErrorInfo) mgr.FErrorInfo->SetError(kErrMessage, kUnavailableText);
  return -1;
}
}  // namespace

std::int32_t DoExprotObjects(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos*, IZDGXHLTaxHZItems*, const WideString&,
                             IProgressView*) {
  return Unavailable(mgr);
}

std::int32_t DoPrintHZItemObjects(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos*, IZDGXHLTaxHZItems*,
                                  IProgressView*) {
  return Unavailable(mgr);
}

}  // namespace zdgxhl
