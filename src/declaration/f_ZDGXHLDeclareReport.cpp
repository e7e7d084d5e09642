// The declaration manager's withholding report: one row per income detail of
// a summary that has details, else one row for the summary itself; the
// totals over the declaration's summaries.
#include <unordered_map>

#include "f_Accessors.h"
#include "f_Errors.h"
#include "f_KJBGBDocument.h"
#include "f_ReportSource.h"
#include "f_Routines.h"
#include "f_SubAppIntf.h"
#include "f_Texts.h"
#include "f_ZDGXHLDeclareImpl.h"
#include "f_ZDGXHLDeclarePackage.h"

namespace zdgxhl {

namespace {

constexpr char16_t kOpReport[] = u"TZDGXHLDeclareMgr.GenerateRptKJBGB";

// Appended to ReportTotalsSelect(), so the totals cover the summaries bound to the declaration
// through SBWYID. The agent number belongs in the condition because WYIDs are numbered per agent
// and can repeat between agents.
constexpr char16_t kTotalsFrom[] = u"from ZDGXHLSBHZB k where k.kjywrid=%d and k.SBWYID = %q and k.SDYF = %q";

// Columns 3 to 28 of both row queries (col 0 to 2 differ).
constexpr char16_t kRowColumns[] =
    u"\"0701\" AS SDXM, '' as QSRQ, '' as ZZRQ, SRE, MSSD, 0 as YLBX, 0 as YLOBX, 0 as SYBX, 0 as ZFGJJ, 0 as CCYZ, "
    u"0 as YXKCSF, 0 as QT, 0 as SQKCXMHJ, 0 as FYKCBZ, ZYKCJZE, YNSSDE, SL, 0 as SSKCS, YNSE, 0 as JMSE, "
    u"0 as YSBSE, SJYNSE, '' as nsrsbh, '' as nsrid, '' as GJ, BZ FROM %s AS k  WHERE ";
// Only the detail table supplies these three leading columns. kSummaryQuery selects empty texts in
// their place, so both queries return the same 29 columns and FillRecordFields can read either one
// by position.
constexpr char16_t kDetailQuery[] = u"SELECT xm, ZZLX, ZZHM, ";
// A detail row refers to its summary through HZWYID, while kSummaryFilter finds the summary by its
// own WYID. Both filters take agent, month and WYID in that order, so the two argument lists in
// GenerateRptKJBGB differ only in the table name.
constexpr char16_t kDetailFilter[] = u"k.kjywrid=%d and k.sdyf=%q and k.HZWYID=%q  ORDER BY k.sdyf DESC";
constexpr char16_t kSummaryQuery[] = u"SELECT '' as xm, '' as ZZLX, '' as ZZHM, ";
constexpr char16_t kSummaryFilter[] = u"k.kjywrid=%d and k.sdyf=%q and k.WYID=%q ORDER BY k.sdyf DESC";

// Code-table look-ups of the rows, escaped, each key asked of the host once
// per report.
class TRowCodes {
 public:
  explicit TRowCodes(IBaseFuncs& funcs)
      : funcs_(funcs), idTypes_(GetIDTypeTable()), items_(GetIncomeItemTable()), countries_(GetCountryTable()) {}
  struct Item {
    WideString SDXMCode, Name, ZSPMCode;
  };
  struct Entry {
    WideString Code, Name;
  };
  // The returned reference points into the cache. An unordered_map keeps references to its
  // elements valid when it grows, so FillRecordFields may hold an entry while later look-ups add
  // others.
  const Entry& IDType(const WideString& key) {
    auto it = idTypeCache_.find(key);
    if (it != idTypeCache_.end()) return it->second;
    return idTypeCache_.emplace(key, Entry{Esc(idTypes_->CodeOf(key)), Esc(idTypes_->NameOf(key))}).first->second;
  }
  const WideString& Country(const WideString& key) {
    auto it = countryCache_.find(key);
    if (it != countryCache_.end()) return it->second;
    return countryCache_.emplace(key, Esc(countries_->NameOf(key))).first->second;
  }
  const Item& IncomeItem(const WideString& key) {
    auto it = itemCache_.find(key);
    if (it != itemCache_.end()) return it->second;
    return itemCache_
        .emplace(key, Item{Esc(items_->SDXMCodeOf(key)), Esc(items_->NameOf(key)), Esc(items_->ZSPMCodeOf(key))})
        .first->second;
  }
  // Escaped text; an empty text stays empty without asking the host.
  WideString Esc(const WideString& s) { return s.empty() ? s : funcs_.XmlEscape(s); }

