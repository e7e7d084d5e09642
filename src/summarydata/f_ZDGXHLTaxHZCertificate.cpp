// The summary-data manager's levy-voucher statistics (one run per listed
// company of the declaration's items) and the certificate document.
#include <set>

#include "f_Accessors.h"
#include "f_CertificateDocument.h"
#include "f_Errors.h"
#include "f_Routines.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"
#include "f_ZDGXHLTaxHZPackage.h"

namespace zdgxhl {

namespace {

constexpr char16_t kOpStat[] = u"TZDGXHLTaxHZMgr.StatCertificate";
constexpr char16_t kOpCertificate[] = u"TZDGXHLTaxHZMgr.GenerateCertificateFile";

// Both groups are restricted to the item's company: a stock-connect
// declaration holds several companies, and each run stands for one of them.
constexpr char16_t kWhere[] = u"ZDGXHL_MXB where KJYWRID = %d and SDYF = %q ";
// The %q takes the third argument of SQLFormat in StatCertificate, after the two of kWhere, so the
// argument order there must match.
constexpr char16_t kStockConnect[] = u" AND SFHGT = 1 AND SSGSNSRSBH = %q";
constexpr char16_t kOrdinary[] = u" AND SFHGT = 0 AND SSGSNSRSBH = %q";

}  // namespace

std::int32_t StatCertificate(TZDGXHLTaxHZMgr& mgr, TArrayHZInfo& infos, IZDGXHLTaxHZItem* item) {
  return StatisticsOperation(kOpStat, mgr.FErrorInfo.get(), mgr.FDeclareInfo, item, infos,
                             [](IZDGXHLTaxHZItem& it, const WideString& sdyf) {
                               // Only SFHGT 1 selects the stock-connect filter; any other value
                               // reads rows with SFHGT = 0. The result has one group per SL.
                               return SQLFormat(StatisticsSelect() + kWhere +
                                                    (it.GetSFHGT() == 1 ? kStockConnect : kOrdinary) + u" group by SL",
                                                {CurrentKJYWRID(), sdyf, it.GetSSGSNSRSBH()});
                             });
}

std::int32_t GenerateCertificateFile(TZDGXHLTaxHZMgr& mgr, IProgressView* progress, IZDGXHLTaxHZItems* items) {
  return RunOp(TOpFrame{kOpCertificate, mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    IntfPtr<IZDGXHLHZDeclareInfo> info = mgr.FDeclareInfo;
    if (!info) throw EFailure(kDeclarationMissingText);
    IntfPtr<IBaseFuncs> funcs = GetBaseFuncs();
    IntfPtr<IZDGXHLFJXXCodeDict> dict = GetFJXXCodeDict();
    IntfPtr<IZDGXHLFJXXItem> fjxx = info->GetFJXXItem();
    const WideString hgtDJXH = dict->GetHGTDJXH();

    if (items) AttachHZCompanies(mgr, *items, progress);
    bool sfmxsb = false;
    // Without items n is 0, the loop is skipped and the document is still written, with no rows.
    const std::int32_t n = items ? items->GetCount() : 0;
    if (n > 0) {
      IntfPtr<IZDGXHLTaxHZItem> first;
      items->GetItems(0, first);
      // The first item alone decides this flag for the whole document.
      sfmxsb = first && funcs->TextToBool(IntToWide(first->GetSFMXSB()));
    }

    // Shared by all rows: the fields set here hold for the whole document, the others are
    // overwritten for each company in the loop.
    TCertificateRowContext context;
    context.FJXX = fjxx.get();
    context.Period = PeriodOf(*funcs, info->GetSDYF());
    context.DivideRate = false;  // the bureau's rates are fractions already
    std::set<WideString> handled;
    WideString rows;
    // Numbers the rows across companies: with 2 groups for the first and 3 for the second, they
    // get 1 to 2 and 3 to 5.
    std::int32_t xh = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      IntfPtr<IZDGXHLTaxHZItem> item;
      items->GetItems(i, item);
      // The statistics select by company, not by item, so items of companies A, B, A need two
      // runs; a third would add A's rows again.
      if (!item || handled.count(item->GetSSGSNSRSBH())) continue;
      TArrayHZInfo infos;
      // Leaves before anything is written, so one failed run means no document at all.
      if (StatCertificate(mgr, infos, item.get()) != 0) return -1;
      // Recorded before the empty check, so a company without statistics is reported once, not for
      // each of its items.
      handled.insert(item->GetSSGSNSRSBH());
      if (infos.empty()) {
        ReportNoStatistics(mgr.FErrorInfo.get());
        continue;
      }
      const THZCompany c = HZCompanyOf(*item);
      context.SFHGT = c.SFHGT;
      // With SFHGT set, both DJXH values and the ZGSWJGDM below derive from hgtDJXH. Otherwise the
      // first follows from the declaration's ZGSWJGDM and the second is the company's own.
      context.KJYWRDJXH = c.SFHGT ? hgtDJXH : dict->GetDJXHBySWJGDM(info->GetZGSWJGDM());
      context.SSGSDJXH = c.SFHGT ? hgtDJXH : c.DJXH;
      context.SSGSNSRSBH = c.NSRSBH;
      context.SSGSMC = c.QYMC;
      context.ZGSWJGDM = c.SFHGT ? dict->GetSWJGDMByDJXH(hgtDJXH) : info->GetZGSWJGDM();
      // A row that cannot be built fails the document (see the declaration manager).
      for (const THZInfo& group : infos) rows += CertificateRow(*funcs, ++xh, group, context);
    }
    WriteCertificateDocument(sfmxsb, rows, mgr.FBusinessFiles.get());
    return 0;
  });
}

}  // namespace zdgxhl
