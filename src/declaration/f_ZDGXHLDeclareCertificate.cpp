// The declaration manager's levy-voucher statistics (one run per income
// summary: its details, or the summary row itself) and the certificate
// document.
#include "f_Accessors.h"
#include "f_CertificateDocument.h"
#include "f_Errors.h"
#include "f_Routines.h"
#include "f_ZDGXHLDeclareImpl.h"
#include "f_ZDGXHLDeclarePackage.h"

namespace zdgxhl {

namespace {

// Turns the declared tax into the rows of the certificate. StatCertificate counts one income
// summary with a statement grouped by SL; GenerateCertificateFile calls it for each summary of the
// declaration, builds one row per group and writes the document once the last summary is done.
// Both work on mgr.FDeclareInfo, which has to be set beforehand, and report through
// mgr.FErrorInfo.
constexpr char16_t kOpStat[] = u"TZDGXHLDeclareMgr.StatCertificate";
constexpr char16_t kOpCertificate[] = u"TZDGXHLDeclareMgr.GenerateCertificateFile";

// Detail rows name their summary in HZWYID, while a summary row is found by its own WYID. Both
// texts take agent, month and identifier in this order, since one argument list serves either.
constexpr char16_t kDetailWhere[] = u"where KJYWRID = %d and SDYF = %q and HZWYID = %q group by SL ";
constexpr char16_t kSummaryWhere[] = u"where KJYWRID = %d and SDYF = %q and WYID = %q group by SL ";

}  // namespace

std::int32_t StatCertificate(TZDGXHLDeclareMgr& mgr, TArrayHZInfo& infos, IZDGXHLTaxSummaryItem* summary) {
  return StatisticsOperation(kOpStat, mgr.FErrorInfo.get(), mgr.FDeclareInfo, summary, infos,
                             [](IZDGXHLTaxSummaryItem& s, const WideString& sdyf) {
                               // SFMXSB picks table and condition together: true counts the
                               // details in ZDGXHLSBMXB, false the single row in ZDGXHLSBHZB.
                               const bool details = s.GetSFMXSB();
                               return SQLFormat(StatisticsSelect() + u"%s " + (details ? kDetailWhere : kSummaryWhere),
                                                {details ? u"ZDGXHLSBMXB" : u"ZDGXHLSBHZB", CurrentKJYWRID(), sdyf,
                                                 s.GetWYID()});
                             });
}

std::int32_t GenerateCertificateFile(TZDGXHLDeclareMgr& mgr, IProgressView*) {
  return RunOp(TOpFrame{kOpCertificate, mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    IntfPtr<IZDGXHLDeclareInfo> info = mgr.FDeclareInfo;
    if (!info) throw EFailure(kDeclarationMissingText);
    IntfPtr<IBaseFuncs> funcs = GetBaseFuncs();
    IntfPtr<IZDGXHLFJXXCodeDict> dict = GetFJXXCodeDict();
    IntfPtr<IZDGXHLFJXXItem> fjxx = info->GetFJXXItem();
    const std::vector<IntfPtr<IZDGXHLTaxSummaryItem>> summaries = SummariesOf(*info);

    TCertificateRowContext context;
    context.FJXX = fjxx.get();
    context.Period = PeriodOf(*funcs, info->GetSDYF());
    context.DivideRate = true;
    WideString rows;
    // Declared outside the loop so that numbering runs on: groups of 2 and 3 give rows 1 to 5.
    std::int32_t xh = 0;
    for (const IntfPtr<IZDGXHLTaxSummaryItem>& summary : summaries) {
      TArrayHZInfo infos;
      if (StatCertificate(mgr, infos, summary.get()) != 0) return -1;
      // A summary without groups is reported but does not stop the document, and it uses up no row
      // number.
      if (infos.empty()) {
        ReportNoStatistics(mgr.FErrorInfo.get());
        continue;
      }
      IntfPtr<IZDGXHLQYXXItem> company = CompanyOf(*summary);
      const bool hgt = company->GetSFHGT();
      context.SFHGT = hgt;
      // For a stock-connect company the agent's registration and the authority come from the
      // dictionary's HGT entry, and the company's own registration stays empty.
      context.KJYWRDJXH = hgt ? dict->GetHGTDJXH() : dict->GetDJXHBySWJGDM(info->GetSWJGDM());
      context.SSGSDJXH = hgt ? WideString() : company->GetDJXH();
      context.SSGSNSRSBH = company->GetNSRSBH();
      context.SSGSMC = company->GetQYMC();
      context.ZGSWJGDM = hgt ? dict->GetSWJGDMByDJXH(dict->GetHGTDJXH()) : info->GetSWJGDM();
      // A row that cannot be built fails the document: a certificate that
      // lacks a group would declare less tax than the report.
      for (const THZInfo& group : infos) rows += CertificateRow(*funcs, ++xh, group, context);
    }
    WriteCertificateDocument(info->GetSFMXSB(), rows, mgr.FBusinessFiles.get());
    return 0;
  });
}

}  // namespace zdgxhl
