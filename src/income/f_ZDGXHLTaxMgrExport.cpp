#include "f_ZDGXHLTaxMgrExport.h"

#include "f_Routines.h"
#include "f_ZDGXHLTaxMgrImpl.h"

namespace zdgxhl {

namespace {
constexpr const char16_t* kNotAvailable = u"功能不可用";

std::int32_t NotAvailable(TZDGXHLTaxMgr& mgr) {
  if (IErrorInfo* e = mgr.Errors()) e->SetError(kErrMessage, kNotAvailable);
  return -1;
}
}  // namespace

std::int32_t DoImportSummaryObjects(TZDGXHLTaxMgr& mgr, IntfPtr<IZDGXHLTaxSummaryItems>&, IFileCell*,
                                    IProgressView*) {
  return NotAvailable(mgr);
}

std::int32_t DoExportSummaryObjects(TZDGXHLTaxMgr& mgr, IFileCell*, IProgressView*) { return NotAvailable(mgr); }

std::int32_t DoPrintSummaryObjects(TZDGXHLTaxMgr& mgr, IPrintRequest*, IProgressView*) { return NotAvailable(mgr); }

}  // namespace zdgxhl
