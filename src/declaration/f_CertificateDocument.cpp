// Levy-voucher statistics and the certificate document (see
// f_CertificateDocument.h).
#include "f_CertificateDocument.h"

#include "f_Accessors.h"
#include "f_Errors.h"
#include "f_Routines.h"
#include "f_SubAppIntf.h"
#include "f_SysConfigIntf.h"

namespace zdgxhl {

namespace {

const Currency kRate0 = Currency::FromInt(0);
const Currency kRate3 = Currency::FromInt(3);
// The rates are whole percent numbers, so AdjustLowestRate finds a group whose SL is stored as 3
// or 5 but not one stored as 0.03.
const Currency kRate5 = Currency::FromInt(5);
constexpr char16_t kRateChangeMonth[] = u"201109";  // the lowest rate is 3 from this month on
constexpr char16_t kSchemaFile[] = u"TaxMLBw_GSGL_SB_010_Request_V1.0.xsd";

// Adds the counts of payments and the amounts of from to into; the count
// of withheld payments is each caller's own.
void AddAmounts(THZInfo& into, const THZInfo& from) {
  into.ZFSRRC += from.ZFSRRC;
  into.YNSE += from.YNSE;
  into.SJYNSE += from.SJYNSE;
  into.MSXMHJ += from.MSXMHJ;
  into.JMSE += from.JMSE;
  into.SRE += from.SRE;
  into.YNSSDE += from.YNSSDE;
  into.YJSE += from.YJSE;
}

// A record of a group already listed: nothing is withheld at rate 0.
void AddGroup(THZInfo& into, const THZInfo& from) {
  AddAmounts(into, from);
  // The first record of a group sets KJSKRC from its row count, later ones add their own KJSKRC: a
  // group of 4 at rate 3 that takes a record of 2 comes to 6. At rate 0 the sum is put back to 0
  // each time.
  into.KJSKRC = into.SL == kRate0 ? 0 : into.KJSKRC + from.KJSKRC;
}

WideString Doc(Currency c) {
  const std::string s = c.ToDocText();
  return WideString(s.begin(), s.end());
}

}  // namespace

WideString StatisticsSelect() {
  // The aliases are the names RunStatistics reads its fields by, so both must change together. SL
  // stands beside the sums without an aggregate, which is why the caller has to group by it.
  return u"select \"0701\" AS SDXM, SL, COUNT(1) + 0 as RecordCount, SUM(SRE) + 0.00 as SRE, SUM(YNSE) + 0.00 as "
         u"YNSE, SUM(0) + 0.00 as JMSE, SUM(YNSSDE) + 0.00 as YNSSDE, SUM(SJYNSE) + 0.00 as SJYNSE, "
         u"SUM(MSSD + KCJJCXMHJ) + 0.00 as MSXMHJ from ";
}

// Scans the groups in order, so they keep the order of first appearance and a group keeps the SDXM
// of its first record. Records (A, 3), (A, 0), (A, 3) with 2, 1 and 4 rows leave two groups, of 6
// and 1 rows.
void MergeStatisticsRecord(TArrayHZInfo& infos, const THZInfo& record) {
  for (THZInfo& g : infos) {
    if (SameText(g.ZSPMDM, record.ZSPMDM) && g.SL == record.SL) {
      AddGroup(g, record);
      return;
    }
  }
  THZInfo g = record;
  g.KJSKRC = g.SL == kRate0 ? 0 : record.ZFSRRC;
  g.YJSE = Currency();
  infos.push_back(g);
}

void AdjustLowestRate(TArrayHZInfo& infos, const WideString& sdyf, const WideString& levyCode0101) {
  // Comparing as text orders the months correctly because both sides are year and month in six
  // digits: 201108 gives 5, 201109 itself gives 3.
  const Currency lowest = sdyf < WideString(kRateChangeMonth) ? kRate5 : kRate3;
  std::ptrdiff_t at0 = -1, atLowest = -1;
  for (std::size_t i = 0; i < infos.size(); ++i) {
    if (!SameText(infos[i].ZSPMDM, levyCode0101)) continue;
    if (infos[i].SL == kRate0 && at0 < 0) at0 = static_cast<std::ptrdiff_t>(i);
    if (infos[i].SL == lowest && atLowest < 0) atLowest = static_cast<std::ptrdiff_t>(i);
  }
  // Without either group the order of infos stays as it was. With only the lowest-rate group
  // present, that group still moves to the end.
  if (at0 < 0 && atLowest < 0) return;
  TArrayHZInfo rebuilt;
  rebuilt.reserve(infos.size());
  for (std::size_t i = 0; i < infos.size(); ++i)
    if (static_cast<std::ptrdiff_t>(i) != at0 && static_cast<std::ptrdiff_t>(i) != atLowest)
      rebuilt.push_back(infos[i]);
  if (atLowest >= 0) {
    THZInfo merged = infos[static_cast<std::size_t>(atLowest)];
    if (at0 >= 0) {
      const THZInfo& zero = infos[static_cast<std::size_t>(at0)];
      AddAmounts(merged, zero);
      // The groups at rate 0 carry no withheld rows after merging, so 3 rows at the lowest rate
      // and 2 at rate 0 give ZFSRRC 5 but KJSKRC 3.
      merged.KJSKRC += zero.KJSKRC;
    }
    rebuilt.push_back(merged);
  } else {
    THZInfo zero = infos[static_cast<std::size_t>(at0)];
    // Only the rate changes; KJSKRC stays 0, as nothing was withheld from these rows.
    zero.SL = lowest;
    rebuilt.push_back(zero);
  }
  infos = std::move(rebuilt);
}

void ReportNoStatistics(IErrorInfo* error) {
  ShowMsg(kNoStatisticsText);
  if (error) error->SetError(kErrCaughtFailure, kNoStatisticsText);
}

TStatus RunStatistics(const char16_t* operation, IErrorInfo* error, const WideString& sql, const WideString& sdyf,
                      TArrayHZInfo& infos) {
  IntfPtr<IDBQuery> query = NewHostQuery();
  if (!query->OpenSQL(sql)) return TStatus::LogOnly(u"[" + WideString(operation) + u"]" + sql);
  // The report does not end the run. The loop then adds nothing and the status is still Ok, so a
  // caller sees an empty result in infos or error, not in the status.
  if (query->Eof()) ReportNoStatistics(error);
  IntfPtr<IIncomeItemTable> items = GetIncomeItemTable();
  for (query->First(); !query->Eof(); query->Next()) {
    IntfPtr<IDBFields> f = CurrentFields(*query);
    THZInfo r;
    r.SDXM = FieldTextByName(f.get(), u"SDXM");
    r.ZSPMDM = items->ZSPMCodeOf(r.SDXM);
    r.SL = FieldCurrency(f.get(), u"SL");
    {
      IntfPtr<IDBValue> v;
      f->FieldByName(u"RecordCount", v);
      r.ZFSRRC = v ? v->AsInteger() : 0;
    }
    r.KJSKRC = r.ZFSRRC;
    r.YNSE = FieldCurrency(f.get(), u"YNSE");
    r.JMSE = FieldCurrency(f.get(), u"JMSE");
    r.SRE = FieldCurrency(f.get(), u"SRE");
    r.YNSSDE = FieldCurrency(f.get(), u"YNSSDE");
    r.SJYNSE = FieldCurrency(f.get(), u"SJYNSE");
    r.MSXMHJ = FieldCurrency(f.get(), u"MSXMHJ");
    MergeStatisticsRecord(infos, r);
  }
  query->Close();
  AdjustLowestRate(infos, sdyf, items->ZSPMCodeOf(u"0101"));
  return TStatus::Ok();
}

// Texts from the records and the context pass through esc, while amounts, counts, period dates and
// constants are appended as they are. A new text field needs esc too.
WideString CertificateRow(IBaseFuncs& funcs, std::int32_t xh, const THZInfo& g, const TCertificateRowContext& c) {
  if (!c.FJXX) throw EFailure(kNoFJXXText);
  IZDGXHLFJXXItem& f = *c.FJXX;
  auto esc = [&](const WideString& s) { return funcs.XmlEscape(s); };
  IntfPtr<IIncomeItemTable> items = GetIncomeItemTable();
  // With DivideRate a stored 3 is written as 0.03; without it the stored value is taken to be a
  // fraction already.
  const Currency rate = c.DivideRate ? Currency::MulDiv(g.SL, 1, 100) : g.SL;
  WideString out;
  out.reserve(2048);
  out += u" <sbbyzxx>";
  AppendElement(out, u"xh", IntToWide(xh));
  AppendElement(out, u"kjywrdjxh", esc(c.KJYWRDJXH));
  AppendElement(out, u"kjywrsbh", esc(f.GetNSRSBH()));
  AppendElement(out, u"kjywrmc", esc(f.GetQYMC()));
  AppendElement(out, u"sfhgt", esc(funcs.BoolToText(c.SFHGT)));
  AppendElement(out, u"ssgsdjxh", esc(c.SSGSDJXH));
  AppendElement(out, u"ssgsnsrsbh", esc(c.SSGSNSRSBH));
  AppendElement(out, u"ssgsnsrmc", esc(c.SSGSMC));
  AppendElement(out, u"zsjgDm", u"");
  AppendElement(out, u"zgswjgDm", esc(c.ZGSWJGDM));
  out += u' ';
  AppendElement(out, u"zgswskfjDm", u"");
  AppendElement(out, u"djzclxDm", esc(f.GetJJLX()));
  AppendElement(out, u"dwlsgxDm", esc(f.GetDWLSGXDM()));
  AppendElement(out, u"zsxmDm", u"10106");
  AppendElement(out, u"grsdssdxmDm", g.SDXM.empty() ? WideString() : esc(items->SDXMCodeOf(g.SDXM)));
  AppendElement(out, u"zspmDm", esc(g.ZSPMDM));
  AppendElement(out, u"skssqq", c.Period.Start);
  AppendElement(out, u"skssqz", c.Period.End);
  AppendElement(out, u"sl1", Doc(rate));
  AppendElement(out, u"yjse", Doc(g.YJSE));
  // RunStatistics leaves YJSE at zero, so for its groups this difference equals SJYNSE.
  AppendElement(out, u"ybtse", Doc(g.SJYNSE - g.YJSE));
  AppendElement(out, u"ynssde", Doc(g.YNSSDE));
  AppendElement(out, u"ynse", Doc(g.YNSE));
  AppendElement(out, u"jmse", Doc(g.JMSE));
  AppendElement(out, u"mssre", Doc(g.MSXMHJ));
  AppendElement(out, u"sre", Doc(g.SRE));
  AppendElement(out, u"yzpzzlDm", u"BDA0610135");
  for (const char16_t* empty : {u"jkqx", u"yskmDm", u"ysfpblDm", u"skgkDm", u"zsdlfsDm"})
    AppendElement(out, empty, u"");
  AppendElement(out, u"nssbrq", c.Period.Today);
  AppendElement(out, u"skzlDm", u"");
  AppendElement(out, u"sksxDm", u"");
  AppendElement(out, u"sbfsDm", u"32");
  for (const char16_t* empty : {u"yjkqx", u"yzfsrq", u"hyDm", u"zsfsDm", u"zzsnsrlxDm"}) AppendElement(out, empty, u"");
  AppendElement(out, u"kssl", u"0");
  AppendElement(out, u"kjskrc", IntToWide(g.KJSKRC));
  AppendElement(out, u"zfsrrc", IntToWide(g.ZFSRRC));
  for (const char16_t* empty : {u"jsyj", u"kcse", u"jdxzDm", u"ssglyDm", u"skssswjgDm"}) AppendElement(out, empty, u"");
  AppendElement(out, u"lrrDm", u"99999999999");
  // The value is an element itself, so it must not go through esc.
  AppendElement(out, u"zcbbtzsxh", u"  <zxbztzsuuid></zxbztzsuuid>");
  out += u"</sbbyzxx>\r\n";
  return out;
}

void WriteCertificateDocument(bool sfmxsb, const WideString& rows, IWideStrings* businessFiles) {
  IntfPtr<IBaseFuncs> funcs = GetBaseFuncs();
  // Escaped because it lands inside attribute values, once in schemaLocation and once as xmlns.
  const WideString ns = funcs->XmlEscape(GetSysConfig()->GetDataNamespace());
  WideString doc = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  doc += u"<taxML xsi:type=\"sbbyzxxbcrequest\" bbh=\"String\" xmlbh=\"String\" xmlmc=\"String\"  "
         u"xsi:schemaLocation=\"" +
         ns + u" " + kSchemaFile + u"\" xmlns=\"" + ns + u"\" xmlns:xsi=\"" + kXsiNamespace + u"\">";
  doc += u"<sbbyzxxHead>  <sfmxsb>";
  doc += sfmxsb ? u"1" : u"0";
  doc += u"</sfmxsb>  <ywdx>2</ywdx></sbbyzxxHead>";
  doc += rows;
  doc += u"</taxML>";
  const WideString fileName = GetSubAppInfo()->GetWorkDir() + kCertificateFileName;
  SaveTextToFile(U8(doc), fileName);
  // The name is added only after the save, so a save that raises leaves no name of an unwritten
  // file in the list.
  if (businessFiles) businessFiles->Add(fileName);
}

}  // namespace zdgxhl
