// The submission documents of the summary-data manager: the withholding
// report over the bureau's summary-data items (f_ZDGXHLTaxHZReport.cpp), the
// levy-voucher statistics and certificate per listed company
// (f_ZDGXHLTaxHZCertificate.cpp) and the report package with its envelope
// (f_ZDGXHLTaxHZPackage.cpp). The document layouts are those of the
// declaration manager (f_KJBGBDocument.h, f_CertificateDocument.h,
// f_TaxMLEnvelope.h).
//
// Each is an operation of TZDGXHLTaxHZMgr in its own operation frame
// ("TZDGXHLTaxHZMgr.<name>": a raised failure logged as
// "[TZDGXHLTaxHZMgr.<name>]" + message and set as error 1000001), working on
// the manager's FDeclareInfo and FBusinessFiles. Results: 0 or -1.
#pragma once

#include <cstdint>

#include "f_CertificateDocument.h"
#include "f_ZDGXHLTaxHZMgrIntf.h"

namespace zdgxhl {

class TZDGXHLTaxHZMgr;

inline constexpr char16_t kHZReportFileName[] = u"TaxMLBd_BDA0610135_v1.1";

// The withholding report of FDeclareInfo (working folder's
// "TaxMLBd_BDA0610135_v1.1", no extension): one row per summary-data item of
// the declaration. items receives the items it loaded (nil when none, and
// nil on failure).
std::int32_t GenerateRptZDKJBGB(TZDGXHLTaxHZMgr& mgr, IProgressView* progress, IntfPtr<IZDGXHLTaxHZItems>& items);

// Adds the statistics groups of the item's listed company to infos. On
// failure infos may hold part of them and is not to be used.
std::int32_t StatCertificate(TZDGXHLTaxHZMgr& mgr, TArrayHZInfo& infos, IZDGXHLTaxHZItem* item);
// The certificate document of FDeclareInfo over the items the report loaded:
// one statistics run per listed company.
std::int32_t GenerateCertificateFile(TZDGXHLTaxHZMgr& mgr, IProgressView* progress, IZDGXHLTaxHZItems* items);

// The package of one declaration (report, certificate, envelope; the
// declaration manager's routine, f_ReportPackageFlow.h) and the parameter
// string of the exchange; sblxDm is always 0 for summary-data declarations.
// reportFile receives the working folder's "<WYSBH>.xml"; on failure
// neither is to be used (reportFile is set once the package is built, params
// after it).
std::int32_t GenerateReportFile(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfo* info, WideString& reportFile,
                                IProgressView* progress, WideString& params);
// The envelope of FDeclareInfo over FBusinessFiles (mode as for the
// declaration manager); fileName receives its name, and is not to be used on
// failure.
std::int32_t GenerateTechnicFile(TZDGXHLTaxHZMgr& mgr, WideString& fileName, std::int32_t mode,
                                 IProgressView* progress);

// The listed company of an item as the documents name it: the register entry
// (QYXX), or, for a company the register lacks, the item's own number, name
// and stock-connect flag with no registration, address or sub-office.
struct THZCompany {
  WideString NSRSBH, QYMC, DJXH, LXDZ, ZGSWSKFJDM;
  bool SFHGT = false;
};
THZCompany HZCompanyOf(IZDGXHLTaxHZItem& item);
// Gives the items that lack their register entry (the manager's company list
// was not loaded when they were read) the entry from the register, loaded
// once for the call when needed.
void AttachHZCompanies(TZDGXHLTaxHZMgr& mgr, IZDGXHLTaxHZItems& items, IProgressView* progress);

}  // namespace zdgxhl
