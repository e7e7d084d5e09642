// Export and print of the company list are not available in this build yet:
// both refuse with a message for the user.
#include "f_ZDGXHLQYXXExport.h"

#include "f_ZDGXHLQYXXImpl.h"

namespace zdgxhl {

namespace {
constexpr char16_t kTextExportUnavailable[] = u"导出功能不可用";

std::int32_t Unavailable(TZDGXHLQYXXMgr& mgr) {
  if (IErrorInfo* e = mgr.Errors()) e->SetError(kErrMessage, kTextExportUnavailable);
  return -1;
}
}  // namespace

std::int32_t DoExportObjects(TZDGXHLQYXXMgr& mgr, IFileCell*, IProgressView*) { return Unavailable(mgr); }
std::int32_t DoPrintObjects(TZDGXHLQYXXMgr& mgr, IPrintRequest*, IProgressView*) { return Unavailable(mgr); }

}  // namespace zdgxhl
