// The summary-data manager's report package: the withholding report and the
// certificate over the same loaded items, wrapped in the transmission
// envelope, and the parameter string sent with it.
#include "f_ZDGXHLTaxHZPackage.h"

#include "f_Accessors.h"
#include "f_CommonImpl.h"
#include "f_Errors.h"
#include "f_KJBGBDocument.h"
#include "f_Routines.h"
#include "f_TaxMLEnvelope.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"

namespace zdgxhl {

namespace {

TEnvelopeDeclaration EnvelopeOf(IZDGXHLHZDeclareInfo& info) {
  TEnvelopeDeclaration d;
  d.WYSBH = info.GetWYSBH();
  IntfPtr<IZDGXHLFJXXItem> fjxx = info.GetFJXXItem();
  d.HasFJXX = static_cast<bool>(fjxx);
  if (fjxx) d.DJXH = fjxx->GetDJXH();
  d.SDYF = info.GetSDYF();
  d.SBLX = 0;
  return d;
}

}  // namespace

std::int32_t GenerateTechnicFile(TZDGXHLTaxHZMgr& mgr, WideString& fileName, std::int32_t mode, IProgressView*) {
  return RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.GenerateTechnicFile", mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    IntfPtr<IZDGXHLHZDeclareInfo> info = mgr.FDeclareInfo;
    if (!info) throw EFailure(kDeclarationMissingText);
    return WriteTechnicFile(EnvelopeOf(*info), mgr.FBusinessFiles.get(), mode, mgr.FErrorInfo.get(), fileName);
  });
}

std::int32_t DoGenerateReportFile(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfo* info, WideString& reportFile,
                                  IProgressView* progress) {
  return RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.DoGenerateReportFile", mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    if (!info) throw EFailure(kDeclarationMissingText);
    mgr.FDeclareInfo = IntfPtr<IZDGXHLHZDeclareInfo>(info);
    if (!mgr.FBusinessFiles) mgr.FBusinessFiles = NewWideStrings();
    mgr.FBusinessFiles->Clear();
    IntfPtr<IZDGXHLTaxHZItems> items;
    if (GenerateRptZDKJBGB(mgr, progress, items) != 0) return -1;
    if (GenerateCertificateFile(mgr, progress, items.get()) != 0) return -1;
    WideString envelope;
    if (GenerateTechnicFile(mgr, envelope, kEnvelopeDeclare, progress) != 0) return -1;
    reportFile = CopyEnvelopeForSending(envelope, info->GetWYSBH());
    return 0;
  });
}

std::int32_t GenerateReportFile(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfo* info, WideString& reportFile,
                                IProgressView* progress, WideString& params) {
  return RunOp(TOpFrame{u"TZDGXHLTaxHZMgr.GenerateReportFile", mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    if (DoGenerateReportFile(mgr, info, reportFile, progress) != 0) return -1;
    params = ReportParams(info->GetSDYF(), 0);
    return 0;
  });
}

}  // namespace zdgxhl
