// The report package of a declaring manager, written once for the
// declaration manager (f_ZDGXHLDeclarePackage.cpp) and the summary-data
// manager (f_ZDGXHLTaxHZPackage.cpp): the business documents, the
// transmission envelope over them and the parameter string sent with it.
// Included only by those two units, each with its policy, the table of what
// differs between the two managers:
//
//   Mgr, Info                the manager and its declaration record type
//                            (TDeclaringTypes)
//   kClass                   the manager's class, the first part of the
//                            names of the operation frames
//   SBLXOf(info)             the declaration type in envelope and parameters
//   YZPZXHOf(info)           the voucher number in the envelope
//   WriteDocuments(mgr, pv)  writes the business documents of FDeclareInfo,
//                            each appending its file to FBusinessFiles; 0 or -1
#pragma once

#include <cstdint>

#include "f_Accessors.h"
#include "f_CommonImpl.h"
#include "f_DeclaringPolicy.h"
#include "f_Errors.h"
#include "f_KJBGBDocument.h"
#include "f_Routines.h"
#include "f_TaxMLEnvelope.h"

namespace zdgxhl::reportpackage {

// The operations of the package, each with a frame named
// "<P::kClass>.<operation>".
inline constexpr char16_t kTechnicOp[] = u"GenerateTechnicFile";
inline constexpr char16_t kBuildOp[] = u"DoGenerateReportFile";
inline constexpr char16_t kParamsOp[] = u"GenerateReportFile";

template <class P>
TEnvelopeDeclaration EnvelopeOf(typename P::Info& info) {
  TEnvelopeDeclaration d;
  d.WYSBH = info.GetWYSBH();
  IntfPtr<IZDGXHLFJXXItem> fjxx = info.GetFJXXItem();
  d.HasFJXX = static_cast<bool>(fjxx);
  if (fjxx) d.DJXH = fjxx->GetDJXH();
  d.SDYF = info.GetSDYF();
  d.YZPZXH = P::YZPZXHOf(info);
  d.SBLX = P::SBLXOf(info);
  return d;
}

// The envelope of FDeclareInfo over FBusinessFiles; fileName receives its
// name (on failure it is not to be used).
template <class P>
std::int32_t Envelope(typename P::Mgr& mgr, WideString& fileName, std::int32_t mode) {
  return RunOp(TOpFrame{OpName<P, kTechnicOp>(), mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    IntfPtr<typename P::Info> info = mgr.FDeclareInfo;
    if (!info) throw EFailure(kDeclarationMissingText);
    return WriteTechnicFile(EnvelopeOf<P>(*info), mgr.FBusinessFiles.get(), mode, mgr.FErrorInfo.get(), fileName);
  });
}

// Sets FDeclareInfo, empties FBusinessFiles, writes the documents and the
// envelope; reportFile receives the working folder's "<WYSBH>.xml" and is left
// as it was on failure.
template <class P>
std::int32_t Build(typename P::Mgr& mgr, typename P::Info* info, WideString& reportFile, IProgressView* progress) {
  return RunOp(TOpFrame{OpName<P, kBuildOp>(), mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    if (!info) throw EFailure(kDeclarationMissingText);
    mgr.FDeclareInfo = IntfPtr<typename P::Info>(info);
    if (!mgr.FBusinessFiles) mgr.FBusinessFiles = NewWideStrings();
    mgr.FBusinessFiles->Clear();
    if (P::WriteDocuments(mgr, progress) != 0) return -1;
    WideString envelope;
    if (Envelope<P>(mgr, envelope, kEnvelopeDeclare) != 0) return -1;
    reportFile = CopyEnvelopeForSending(envelope, info->GetWYSBH());
    return 0;
  });
}

// Build, then the parameter string of the exchange; on failure params is
// left as it was.
template <class P>
std::int32_t BuildWithParams(typename P::Mgr& mgr, typename P::Info* info, WideString& reportFile,
                             IProgressView* progress, WideString& params) {
  return RunOp(TOpFrame{OpName<P, kParamsOp>(), mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    if (Build<P>(mgr, info, reportFile, progress) != 0) return -1;
    params = ReportParams(info->GetSDYF(), P::SBLXOf(*info));
    return 0;
  });
}

}  // namespace zdgxhl::reportpackage
