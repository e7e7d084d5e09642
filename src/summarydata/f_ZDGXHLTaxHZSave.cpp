// Storing summary-data items (ZDGXHL_MXB) and summary-data declarations
// (ZDGXHL_SBB): the two SaveObjects operations, the insert, update and delete
// routines of each table, each in one transaction, and the deletion reports.
#include "f_Accessors.h"
#include "f_DateUtils.h"
#include "f_Progress.h"
#include "f_SaveTypes.h"
#include "f_Texts.h"
#include "f_Transaction.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"

namespace zdgxhl {

namespace {

constexpr char16_t kOpInsert[] = u"TZDGXHLTaxHZMgr.DoSaveObject_insert";
constexpr char16_t kOpUpdate[] = u"TZDGXHLTaxHZMgr.DoSaveObject_update";
constexpr char16_t kOpDelete[] = u"TZDGXHLTaxHZMgr.DoSaveObject_delete";

// One database transaction (rolled back unless committed, also when a
// failure leaves the routine); a refused begin is a failure.
class TSaveTransaction {
 public:
  TSaveTransaction() : db_(GetDBMechanism()), trans_(db_.get()) {
    if (!trans_.Begin()) throw EFailure(kBeginRefusedText);
  }
  // A commit the database refused is a failure like a refused statement.
  TStatus Commit(const char16_t* operation) {
    if (trans_.Commit()) return TStatus::Ok();
    return TStatus::Error(kErrDatabase, kDatabaseFailureText,
                          u"[" + WideString(operation) + u"]" + u"提交数据库事务失败。");
  }
  void Rollback() { trans_.Rollback(); }

