/*
 * Keeps the company table ZDGXHLQYXXB in step with in-memory records: it loads rows into a
 * collection, saves a collection by insert, update or delete, and answers look-ups. The load, save
 * and look-up calls run inside RunOp, while the inner steps return a TStatus that the outer call
 * turns into a result code through Fail or Done. Loading, look-ups and the delete guard share the
 * manager's one query object, so a result set has to be closed before the next statement opens.
 * Insert and delete each wrap their loop in one transaction that ends in EndTransaction. Export
 * and print are passed on to free functions that receive the manager.
 */
#include "f_Texts.h"
#include "f_ZDGXHLQYXXImpl.h"

#include <optional>

#include "f_Accessors.h"
#include "f_Progress.h"
#include "f_Routines.h"
#include "f_SaveTypes.h"
#include "f_RowCopy.h"
#include "f_ServiceLibrary.h"
#include "f_Transaction.h"
#include "f_ZDGXHLQYXXExport.h"

namespace zdgxhl {

ZDGXHL_PROPERTIES(TZDGXHLQYXXItem, ZPROP(TZDGXHLQYXXItem, KJYWRID), ZPROP(TZDGXHLQYXXItem, QYID),
                  ZPROP(TZDGXHLQYXXItem, NSRSBH), ZPROP(TZDGXHLQYXXItem, QYMC), ZPROP(TZDGXHLQYXXItem, ZGSWJG),
                  ZPROP(TZDGXHLQYXXItem, ZGSWJGMC), ZPROP(TZDGXHLQYXXItem, DJXH), ZPROP(TZDGXHLQYXXItem, LXDZ),
                  ZPROP(TZDGXHLQYXXItem, LXDH), ZPROP(TZDGXHLQYXXItem, YZBM), ZPROP(TZDGXHLQYXXItem, DZXX),
                  ZPROP(TZDGXHLQYXXItem, CWFZR), ZPROP(TZDGXHLQYXXItem, FRDB), ZPROP(TZDGXHLQYXXItem, HYDM),
                  ZPROP(TZDGXHLQYXXItem, HYMC), ZPROP(TZDGXHLQYXXItem, JJLX), ZPROP(TZDGXHLQYXXItem, JJLXMC),
                  ZPROP(TZDGXHLQYXXItem, BSRXM), ZPROP(TZDGXHLQYXXItem, XSJGDM), ZPROP(TZDGXHLQYXXItem, DWLSGXDM),
                  ZPROP(TZDGXHLQYXXItem, ZGSWSKFJDM), ZPROP(TZDGXHLQYXXItem, SSGLYDM), ZPROP(TZDGXHLQYXXItem, SFHGT))

ZDGXHL_PROPERTIES(TZDGXHLQYXXCondition, ZPROP(TZDGXHLQYXXCondition, SWJGDM), ZPROP(TZDGXHLQYXXCondition, SWJGMC),
                  ZPROP(TZDGXHLQYXXCondition, CXQYMC), ZPROP(TZDGXHLQYXXCondition, SBZT))

ZDGXHL_PROPERTIES(TZDGXHLQYXXMgr)

ZDGXHL_REGISTER_SERVICE_UNIT(TZDGXHLQYXXMgr, IZDGXHLQYXXMgr, 1)

// ---------------------------------------------------------------- collection
IntfPtr<IZDGXHLQYXXItem> CompanyAt(IZDGXHLQYXXItems* items, std::int32_t index) {
  // A null collection and an empty entry both give nil, so the save loops need one test to skip
  // either.
  if (!items) return nullptr;
  IntfPtr<IInterface> entry;
  items->GetItem(index, entry);
  if (!entry) return nullptr;
  IntfPtr<IZDGXHLQYXXItem> record = entry.As<IZDGXHLQYXXItem>();
  // An entry of another class raises instead of giving nil; otherwise the save loops would pass
  // over it silently as if it were an empty slot.
  if (!record) throw EIntfCastError(Format(u"第%d项不是上市公司登记信息。", {IntToWide(index)}));
  return record;
}

void STDCALL TZDGXHLQYXXItems::GetItems(std::int32_t index, IntfPtr<IZDGXHLQYXXItem>& item) {
  item = ItemOrNil<IZDGXHLQYXXItem>(index);
}

void STDCALL TZDGXHLQYXXItems::SetItems(std::int32_t index, IZDGXHLQYXXItem* item) {
  PutItemLogged(u"TZDGXHLQYXXItems.SetItems", index, item);
}

std::int32_t STDCALL TZDGXHLQYXXItems::IndexOfQYID(std::int32_t qyid) {
  return IndexWhere<IZDGXHLQYXXItem>([&](IZDGXHLQYXXItem& r) { return r.GetQYID() == qyid; });
}

// IndexOfQYID's answer goes to GetItems untested, so the no-match case rests on ItemOrNil giving
// nil for that index. The other two ItemBy look-ups work the same way.
void STDCALL TZDGXHLQYXXItems::ItemByQYID(std::int32_t qyid, IntfPtr<IZDGXHLQYXXItem>& item) {
  GetItems(IndexOfQYID(qyid), item);
}

// Number and flag must both match, because one NSRSBH may occur once with each SFHGT value. With
// entries ("A1", false) and ("A1", true), asking for "A1" and true gives index 1, not 0.
std::int32_t STDCALL TZDGXHLQYXXItems::IndexOfNSRSBH(const WideString& nsrsbh, bool sfhgt) {
  return IndexWhere<IZDGXHLQYXXItem>(
      [&](IZDGXHLQYXXItem& r) { return r.GetNSRSBH() == nsrsbh && r.GetSFHGT() == sfhgt; });
}

void STDCALL TZDGXHLQYXXItems::ItemByNSRSBH(const WideString& nsrsbh, bool sfhgt, IntfPtr<IZDGXHLQYXXItem>& item) {
  GetItems(IndexOfNSRSBH(nsrsbh, sfhgt), item);
}

// Whole names are compared with ==, so part of a name finds nothing; the partial search is in the
// SQL of LoadObjects.
std::int32_t STDCALL TZDGXHLQYXXItems::IndexOfQYMC(const WideString& qymc, bool sfhgt) {
  return IndexWhere<IZDGXHLQYXXItem>(
      [&](IZDGXHLQYXXItem& r) { return r.GetQYMC() == qymc && r.GetSFHGT() == sfhgt; });
}

void STDCALL TZDGXHLQYXXItems::ItemByQYMC(const WideString& qymc, bool sfhgt, IntfPtr<IZDGXHLQYXXItem>& item) {
  GetItems(IndexOfQYMC(qymc, sfhgt), item);
}

// ---------------------------------------------------------------- manager
namespace {

// The caller's view comes first, then the one the UI service offers, and ViewOrDefault settles the
// case where neither exists. Applying it again to a view already chosen keeps that view, so
// SaveObjects and its steps can both call it.
IntfPtr<IProgressView> HostViewOr(IProgressView* given) {
  IntfPtr<IProgressView> view(given);
  if (!view) GetUIService()->GetProgressView(view);
  return ViewOrDefault(view.get());
}

// Ends a save routine's transaction: commit when it succeeded (a commit the
// database refuses is a failure, its level already closed), roll back otherwise.
TStatus EndTransaction(TTransaction& trans, TStatus result, const char16_t* operation) {
  // The failed status is returned unchanged after the rollback, so the caller sees the statement
  // that was refused and not the rollback.
  if (!result.ok()) {
    trans.Rollback();
    return result;
  }
  if (trans.Commit()) return TStatus::Ok();
  // A refused commit is reported in the same form as a refused statement, with COMMIT standing in
  // for the SQL text.
  return TStatus::RefusedSQL(operation, u"COMMIT");
}

// The rule carries its own line break, so text may follow it directly. The report's entry lines
// instead begin with a break.
constexpr char16_t kRule[] = u"===================================================\r\n";

}  // namespace

// FColumnInfos and FErrorInfo have to exist before the last statement, which fills the first and
// reports through the second.
TZDGXHLQYXXMgr::TZDGXHLQYXXMgr() {
  FColumnInfos = NewColumnInfos();
  FErrorInfo = NewErrorInfo();
  CreateManagerStatements({&FQuery}, {&FCommand});
  // Without its columns the manager still works; the failure is reported now.
  ReportStatus(TOpFrame{u"TZDGXHLQYXXMgr.DoInitColumnInfos", FErrorInfo.get()}, DoInitColumnInfos());
}

// The statement objects may be missing after construction. Raising here lets a manager without a
// data service still be created, and the operation that first needs the database fails with a
// clear text.
IDBQuery& TZDGXHLQYXXMgr::Query() {
  if (!FQuery) throw EFailure(kNoDataServiceText);
  return *FQuery;
}

IDBCommand& TZDGXHLQYXXMgr::Command() {
  if (!FCommand) throw EFailure(kNoDataServiceText);
  return *FCommand;
}

TStatus TZDGXHLQYXXMgr::DoInitColumnInfos() {
  static constexpr char16_t kOp[] = u"TZDGXHLQYXXMgr.DoInitColumnInfos";
  return RunStep(TOpFrame{kOp, FErrorInfo.get()}, [&] {
    if (!FColumnInfos) throw EFailure(u"宿主未提供列信息服务。");
    // Clearing comes before the file check, so a missing file leaves no columns from an earlier
    // load.
    FColumnInfos->ClearColumns();
    WideString fileName = GetSubAppInfo()->GetDataDir() + kColumnInfoFile;
    if (!FileExists(fileName)) return TStatus::LogOnly(u"[" + WideString(kOp) + u"] 系统缺少文件，请联系软件供应商。");
    // a file the host cannot read: the columns stay empty, nothing to say
    return FColumnInfos->LoadFromFile(fileName) ? TStatus::Ok() : TStatus::LogOnly(WideString());
  });
}

void STDCALL TZDGXHLQYXXMgr::NewItem(IntfPtr<IZDGXHLQYXXItem>& item) {
  item = NewAs<IZDGXHLQYXXItem, TZDGXHLQYXXItem>();
}

void STDCALL TZDGXHLQYXXMgr::NewItems(IntfPtr<IZDGXHLQYXXItems>& items) {
  items = NewAs<IZDGXHLQYXXItems, TZDGXHLQYXXItems>();
}

void STDCALL TZDGXHLQYXXMgr::NewCondition(IntfPtr<IZDGXHLQYXXCondition>& condition) {
  condition = NewAs<IZDGXHLQYXXCondition, TZDGXHLQYXXCondition>();
}

// Appends to the collection the caller passes and creates one only when there is none; entries
// already in it stay. The conditions are joined by "and", and an empty one adds nothing.
std::int32_t STDCALL TZDGXHLQYXXMgr::LoadObjects(IntfPtr<IZDGXHLQYXXItems>& items, IZDGXHLQYXXCondition* condition,
                                                 IProgressView*) {
  static constexpr char16_t kOp[] = u"TZDGXHLQYXXMgr.LoadObjects";
  // These are the same frame arguments as in GetSWJGMCList, so a failure here is logged and leaves
  // the error information alone.
  const TOpFrame frame{kOp, FErrorInfo.get(), kErrCaughtFailure, u"异常:", false};
  return RunOp(frame, kResultFailed, [&]() -> std::int32_t {
    if (!items) NewItems(items);
    WideString sql = SQLFormat(u"SELECT * FROM ZDGXHLQYXXB WHERE KJYWRID = %d", {CurrentKJYWRID()});
    if (condition) {
      WideString swjgdm = condition->GetSWJGDM(), swjgmc = condition->GetSWJGMC(), qymc = condition->GetCXQYMC();
      // The code must match exactly, while the two names below match anywhere in the column. A
      // SWJGMC of "北京" with the other fields empty adds one clause, with the pattern %北京%.
      if (!swjgdm.empty()) sql += SQLFormat(u" and ZGSWJG = %q", {swjgdm});
      if (!swjgmc.empty()) sql += SQLFormat(u" and ZGSWJGMC like %q", {u"%" + swjgmc + u"%"});
      if (!qymc.empty()) sql += SQLFormat(u" and QYMC like %q", {u"%" + qymc + u"%"});
    }
    IDBQuery& q = Query();
    // A list the database could not give is a failure, not an empty list.
    if (!q.OpenSQL(sql)) return Fail(frame, TStatus::RefusedSQL(kOp, sql), kResultFailed);
    if (q.RecordCount() > 0) {
      // The columns are matched against the record class once, at the first row.
      std::optional<TRowCopy> copy;
      for (q.First(); !q.Eof(); q.Next()) {
        IntfPtr<IZDGXHLQYXXItem> record;
        NewItem(record);
        items->Add(record.get());
        auto& target = *ObjectOf(record.get());
        // The column match needs both an open result set and a real record object, which is why it
        // is built inside the loop and held in an optional until then.
        if (!copy) copy.emplace(q, target);
        copy->Fill(q, target);
      }
    }
    // The query belongs to the manager and is used again by the look-ups and the delete guard, so
    // the result set is released here.
    q.Close();
    return kResultOk;
  });
}

std::int32_t STDCALL TZDGXHLQYXXMgr::SaveObjects(IZDGXHLQYXXItems* items, const WideString& saveType,
                                                 IProgressView* progress) {
  const TOpFrame frame{u"TZDGXHLQYXXMgr.SaveObjects", FErrorInfo.get()};
  return RunOp(frame, kResultFailed, [&]() -> std::int32_t {
    IntfPtr<IProgressView> view = HostViewOr(progress);
    // Nothing selected counts as success, but a message is left for the caller; no save step runs
    // and no transaction opens.
    if (!items || items->GetCount() == 0) return Done(frame, kErrMessage, kNoDetailsText, kResultOk);
    TStatus saved;
    TStatus unwritten;
    WideString reportFile;
    if (saveType == kSaveTypeInsert)
      saved = DoSaveObject_insert(items, view.get());
    else if (saveType == kSaveTypeUpdate)
      saved = DoSaveObject_update(items, view.get());
    else if (saveType == kSaveTypeDelete)
      saved = DoSaveObject_delete(items, view.get(), reportFile, unwritten);
    else
      saved = TStatus::Error(kErrMessage, Format(u"不支持的保存类型[%s]。", {saveType}));
    // The main result is judged first. Only after a successful save is an unwritten report
    // mentioned, since it does not change the outcome.
    if (!saved.ok()) return Fail(frame, saved, kResultFailed);
    ReportStatus(frame, unwritten);
    // The report's file name travels through the error information under kErrReportFile while the
    // result stays kResultOk. A caller must therefore read the code as well as the result to find
    // the file.
    if (!reportFile.empty()) return Done(frame, kErrReportFile, reportFile, kResultOk);
    return kResultOk;
  });
}

// Stores the whole collection or nothing: the first refused row ends the loop and EndTransaction
// rolls back the rows before it. QYID is not among the inserted columns and is not written back,
// so the records in memory do not learn the id of their new row.
TStatus TZDGXHLQYXXMgr::DoSaveObject_insert(IZDGXHLQYXXItems* items, IProgressView* progress) {
  static constexpr char16_t kOp[] = u"TZDGXHLQYXXMgr.DoSaveObject_insert";
  return RunStep(TOpFrame{kOp}, [&] {
    TProgress view(HostViewOr(progress).get());
    IntfPtr<IDBMechanism> db = GetDBMechanism();
    IntfPtr<IBaseFuncs> base = GetBaseFuncs();
    const std::int32_t kjywrid = CurrentKJYWRID();
    IDBCommand& cmd = Command();
    TTransaction trans(db.get());
    if (!trans.Begin()) return TStatus::RefusedSQL(kOp, u"BEGIN");
    TStatus result;
    for (std::int32_t i = 0, n = items->GetCount(); i < n && result.ok(); ++i) {
      view->SetPosition(i);
      IntfPtr<IZDGXHLQYXXItem> r = CompanyAt(items, i);
      if (!r) continue;
      // The 22 values follow the column list position by position, the first and last as %d and
      // the 20 between as %q. A new column needs its name, placeholder and value added at the same
      // place in each.
      WideString sql = SQLFormat(
          u"INSERT INTO ZDGXHLQYXXB(KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, DJXH, LXDZ, LXDH, YZBM, DZXX, CWFZR, "
          u"FRDB, HYDM, HYMC, JJLX, JJLXMC, BSRXM, XSJGDM, DWLSGXDM, ZGSWSKFJDM, SSGLYDM, SFHGT) VALUES(%d, %q, %q, "
          u"%q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %d)",
          {kjywrid, r->GetNSRSBH(), r->GetQYMC(), r->GetZGSWJG(), r->GetZGSWJGMC(), r->GetDJXH(), r->GetLXDZ(),
           r->GetLXDH(), r->GetYZBM(), r->GetDZXX(), r->GetCWFZR(), r->GetFRDB(), r->GetHYDM(), r->GetHYMC(),
           r->GetJJLX(), r->GetJJLXMC(), r->GetBSRXM(), r->GetXSJGDM(), r->GetDWLSGXDM(), r->GetZGSWSKFJDM(),
           r->GetSSGLYDM(), base->BoolToInt(r->GetSFHGT())});
      // A row the database refuses is not stored: the whole insert fails.
      if (!cmd.ExecSQL(sql)) result = TStatus::RefusedSQL(kOp, sql);
    }
    view.Finish();
    return EndTransaction(trans, result, kOp);
  });
}

// Rewrites the rows found by QYID, so the records must come from a load that filled it. The first
// refused statement ends the loop and is returned.
TStatus TZDGXHLQYXXMgr::DoSaveObject_update(IZDGXHLQYXXItems* items, IProgressView*) {
  static constexpr char16_t kOp[] = u"TZDGXHLQYXXMgr.DoSaveObject_update";
  return RunStep(TOpFrame{kOp}, [&] {
    // This step asks for a command of its own instead of the manager's, and so repeats the null
    // check that Command() makes.
    IntfPtr<IDBCommand> cmd;
    GetDBMechanism()->CreateCommand(0, cmd);
    if (!cmd) throw EFailure(kNoDataServiceText);
    for (std::int32_t i = 0, n = items->GetCount(); i < n; ++i) {
      IntfPtr<IZDGXHLQYXXItem> r = CompanyAt(items, i);
      if (!r) continue;
      WideString sql = SQLFormat(
          u"UPDATE ZDGXHLQYXXB SET NSRSBH = %q, QYMC = %q, ZGSWJG = %q, ZGSWJGMC = %q, DJXH = %q, LXDZ = %q, "
          u"LXDH = %q, YZBM = %q, DZXX = %q, CWFZR = %q, FRDB = %q, HYDM = %q, HYMC = %q, JJLX = %q, JJLXMC = %q, "
          u"BSRXM = %q, XSJGDM = %q, DWLSGXDM = %q, ZGSWSKFJDM = %q, SSGLYDM = %q WHERE QYID = %d",
          {r->GetNSRSBH(), r->GetQYMC(), r->GetZGSWJG(), r->GetZGSWJGMC(), r->GetDJXH(), r->GetLXDZ(), r->GetLXDH(),
           r->GetYZBM(), r->GetDZXX(), r->GetCWFZR(), r->GetFRDB(), r->GetHYDM(), r->GetHYMC(), r->GetJJLX(),
           r->GetJJLXMC(), r->GetBSRXM(), r->GetXSJGDM(), r->GetDWLSGXDM(), r->GetZGSWSKFJDM(), r->GetSSGLYDM(),
           r->GetQYID()});
      if (!cmd->ExecSQL(sql)) return TStatus::RefusedSQL(kOp, sql);
    }
    return TStatus::Ok();
  });
}

// Deletes the companies that have no rows in ZDGXHLSBHZB and writes a text report of each outcome.
// A company that is kept is a line in the report, not a failure; a refused statement is a failure
// and undoes the whole run.
TStatus TZDGXHLQYXXMgr::DoSaveObject_delete(IZDGXHLQYXXItems* items, IProgressView* progress,
                                            WideString& reportFile, TStatus& unwritten) {
  static constexpr char16_t kOp[] = u"TZDGXHLQYXXMgr.DoSaveObject_delete";
  return RunStep(TOpFrame{kOp}, [&] {
    TProgress view(HostViewOr(progress).get());
    IntfPtr<IDBMechanism> db = GetDBMechanism();
    IntfPtr<IBaseFuncs> base = GetBaseFuncs();
    const std::int32_t kjywrid = CurrentKJYWRID();
    IDBQuery& q = Query();
    IDBCommand& cmd = Command();
    // Counts entries, empty slots included. With 5 chosen, 2 of them kept because of summaries,
    // the closing line reads 5 chosen and 3 deleted.
    const std::int32_t chosen = items->GetCount();
    std::int32_t deleted = 0;
    WideString report = WideString(kRule) + u"删除上市公司登记信息\r\n" + kRule;
    TTransaction trans(db.get());
    if (!trans.Begin()) return TStatus::RefusedSQL(kOp, u"BEGIN");
    TStatus result;
    for (std::int32_t i = 0; i < chosen && result.ok(); ++i) {
      view->SetPosition(i);
      IntfPtr<IZDGXHLQYXXItem> r = CompanyAt(items, i);
      if (!r) continue;
      WideString sql =
          SQLFormat(u"SELECT * FROM ZDGXHLSBHZB WHERE QYID = %d AND KJYWRID = %d", {r->GetQYID(), kjywrid});
      // The guard must be answered: a company whose summaries cannot be
      // looked up is not deleted.
      if (!q.OpenSQL(sql)) {
        result = TStatus::RefusedSQL(kOp, sql);
        break;
      }
      bool hasSummaries = q.RecordCount() > 0;
      // Closed before the branch, so the query is free for the next company whether this one is
      // kept or deleted.
      q.Close();
      if (hasSummaries) {
        report += u"\r\n" + Format(u"上市公司[%s]不能删除，因为存在股息红利所得扣缴报告表数据", {r->GetQYMC()});
        // Continuing leaves result ok, so the companies after this one are still handled and the
        // deletions already made still commit.
        continue;
      }
      WideString del =
          SQLFormat(u"delete from ZDGXHLQYXXB where KJYWRID=%d and QYID = %d ", {kjywrid, r->GetQYID()});
      if (!cmd.ExecSQL(del)) {
        result = TStatus::RefusedSQL(kOp, del);
        break;
      }
      report += u"\r\n" + Format(u"上市公司[%s]删除成功！", {r->GetQYMC()});
      ++deleted;
    }
    view.Finish();
    // After a failure the report is dropped and reportFile stays empty, because the deletions it
    // lists are rolled back.
    if (!result.ok()) return EndTransaction(trans, result, kOp);
    report += u"\r\n" + WideString(kRule) +
              Format(u"共选择了[%d]家上市公司，其中[%d]家被成功删除。\r\n", {IntToWide(chosen), IntToWide(deleted)}) +
              kRule;
    // The report is ready before the commit, and a name the code page cannot
    // hold does not turn a done deletion into a failure.
    const AnsiString bytes = ToAnsiReplacing(report);
    if (TStatus s = EndTransaction(trans, TStatus::Ok(), kOp); !s.ok()) return s;
    try {
      WideString fileName = base->NewTempFileName(u".~tmp");
      SaveTextToFile(bytes, fileName);
      // Assigned only once the text has been saved, so SaveObjects does not announce a file that
      // failed to be written.
      reportFile = fileName;
    } catch (...) {  // the rows are gone: the result says so even without its report
      unwritten = TStatus::LogOnly(u"[" + WideString(kOp) + u"]" + FailureMessage(std::current_exception()));
    }
    return TStatus::Ok();
  });
}

// The shared core of the two existence checks. It clears found first, so a refused query cannot
// leave an old answer behind.
TStatus TZDGXHLQYXXMgr::IsCompanyExist(const char16_t* operation, const WideString& sql, bool& found) {
  found = false;
  IDBQuery& q = Query();
  // the answer stays false and the host is told nothing: only the log has it
  if (!q.OpenSQL(sql)) return TStatus::LogOnly(u"[" + WideString(operation) + u"]" + sql);
  found = q.RecordCount() > 0;
  q.Close();
  return TStatus::Ok();
}

// Searches the table without a KJYWRID condition, unlike LoadObjects, so a company held under
// another KJYWRID counts too. False means either no such row or a query that failed; the log tells
// the two apart.
bool STDCALL TZDGXHLQYXXMgr::IsCompanyExistByNSRSBH(const WideString& nsrsbh) {
  const TOpFrame frame{u"TZDGXHLQYXXMgr.IsCompanyExistByNSRSBH", FErrorInfo.get()};
  return RunOp(frame, false, [&] {
    bool found = false;
    const WideString sql = SQLFormat(u"SELECT * FROM ZDGXHLQYXXB WHERE NSRSBH = %q", {nsrsbh});
    TStatus s = IsCompanyExist(frame.Name, sql, found);
    return s.ok() ? found : Fail(frame, s, false);
  });
}

// Compares the QYMC column for equality, so it needs the full name.
bool STDCALL TZDGXHLQYXXMgr::IsCompanyExistByNSRMC(const WideString& qymc) {
  const TOpFrame frame{u"TZDGXHLQYXXMgr.IsCompanyExistByNSRMC", FErrorInfo.get()};
  return RunOp(frame, false, [&] {
    bool found = false;
    const WideString sql = SQLFormat(u"SELECT * FROM ZDGXHLQYXXB WHERE QYMC = %q", {qymc});
    TStatus s = IsCompanyExist(frame.Name, sql, found);
    return s.ok() ? found : Fail(frame, s, false);
  });
}

// Uses the query the caller supplies and appends to the list without clearing it; emptying it
// first is the caller's task.
TStatus LoadTaxAuthorityNames(IDBQuery& query, const char16_t* operation, IWideStrings& list) {
  const WideString sql =
      SQLFormat(u"SELECT DISTINCT ZGSWJG,ZGSWJGMC from ZDGXHLQYXXB WHERE KJYWRID = %d", {CurrentKJYWRID()});
  if (!query.OpenSQL(sql)) return TStatus::RefusedSQL(operation, sql);
  for (query.First(); !query.Eof(); query.Next()) {
    IntfPtr<IDBFields> fields;
    query.GetFields(fields);
    IntfPtr<IDBValue> value;
    if (fields) fields->FieldByName(u"ZGSWJGMC", value);
    // A missing field set or value becomes an empty name, which the next test drops. Trim serves
    // that test alone: the name is added as stored, spaces included.
    WideString name = value ? value->AsString() : WideString();
    if (!Trim(name).empty()) list.Add(name);
  }
  query.Close();
  return TStatus::Ok();
}

std::int32_t STDCALL TZDGXHLQYXXMgr::GetSWJGMCList(IntfPtr<IWideStrings>& list) {
  // the frame logs only: a refused query leaves the error information as it is
  const TOpFrame frame{u"TZDGXHLQYXXMgr.GetSWJGMCList", FErrorInfo.get(), kErrCaughtFailure, u"异常:", false};
  return RunOp(frame, kResultFailed, [&]() -> std::int32_t {
    // A list passed in is reused but emptied first, so repeated calls do not pile up names;
    // LoadObjects, by contrast, appends.
    if (list)
      list->Clear();
    else
      list = NewWideStrings();
    // Query() is called inside the frame, so a missing data service is handled there like other
    // failures of this operation.
    if (TStatus s = LoadTaxAuthorityNames(Query(), frame.Name, *list); !s.ok()) return Fail(frame, s, kResultFailed);
    return kResultOk;
  });
}

// No frame is opened here because DoExportObjects brings its own; the manager is passed so that it
// can reach Errors() and Columns(). PrintObjects follows the same pattern.
std::int32_t STDCALL TZDGXHLQYXXMgr::ExportObjects(IFileCell* file, IProgressView* progress) {
  return DoExportObjects(*this, file, progress);
}

std::int32_t STDCALL TZDGXHLQYXXMgr::PrintObjects(IPrintRequest* request, IProgressView* progress) {
  return DoPrintObjects(*this, request, progress);
}

}  // namespace zdgxhl
