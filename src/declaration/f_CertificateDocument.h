// The levy-voucher statistics and the certificate document
// "sbbyzxxbcrequest" that every report package carries beside the
// withholding report: one <sbbyzxx> row per group of income rows sharing a
// levy item and a tax rate. Both managers group with the same statistics
// query and merge rules and write the same document; the declaration manager
// runs one statistics run per income summary, the summary-data manager one
// per listed company.
//
// Document (UTF-8 without byte-order mark, pieces joined without separator):
//   <?xml version="1.0" encoding="UTF-8"?> CR LF
//   <taxML xsi:type="sbbyzxxbcrequest" ...>
//   <sbbyzxxHead>  <sfmxsb>1|0</sfmxsb>  <ywdx>2</ywdx></sbbyzxxHead>
//   " <sbbyzxx>...</sbbyzxx>" CR LF per row
//   </taxML>
#pragma once

#include <cstdint>
#include <vector>

#include "f_Base.h"
#include "f_BaseFuncIntf.h"
#include "f_CommonIntf.h"
#include "f_DBIntf.h"
#include "f_Errors.h"
#include "f_KJBGBDocument.h"
#include "f_OpFrame.h"
#include "f_Status.h"
#include "f_ZDGXHLFJXXIntf.h"

namespace zdgxhl {

inline constexpr char16_t kCertificateFileName[] = u"TaxMLBw_GSGL_SB_010_Request_V1.0.xml";
inline constexpr char16_t kNoStatisticsText[] = u"统计应征凭证信息失败。原因：没有统计到有效的数据。";

// One group of the statistics: the rows of one levy item and tax rate.
struct THZInfo {
  WideString ZSPMDM;      // levy-item code of the income item (first key)
  WideString SDXM;        // income item as selected ("0701")
  Currency SL;            // rate as stored (second key)
  std::int32_t KJSKRC = 0;  // rows with tax withheld: the row count, 0 at rate 0
  std::int32_t ZFSRRC = 0;  // rows of the group
  Currency YNSE;          // tax payable
  Currency SJYNSE;        // tax actually payable
  Currency MSXMHJ;        // exempt total (MSSD + KCJJCXMHJ)
  Currency JMSE;          // reduced tax
  Currency SRE;           // income
  Currency YNSSDE;        // taxable income
  Currency YJSE;          // tax already paid: never filled
};
using TArrayHZInfo = std::vector<THZInfo>;

// The statistics select of one run, up to and including "from "; the caller
// appends the table and its where-clause with " group by SL".
WideString StatisticsSelect();

// Merges one statistics record into the array: the first group with the same
// levy-item code (case-insensitive) and rate takes its counts and amounts; a
// record without a group appends one.
void MergeStatisticsRecord(TArrayHZInfo& infos, const THZInfo& record);

// The lowest-rate adjustment of income item 0101 (levyCode0101 is its levy
// code): the first groups at rate 0 and at the lowest rate (5 before 201109,
// 3 from then) become one group at the lowest rate, appended after the other
// groups. Groups of other levy items and at other rates keep their place.
void AdjustLowestRate(TArrayHZInfo& infos, const WideString& sdyf, const WideString& levyCode0101);

// One statistics run: opens sql, reports an empty result ("统计应征凭证信息失败。
// 原因：没有统计到有效的数据。" shown and set as 1000001), merges every record
// and applies the adjustment for sdyf. A failure when the query was refused
// (its log line under operation, the error information left alone; infos is
// then as it was).
TStatus RunStatistics(const char16_t* operation, IErrorInfo* error, const WideString& sql,
                           const WideString& sdyf, TArrayHZInfo& infos);

// One statistics run as the manager's operation op (its frame reports a
// failure on error): subject is the summary or item the run is for, and
// sqlFor(sdyf) gives the statement for the month of the declaration being
// packaged. Raises (into the frame) without a subject or a declaration.
template <class Info, class Subject, class SqlFor>
std::int32_t StatisticsOperation(const char16_t* op, IErrorInfo* error, const IntfPtr<Info>& declaration,
                                 Subject* subject, TArrayHZInfo& infos, SqlFor sqlFor) {
  const TOpFrame frame{op, error};
  return RunOp(frame, -1, [&]() -> std::int32_t {
    if (!subject) throw EFailure(u"汇总数据为空。");
    if (!declaration) throw EFailure(kDeclarationMissingText);
    const WideString sdyf = declaration->GetSDYF();
    if (TStatus s = RunStatistics(op, error, sqlFor(*subject, sdyf), sdyf, infos); !s.ok()) return Fail(frame, s, -1);
    return 0;
  });
}

// Reports an empty statistics array as above.
void ReportNoStatistics(IErrorInfo* error);

// What a row takes besides its group.
struct TCertificateRowContext {
  IZDGXHLFJXXItem* FJXX = nullptr;  // the agent's supplementary record (required)
  WideString KJYWRDJXH;   // the agent's registration for the row's company
  WideString SSGSDJXH;    // the listed company's registration (may be empty)
  WideString SSGSNSRSBH;  // the listed company's number and name
  WideString SSGSMC;
  bool SFHGT = false;     // the listed company's stock-connect flag
  WideString ZGSWJGDM;    // the competent tax authority of the row
  TDocPeriod Period;
  bool DivideRate = true;  // sl1 = rate / 100 (percent) or the rate as stored (a fraction)
};
// One " <sbbyzxx>...</sbbyzxx>" row with its CR LF.
WideString CertificateRow(IBaseFuncs& funcs, std::int32_t xh, const THZInfo& group,
                          const TCertificateRowContext& context);

// Writes the document (header, head with sfmxsb, the rows) to the working
// folder's "TaxMLBw_GSGL_SB_010_Request_V1.0.xml" and appends the name to
// businessFiles. Raises when the file cannot be written.
void WriteCertificateDocument(bool sfmxsb, const WideString& rows, IWideStrings* businessFiles);

}  // namespace zdgxhl
