// The summary-data manager's withholding report: one row per summary-data
// item of the declaration, the totals over the month's items of the
// declaration's group (stock-connect, or ordinary at its tax authority).
#include "f_Accessors.h"
#include "f_Errors.h"
#include "f_KJBGBDocument.h"
#include "f_ReportSource.h"
#include "f_Routines.h"
#include "f_SubAppIntf.h"
#include "f_Texts.h"
#include "f_ZDGXHLQYXXIntf.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"
#include "f_ZDGXHLTaxHZPackage.h"

namespace zdgxhl {

namespace {

constexpr char16_t kOpReport[] = u"TZDGXHLTaxHZMgr.GenerateRptZDKJBGB";
// The text takes the agent number first and the month second, so each value list given with it
// must start with kjywrid and sdyf.
constexpr char16_t kTotalsFrom[] = u"from ZDGXHL_MXB k where k.kjywrid=%d and k.SDYF = %q  ";
constexpr char16_t kIncomeItem[] = u"0701";

WideString Doc(Currency c) {
  const std::string s = c.ToDocText();
  return WideString(s.begin(), s.end());
}

}  // namespace

// Items that already have an entry are skipped. A register loaded here stays in the local pointer
// and mgr.FQYXXItems is not set, so a later call that meets an unmatched item loads it again.
void AttachHZCompanies(TZDGXHLTaxHZMgr& mgr, IZDGXHLTaxHZItems& items, IProgressView* progress) {
  IntfPtr<IZDGXHLQYXXItems> companies = mgr.FQYXXItems;
  const std::int32_t n = items.GetCount();
  for (std::int32_t i = 0; i < n; ++i) {
    IntfPtr<IZDGXHLTaxHZItem> item;
    items.GetItems(i, item);
    if (!item || item->GetQYXX()) continue;
    // Reached only at the first item without an entry; the items after it find the list already
    // there.
    if (!companies) {
      IntfPtr<IZDGXHLQYXXMgr> companyMgr = GetZDGXHLQYXXMgr();
      if (!companyMgr) throw EFailure(u"无法取得企业信息管理接口。");
      // A result of 0 without a list counts as a failure too, since FindCompany below needs the
      // list.
      if (companyMgr->LoadObjects(companies, nullptr, progress) != 0 || !companies) {
        IntfPtr<IErrorInfo> e;
        companyMgr->ErrorInfo(e);
        WideString text;
        if (e) e->GetErrorText(text);
        throw EFailure(u"加载上市公司信息失败：" + text);
      }
    }
    // When the register lacks the company the item is left without an entry, and HZCompanyOf then
    // falls back to the item's own fields.
    item->SetQYXX(TZDGXHLTaxHZMgr::FindCompany(companies.get(), item.get()).get());
  }
}

THZCompany HZCompanyOf(IZDGXHLTaxHZItem& item) {
  THZCompany c;
  IntfPtr<IZDGXHLQYXXItem> q = item.GetQYXX();
  if (q) {
    c.NSRSBH = q->GetNSRSBH();
    c.QYMC = q->GetQYMC();
    c.DJXH = q->GetDJXH();
    c.LXDZ = q->GetLXDZ();
    c.ZGSWSKFJDM = q->GetZGSWSKFJDM();
    c.SFHGT = q->GetSFHGT();
  } else {
    c.NSRSBH = item.GetSSGSNSRSBH();
    c.QYMC = item.GetSSGSMC();
    c.SFHGT = item.GetSFHGT() == 1;
  }
  return c;
}

std::int32_t GenerateRptZDKJBGB(TZDGXHLTaxHZMgr& mgr, IProgressView* progress, IntfPtr<IZDGXHLTaxHZItems>& items) {
  items.Reset();
  return RunOp(TOpFrame{kOpReport, mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    // info and funcs below are plain pointers into source, so source has to outlive the WriteRows
    // callback that uses them.
    const TReportSource<IZDGXHLHZDeclareInfo> source = ReportSourceOf(mgr.FDeclareInfo);
    IZDGXHLHZDeclareInfo* info = source.Declaration.get();
    IBaseFuncs* funcs = source.Funcs.get();
    const std::int32_t kjywrid = source.KJYWRID;
    const WideString& sdyf = source.SDYF;
    const bool stockConnect = funcs->TextToBool(IntToWide(info->GetSFHGT()));

    TReportLayout layout =
        source.Layout(kOpReport, kHZReportFileName, AcceptingAuthorityOf(stockConnect, info->GetZGSWJGDM()), 0);
    // The database computes the totals over the whole group instead of adding up the rows written
    // below. With SFHGT 1 that is every stock-connect row of the agent's month; with SFHGT 0 it is
    // only the ordinary rows whose ZGSWJGDM equals the declaration's.
    layout.TotalsSQL = info->GetSFHGT() != 0
                         ? SQLFormat(ReportTotalsSelect() + kTotalsFrom + u" AND SFHGT = 1", {kjywrid, sdyf})
                         : SQLFormat(ReportTotalsSelect() + kTotalsFrom + u" AND SFHGT = 0 AND ZGSWJGDM = %q",
                                     {kjywrid, sdyf, info->GetZGSWJGDM()});
    // Declared outside the callback so that the items it loads are still there once the report is
    // written.
    IntfPtr<IZDGXHLTaxHZItems> loaded;
    layout.WriteRows = [&](TReportLines& lines) -> bool {
      mgr.LoadDtailsByDeclareInfo(info, progress, loaded);
      // A declaration without items is a failure, not an empty report: the raise ends the
      // operation with -1 and items stays nil.
      if (!loaded || loaded->GetCount() == 0) throw EFailure(u"未能加载申报表的汇总数据明细。");
      AttachHZCompanies(mgr, *loaded, progress);
      IntfPtr<IIncomeItemTable> incomeItems = GetIncomeItemTable();
      IntfPtr<IZDGXHLFJXXCodeDict> dict = GetFJXXCodeDict();
      const WideString hgtDJXH = dict->GetHGTDJXH();
      // One row object serves all items. The fields set before the loop are the same for each
      // item; a field that varies must be assigned on every pass, or it would keep the previous
      // company's value.
      TReportRow row;
      row[rfSfmxsb] = u"0";
      row[rfSdxmdm] = kIncomeItem;
      row[rfSdxmmc] = funcs->XmlEscape(incomeItems->NameOf(kIncomeItem));
      row[rfZspmDm] = funcs->XmlEscape(incomeItems->ZSPMCodeOf(kIncomeItem));
      row[rfSdqjq] = layout.Head.Period.Start;
      row[rfSdqjz] = layout.Head.Period.End;
      // Relies on the enumerators from rfYlbxje to rfJcfye being contiguous; a field inserted
      // between them is set to 0 as well.
      for (std::size_t k = rfYlbxje; k <= rfJcfye; ++k) row[k] = u"0";
      row[rfSskcs] = u"0";
      const std::int32_t n = loaded->GetCount();
      for (std::int32_t i = 0; i < n; ++i) {
        IntfPtr<IZDGXHLTaxHZItem> item;
        loaded->GetItems(i, item);
        if (!item) continue;
        const THZCompany c = HZCompanyOf(*item);
        // The number follows the position in the list, so a nil item leaves a gap: with the second
        // of three items nil, the rows are numbered 1 and 3.
        row[rfXh] = IntToWide(i + 1);
        row[rfSfhgt] = funcs->XmlEscape(funcs->BoolToText(c.SFHGT));
        row[rfSsgsnsrsbh] = funcs->XmlEscape(c.NSRSBH);
        row[rfSsgsnsrmc] = funcs->XmlEscape(c.QYMC);
        // Stock-connect rows carry the one registration number from the code dictionary instead of
        // the company's own, and their address and sub-office are blanked explicitly because the
        // row is reused.
        row[rfSsgsdjxh] = funcs->XmlEscape(c.SFHGT ? hgtDJXH : c.DJXH);
        row[rfSsgsjdxzDm] = c.SFHGT ? WideString() : funcs->XmlEscape(c.LXDZ);
        row[rfSsgszgswskfjDm] = c.SFHGT ? WideString() : funcs->XmlEscape(c.ZGSWSKFJDM);
        row[rfSre] = Doc(item->GetSRE());
        row[rfMssdje] = Doc(item->GetMSSD());
        row[rfZykcdjze] = Doc(item->GetZYKCJZE());
        row[rfYnssde] = Doc(item->GetYNSSDE());
        row[rfSl1] = Doc(item->GetSL());
        row[rfYnse] = Doc(item->GetYNSE());
        row[rfJmse] = Doc(item->GetJMSE());
        row[rfYingkjse] = FloatText(item->GetYINGKJSE().ToDouble());
        row[rfYkjse] = Doc(item->GetYSBSE());
        row[rfYbtse] = Doc(item->GetSJYNSE());
        row[rfHzsjbh] = funcs->XmlEscape(item->GetHZBH());
        row[rfJymxbz] = IntToWide(item->GetSFMXSB());
        lines.AddUtf8(ReportRowLine(row, true));
        lines.FlushWhenFull();
        // Pending messages are handled between rows, so other code of the application can run in
        // the middle of this loop.
        zplat::AppProcessMessages();
      }
      return true;
    };
    const std::int32_t result = WriteWithholdingReport(layout, mgr.FErrorInfo.get(), mgr.FBusinessFiles.get());
    // The items are handed out only after the whole report was written; the certificate is then
    // built over this same list without loading it again.
    if (result == 0) items = loaded;
    return result;
  });
}

}  // namespace zdgxhl
