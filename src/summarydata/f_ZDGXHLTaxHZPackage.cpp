// The summary-data manager's report package: the withholding report and the
// certificate over the same loaded items, wrapped in the transmission
// envelope, and the parameter string sent with it.
#include "f_ZDGXHLTaxHZPackage.h"

#include "f_DeclaringPolicy.h"
#include "f_ReportPackageFlow.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"

namespace zdgxhl {

namespace {

// What the summary-data manager's package does its own way (see
// f_ReportPackageFlow.h): declaration type 0 and no voucher number, and the
// certificate over the items the report loaded.
struct THZPackagePolicy : TDeclaringTypes<TZDGXHLTaxHZMgr, IZDGXHLHZDeclareInfo> {
  static constexpr const char16_t* kClass = u"TZDGXHLTaxHZMgr";

  static std::int32_t SBLXOf(Info&) { return 0; }
  static WideString YZPZXHOf(Info&) { return WideString(); }
  static std::int32_t WriteDocuments(Mgr& mgr, IProgressView* progress) {
    IntfPtr<IZDGXHLTaxHZItems> items;
    if (GenerateRptZDKJBGB(mgr, progress, items) != 0) return -1;
    return GenerateCertificateFile(mgr, progress, items.get());
  }
};

}  // namespace

std::int32_t GenerateTechnicFile(TZDGXHLTaxHZMgr& mgr, WideString& fileName, std::int32_t mode, IProgressView*) {
  return reportpackage::Envelope<THZPackagePolicy>(mgr, fileName, mode);
}

std::int32_t GenerateReportFile(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfo* info, WideString& reportFile,
                                IProgressView* progress, WideString& params) {
  return reportpackage::BuildWithParams<THZPackagePolicy>(mgr, info, reportFile, progress, params);
}

}  // namespace zdgxhl
