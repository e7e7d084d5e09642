// The submission documents of the declaration manager: the withholding
// report (f_ZDGXHLDeclareReport.cpp), the levy-voucher statistics and
// certificate (f_ZDGXHLDeclareCertificate.cpp) and the report package with
// its transmission envelope (f_ZDGXHLDeclarePackage.cpp).
//
// Each is an operation of TZDGXHLDeclareMgr and runs in its own operation
// frame ("TZDGXHLDeclareMgr.GenerateRptKJBGB" and so on: trace, a raised
// failure logged as "[TZDGXHLDeclareMgr.<name>]" + message and set as error
// 1000001). They work on the manager's FDeclareInfo and FBusinessFiles: the
// package operation sets FDeclareInfo and empties FBusinessFiles, each writer
// appends the file it wrote, and the envelope packs exactly those files.
// Results: 0 on success, -1 on failure.
#pragma once

#include <cstdint>
#include <vector>

#include "f_CertificateDocument.h"
#include "f_ZDGXHLDeclareIntf.h"

namespace zdgxhl {

class TZDGXHLDeclareMgr;

// The income summaries of a declaration, in order, without empty places;
// raises when they cannot be loaded.
std::vector<IntfPtr<IZDGXHLTaxSummaryItem>> SummariesOf(IZDGXHLDeclareInfo& info);
// The listed company of a summary; raises when it has none.
IntfPtr<IZDGXHLQYXXItem> CompanyOf(IZDGXHLTaxSummaryItem& summary);

// The withholding report of FDeclareInfo ("TaxMLBd_BDA0610135_v1.1.xml" in
// the working folder). The progress view is not used.
std::int32_t GenerateRptKJBGB(TZDGXHLDeclareMgr& mgr, IProgressView* progress);
std::int32_t GenerateBusinessReportFile(TZDGXHLDeclareMgr& mgr, IProgressView* progress);

// Adds the statistics groups of one summary to infos. On failure infos may
// hold part of them and is not to be used.
std::int32_t StatCertificate(TZDGXHLDeclareMgr& mgr, TArrayHZInfo& infos, IZDGXHLTaxSummaryItem* summary);
// The certificate document of FDeclareInfo ("TaxMLBw_GSGL_SB_010_Request_V1.0.xml").
std::int32_t GenerateCertificateFile(TZDGXHLDeclareMgr& mgr, IProgressView* progress);

// The package of one declaration: report, certificate and envelope; reportFile
// receives the working folder's "<WYSBH>.xml", the file to send, and is left
// as it was on failure.
std::int32_t DoGenerateReportFile(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, WideString& reportFile,
                                  IProgressView* progress);
// DoGenerateReportFile, then the parameter string of the exchange
// ("QSRQ=yyyymmdd;ZZRQ=yyyymmdd;BBLB=SB0603;sblxDm=<SBLX>;"). On failure
// params is left as it was, reportFile too unless the package was built.
std::int32_t GenerateReportFile(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, WideString& reportFile,
                                IProgressView* progress, WideString& params);
// The envelope of FDeclareInfo over FBusinessFiles; mode 0 declaration body,
// mode 1 plain-content body (invalidation). fileName receives its name; on
// failure it may name a file that was not written and is not to be used.
std::int32_t GenerateTechnicFile(TZDGXHLDeclareMgr& mgr, WideString& fileName, std::int32_t mode,
                                 IProgressView* progress);

}  // namespace zdgxhl
