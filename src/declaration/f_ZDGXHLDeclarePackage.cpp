// The declaration manager's report package: the withholding report and the
// certificate as business files, wrapped in the transmission envelope, and
// the parameter string sent with it.
#include "f_ZDGXHLDeclarePackage.h"

#include "f_Errors.h"
#include "f_DeclaringPolicy.h"
#include "f_ReportPackageFlow.h"
#include "f_ZDGXHLTaxMgrIntf.h"
#include "f_ZDGXHLDeclareImpl.h"

namespace zdgxhl {

namespace {

// What the declaration manager's package does its own way (see
// f_ReportPackageFlow.h): its declaration type and voucher number, and the
// report and certificate over the declaration's summaries.
struct TDeclarePackagePolicy : TDeclaringTypes<TZDGXHLDeclareMgr, IZDGXHLDeclareInfo> {
  static constexpr const char16_t* kClass = u"TZDGXHLDeclareMgr";

  static std::int32_t SBLXOf(Info& info) { return info.GetSBLX(); }
  static WideString YZPZXHOf(Info& info) { return info.GetYZPZXH(); }
  static std::int32_t WriteDocuments(Mgr& mgr, IProgressView* progress) {
    if (GenerateBusinessReportFile(mgr, progress) != 0) return -1;
    return GenerateCertificateFile(mgr, progress);
  }
};

}  // namespace

std::vector<IntfPtr<IZDGXHLTaxSummaryItem>> SummariesOf(IZDGXHLDeclareInfo& info) {
  IntfPtr<IZDGXHLTaxSummaryItems> summaries;
  info.SummaryItems(summaries);
  if (!summaries) throw EFailure(u"申报表的汇总数据加载失败。");
  std::vector<IntfPtr<IZDGXHLTaxSummaryItem>> list;
  const std::int32_t n = summaries->GetCount();
  list.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
  for (std::int32_t i = 0; i < n; ++i) {
    IntfPtr<IZDGXHLTaxSummaryItem> summary;
    summaries->GetItems(i, summary);
    if (summary) list.push_back(summary);
  }
  return list;
}

IntfPtr<IZDGXHLQYXXItem> CompanyOf(IZDGXHLTaxSummaryItem& summary) {
  IntfPtr<IZDGXHLQYXXItem> company = summary.GetQYXXItem();
  if (!company) throw EFailure(u"汇总数据[" + summary.GetWYID() + u"]缺少上市公司信息。");
  return company;
}

std::int32_t GenerateTechnicFile(TZDGXHLDeclareMgr& mgr, WideString& fileName, std::int32_t mode, IProgressView*) {
  return reportpackage::Envelope<TDeclarePackagePolicy>(mgr, fileName, mode);
}

std::int32_t DoGenerateReportFile(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, WideString& reportFile,
                                  IProgressView* progress) {
  return reportpackage::Build<TDeclarePackagePolicy>(mgr, info, reportFile, progress);
}

std::int32_t GenerateReportFile(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, WideString& reportFile,
                                IProgressView* progress, WideString& params) {
  return reportpackage::BuildWithParams<TDeclarePackagePolicy>(mgr, info, reportFile, progress, params);
}

}  // namespace zdgxhl
