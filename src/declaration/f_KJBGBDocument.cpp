// The withholding report's pieces, head, rows and totals, and the writer
// both managers run (see f_KJBGBDocument.h).
#include "f_KJBGBDocument.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "f_Accessors.h"
#include "f_DateUtils.h"
#include "f_Errors.h"
#include "f_Routines.h"
#include "f_SubAppIntf.h"
#include "f_SysConfigIntf.h"
#include "f_Texts.h"

namespace zdgxhl {

namespace {

constexpr char16_t kCRLF[] = u"\r\n";
constexpr char16_t kSchemaFile[] = u"TaxMLBd_BDA0610135_v1.1.xsd";

// The totals of the report: element, column name, column expression.
struct TTotalsColumn {
  const char16_t* Element;
  const char16_t* Column;
  const char16_t* Expression;
};
constexpr TTotalsColumn kTotals[] = {
    {u"hjSre", u"SREHJ", u"SUM(SRE) + 0.00"},
    {u"hjMssdje", u"MSSDHJ", u"SUM(MSSD) + 0.00"},
    {u"hjYlbxje", u"YLBXHJ", u"SUM(0) + 0.00"},
    {u"hjYilbxje", u"YLOBXHJ", u"SUM(0) + 0.00"},
    {u"hjSybxje", u"SYBXHJ", u"SUM(0) + 0.00"},
    {u"hjZfgjjje", u"ZFGJJHJ", u"SUM(0) + 0.00"},
    {u"hjCcyzje", u"CCYZHJ", u"SUM(0) + 0.00"},
    {u"hjYxkcdfye", u"YXKCSFHJ", u"SUM(0) + 0.00"},
    {u"hjSqkcxmqtje", u"QTHJ", u"SUM(0) + 0.00"},
    {u"hjSqkcxmjehj", u"SQKCXMHJHJ", u"SUM(0) + 0.00"},
    {u"hjJcfye", u"FYKCBZHJ", u"SUM(0) + 0.00"},
    {u"hjZykcdjze", u"ZYKCJZEHJ", u"SUM(ZYKCJZE) + 0.00"},
    {u"hjYnssde", u"YNSSDEHJ", u"SUM(YNSSDE) + 0.00"},
    {u"hjYnse", u"YNSEHJ", u"SUM(YNSE) + 0.00"},
    {u"hjJmse", u"JMSEHJ", u"SUM(0) + 0.00"},
    {u"hjYingkjse", u"YKJSEHJ", u"SUM(YNSE) - SUM(0) + 0.00"},
    {u"hjYkjse", u"YSBSEHJ", u"SUM(0) + 0.00"},
    {u"hjYbtse", u"SJYNSEHJ", u"SUM(SJYNSE) + 0.00"},
};

constexpr std::string_view kRowElements[rfCount] = {
    "xh",         "sfmxsb",     "sfhgt",     "ssgsnsrsbh", "ssgsnsrmc",    "ssgsdjxh",    "ssgsjdxzDm",
    "ssgszgswskfjDm", "nsrxm",  "gjhdqszdm", "gjhdqmc",    "zzlxdm",       "zzlxmc",      "zzhm",
    "nsrsbh",     "djxh",       "sdxmdm",    "sdxmmc",     "sdqjq",        "sdqjz",       "sre",
    "mssdje",     "ylbxje",     "yilbxje",   "sybxje",     "zfgjjje",      "ccyzje",      "yxkcdfye",
    "sqkcxmqtje", "sqkcxmjehj", "jcfye",     "zykcdjze",   "ynssde",       "sl1",         "sskcs",
    "zspmDm",     "ynse",       "jmse",      "yingkjse",   "ykjse",        "ybtse",       "bz",
    "hzsjbh",     "jymxbz",
};

WideString Piece1(IBaseFuncs& funcs) {
  const WideString ns = funcs.XmlEscape(GetSysConfig()->GetDataNamespace());
  return WideString(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + kCRLF +
         u"<taxML xsi:type=\"kjgrsdsbgbYwbw\" bbh=\"String\" xmlbh=\"String\" xmlmc=\"String\" "
         u"xsi:schemaLocation=\"" +
         ns + u" " + kSchemaFile + u"\"  xmlns=\"" + ns + u"\" xmlns:xsi=\"" + kXsiNamespace + u"\">";
}

// UTF-16 to UTF-8, by hand: the report converts every value of every row,
// and the platform conversion's set-up per call would cost more than the
// short texts themselves. A lone surrogate becomes "?", as in U8. Writes at
// p, which has room for three bytes per unit, and returns the end.
char* PutUtf8(char* p, std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;  // two UTF-16 units give four bytes: within the 3 bytes per unit reserved
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      *p++ = '?';
      continue;
    }
    if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return p;
}

void AppendUtf8(std::string& out, std::u16string_view s) {
  const std::size_t start = out.size();
  out.resize(start + s.size() * 3);
  char* p = PutUtf8(out.data() + start, s);
  out.resize(static_cast<std::size_t>(p - out.data()));
}

char* PutAscii(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

constexpr char16_t kPiece2[] = u" <kjgrsdsbgbBzds>\r\n  <head>";
constexpr char16_t kPiece4[] = u"  </head>\r\n  <body>\r\n   <kjgrsdsbgbs>";
constexpr char16_t kPiece6[] = u"   </kjgrsdsbgbs>\r\n   <kjgrsdsbgbHj>";
constexpr char16_t kPiece8[] = u"   </kjgrsdsbgbHj>\r\n  </body>\r\n  <bodyAffix>text</bodyAffix> </kjgrsdsbgbBzds>";
constexpr char16_t kPiece9[] = u"</taxML>";

}  // namespace

// ---------------------------------------------------------------- small texts
WideString DocDate(TDateTime value) {
  const std::string s = FormatDateTime("yyyy-mm-dd", value);
  return WideString(s.begin(), s.end());
}

WideString FloatText(double value) {
  if (!std::isfinite(value)) return u"0";
  if (value == 0) return u"0";  // also -0
  char buf[64];
  // the shortest of 15 significant digits, as "%.15g" writes it
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  return WideString(buf, r.ptr);
}

void AppendElement(WideString& out, std::u16string_view name, std::u16string_view value) {
  out += u'<';
  out += name;
  out += u'>';
  out += value;
  out += u"</";
  out += name;
  out += u'>';
}

TDocPeriod PeriodOf(IBaseFuncs& funcs, const WideString& sdyf) {
  TDocPeriod p;
  p.Start = DocDate(funcs.FirstDayOfMonth(sdyf));
  p.End = DocDate(funcs.LastDayOfMonth(sdyf));
  p.Today = DocDate(zplat::Now());
  return p;
}

TAcceptingAuthority AcceptingAuthorityOf(bool stockConnect, const WideString& swjgdm) {
  IntfPtr<IZDGXHLFJXXCodeDict> dict = GetFJXXCodeDict();
  if (!dict) throw EFailure(u"宿主未提供登记信息字典。");
  TAcceptingAuthority a;
  if (stockConnect) {
    a.DJXH = dict->GetHGTDJXH();
    a.SWJGDM = dict->GetSWJGDMByDJXH(a.DJXH);
    a.SWJGMC = dict->GetSWJGMCByDJXH(a.DJXH);
  } else {
    a.DJXH = dict->GetDJXHBySWJGDM(swjgdm);
    a.SWJGDM = swjgdm;
    IntfPtr<ICurrentKjywr> agent = GetCurrentKjywr();
    if (!agent) throw EFailure(kNoCurrentAgentText);
    a.SWJGMC = agent->GetSWJGMC();
  }
  return a;
}

// ---------------------------------------------------------------- line list
TReportLines::TReportLines(const WideString& fileName) : fileName_(fileName) {
  file_.open(zplat::NativePath(fileName), std::ios::binary | std::ios::trunc);
  if (!file_) throw EFailure(u"无法创建文件" + fileName);
  pending_.reserve(kKJBGBFlushLines * 1024);
}

TReportLines::~TReportLines() = default;

void TReportLines::Add(std::u16string_view line) {
  AppendUtf8(pending_, line);
  pending_ += "\r\n";
  ++count_;
}

void TReportLines::AddUtf8(std::string_view line) {
  pending_ += line;
  pending_ += "\r\n";
  ++count_;
}

void TReportLines::FlushWhenFull() {
  if (count_ >= kKJBGBFlushLines) WriteOut();
}

void TReportLines::WriteOut() {
  file_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
  file_.flush();
  pending_.clear();
  count_ = 0;
  if (!file_) throw EFailure(u"写入文件失败：" + fileName_);
}

void TReportLines::Finish() {
  WriteOut();
  file_.close();
  if (!file_) throw EFailure(u"写入文件失败：" + fileName_);
}

// ---------------------------------------------------------------- head, row, totals
WideString ReportHeadLine(IBaseFuncs& funcs, const TReportHead& h) {
  if (!h.FJXX) throw EFailure(kNoFJXXText);
  IZDGXHLFJXXItem& f = *h.FJXX;
  auto esc = [&](const WideString& s) { return funcs.XmlEscape(s); };
  WideString out;
  out.reserve(1024);
  AppendElement(out, u"kjywrsbh", esc(f.GetNSRSBH()));
  AppendElement(out, u"kjywrmc", esc(f.GetQYMC()));
  AppendElement(out, u"hyDm", esc(f.GetHYDM()));
  AppendElement(out, u"djzclxDm", esc(f.GetJJLX()));
  AppendElement(out, u"kjywrdjxh", esc(h.Authority.DJXH));
  AppendElement(out, u"skssqq", h.Period.Start);
  AppendElement(out, u"skssqz", h.Period.End);
  AppendElement(out, u"tbrq1", h.Period.Today);
  AppendElement(out, u"sbrq", h.Period.Today);
  AppendElement(out, u"dlsbrq", h.Period.Today);
  AppendElement(out, u"kjrs", IntToWide(h.KJRS));
  AppendElement(out, u"fddbrfzrxm", esc(f.GetFRDB()));
  AppendElement(out, u"jbrxm", esc(f.GetBSRXM()));
  AppendElement(out, u"slrxm", u"");
  AppendElement(out, u"slrDm", u"99999999999");
  AppendElement(out, u"dljgbsrxm", u"");
  AppendElement(out, u"dljbrzyzjhm", u"");
  AppendElement(out, u"slrq", h.Period.Today);
  AppendElement(out, u"lrrq", h.Period.Today);
  AppendElement(out, u"slswjgDm", esc(h.Authority.SWJGDM));
  AppendElement(out, u"slswjgMc", esc(h.Authority.SWJGMC));
  AppendElement(out, u"sblxDm", IntToWide(h.SBLX));
  AppendElement(out, u"kjywrsshybz", h.SSHYBZ ? u"1" : u"0");
  AppendElement(out, u"dljg", u"");
  AppendElement(out, u"ssglyDm", esc(f.GetSSGLYDM()));
  AppendElement(out, u"ykwk", u"N");
  return out;
}

std::string ReportRowLine(const TReportRow& row, bool withSummaryNumbers) {
  // Room for the whole line is made once (three bytes per UTF-16 unit at
  // most), the line written into it, and the rest cut off.
  constexpr std::string_view kOpen = "<kjgrsdsbgbMx>", kClose = "</kjgrsdsbgbMx>";
  const std::size_t n = withSummaryNumbers ? rfCount : rfHzsjbh;
  std::size_t room = kOpen.size() + kClose.size();
  for (std::size_t i = 0; i < n; ++i) room += 2 * kRowElements[i].size() + 5 + 3 * row[i].size();
  std::string out(room, '\0');
  char* p = PutAscii(out.data(), kOpen);
  for (std::size_t i = 0; i < n; ++i) {
    *p++ = '<';
    p = PutAscii(p, kRowElements[i]);
    *p++ = '>';
    p = PutUtf8(p, row[i]);
    *p++ = '<';
    *p++ = '/';
    p = PutAscii(p, kRowElements[i]);
    *p++ = '>';
  }
  p = PutAscii(p, kClose);
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

WideString ReportTotalsSelect() {
  WideString s = u"select count(*) as count1";
  for (const TTotalsColumn& c : kTotals) {
    s += u", ";
    s += c.Expression;
    s += u" as ";
    s += c.Column;
  }
  return s + u" ";
}

WideString ReportTotalsLine(IDBQuery& query) {
  IntfPtr<IDBFields> fields = CurrentFields(query);
  WideString out;
  for (const TTotalsColumn& c : kTotals) AppendElement(out, c.Element, FieldTextByName(fields.get(), c.Column));
  return out;
}

// ---------------------------------------------------------------- the writer
std::int32_t WriteWithholdingReport(const TReportLayout& layout, IErrorInfo* error, IWideStrings* businessFiles) {
  IntfPtr<IBaseFuncs> funcs = GetBaseFuncs();
  TReportLines lines(layout.FileName);
  IntfPtr<IDBQuery> query = NewHostQuery();
  lines.Add(Piece1(*funcs));
  lines.Add(kPiece2);

  if (!query->OpenSQL(layout.TotalsSQL)) {
    LogRefusedSQL(layout.Operation, layout.TotalsSQL);
    return -1;
  }
  // The totals line is built now and written after the rows.
  const WideString totals = ReportTotalsLine(*query);
  std::int32_t count = 0;
  {
    IntfPtr<IDBFields> fields = CurrentFields(*query);
    IntfPtr<IDBValue> v;
    fields->FieldByName(u"count1", v);
    if (v) count = v->AsInteger();
  }
  query->Close();
  if (count <= 0) {
    ShowMsg(kKJBGBNoDataText);
    if (error) error->SetError(kErrMessage, kKJBGBNoDataText);
    return -1;
  }

  TReportHead head = layout.Head;
  head.KJRS = count;
  lines.Add(ReportHeadLine(*funcs, head));
  lines.Add(kPiece4);
  if (!layout.WriteRows(lines)) return -1;
  lines.Add(kPiece6);
  lines.Add(totals);
  lines.Add(kPiece8);
  lines.Add(kPiece9);
  lines.Finish();
  if (businessFiles) businessFiles->Add(layout.FileName);
  return 0;
}

// ---------------------------------------------------------------- host helpers
IntfPtr<IDBQuery> NewHostQuery() {
  IntfPtr<IDBQuery> q;
  GetDBMechanism()->CreateQuery(0, q);
  if (!q) throw EFailure(kNoQueryObjectText);
  return q;
}

IntfPtr<IDBFields> CurrentFields(IDBQuery& query) {
  IntfPtr<IDBFields> fields;
  query.GetFields(fields);
  if (!fields) throw EFailure(u"查询结果不可用。");
  return fields;
}

WideString FieldText(IDBFields* fields, std::int32_t index) {
  IntfPtr<IDBValue> v;
  if (fields) fields->GetField(index, v);
  return v ? v->AsString() : WideString();
}

WideString FieldTextByName(IDBFields* fields, const WideString& name) {
  IntfPtr<IDBValue> v;
  if (fields) fields->FieldByName(name, v);
  return v ? v->AsString() : WideString();
}

Currency FieldCurrency(IDBFields* fields, const WideString& name) {
  const std::string text = U8(FieldTextByName(fields, name));
  Currency c;
  if (Currency::TryParse(text, c)) return c;
  return Currency();
}

}  // namespace zdgxhl
