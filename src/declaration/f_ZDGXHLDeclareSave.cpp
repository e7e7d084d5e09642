// Writing declaration versions: the batch save with its report, the single
// statements the submission and feedback units use, and the recomputation
// of a declaration's totals from its summaries or details.
#include <exception>

#include "f_Accessors.h"
#include "f_DateUtils.h"
#include "f_DeclareExchange.h"
#include "f_Progress.h"
#include "f_Routines.h"
#include "f_SaveTypes.h"
#include "f_Status.h"
#include "f_Texts.h"
#include "f_Transaction.h"
#include "f_ZDGXHLDeclareImpl.h"

namespace zdgxhl {

namespace {
WideString SQLDate(TDateTime v) { return W(DateTimeToSQLText(v)); }

// A value of a sum query, "0" for NULL.
WideString SumText(IDBFields* fields, const char16_t* name) {
  // Stays empty when there is no field list or no such column, and the text is then "0" as well.
  IntfPtr<IDBValue> value;
  if (fields) fields->FieldByName(name, value);
  if (!value || value->IsNull()) return u"0";
  return value->AsString();
}

// Each name serves twice, as the column alias in the totals queries and as the property name set
// on the declaration, so the three must stay in step. QYSL is absent because only the summary
// query counts companies.
constexpr const char16_t* kSumColumns[] = {u"SRE", u"MSSD", u"ZYKCJZE", u"KCJJCXMHJ", u"YNSSDE", u"YNSE", u"SJYNSE"};

// The 33 columns, their placeholders and the argument list in SaveObject_Insert share one order.
// ZFPCH and MD5BM are not inserted; the updates by WYSBH and by WYID store them later.
constexpr char16_t kInsertSQL[] =
    u"INSERT INTO ZDGXHLSBXXB (KJYWRID, WYSBH, YZPZXH, SWJGDM, SWJGMC, SFHGT, WYID, QYSL, SDYF, KJYF, SRE, MSSD, "
    u"ZYKCJZE, KCJJCXMHJ, YNSSDE, SL, YNSE, SJYNSE, BZ, SFMXSB, SBLX, SBCS, XZCS, SBBZ, SBSJ, SBFKBZ, SBFKSJ, "
    u"SBFKXX, KKFKBZ, KKFKXX, ZFSJ, ZFFKBZ, ZFFKXX) VALUES (%d, %q, %q, %q, %q, %d, %q, %d, %q, %q, %f, %f, %f, "
    u"%f, %f, %f, %f, %f, %q, %d, %d, %d, %d, %d, %q, %d, %q, %q, %d, %q, %q, %d, %q)";

// WYID and WYSBH together select a single version. SFHGT, ZFPCH and MD5BM are not in the list, so
// this update leaves their stored values alone.
constexpr char16_t kUpdateSQL[] =
    u"UPDATE ZDGXHLSBXXB SET KJYWRID = %d, WYSBH = %q, YZPZXH = %q, SWJGDM = %q, SWJGMC = %q, QYSL = %d, "
    u"SDYF = %q, KJYF = %q, SRE = %f, MSSD = %f, ZYKCJZE = %f, KCJJCXMHJ = %f, YNSSDE = %f, SL = %f, YNSE = %f, "
    u"SJYNSE = %f, BZ = %q, SFMXSB = %d, SBLX = %d, SBCS = %d, XZCS = %d, SBBZ = %d, SBSJ = %q, SBFKBZ = %d, "
    u"SBFKSJ = %q, SBFKXX = %q, KKFKBZ = %d, KKFKXX = %q, ZFSJ = %q, ZFFKBZ = %d, ZFFKXX = %q "
    u"WHERE WYID = %q AND WYSBH = %q";

// WYSBH alone selects the row, which allows WYID itself to be rewritten. The agent, the tax
// authority, SFHGT and QYSL keep their stored values.
constexpr char16_t kUpdateByWYSBHSQL[] =
    u"UPDATE ZDGXHLSBXXB SET WYID = %q, YZPZXH = %q, SDYF = %q, KJYF = %q, SRE = %f, MSSD = %f, ZYKCJZE = %f, "
    u"KCJJCXMHJ = %f, YNSSDE = %f, SL = %f, YNSE = %f, SJYNSE = %f, BZ = %q, SFMXSB = %d, SBLX = %d, SBCS = %d, "
    u"XZCS = %d, SBBZ = %d, SBSJ = %q, SBFKBZ = %d, SBFKSJ = %q, SBFKXX = %q, KKFKBZ = %d, KKFKXX = %q, "
    u"ZFSJ = %q, ZFFKBZ = %d, ZFFKXX = %q, ZFPCH = %q, MD5BM = %q WHERE WYSBH = %q";

// All versions of a declaration share the WYID, so this condition matches every one of them until
// UpdateObjectByZHID adds the SBCS. WYSBH is among the values set.
constexpr char16_t kUpdateByZHIDSQL[] =
    u"UPDATE ZDGXHLSBXXB SET WYSBH = %q, YZPZXH = %q, SWJGDM = %q, SWJGMC = %q, SDYF = %q, KJYF = %q, "
    u"SRE = %f, MSSD = %f, ZYKCJZE = %f, KCJJCXMHJ = %f, YNSSDE = %f, SL = %f, YNSE = %f, SJYNSE = %f, BZ = %q, "
    u"SFMXSB = %d, SBLX = %d, SBCS = %d, XZCS = %d, SBBZ = %d, SBSJ = %q, SBFKBZ = %d, SBFKSJ = %q, "
    u"SBFKXX = %q, KKFKBZ = %d, KKFKXX = %q, ZFSJ = %q, ZFFKBZ = %d, ZFFKXX = %q, ZFPCH = %q, MD5BM = %q "
    u"WHERE KJYWRID = %d AND WYID = %q";

// Writes the seven totals and SFMXSB only, so status and feedback columns changed meanwhile in the
// table are not overwritten.
constexpr char16_t kSaveSummarySQL[] =
    u"UPDATE ZDGXHLSBXXB SET SRE = %f, MSSD = %f, ZYKCJZE = %f, KCJJCXMHJ = %f, YNSSDE = %f, YNSE = %f, "
    u"SJYNSE = %f, SFMXSB = %d WHERE WYSBH = %q AND WYID = %q";

// Companies are counted once each: three summaries over two companies give a QYSL of 2. Without
// GROUP BY the query returns one row even when no summary matches, with NULL sums.
constexpr char16_t kSummaryTotalsSQL[] =
    u"SELECT sum(SRE) AS SRE, sum(MSSD) AS MSSD, sum(ZYKCJZE) AS ZYKCJZE, sum(KCJJCXMHJ) AS KCJJCXMHJ, "
    u"sum(YNSSDE) AS YNSSDE, sum(YNSE) AS YNSE, sum(SJYNSE) AS SJYNSE, count(DISTINCT QYID) AS QYSL "
    u"FROM ZDGXHLSBHZB WHERE KJYWRID = %d AND SBWYID = %q";

// Adding 0.0 turns a whole-number sum into a real one; a NULL sum stays NULL and is read as "0" by
// SumText.
constexpr char16_t kDetailTotalsSQL[] =
    u"SELECT (SUM(SRE) + 0.0) AS SRE ,(SUM(MSSD) + 0.0) AS MSSD,(SUM(ZYKCJZE) + 0.0) AS ZYKCJZE,"
    u"(SUM(KCJJCXMHJ) + 0.0) AS KCJJCXMHJ,(SUM(YNSSDE) + 0.0) AS YNSSDE,(SUM(YNSE) + 0.0) AS YNSE,"
    u"(SUM(SJYNSE)  + 0.0) AS SJYNSE FROM ZDGXHLSBMXB WHERE KJYWRID = %d AND SBWYID = %q";

// Raises rather than returning a result, so the statement builders need no error path:
// StatementStep turns the failure into an error status, and RunOp does the same for the other
// callers.
IZDGXHLDeclareInfo& Required(IZDGXHLDeclareInfo* info) {
  if (!info) throw EFailure(u"申报信息为空。");
  return *info;
}
}  // namespace

// Builds and executes one statement and turns each outcome into a status. A refused statement is
// only logged, with its SQL, while a raised failure becomes an error. Nothing escapes as an
// exception, which lets a batch go on after a bad row.
TStatus TZDGXHLDeclareMgr::StatementStep(const char16_t* operation,
                                         const std::function<std::optional<WideString>()>& build) {
  // Declared outside the try block so that the handler can add the statement to its text; it is
  // still empty when build itself raised.
  WideString sql;
  try {
    std::optional<WideString> statement = build();
    // This status is not ok, so the caller still gets false although there is no text to log.
    if (!statement) return TStatus::LogOnly(WideString());  // skipped: nothing to add
    sql = std::move(*statement);
    if (Command().ExecSQL(sql)) return TStatus::Ok();
    return TStatus::LogOnly(u"[" + WideString(operation) + u"]" + sql);
  } catch (...) {
    const WideString text = u"[" + WideString(operation) + u"]" + FailureMessage(std::current_exception());
    return TStatus::Error(kErrCaughtFailure, text, text + u",SQL=" + sql);
  }
}

// Common path of the insert, update and delete methods. StatementStep catches whatever build or
// the database raises, so TraceLeave always follows TraceEnter for those failures.
bool TZDGXHLDeclareMgr::ExecStatement(const char16_t* operation,
                                      const std::function<std::optional<WideString>()>& build) {
  TraceEnter(operation);
  const TStatus status = StatementStep(operation, build);
  ReportStatus(TOpFrame{operation, FErrorInfo.get()}, status);
  TraceLeave(operation);
  return status.ok();
}

// Saves the list row by row inside one transaction. A refused row does not undo the others: with
// five declarations and one refusal, four are committed and the report counts 4 and 1. The result
// is therefore 0 even when rows failed, and -1 only for a missing list, a transaction that could
// not begin or commit, or a raised failure.
std::int32_t STDCALL TZDGXHLDeclareMgr::SaveDeclareInfos(IZDGXHLDeclareInfos* infos, const WideString& saveType,
                                                         IProgressView* progress) {
  const TOpFrame frame{u"TZDGXHLDeclareMgr.SaveDeclareInfos", FErrorInfo.get()};
  const TStatus refused = TStatus::Error(kErrDatabase, kDatabaseFailureText);
  return RunOp(frame, -1, [&]() -> std::int32_t {
    if (!infos) return -1;
    const std::int32_t count = infos->GetCount();
    // An empty list is no failure: the result is 0, and the error info carries the text for the
    // user.
    if (count == 0) {
      FErrorInfo->SetError(kErrMessage, kNoDataText);
      return 0;
    }
    // The save type selects the member function and the wording of progress and report. With any
    // other type the pointer stays null and the loop below does not run.
    bool (TZDGXHLDeclareMgr::*save)(IZDGXHLDeclareInfo*) = nullptr;
    const char16_t* word = u"";
    const char16_t* stepText = u"";
    if (saveType == kSaveTypeInsert) {
      save = &TZDGXHLDeclareMgr::SaveObject_Insert;
      word = kBatchInsert.Word;
      stepText = kBatchInsert.StepText;
    } else if (saveType == kSaveTypeUpdate) {
      save = &TZDGXHLDeclareMgr::SaveObject_Update;
      word = kBatchUpdate.Word;
      stepText = kBatchUpdate.StepText;
    } else if (saveType == kSaveTypeDelete) {
      save = &TZDGXHLDeclareMgr::SaveObject_Delete;
      word = kBatchDelete.Word;
      stepText = kBatchDelete.StepText;
    }

    TProgress view(progress);
    view.Start(count);
    // The transaction works on a raw pointer from db, so db is declared first and released last.
    IntfPtr<IDBMechanism> db = GetDBMechanism();
    TTransaction trans(db.get());
    if (!trans.Begin()) {  // nothing was written
      view.Finish();
      return Fail(frame, refused, -1);
    }
    std::int32_t succeeded = 0, failed = 0;
    bool committed = false;
    try {
      // Progress counts from 1 and the list from 0, so step 1 reads item 0. An empty place in the
      // list counts as failed.
      for (std::int32_t i = 1; save && i <= count; ++i) {
        view.Step(i, count, stepText);
        IntfPtr<IZDGXHLDeclareInfo> info;
        infos->GetItems(i - 1, info);
        if (info && (this->*save)(info.get()))
          ++succeeded;
        else
          ++failed;
      }
    } catch (...) {
      trans.Commit();  // what was written stays written
      throw;
    }
    committed = trans.Commit();
    view.Finish();
    // the batch did not reach the database (its level is closed): no report of success
    if (!committed) return Fail(frame, refused, -1);

    const WideString report = BatchSaveReport(count, word, succeeded, failed);
    // The rows are stored: a report that cannot be written does not make the
    // result say otherwise.
    try {
      const WideString fileName = GetBaseFuncs()->NewTempFileName(u".~tmp");
      SaveTextToFile(ToAnsiReplacing(report), fileName);
      // On success the error info serves as the channel for the report: kErrReportFile with the
      // file's name, next to a result of 0. Callers must not take this code for a failure.
      FErrorInfo->SetError(kErrReportFile, fileName);
    } catch (...) {
      LogError(u"[TZDGXHLDeclareMgr.SaveDeclareInfos]" + FailureMessage(std::current_exception()));
    }
    return 0;
  });
}

// Writes WYSBH, and where needed a new WYID, back into the caller's object before the statement
// runs, so both stay changed even if the insert is refused. The network declaration depends on
// this: it binds the summaries to info's WYID right after the insert.
bool TZDGXHLDeclareMgr::SaveObject_Insert(IZDGXHLDeclareInfo* info) {
  return ExecStatement(u"TZDGXHLDeclareMgr.SaveObject_Insert", [&]() -> std::optional<WideString> {
    IZDGXHLDeclareInfo& d = Required(info);
    d.SetWYSBH(MakeWYSBH(&d));
    // A stored WYID is always the month followed by a six-digit number (the
    // numbering reads the highest one back); a new declaration with any other
    // value, such as the host's unique id, is numbered here.
    if (!IsMonthWYID(d.GetSDYF(), d.GetWYID())) {
      // Only a normal declaration may be renumbered. Any other version shares its WYID with the
      // one it follows, and a new number would cut that link.
      if (d.GetSBLX() != kSBLXNormal) throw EFailure(Format(kBadWYIDText, {d.GetWYID()}));
      WideString wyid;
      if (!NewWYID(d.GetSDYF(), wyid)) return std::nullopt;  // no row without its identifier
      d.SetWYID(wyid);
    }
    return SQLFormat(kInsertSQL,
                     {d.GetKJYWRID(), d.GetWYSBH(), d.GetYZPZXH(), d.GetSWJGDM(), d.GetSWJGMC(), d.GetSFHGT(),
                      d.GetWYID(), d.GetQYSL(), d.GetSDYF(), d.GetKJYF(), d.GetSRE(), d.GetMSSD(), d.GetZYKCJZE(),
                      d.GetKCJJCXMHJ(), d.GetYNSSDE(), d.GetSL(), d.GetYNSE(), d.GetSJYNSE(), d.GetBZ(),
                      d.GetSFMXSB(), d.GetSBLX(), d.GetSBCS(), d.GetXZCS(), d.GetSBBZ(), SQLDate(d.GetSBSJ()),
                      d.GetSBFKBZ(), SQLDate(d.GetSBFKSJ()), d.GetSBFKXX(), d.GetKKFKBZ(), d.GetKKFKXX(),
                      SQLDate(d.GetZFSJ()), d.GetZFFKBZ(), d.GetZFFKXX()});
  });
}

// WYSBH is passed twice, as a value to set and as part of the condition, so the row must already
// be stored under the object's present WYSBH.
bool TZDGXHLDeclareMgr::SaveObject_Update(IZDGXHLDeclareInfo* info) {
  return ExecStatement(u"TZDGXHLDeclareMgr.SaveObject_Update", [&]() -> std::optional<WideString> {
    IZDGXHLDeclareInfo& d = Required(info);
    return SQLFormat(kUpdateSQL,
                     {d.GetKJYWRID(), d.GetWYSBH(), d.GetYZPZXH(), d.GetSWJGDM(), d.GetSWJGMC(), d.GetQYSL(),
                      d.GetSDYF(), d.GetKJYF(), d.GetSRE(), d.GetMSSD(), d.GetZYKCJZE(), d.GetKCJJCXMHJ(),
                      d.GetYNSSDE(), d.GetSL(), d.GetYNSE(), d.GetSJYNSE(), d.GetBZ(), d.GetSFMXSB(), d.GetSBLX(),
                      d.GetSBCS(), d.GetXZCS(), d.GetSBBZ(), SQLDate(d.GetSBSJ()), d.GetSBFKBZ(),
                      SQLDate(d.GetSBFKSJ()), d.GetSBFKXX(), d.GetKKFKBZ(), d.GetKKFKXX(), SQLDate(d.GetZFSJ()),
                      d.GetZFFKBZ(), d.GetZFFKXX(), d.GetWYID(), d.GetWYSBH()});
  });
}

// SBCS is not in the condition, so every version under this WYID goes, not just the one passed in.
bool TZDGXHLDeclareMgr::SaveObject_Delete(IZDGXHLDeclareInfo* info) {
  return ExecStatement(u"TZDGXHLDeclareMgr.SaveObject_Delete", [&]() -> std::optional<WideString> {
    IZDGXHLDeclareInfo& d = Required(info);
    // WYIDs are numbered per agent: the agent keeps another agent's versions safe.
    return SQLFormat(u"DELETE FROM ZDGXHLSBXXB WHERE WYID = %q AND KJYWRID = %d", {d.GetWYID(), d.GetKJYWRID()});
  });
}

// Unlike SaveObject_Update, this also stores ZFPCH and MD5BM, and it finds the row even when the
// object's WYID differs from the stored one.
bool TZDGXHLDeclareMgr::UpdateObjectByWYSBH(IZDGXHLDeclareInfo* info) {
  return ExecStatement(u"TZDGXHLDeclareMgr.UpdateObjectByWYSBH", [&]() -> std::optional<WideString> {
    IZDGXHLDeclareInfo& d = Required(info);
    return SQLFormat(kUpdateByWYSBHSQL,
                     {d.GetWYID(), d.GetYZPZXH(), d.GetSDYF(), d.GetKJYF(), d.GetSRE(), d.GetMSSD(), d.GetZYKCJZE(),
                      d.GetKCJJCXMHJ(), d.GetYNSSDE(), d.GetSL(), d.GetYNSE(), d.GetSJYNSE(), d.GetBZ(),
                      d.GetSFMXSB(), d.GetSBLX(), d.GetSBCS(), d.GetXZCS(), d.GetSBBZ(), SQLDate(d.GetSBSJ()),
                      d.GetSBFKBZ(), SQLDate(d.GetSBFKSJ()), d.GetSBFKXX(), d.GetKKFKBZ(), d.GetKKFKXX(),
                      SQLDate(d.GetZFSJ()), d.GetZFFKBZ(), d.GetZFFKXX(), d.GetZFPCH(), d.GetMD5BM(),
                      d.GetWYSBH()});
  });
}

// Uses the current agent and not the one in info. With bySBCS the update is limited to the version
// at hand; without it the values of this one object, WYSBH included, are written to all versions
// of the WYID.
bool TZDGXHLDeclareMgr::UpdateObjectByZHID(IZDGXHLDeclareInfo* info, bool bySBCS) {
  return ExecStatement(u"TZDGXHLDeclareMgr.UpdateObjectByZHID", [&]() -> std::optional<WideString> {
    IZDGXHLDeclareInfo& d = Required(info);
    WideString sql = SQLFormat(
        kUpdateByZHIDSQL,
        {d.GetWYSBH(), d.GetYZPZXH(), d.GetSWJGDM(), d.GetSWJGMC(), d.GetSDYF(), d.GetKJYF(), d.GetSRE(),
         d.GetMSSD(), d.GetZYKCJZE(), d.GetKCJJCXMHJ(), d.GetYNSSDE(), d.GetSL(), d.GetYNSE(), d.GetSJYNSE(),
         d.GetBZ(), d.GetSFMXSB(), d.GetSBLX(), d.GetSBCS(), d.GetXZCS(), d.GetSBBZ(), SQLDate(d.GetSBSJ()),
         d.GetSBFKBZ(), SQLDate(d.GetSBFKSJ()), d.GetSBFKXX(), d.GetKKFKBZ(), d.GetKKFKXX(), SQLDate(d.GetZFSJ()),
         d.GetZFFKBZ(), d.GetZFFKXX(), d.GetZFPCH(), d.GetMD5BM(), CurrentKJYWRID(), d.GetWYID()});
    // The condition can simply be appended because WHERE is the last clause of the statement: an
    // SBCS of 1 adds " AND SBCS = 1".
    if (bySBCS) sql += SQLFormat(u" AND SBCS = %d", {d.GetSBCS()});
    return sql;
  });
}

// Reports success as 0 and not as true, unlike the statement methods above. WYSBH and WYID must
// both match, so only the given version receives the totals.
std::int32_t TZDGXHLDeclareMgr::SaveSummaryInfo(IZDGXHLDeclareInfo* info) {
  return RunOp(TOpFrame{u"TZDGXHLDeclareMgr.SaveSummaryInfo", FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    IZDGXHLDeclareInfo& d = Required(info);
    const WideString sql =
        SQLFormat(kSaveSummarySQL, {d.GetSRE(), d.GetMSSD(), d.GetZYKCJZE(), d.GetKCJJCXMHJ(), d.GetYNSSDE(),
                                    d.GetYNSE(), d.GetSJYNSE(), d.GetSFMXSB(), d.GetWYSBH(), d.GetWYID()});
    if (Command().ExecSQL(sql)) return 0;
    LogRefusedSQL(u"TZDGXHLDeclareMgr.SaveSummaryInfo", sql);  // the caller fails; the log says why
    return -1;
  });
}

// Recomputes the totals and the company count from the bound summaries, sets them on the object
// and stores the whole row through SaveObject_Update. Every other field of info is written too, so
// it must be current. An empty WYID returns false before anything is queried.
bool TZDGXHLDeclareMgr::UpdateSBZBSummaryInfo(IZDGXHLDeclareInfo* info) {
  constexpr const char16_t* kOp = u"TZDGXHLDeclareMgr.UpdateSBZBSummaryInfo";
  const TOpFrame frame{kOp, FErrorInfo.get()};
  return RunOp(frame, false, [&] {
    IZDGXHLDeclareInfo& d = Required(info);
    if (d.GetWYID().empty()) return false;
    TBusinessObject* obj = ObjectOf(&d);
    IDBQuery& q = AuxQuery();
    // Summaries of the declaration's own agent: WYIDs repeat across agents.
    const WideString totals = SQLFormat(kSummaryTotalsSQL, {d.GetKJYWRID(), d.GetWYID()});
    // Loading fails with it: without the report the failure would have no reason.
    if (!q.OpenSQL(totals)) return Fail(frame, TStatus::RefusedSQL(kOp, totals), false);
    IntfPtr<IDBFields> fields;
    if (!q.Eof()) q.GetFields(fields);
    IntfPtr<IDBValue> first;
    if (fields) fields->GetField(0, first);
    // The first column is the SRE sum, and a NULL there is taken to mean that no summary is bound.
    // All totals and QYSL are then set to "0" instead of keeping old values.
    const bool empty = !first || first->IsNull();
    for (const char16_t* column : kSumColumns)
      obj->SetPropTextNamed(column, empty ? WideString(u"0") : SumText(fields.get(), column));
    obj->SetPropTextNamed(u"QYSL", empty ? WideString(u"0") : SumText(fields.get(), u"QYSL"));
    // The auxiliary query is shared by the manager's operations, so it is closed before the next
    // one starts.
    q.Close();
    return SaveObject_Update(&d);
  });
}

// Recomputes the totals from the income details, not from the summaries as UpdateSBZBSummaryInfo
// does, and for the current agent. Only the totals and SFMXSB are stored; QYSL is left alone.
std::int32_t STDCALL TZDGXHLDeclareMgr::UpdateStatus(IZDGXHLDeclareInfo* info, IProgressView* progress) {
  constexpr const char16_t* kOp = u"TZDGXHLDeclareMgr.UpdateStatus";
  const TOpFrame frame{kOp, FErrorInfo.get()};
  return RunOp(frame, -1, [&]() -> std::int32_t {
    if (!info) return -1;
    TProgress view(progress);
    TBusinessObject* obj = ObjectOf(info);
    IDBQuery& q = AuxQuery();
    const WideString sql = SQLFormat(kDetailTotalsSQL, {CurrentKJYWRID(), info->GetWYID()});
    if (!q.OpenSQL(sql)) return Fail(frame, TStatus::RefusedSQL(kOp, sql), -1);
    const std::int32_t count = q.RecordCount();
    view.Start(count);
    // The totals query has no GROUP BY, so this normally passes once. A declaration without
    // details still gets that one row, its sums are NULL, and zeros are stored.
    for (std::int32_t i = 1; !q.Eof(); ++i, q.Next()) {
      view.Step(i, count);
      IntfPtr<IDBFields> fields;
      q.GetFields(fields);
      for (const char16_t* column : kSumColumns) obj->SetPropTextNamed(column, SumText(fields.get(), column));
    }
    q.Close();
    return SaveSummaryInfo(info);
  });
}

}  // namespace zdgxhl