 private:
  IBaseFuncs& funcs_;
  IntfPtr<IDictTable> idTypes_;
  IntfPtr<IIncomeItemTable> items_;
  IntfPtr<IDictTable> countries_;
  std::unordered_map<WideString, Entry> idTypeCache_;
  std::unordered_map<WideString, WideString> countryCache_;
  std::unordered_map<WideString, Item> itemCache_;
};

// The row values that come from the summary and its company.
void FillCompanyFields(IBaseFuncs& funcs, IZDGXHLTaxSummaryItem& summary, IZDGXHLQYXXItem& company,
                       TReportRow& row) {
  const bool hgt = company.GetSFHGT();
  row[rfSfmxsb] = summary.GetSFMXSB() ? u"1" : u"0";
  row[rfSfhgt] = funcs.XmlEscape(funcs.BoolToText(hgt));
  row[rfSsgsnsrsbh] = funcs.XmlEscape(company.GetNSRSBH());
  row[rfSsgsnsrmc] = funcs.XmlEscape(company.GetQYMC());
  // Stock-connect income leaves this field and the next two empty. They are assigned in both cases
  // because the same row object serves every summary, and a skipped assignment would carry over
  // the previous company's values.
  row[rfSsgsdjxh] = hgt ? WideString() : funcs.XmlEscape(company.GetDJXH());
  row[rfSsgsjdxzDm] = hgt ? WideString() : funcs.XmlEscape(company.GetLXDZ());
  row[rfSsgszgswskfjDm] = hgt ? WideString() : funcs.XmlEscape(company.GetZGSWSKFJDM());
}

// The three leading columns plus the 26 of kRowColumns, at positions 0 to 28. Inserting or moving
// a column in the queries shifts the fixed positions read below.
constexpr std::int32_t kRowColumnCount = 29;

// The row values of one record of the detail or summary query.
void FillRecordFields(TRowCodes& codes, IDBFields& f, TReportRow& row) {
  IntfPtr<IDBValue> v[kRowColumnCount];
  WideString t[kRowColumnCount];
  for (std::int32_t i = 0; i < kRowColumnCount; ++i) {
    f.GetField(i, v[i]);
    // A column without a value object leaves its text empty.
    if (v[i]) t[i] = v[i]->AsString();
  }
  const TRowCodes::Item& item = codes.IncomeItem(t[3]);
  const TRowCodes::Entry& idType = codes.IDType(t[1]);
  row[rfNsrxm] = codes.Esc(Trim(t[0]));
  row[rfGjhdqszdm] = codes.Esc(t[27]);
  row[rfGjhdqmc] = codes.Country(t[27]);
  row[rfZzlxdm] = idType.Code;
  row[rfZzlxmc] = idType.Name;
  row[rfZzhm] = codes.Esc(t[2]);
  row[rfNsrsbh] = codes.Esc(t[25]);
  row[rfDjxh].clear();
  row[rfSdxmdm] = item.SDXMCode;
  row[rfSdxmmc] = item.Name;
  // The order must follow kRowColumns from position 6 on: k = 0 takes column 6 (SRE) and k = 10
  // takes column 16 (FYKCBZ).
  static constexpr std::size_t kAmountFields[] = {rfSre,    rfMssdje,    rfYlbxje,     rfYilbxje,    rfSybxje,
                                                  rfZfgjjje, rfCcyzje,   rfYxkcdfye,   rfSqkcxmqtje, rfSqkcxmjehj,
                                                  rfJcfye};
  for (std::size_t k = 0; k < std::size(kAmountFields); ++k) row[kAmountFields[k]] = std::move(t[6 + k]);
  row[rfZykcdjze] = std::move(t[17]);
  row[rfYnssde] = std::move(t[18]);
  Currency rate;
  std::string rateText;  // a number: ASCII
  for (char16_t c : t[19]) rateText += c < 0x80 ? static_cast<char>(c) : '?';
  Currency::TryParse(rateText, rate);
  // The table holds the rate as a percentage and the document wants a fraction, so an SL of 20 is
  // written as one fifth.
  const std::string sl1 = Currency::MulDiv(rate, 1, 100).ToDocText();
  row[rfSl1].assign(sl1.begin(), sl1.end());
  row[rfSskcs] = std::move(t[20]);
  row[rfZspmDm] = item.ZSPMCode;
  row[rfYnse] = std::move(t[21]);
  row[rfJmse] = std::move(t[22]);
  // Computed from the value objects and not from t, whose places 21 and 22 were moved into the row
  // just above. Both queries select JMSE as 0, so a YNSE of 200 gives 200 here.
  row[rfYingkjse] = FloatText((v[21] ? v[21]->AsFloat() : 0.0) - (v[22] ? v[22]->AsFloat() : 0.0));
  row[rfYkjse] = std::move(t[23]);
  row[rfYbtse] = std::move(t[24]);
  row[rfBz] = codes.Esc(t[28]);
}

}  // namespace

// Prepares the layout with the totals query and a row writer, then hands both to
// WriteWithholdingReport together with FBusinessFiles, the list the envelope is later packed from.
// FDeclareInfo must be set beforehand; a raised failure ends as -1 through RunOp.
std::int32_t GenerateRptKJBGB(TZDGXHLDeclareMgr& mgr, IProgressView*) {
  return RunOp(TOpFrame{kOpReport, mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    const TReportSource<IZDGXHLDeclareInfo> source = ReportSourceOf(mgr.FDeclareInfo);
    // These are borrowed pointers; source owns the objects and stays in scope until the report is
    // written.
    IZDGXHLDeclareInfo* info = source.Declaration.get();
    IBaseFuncs* funcs = source.Funcs.get();
    const std::int32_t kjywrid = source.KJYWRID;
    const WideString& sdyf = source.SDYF;

    TReportLayout layout = source.Layout(kOpReport, kKJBGBFileName,
                                     AcceptingAuthorityOf(info->GetSFHGT(), info->GetSWJGDM()), info->GetSBLX());
    layout.TotalsSQL = SQLFormat(ReportTotalsSelect() + kTotalsFrom, {kjywrid, info->GetWYID(), sdyf});
    // The writer captures the surrounding locals by reference, layout included, so it may run only
    // while this operation is active.
    layout.WriteRows = [&](TReportLines& lines) -> bool {
      TRowCodes codes(*funcs);
      IntfPtr<IDBQuery> query = NewHostQuery();
      TReportRow row;
      // The row number runs on across summaries: one with three details followed by one without
      // details gives rows 1 to 4.
      std::int32_t xh = 0;
      for (const IntfPtr<IZDGXHLTaxSummaryItem>& summary : SummariesOf(*info)) {
        IntfPtr<IZDGXHLQYXXItem> company = CompanyOf(*summary);
        const bool details = summary->GetSFMXSB();
        const WideString sql =
            details ? SQLFormat(WideString(kDetailQuery) + kRowColumns + kDetailFilter,
                                {u"ZDGXHLSBMXB", kjywrid, sdyf, summary->GetWYID()})
                    : SQLFormat(WideString(kSummaryQuery) + kRowColumns + kSummaryFilter,
                                {u"ZDGXHLSBHZB", kjywrid, sdyf, summary->GetWYID()});
        // One refused query abandons the whole report, because a report lacking a summary's rows
        // would disagree with its totals.
        if (!query->OpenSQL(sql)) {
          LogRefusedSQL(kOpReport, sql);
          return false;
        }
        // The company and period fields are filled once per summary and stay in the row while
        // FillRecordFields replaces the record fields for each of its records.
        FillCompanyFields(*funcs, *summary, *company, row);
        row[rfSdqjq] = layout.Head.Period.Start;
        row[rfSdqjz] = layout.Head.Period.End;
        for (query->First(); !query->Eof(); query->Next()) {
          IntfPtr<IDBFields> fields = CurrentFields(*query);
          row[rfXh] = IntToWide(++xh);
          FillRecordFields(codes, *fields, row);
          lines.AddUtf8(ReportRowLine(row, false));
          lines.FlushWhenFull();
          zplat::AppProcessMessages();
        }
        // The one query object is opened again for the next summary, so it is closed first.
        query->Close();
      }
      return true;
    };
    return WriteWithholdingReport(layout, mgr.FErrorInfo.get(), mgr.FBusinessFiles.get());
  });
}

// Adds an operation frame of its own around the report, so a failure raised here is logged under
// this name; WriteDocuments writes the certificate only after this returns 0.
std::int32_t GenerateBusinessReportFile(TZDGXHLDeclareMgr& mgr, IProgressView* progress) {
  return RunOp(TOpFrame{u"TZDGXHLDeclareMgr.GenerateBusinessReportFile", mgr.FErrorInfo.get()}, -1,
               [&]() -> std::int32_t { return GenerateRptKJBGB(mgr, progress) == 0 ? 0 : -1; });
}

}  // namespace zdgxhl
