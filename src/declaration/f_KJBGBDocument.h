// The withholding report "kjgrsdsbgbYwbw": the taxML business message that
// lists every taxable income row of one declaration with its amounts and the
// totals. Both the declaration manager and the summary-data manager write it
// with the same pieces, head and totals; they differ in where the rows and
// the totals come from, which they hand in as a TReportLayout.
//
// Layout: the pieces below are the lines of the file, each followed by CR LF
// (pieces 1, 2, 4, 6 and 8 hold inner CR LFs of their own); the file is UTF-8
// without byte-order mark.
//   1 declaration, CR LF, <taxML ...root attributes...>
//   2 " <kjgrsdsbgbBzds>", "  <head>"
//   3 the head line
//   4 "  </head>", "  <body>", "   <kjgrsdsbgbs>"
//   5 one <kjgrsdsbgbMx> line per income row
//   6 "   </kjgrsdsbgbs>", "   <kjgrsdsbgbHj>"
//   7 the totals line
//   8 "   </kjgrsdsbgbHj>", "  </body>", "  <bodyAffix>text</bodyAffix> </kjgrsdsbgbBzds>"
//   9 "</taxML>"
// Rows are streamed: the line list is written out whenever it holds 1000
// lines, so a large declaration never sits in memory as a whole.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "f_Base.h"
#include "f_BaseFuncIntf.h"
#include "f_CommonIntf.h"
#include "f_DBIntf.h"
#include "f_ZDGXHLFJXXIntf.h"

namespace zdgxhl {

inline constexpr char16_t kKJBGBFileName[] = u"TaxMLBd_BDA0610135_v1.1.xml";
inline constexpr char16_t kKJBGBNoDataText[] = u"未查询到申报数据！";
inline constexpr char16_t kXsiNamespace[] = u"http://www.w3.org/2001/XMLSchema-instance";
inline constexpr char16_t kNoFJXXText[] = u"申报表缺少扣缴义务人的登记信息，请先更新办税信息。";
inline constexpr char16_t kDeclarationMissingText[] = u"没有正在处理的申报表。";
// The number of lines the report holds before it writes them out.
inline constexpr std::size_t kKJBGBFlushLines = 1000;

// ---------------------------------------------------------------- small texts
// "yyyy-MM-dd" of a day count.
WideString DocDate(TDateTime value);
// Shortest decimal text of a floating-point value ("200", "20.002", "0").
WideString FloatText(double value);
// "<name>value</name>"; value is taken as it is.
void AppendElement(WideString& out, std::u16string_view name, std::u16string_view value);

// The period of an income month "yyyymm" and today, as the documents write them.
struct TDocPeriod {
  WideString Start, End, Today;
};
TDocPeriod PeriodOf(IBaseFuncs& funcs, const WideString& sdyf);

// The agent's registration for a declaration and the accepting tax authority:
// stock-connect: the stock-connect registration and its authority; otherwise
// the registration at swjgdm, swjgdm itself and the current agent's authority
// name.
struct TAcceptingAuthority {
  WideString DJXH, SWJGDM, SWJGMC;
};
TAcceptingAuthority AcceptingAuthorityOf(bool stockConnect, const WideString& swjgdm);

// ---------------------------------------------------------------- line list
// The report's line list over its file: lines are added as UTF-8 and written
// out, each followed by CR LF, when the list is full and at the end.
class TReportLines {
 public:
  explicit TReportLines(const WideString& fileName);  // creates or truncates; raises when it cannot
  ~TReportLines();
  TReportLines(const TReportLines&) = delete;
  TReportLines& operator=(const TReportLines&) = delete;

  void Add(std::u16string_view line);
  void AddUtf8(std::string_view line);  // a line already in UTF-8
  std::size_t Count() const { return count_; }
  // Writes the list out (and empties it) once it holds kKJBGBFlushLines lines.
  void FlushWhenFull();
  // Writes what is left and closes the file; raises when the file could not be written.
  void Finish();

 private:
  void WriteOut();
  WideString fileName_;
  std::ofstream file_;
  // the lines not yet written, each with its CR LF, as they go to the file
  std::string pending_;
  std::size_t count_ = 0;
};

// ---------------------------------------------------------------- head, row, totals
struct TReportHead {
  IZDGXHLFJXXItem* FJXX = nullptr;  // the agent's supplementary record (required)
  TAcceptingAuthority Authority;
  TDocPeriod Period;
  std::int32_t KJRS = 0;
  std::int32_t SBLX = 0;
  bool SSHYBZ = false;
};
WideString ReportHeadLine(IBaseFuncs& funcs, const TReportHead& head);

// The elements of a row in document order; the summary-data rows add
// hzsjbh and jymxbz after bz.
enum TReportRowField : std::size_t {
  rfXh, rfSfmxsb, rfSfhgt, rfSsgsnsrsbh, rfSsgsnsrmc, rfSsgsdjxh, rfSsgsjdxzDm, rfSsgszgswskfjDm, rfNsrxm,
  rfGjhdqszdm, rfGjhdqmc, rfZzlxdm, rfZzlxmc, rfZzhm, rfNsrsbh, rfDjxh, rfSdxmdm, rfSdxmmc, rfSdqjq, rfSdqjz,
  rfSre, rfMssdje, rfYlbxje, rfYilbxje, rfSybxje, rfZfgjjje, rfCcyzje, rfYxkcdfye, rfSqkcxmqtje, rfSqkcxmjehj,
  rfJcfye, rfZykcdjze, rfYnssde, rfSl1, rfSskcs, rfZspmDm, rfYnse, rfJmse, rfYingkjse, rfYkjse, rfYbtse, rfBz,
  rfHzsjbh, rfJymxbz, rfCount
};
using TReportRow = std::array<WideString, rfCount>;
// One <kjgrsdsbgbMx> line, in UTF-8; values are taken as they are (the
// callers escape the texts). withSummaryNumbers adds hzsjbh and jymxbz.
std::string ReportRowLine(const TReportRow& row, bool withSummaryNumbers);

// "select count(*) as count1, SUM(SRE) + 0.00 as SREHJ, ... " (the 18 totals
// columns), to be followed by the caller's from-clause.
WideString ReportTotalsSelect();
// The totals line from the current row of the totals query (each column as text).
WideString ReportTotalsLine(IDBQuery& query);

// ---------------------------------------------------------------- the writer
struct TReportLayout {
  const char16_t* Operation = u"";  // "Class.Operation", for refused statements
  WideString FileName;
  WideString TotalsSQL;
  TReportHead Head;                 // KJRS is filled from the totals query
  // Adds the row lines; false when a statement was refused (already logged).
  std::function<bool(TReportLines& lines)> WriteRows;
};

// Writes the report: 0, the file appended to businessFiles; -1 when a query
// was refused (logged) or the declaration has no summary ("未查询到申报数据！",
// shown and set as code 1). Other failures raise.
std::int32_t WriteWithholdingReport(const TReportLayout& layout, IErrorInfo* error, IWideStrings* businessFiles);

// Helpers over the host's services the writers share.
IntfPtr<IDBQuery> NewHostQuery();
WideString FieldText(IDBFields* fields, std::int32_t index);
WideString FieldTextByName(IDBFields* fields, const WideString& name);
// A column's value as currency (its text read exactly; NULL or unreadable text gives 0).
Currency FieldCurrency(IDBFields* fields, const WideString& name);
IntfPtr<IDBFields> CurrentFields(IDBQuery& query);

}  // namespace zdgxhl
