// The saves of the tax manager: the detail and summary saves with their
// transaction, the summary save report, and the six single-record statements.
#include <utility>

#include "f_Accessors.h"
#include "f_DateUtils.h"
#include "f_Routines.h"
#include "f_SaveTypes.h"
#include "f_Texts.h"
#include "f_ZDGXHLTaxMgrImpl.h"

namespace zdgxhl {

namespace {

// ---------------------------------------------------------------- texts
constexpr const char16_t* kNoCompanyText = u"汇总记录没有对应的上市公司。";
// The placeholder takes the parent id. The text also serves when that id is empty, in which case
// the brackets stay empty.
constexpr const char16_t* kParentMissingText = u"明细所属的汇总记录[%s]不存在。";
// This and the next text stand where a statement's SQL would, so a refused begin or commit is
// reported in the same form as a refused statement.
constexpr const char16_t* kBeginRefused = u"BEGIN TRANSACTION";
constexpr const char16_t* kCommitRefused = u"COMMIT TRANSACTION";
constexpr const char16_t* kTempFileExt = u".~tmp";

// ---------------------------------------------------------------- statements
constexpr const char16_t* kSqlInsertDetail =
    u"INSERT INTO ZDGXHLSBMXB(KJYWRID, HZWYID, WYID, XM, ZZLX, ZZHM, QSRQ, ZZRQ, SDYF, SDXM, SRE, MSSD, ZYKCJZE, "
    u"KCJJCXMHJ, YNSSDE, SL, YNSE, JMSE, SJYNSE, BZ) VALUES(%d, %q, %q, %q, %q, %q, %q, %q, %q, %q, %f, %f, %f, %f, "
    u"%f, %f, %f, %f, %f, %q)";
// SQLFormat fills the placeholders by position, so the two key values come last in the argument
// list. KJYWRID is not in the SET list: an update leaves it as the insert stored it.
constexpr const char16_t* kSqlUpdateDetail =
    u"UPDATE ZDGXHLSBMXB SET XM = %q, ZZLX = %q, ZZHM = %q, QSRQ = %q, ZZRQ = %q, SDYF = %q, SDXM = %q, SRE = %f, "
    u"MSSD = %f, ZYKCJZE = %f, KCJJCXMHJ = %f, YNSSDE = %f, SL = %f, YNSE = %f, JMSE = %f, SJYNSE = %f, BZ = %q "
    u"WHERE HZWYID = %q AND WYID = %q";
constexpr const char16_t* kSqlDeleteDetail = u"DELETE FROM ZDGXHLSBMXB WHERE HZWYID = %q AND WYID = %q";
constexpr const char16_t* kSqlInsertSummary =
    u"INSERT INTO ZDGXHLSBHZB(KJYWRID, QYID, WYID, SBWYID, SDYF, SRE, MSSD, ZYKCJZE, KCJJCXMHJ, YNSSDE, SL, YNSE, "
    u"SJYJSE, SJYNSE, BZ) VALUES(%d, %d, %q, %q, %q, %f, %f, %f, %f, %f, %f, %f, %f, %f, %q)";
// Unlike the detail update, this one rewrites KJYWRID from the item. The row is found by WYID
// alone, the last argument.
constexpr const char16_t* kSqlUpdateSummary =
    u"UPDATE ZDGXHLSBHZB SET KJYWRID = %d, QYID = %d, SBWYID = %q, SDYF = %q, SRE = %f, MSSD = %f, ZYKCJZE = %f, "
    u"KCJJCXMHJ = %f, YNSSDE = %f, SL = %f, YNSE = %f, SJYJSE = %f, SJYNSE = %f, BZ = %q WHERE WYID = %q";
constexpr const char16_t* kSqlDeleteSummary = u"DELETE FROM ZDGXHLSBHZB WHERE WYID = %q";
// A detail's HZWYID holds the WYID of its summary, so this one statement removes the details of
// one summary.
constexpr const char16_t* kSqlDeleteSummaryDetails = u"DELETE FROM ZDGXHLSBMXB WHERE HZWYID = %q";

// ---------------------------------------------------------------- operation names
constexpr const char16_t* kOpSaveDetails = u"TZDGXHLTaxMgr.SaveDetailObjects";
constexpr const char16_t* kOpSaveSummaries = u"TZDGXHLTaxMgr.SaveSummaryObjects";
constexpr const char16_t* kOpDetailInsert = u"TZDGXHLTaxMgr.SaveDetailObject_Insert";
constexpr const char16_t* kOpDetailUpdate = u"TZDGXHLTaxMgr.SaveDetailObject_Update";
constexpr const char16_t* kOpDetailDelete = u"TZDGXHLTaxMgr.SaveDetailObject_Delete";
constexpr const char16_t* kOpSummaryInsert = u"TZDGXHLTaxMgr.SaveSummaryObject_Insert";
constexpr const char16_t* kOpSummaryUpdate = u"TZDGXHLTaxMgr.SaveSummaryObject_Update";
constexpr const char16_t* kOpSummaryDelete = u"TZDGXHLTaxMgr.SaveSummaryObject_Delete";

WideString SqlDate(TDateTime v) { return W(DateTimeToSQLText(v)); }

// What a batch save does to each record, chosen by the save type: the
// single-record save, the progress text and the word of the report. An
// unknown save type saves nothing.
template <class Item>
struct TBatchStep {
  // Null means that there is nothing to run: SaveBatch then skips its loop, still begins and
  // commits, and returns 0 with both counters at zero.
  TStatus (TZDGXHLTaxMgr::*Save)(Item*) = nullptr;
  const char16_t* Text = nullptr;
  // Empty rather than null, because SaveBatch assigns it to a WideString even for an unknown save
  // type.
  const char16_t* Word = u"";
};

template <class Item>
TBatchStep<Item> BatchStepOf(const WideString& saveType, TStatus (TZDGXHLTaxMgr::*insert)(Item*),
                             TStatus (TZDGXHLTaxMgr::*update)(Item*), TStatus (TZDGXHLTaxMgr::*remove)(Item*)) {
  if (saveType == kSaveTypeInsert) return {insert, kBatchInsert.StepText, kBatchInsert.Word};
  if (saveType == kSaveTypeUpdate) return {update, kBatchUpdate.StepText, kBatchUpdate.Word};
  if (saveType == kSaveTypeDelete) return {remove, kBatchDelete.StepText, kBatchDelete.Word};
  return {};
}

}  // namespace

// ---------------------------------------------------------------- statements and the transaction
TStatus TZDGXHLTaxMgr::ExecWrite(const char16_t* operation, const WideString& sql) {
  // A refused statement comes back as a status and not as an exception, so a batch can count it
  // and decide whether to go on. The status text carries the operation and the complete SQL.
  if (Command().ExecSQL(sql)) return TStatus::Ok();
  return TStatus::LogOnly(u"[" + WideString(operation) + u"]" + sql);
}

TStatus TZDGXHLTaxMgr::CommitStep(const char16_t* operation, TTransaction& trans) {
  if (trans.Commit()) return TStatus::Ok();
  // a commit that did not happen must not pass for one (its level is closed)
  return TStatus::RefusedSQL(operation, kCommitRefused);
}

TStatus TZDGXHLTaxMgr::BeginStep(const char16_t* operation, TTransaction& trans) {
  if (trans.Begin()) return TStatus::Ok();
  return TStatus::RefusedSQL(operation, kBeginRefused);
}

// The progress view is started before the transaction. When the begin is refused the caller
// returns at once, so the view has to be finished here.
TStatus TZDGXHLTaxMgr::BeginBatch(const char16_t* operation, TProgress& view, std::int32_t n, TTransaction& trans) {
  view.Start(n);
  TStatus st = BeginStep(operation, trans);
  if (!st.ok()) view.Finish();
  return st;
}

// The view is finished whether or not the commit succeeded; the commit's status is kept first and
// handed back afterwards.
TStatus TZDGXHLTaxMgr::EndBatch(const char16_t* operation, TProgress& view, TTransaction& trans) {
  TStatus st = CommitStep(operation, trans);
  view.Finish();
  return st;
}

// ---------------------------------------------------------------- manager: saving
template <class Item, class Items>
std::int32_t TZDGXHLTaxMgr::SaveBatch(const char16_t* operation, Items* items, const WideString& saveType,
                                      TStatus (TZDGXHLTaxMgr::*insert)(Item*),
                                      TStatus (TZDGXHLTaxMgr::*update)(Item*),
                                      TStatus (TZDGXHLTaxMgr::*remove)(Item*), IProgressView* progress,
                                      bool stopAtRefusal, std::int32_t& succeeded, std::int32_t& failed,
                                      WideString& word) {
  // Results are -1 for a failure, 1 for an empty list and 0 for a batch that ran to its end. With
  // stopAtRefusal off, 0 can still go with refused records, which show only in the failed counter.
  const TOpFrame frame{operation, FErrorInfo.get()};
  succeeded = failed = 0;
  if (!items) return -1;
  const std::int32_t n = items->GetCount();
  if (n == 0) {
    // The separate code 1 lets both callers answer 0 yet skip their follow-up work. The summary
    // save would otherwise replace this message with a report file name, and the detail save would
    // go looking for the parent of a first item that is not there.
    FErrorInfo->SetError(kErrMessage, kNoDataText);
    return 1;
  }
  TProgress view(progress);
  IntfPtr<IDBMechanism> db = GetDBMechanism();
  TTransaction trans(db.get());
  if (TStatus st = BeginBatch(operation, view, n, trans); !st.ok()) return Fail(frame, st, -1);

  const TBatchStep<Item> step = BatchStepOf(saveType, insert, update, remove);
  word = step.Word;
  if (step.Save) {
    try {
      for (std::int32_t i = 0; i < n; ++i) {
        // Positions shown are one-based: a list of three steps through 1, 2 and 3 of 3.
        view.Step(i + 1, n, step.Text);
        IntfPtr<Item> record;
        items->GetItems(i, record);
        // A null entry runs no statement and reports no status, but falls through to the failed
        // counter like a refused record.
        if (record) {
          const TStatus saved = (this->*step.Save)(record.get());
          if (saved.ok()) {
            ++succeeded;
            continue;
          }
          // each refused record is reported; the last one stays in the error information
          ReportStatus(frame, saved);
        }
        ++failed;
        // With five records and the third refused, a stopping batch ends with succeeded = 2,
        // failed = 1 and result -1, and records four and five are not tried. A batch that goes on
        // ends with 4 and 1 and result 0.
        if (stopAtRefusal) {
          // what was written before stays written
          ReportStatus(frame, EndBatch(operation, view, trans));
          return -1;
        }
      }
    } catch (...) {
      // the raised failure is the operation's to report; a refused commit is reported first
      ReportStatus(frame, EndBatch(operation, view, trans));
      // A failure raised while a record's statement is built or run has already become a status in
      // RunRecordStep. What arrives here comes from elsewhere in the loop, such as the progress
      // step or fetching the item; rethrowing leaves the result to the RunOp of the caller.
      throw;
    }
  }
  // A refused final commit turns the whole batch into -1, whatever the counters say, so the
  // summary save writes no report of rows that were not committed.
  if (TStatus st = EndBatch(operation, view, trans); !st.ok()) return Fail(frame, st, -1);
  return 0;
}

// Runs the batch so that it stops at the first refusal, then reloads the parent summary from the
// database and passes it to UpdateSummaryStatus. The parent is refreshed only after every detail
// was saved and the commit went through.
std::int32_t STDCALL TZDGXHLTaxMgr::SaveDetailObjects(IZDGXHLTaxDetailItems* items, const WideString& saveType,
                                                      IProgressView* progress) {
  const TOpFrame frame{kOpSaveDetails, FErrorInfo.get()};
  return RunOp(frame, -1, [&]() -> std::int32_t {
    FErrorInfo->Clear();
    std::int32_t succeeded = 0, failed = 0;
    WideString word;
    const std::int32_t saved =
        SaveBatch(kOpSaveDetails, items, saveType, &TZDGXHLTaxMgr::SaveDetailObject_Insert,
                  &TZDGXHLTaxMgr::SaveDetailObject_Update, &TZDGXHLTaxMgr::SaveDetailObject_Delete, progress,
                  true, succeeded, failed, word);
    // An empty list counts as success here; the no-data message stays in the error information.
    // From this point on the details are committed, so a later -1 tells of the parent's refresh
    // and not of unsaved details.
    if (saved != 0) return saved == 1 ? 0 : -1;

    // Bring the parent summary of the first detail up to the sum of its details.
    IntfPtr<IZDGXHLTaxDetailItem> first;
    // Only the first detail's parent is refreshed, so the list is expected to hold the details of
    // a single summary.
    items->GetItems(0, first);
    const WideString parentWYID = first ? first->GetHZWYID() : WideString();
    IntfPtr<IZDGXHLTaxSummaryItems> summaries;
    NewSummaryItems(summaries);
    IntfPtr<IZDGXHLQueryCondition> condition;
    NewQueryCondition(condition);
    condition->SetWYID(parentWYID);
    // The lookup of the parent gets a default view of its own; the caller's progress is passed on
    // only to the update below.
    IntfPtr<IProgressView> silent = ViewOrDefault(nullptr);
    const TStatus parentMissing = TStatus::Error(kErrMessage, Format(kParentMissingText, {parentWYID}));
    // A null first item also ends here, since it yields an empty id. The check comes before the
    // load, so no query is made with an empty id.
    if (parentWYID.empty()) return Fail(frame, parentMissing, -1);
    if (TStatus st = DoLoadSummaries(summaries.get(), condition.get(), silent.get(), parentWYID); !st.ok())
      return Fail(frame, st, -1);
    IntfPtr<IZDGXHLTaxSummaryItem> parent;
    summaries->ItemByWYID(parentWYID, parent);
    // The load can succeed without finding the row; the lookup by id then leaves parent null.
    if (!parent) return Fail(frame, parentMissing, -1);
    if (TStatus st = UpdateSummaryStatus(parent.get(), progress); !st.ok()) return Fail(frame, st, -1);
    return 0;
  });
}

// Lets the batch run past refused records and hands the outcome back as a text file. The result is
// 0 even when some records were refused, so a caller has to read the report to learn of them.
std::int32_t STDCALL TZDGXHLTaxMgr::SaveSummaryObjects(IZDGXHLTaxSummaryItems* items, const WideString& saveType,
                                                       IProgressView* progress) {
  return RunOp(TOpFrame{kOpSaveSummaries, FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    FErrorInfo->Clear();
    std::int32_t succeeded = 0, failed = 0;
    WideString word;
    const std::int32_t saved =
        SaveBatch(kOpSaveSummaries, items, saveType, &TZDGXHLTaxMgr::SaveSummaryObject_Insert,
                  &TZDGXHLTaxMgr::SaveSummaryObject_Update, &TZDGXHLTaxMgr::SaveSummaryObject_Delete, progress,
                  false, succeeded, failed, word);
    if (saved != 0) return saved == 1 ? 0 : -1;

    // For five records with one refused, the report is built from 5, the word of the save type, 4
    // and 1.
    const WideString report = BatchSaveReport(items->GetCount(), word, succeeded, failed);
    // The rows are stored: a report that cannot be written does not make the
    // result say otherwise (a host that retried would store them twice).
    try {
      const WideString fileName = GetBaseFuncs()->NewTempFileName(kTempFileExt);
      SaveTextToFile(ToAnsiReplacing(report), fileName);
      // Set only after the file is written, so the error information does not name a report that
      // failed to be saved. The file name replaces the text that a refused record may have left
      // there.
      FErrorInfo->SetError(kErrReportFile, fileName);
    } catch (...) {
      // The failure goes to the log alone; the error information keeps what the batch left in it.
      LogError(u"[" + WideString(kOpSaveSummaries) + u"]" + FailureMessage(std::current_exception()));
    }
    return 0;
  });
}

// ---------------------------------------------------------------- manager: one record
namespace {
// The frame of the single-record statements: a raised failure is error
// 1000001 with "[name]" + message, logged with the statement text appended.
template <class F>
TStatus RunRecordStep(const char16_t* name, WideString& sql, F&& work) {
  // The statement text belongs to the caller and is passed by reference, so that the handler sees
  // it as far as work got. It is still empty when the failure came before the statement was
  // formatted.
  TraceEnter(name);
  TStatus status;
  try {
    status = work();
  } catch (...) {
    const WideString text = u"[" + WideString(name) + u"]" + FailureMessage(std::current_exception());
    status = TStatus::Error(kErrCaughtFailure, text, text + u",SQL=" + sql);
  }
  // Placed after the handler, so that the leave line is traced for a caught failure as well.
  TraceLeave(name);
  return status;
}

// Throws instead of returning a status because it is called while the arguments of a statement are
// gathered. RunRecordStep turns the exception into an error status, so a summary without a company
// is not written and counts as failed in its batch.
std::int32_t CompanyQYID(IZDGXHLTaxSummaryItem* s) {
  IntfPtr<IZDGXHLQYXXItem> company = s->GetQYXXItem();
  if (!company) throw EFailure(kNoCompanyText);
  return company->GetQYID();
}
}  // namespace

TStatus TZDGXHLTaxMgr::SaveDetailObject_Insert(IZDGXHLTaxDetailItem* d) {
  WideString sql;
  return RunRecordStep(kOpDetailInsert, sql, [&] {
    // The new id is stored in the caller's item before the statement is formatted, so a later
    // update or delete of the same object finds its row. An id that is already set is kept.
    if (d->GetWYID().empty()) d->SetWYID(GetBaseFuncs()->NewUniqueId());
    // KJYWRID comes from the manager here, not from the item as in the summary insert. The values
    // must keep the order of the column list.
    sql = SQLFormat(kSqlInsertDetail,
                    {CurrentKJYWRID(), d->GetHZWYID(), d->GetWYID(), d->GetXM(), d->GetZZLX(), d->GetZZHM(),
                     SqlDate(d->GetQSRQ()), SqlDate(d->GetZZRQ()), d->GetSDYF(), d->GetSDXM(), d->GetSRE(),
                     d->GetMSSD(), d->GetZYKCJZE(), d->GetKCJJCXMHJ(), d->GetYNSSDE(), d->GetSL(), d->GetYNSE(),
                     d->GetJMSE(), d->GetSJYNSE(), d->GetBZ()});
    return ExecWrite(kOpDetailInsert, sql);
  });
}

TStatus TZDGXHLTaxMgr::SaveDetailObject_Update(IZDGXHLTaxDetailItem* d) {
  WideString sql;
  return RunRecordStep(kOpDetailUpdate, sql, [&] {
    // HZWYID and WYID act only as the key: a detail whose HZWYID was changed in memory is not
    // moved to another summary, as the statement looks for the new pair.
    sql = SQLFormat(kSqlUpdateDetail,
                    {d->GetXM(), d->GetZZLX(), d->GetZZHM(), SqlDate(d->GetQSRQ()), SqlDate(d->GetZZRQ()),
                     d->GetSDYF(), d->GetSDXM(), d->GetSRE(), d->GetMSSD(), d->GetZYKCJZE(), d->GetKCJJCXMHJ(),
                     d->GetYNSSDE(), d->GetSL(), d->GetYNSE(), d->GetJMSE(), d->GetSJYNSE(), d->GetBZ(),
                     d->GetHZWYID(), d->GetWYID()});
    return ExecWrite(kOpDetailUpdate, sql);
  });
}

TStatus TZDGXHLTaxMgr::SaveDetailObject_Delete(IZDGXHLTaxDetailItem* d) {
  WideString sql;
  return RunRecordStep(kOpDetailDelete, sql, [&] {
    sql = SQLFormat(kSqlDeleteDetail, {d->GetHZWYID(), d->GetWYID()});
    return ExecWrite(kOpDetailDelete, sql);
  });
}

TStatus TZDGXHLTaxMgr::SaveSummaryObject_Insert(IZDGXHLTaxSummaryItem* s) {
  WideString sql;
  return RunRecordStep(kOpSummaryInsert, sql, [&] {
    // Resolved before an id is given out, so a summary without a company is refused with its WYID
    // untouched.
    const std::int32_t qyid = CompanyQYID(s);
    if (s->GetWYID().empty()) s->SetWYID(GetBaseFuncs()->NewUniqueId());
    sql = SQLFormat(kSqlInsertSummary,
                    {s->GetKJYWRID(), qyid, s->GetWYID(), s->GetSBWYID(), s->GetSDYF(), s->GetSRE(), s->GetMSSD(),
                     s->GetZYKCJZE(), s->GetKCJJCXMHJ(), s->GetYNSSDE(), s->GetSL(), s->GetYNSE(), s->GetSJYJSE(),
                     s->GetSJYNSE(), s->GetBZ()});
    return ExecWrite(kOpSummaryInsert, sql);
  });
}

TStatus TZDGXHLTaxMgr::SaveSummaryObject_Update(IZDGXHLTaxSummaryItem* s) {
  WideString sql;
  return RunRecordStep(kOpSummaryUpdate, sql, [&] {
    // A missing company raises while the argument list is evaluated, before sql is assigned; the
    // logged statement is then empty.
    sql = SQLFormat(kSqlUpdateSummary,
                    {s->GetKJYWRID(), CompanyQYID(s), s->GetSBWYID(), s->GetSDYF(), s->GetSRE(), s->GetMSSD(),
                     s->GetZYKCJZE(), s->GetKCJJCXMHJ(), s->GetYNSSDE(), s->GetSL(), s->GetYNSE(), s->GetSJYJSE(),
                     s->GetSJYNSE(), s->GetBZ(), s->GetWYID()});
    return ExecWrite(kOpSummaryUpdate, sql);
  });
}

TStatus TZDGXHLTaxMgr::SaveSummaryObject_Delete(IZDGXHLTaxSummaryItem* s) {
  WideString sql;
  return RunRecordStep(kOpSummaryDelete, sql, [&] {
    // The summary row goes first, its details second. Within a batch both statements run in the
    // transaction that SaveBatch opened.
    sql = SQLFormat(kSqlDeleteSummary, {s->GetWYID()});
    if (TStatus st = ExecWrite(kOpSummaryDelete, sql); !st.ok()) return st;  // no detail is touched
    // Reusing sql keeps it equal to the statement in progress, which is the one RunRecordStep logs
    // if a failure is raised.
    sql = SQLFormat(kSqlDeleteSummaryDetails, {s->GetWYID()});
    return ExecWrite(kOpSummaryDelete, sql);
  });
}

}  // namespace zdgxhl