 private:
  IntfPtr<IDBMechanism> db_;
  TTransaction trans_;
};

template <class T, class List>
IntfPtr<T> At(List* list, std::int32_t i) {
  IntfPtr<T> item;
  list->GetItems(i, item);
  if (!item) throw EFailure(Format(u"第[%d]条数据为空。", {IntToWide(i + 1)}));
  return item;
}

bool Exec(IDBCommand* command, const WideString& sql) { return command && command->ExecSQL(sql); }

WideString DateText(TDateTime v) { return W(DateTimeToSQLText(v)); }

// Each record's statement in one transaction, the view stepped per record;
// a refused statement is logged and the others are still stored, or, with
// allOrNone, it is reported as a database failure and rolls the whole insert
// back (a caller told of success must then find every row stored).
template <class T, class List, class SqlOf>
TStatus InsertEach(const char16_t* operation, IDBCommand* command, TProgress& view, List* list, bool allOrNone,
                   SqlOf sqlOf) {
  TSaveTransaction trans;
  for (std::int32_t i = 0; list && i < list->GetCount(); ++i) {
    view->SetPosition(i);
    IntfPtr<T> record = At<T>(list, i);
    const WideString sql = sqlOf(*record);
    if (!Exec(command, sql)) {
      if (!allOrNone) {
        // the row is passed over and the others stored; the log keeps it
        LogRefusedSQL(operation, sql);
        continue;
      }
      view.Finish();
      trans.Rollback();
      return TStatus::RefusedSQL(operation, sql);
    }
  }
  view.Finish();
  return trans.Commit(operation);
}

// Each record's statement in one transaction; a refused statement is
// reported as a database failure and rolls the whole update back.
template <class T, class List, class SqlOf>
TStatus UpdateEach(const char16_t* operation, IDBCommand* command, TProgress& view, List* list, SqlOf sqlOf) {
  TSaveTransaction trans;
  for (std::int32_t i = 0; list && i < list->GetCount(); ++i) {
    IntfPtr<T> record = At<T>(list, i);
    const WideString sql = sqlOf(*record);
    if (!Exec(command, sql)) {
      view.Finish();
      trans.Rollback();
      return TStatus::RefusedSQL(operation, sql);
    }
  }
  view.Finish();
  return trans.Commit(operation);
}

// The save routine of the save type for a non-empty list, reported by the
// operation's frame; an unknown save type is a failure. A deletion's report
// file is the operation's outcome.
template <class List>
std::int32_t SaveByType(const TOpFrame& frame, TZDGXHLTaxHZMgr& mgr, List* list, const WideString& saveType,
                        IProgressView* view) {
  if (!list || list->GetCount() == 0) {
    mgr.FErrorInfo->SetError(kErrMessage, kNoDetailsText);
    return 0;
  }
  TStatus saved;
  WideString reportFile;
  if (saveType == kSaveTypeInsert)
    saved = mgr.DoSaveObject_insert(list, view);
  else if (saveType == kSaveTypeUpdate)
    saved = mgr.DoSaveObject_update(list, view);
  else if (saveType == kSaveTypeDelete)
    saved = mgr.DoSaveObject_delete(list, view, reportFile);
  else
    saved = TStatus::Error(kErrMessage, u"无效的保存类型：" + saveType);
  if (!saved.ok()) return Fail(frame, saved, -1);
  if (!reportFile.empty()) mgr.FErrorInfo->SetError(kErrReportFile, reportFile);
  return 0;
}

IntfPtr<IProgressView> HostViewOr(IProgressView* progress) {
  if (progress) return IntfPtr<IProgressView>(progress);
  IntfPtr<IProgressView> view;
  GetUIService()->GetProgressView(view);
  return view ? view : ViewOrDefault(nullptr);
}

}  // namespace

// ---------------------------------------------------------------- dispatch
std::int32_t STDCALL TZDGXHLTaxHZMgr::SaveObjects(IZDGXHLTaxHZItems* items, WideString& saveType,
                                                  IProgressView* progress) {
  const TOpFrame frame{u"TZDGXHLTaxHZMgr.SaveObjects", FErrorInfo.get(), kErrMessage, u"异常:"};
  return RunOp(frame, -1, [&]() -> std::int32_t {
    IntfPtr<IProgressView> view = HostViewOr(progress);
    return SaveByType(frame, *this, items, saveType, view.get());
  });
}

std::int32_t STDCALL TZDGXHLTaxHZMgr::SaveObjects(IZDGXHLHZDeclareInfos* infos, WideString& saveType,
                                                  IProgressView* progress) {
  const TOpFrame frame{u"TZDGXHLTaxHZMgr.SaveObjects", FErrorInfo.get(), kErrMessage, u"异常:"};
  return RunOp(frame, -1, [&]() -> std::int32_t {
    IntfPtr<IProgressView> view = ViewOrDefault(progress);
    return SaveByType(frame, *this, infos, saveType, view.get());
  });
}

// ---------------------------------------------------------------- items (ZDGXHL_MXB)
TStatus TZDGXHLTaxHZMgr::DoSaveObject_insert(IZDGXHLTaxHZItems* items, IProgressView* progress,
                                             bool allOrNone) {
  return RunStep(TOpFrame{kOpInsert}, [&]() -> TStatus {
    TProgress view(progress);
    const std::int32_t agent = hz::CurrentAgent();
    return InsertEach<IZDGXHLTaxHZItem>(kOpInsert, FCommand.get(), view, items, allOrNone,
                                        [&](auto& it) {
      return SQLFormat(
          u"INSERT INTO ZDGXHL_MXB (KJYWRID, HZBH, SSGSNSRSBH, SSGSMC, SFHGT, SFMXSB, QSRQ, ZZRQ, SDYF, SRE, "
          u"MSSD, ZYKCJZE, KCJJCXMHJ, YNSSDE, SL, YNSE, JMSE, YINGKJSE, YSBSE, SJYNSE, ZGSWJGDM, ZGSWJGMC) "
          u"VALUES (%d, %q, %q, %q, %d, %d, %q, %q, %q, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %q, %q)",
          {agent, it.GetHZBH(), it.GetSSGSNSRSBH(), it.GetSSGSMC(), it.GetSFHGT(), it.GetSFMXSB(),
           DateText(it.GetQSRQ()), DateText(it.GetZZRQ()), it.GetSDYF(), it.GetSRE(), it.GetMSSD(),
           it.GetZYKCJZE(), it.GetKCJJCXMHJ(), it.GetYNSSDE(), it.GetSL(), it.GetYNSE(), it.GetJMSE(),
           it.GetYINGKJSE(), it.GetYSBSE(), it.GetSJYNSE(), it.GetZGSWJGDM(), it.GetZGSWJGMC()});
    });
  });
}

// Items are addressed by agent, month, company, detail flag, stock-connect
// flag and the bureau's summary-data number: the same company may have an
// ordinary and a stock-connect row, and several rows of one kind.
TStatus TZDGXHLTaxHZMgr::DoSaveObject_update(IZDGXHLTaxHZItems* items, IProgressView* progress) {
  return RunStep(TOpFrame{kOpUpdate}, [&]() -> TStatus {
    TProgress view(progress);
    view->Show();
    return UpdateEach<IZDGXHLTaxHZItem>(kOpUpdate, FCommand.get(), view, items, [&](auto& it) {
      return SQLFormat(
          u"UPDATE ZDGXHL_MXB SET HZBH = %q, SSGSNSRSBH = %q, SSGSMC = %q, SFHGT = %d, QSRQ = %q, ZZRQ = %q, "
          u"SRE = %f, MSSD = %f, ZYKCJZE = %f, KCJJCXMHJ = %f, YNSSDE = %f, SL = %f, YNSE = %f, JMSE = %f, "
          u"YINGKJSE = %f, YSBSE = %f, SJYNSE = %f, ZGSWJGDM = %q, ZGSWJGMC = %q "
          u"WHERE KJYWRID = %d AND SDYF = %q AND SSGSNSRSBH = %q AND SFMXSB = %d AND SFHGT = %d "
          u"AND IFNULL(HZBH, '') = %q",
          {it.GetHZBH(), it.GetSSGSNSRSBH(), it.GetSSGSMC(), it.GetSFHGT(), DateText(it.GetQSRQ()),
           DateText(it.GetZZRQ()), it.GetSRE(), it.GetMSSD(), it.GetZYKCJZE(), it.GetKCJJCXMHJ(),
           it.GetYNSSDE(), it.GetSL(), it.GetYNSE(), it.GetJMSE(), it.GetYINGKJSE(), it.GetYSBSE(),
           it.GetSJYNSE(), it.GetZGSWJGDM(), it.GetZGSWJGMC(), it.GetKJYWRID(), it.GetSDYF(),
           it.GetSSGSNSRSBH(), it.GetSFMXSB(), it.GetSFHGT(), it.GetHZBH()});
    });
  });
}

TStatus TZDGXHLTaxHZMgr::DoSaveObject_delete(IZDGXHLTaxHZItems* items, IProgressView* progress,
                                             WideString& reportFile) {
  return RunStep(TOpFrame{kOpDelete}, [&]() -> TStatus {
    TProgress view(progress);
    const std::int32_t agent = hz::CurrentAgent();
    const std::int32_t chosen = items ? items->GetCount() : 0;
    std::int32_t deleted = 0;
    {
      TSaveTransaction trans;
      for (std::int32_t i = 0; i < chosen; ++i) {
        view->SetPosition(i);
        IntfPtr<IZDGXHLTaxHZItem> it = At<IZDGXHLTaxHZItem>(items, i);
        WideString sql = SQLFormat(
            u"delete from ZDGXHL_MXB where KJYWRID=%d and SDYF = %q and SSGSNSRSBH = %q and SFMXSB = %d "
            u"and SFHGT = %d and IFNULL(HZBH, '') = %q",
            {agent, it->GetSDYF(), it->GetSSGSNSRSBH(), it->GetSFMXSB(), it->GetSFHGT(), it->GetHZBH()});
        if (!Exec(FCommand.get(), sql)) {
          view.Finish();
          trans.Rollback();
          return TStatus::RefusedSQL(kOpDelete, sql);
        }
        ++deleted;
      }
      view.Finish();
      if (TStatus c = trans.Commit(kOpDelete); !c.ok()) return c;
    }
    reportFile = hz::WriteDeleteReport(u"删除上市公司股息红利表汇总数据",
                                       Format(u"共选择了[%d]条汇总数据，其中[%d]条被成功删除。",
                                              {IntToWide(chosen), IntToWide(deleted)}));
    return TStatus::Ok();
  });
}

// ---------------------------------------------------------------- declarations (ZDGXHL_SBB)
TStatus TZDGXHLTaxHZMgr::DoSaveObject_insert(IZDGXHLHZDeclareInfos* infos, IProgressView* progress,
                                             bool allOrNone) {
  return RunStep(TOpFrame{kOpInsert}, [&]() -> TStatus {
    TProgress view(progress);
    const std::int32_t agent = hz::CurrentAgent();
    return InsertEach<IZDGXHLHZDeclareInfo>(
        kOpInsert, FCommand.get(), view, infos, allOrNone, [&](auto& d) {
          return SQLFormat(
              u"INSERT INTO ZDGXHL_SBB (KJYWRID, WYSBH, SDYF, KJYF, SBBZ, SBFKBZ, SBFKXX, ZGSWJGDM, SFHGT) "
              u"VALUES (%d, %q, %q, %q, %d, %d, %q, %q, %d)",
              {agent, d.GetWYSBH(), d.GetSDYF(), d.GetKJYF(), d.GetSBBZ(), d.GetSBFKBZ(), d.GetSBFKXX(),
               d.GetZGSWJGDM(), d.GetSFHGT()});
        });
  });
}

TStatus TZDGXHLTaxHZMgr::DoSaveObject_update(IZDGXHLHZDeclareInfos* infos, IProgressView* progress) {
  return RunStep(TOpFrame{kOpUpdate}, [&]() -> TStatus {
    TProgress view(progress);
    view->Show();
    return UpdateEach<IZDGXHLHZDeclareInfo>(
        kOpUpdate, FCommand.get(), view, infos, [&](auto& d) {
          return SQLFormat(
              u"UPDATE ZDGXHL_SBB SET KJYWRID = %d, SDYF = %q, KJYF = %q, SBBZ = %d, SBSJ = %q, SBFKBZ = %d, "
              u"SBFKSJ = %q, SBFKXX = %q, ZGSWJGDM = %q, SFHGT = %d WHERE WYSBH = %q",
              {d.GetKJYWRID(), d.GetSDYF(), d.GetKJYF(), d.GetSBBZ(), DateText(d.GetSBSJ()), d.GetSBFKBZ(),
               DateText(d.GetSBFKSJ()), d.GetSBFKXX(), d.GetZGSWJGDM(), d.GetSFHGT(), d.GetWYSBH()});
        });
  });
}

TStatus TZDGXHLTaxHZMgr::DoSaveObject_delete(IZDGXHLHZDeclareInfos* infos, IProgressView* progress,
                                             WideString& reportFile) {
  return RunStep(TOpFrame{kOpDelete}, [&]() -> TStatus {
    TProgress view(progress);
    const std::int32_t chosen = infos ? infos->GetCount() : 0;
    std::int32_t deleted = 0;
    {
      TSaveTransaction trans;
      for (std::int32_t i = 0; i < chosen; ++i) {
        view->SetPosition(i);
        IntfPtr<IZDGXHLHZDeclareInfo> d = At<IZDGXHLHZDeclareInfo>(infos, i);
        WideString sql = SQLFormat(u"delete from ZDGXHL_SBB where WYSBH=%q", {d->GetWYSBH()});
        // a refused deletion is counted as not deleted; the others go on
        if (Exec(FCommand.get(), sql)) ++deleted;
        else LogRefusedSQL(kOpDelete, sql);
      }
      view.Finish();
      if (TStatus c = trans.Commit(kOpDelete); !c.ok()) return c;
    }
    reportFile = hz::WriteDeleteReport(u"删除上市公司股息红利表汇总数据申报表",
                                       Format(u"共选择了[%d]条申报数据，其中[%d]条被成功删除。",
                                              {IntToWide(chosen), IntToWide(deleted)}));
    return TStatus::Ok();
  });
}

}  // namespace zdgxhl
