// The declaration manager's report package: the withholding report and the
// certificate as business files, wrapped in the transmission envelope, and
// the parameter string sent with it.
#include "f_ZDGXHLDeclarePackage.h"

#include "f_Accessors.h"
#include "f_CommonImpl.h"
#include "f_Errors.h"
#include "f_Routines.h"
#include "f_TaxMLEnvelope.h"
#include "f_ZDGXHLDeclareImpl.h"

namespace zdgxhl {

namespace {

TEnvelopeDeclaration EnvelopeOf(IZDGXHLDeclareInfo& info) {
  TEnvelopeDeclaration d;
  d.WYSBH = info.GetWYSBH();
  IntfPtr<IZDGXHLFJXXItem> fjxx = info.GetFJXXItem();
  d.HasFJXX = static_cast<bool>(fjxx);
  if (fjxx) d.DJXH = fjxx->GetDJXH();
  d.SDYF = info.GetSDYF();
  d.YZPZXH = info.GetYZPZXH();
  d.SBLX = info.GetSBLX();
  return d;
}

}  // namespace

std::int32_t GenerateTechnicFile(TZDGXHLDeclareMgr& mgr, WideString& fileName, std::int32_t mode, IProgressView*) {
  return RunOp(TOpFrame{u"TZDGXHLDeclareMgr.GenerateTechnicFile", mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    IntfPtr<IZDGXHLDeclareInfo> info = mgr.FDeclareInfo;
    if (!info) throw EFailure(kDeclarationMissingText);
    return WriteTechnicFile(EnvelopeOf(*info), mgr.FBusinessFiles.get(), mode, mgr.FErrorInfo.get(), fileName);
  });
}

std::int32_t DoGenerateReportFile(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, WideString& reportFile,
                                  IProgressView* progress) {
  return RunOp(TOpFrame{u"TZDGXHLDeclareMgr.DoGenerateReportFile", mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    if (!info) throw EFailure(kDeclarationMissingText);
    mgr.FDeclareInfo = IntfPtr<IZDGXHLDeclareInfo>(info);
    if (!mgr.FBusinessFiles) mgr.FBusinessFiles = NewWideStrings();
    mgr.FBusinessFiles->Clear();
    if (GenerateBusinessReportFile(mgr, progress) != 0) return -1;
    if (GenerateCertificateFile(mgr, progress) != 0) return -1;
    WideString envelope;
    if (GenerateTechnicFile(mgr, envelope, kEnvelopeDeclare, progress) != 0) return -1;
    reportFile = CopyEnvelopeForSending(envelope, info->GetWYSBH());
    return 0;
  });
}

std::int32_t GenerateReportFile(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, WideString& reportFile,
                                IProgressView* progress, WideString& params) {
  return RunOp(TOpFrame{u"TZDGXHLDeclareMgr.GenerateReportFile", mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    if (DoGenerateReportFile(mgr, info, reportFile, progress) != 0) return -1;
    params = ReportParams(info->GetSDYF(), info->GetSBLX());
    return 0;
  });
}

}  // namespace zdgxhl
