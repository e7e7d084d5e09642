// Loading the month's summary-data items and declarations, and creating the
// month's declarations from the stored items (one per ordinary tax authority,
// one for all stock-connect items).
#include <type_traits>
#include <utility>
#include <vector>

#include "f_Accessors.h"
#include "f_Progress.h"
#include "f_Status.h"
#include "f_Texts.h"
#include "f_ZDGXHLFJXXImpl.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"

namespace zdgxhl {

namespace {

constexpr char16_t kSQLErrorSuffix[] = u" Execute SQL Error：";

// A refused query of the loads: the database failure text for the host,
// "<operation> Execute SQL Error：<sql>" for the log.
TStatus RefusedQuery(const char16_t* operation, const WideString& sql) {
  return TStatus::Error(kErrMessage, kDatabaseFailureText, WideString(operation) + kSQLErrorSuffix + sql);
}

IntfPtr<IZDGXHLFJXXItem> RegistrationOf(std::int32_t sfhgt, const WideString& zgswjgdm) {
  IntfPtr<IZDGXHLFJXXMgr> mgr = GetZDGXHLFJXXMgr();
  if (!mgr) throw EFailure(u"无法取得补充信息管理接口。");
  IntfPtr<IZDGXHLFJXXItem> item;
  mgr->GetItemBYDJXH(TZDGXHLTaxHZMgr::DJXHOf(sfhgt, zgswjgdm), item);
  return item;
}

// Reloads the agent's company register into the given list; a failure is
// the company manager's.
TStatus ReloadCompanies(IntfPtr<IZDGXHLQYXXItems>& companies, IProgressView* view) {
  IntfPtr<IZDGXHLQYXXMgr> mgr = GetZDGXHLQYXXMgr();
  if (!mgr) throw EFailure(u"无法取得企业信息管理接口。");
  if (companies) companies->Clear();
  if (mgr->LoadObjects(companies, nullptr, view) != 0) {
    IntfPtr<IErrorInfo> e;
    mgr->ErrorInfo(e);
    return TStatus::FromError(e.get());
  }
  return TStatus::Ok();
}

// Reads the detail items of an open query, the view stepped, each into a
// fresh item handed to take; the view is finished after the last. A row that
// cannot be read fails the walk (its own frame has logged why).
template <class F>
TStatus ReadDetailItems(TZDGXHLTaxHZMgr& mgr, IDBQuery* query, TProgress& view, F&& take) {
  const std::int32_t count = query->RecordCount();
  view.Start(count);
  std::int32_t row = 0;
  for (query->First(); !query->Eof(); query->Next()) {
    view.Step(++row, count);
    IntfPtr<IZDGXHLTaxHZItem> item = NewAs<IZDGXHLTaxHZItem, TZDGXHLTaxHZItem>();
    if (!mgr.GetItemByDBQuery(item.get(), query)) return TStatus::LogOnly(WideString());
    take(item);
  }
  view.Finish();
  return TStatus::Ok();
}

template <class T>
IntfPtr<T> CreateOrClear(IntfPtr<T>& list) {
  if (!list) {
    if constexpr (std::is_same_v<T, IZDGXHLTaxHZItems>)
      list = NewAs<IZDGXHLTaxHZItems, TZDGXHLTaxHZItems>();
    else
      list = NewAs<IZDGXHLHZDeclareInfos, TZDGXHLHZDeclareInfos>();
  } else {
    list->Clear();
  }
  return list;
}

}  // namespace

// ---------------------------------------------------------------- statements
WideString TZDGXHLTaxHZMgr::DetailStatement(std::int32_t kjywrid, const WideString& sdyf) {
  // An item belongs to the declaration of its month with the same SFHGT and,
  // for ordinary income, the same tax authority.
  return SQLFormat(
      u"SELECT A.* FROM ZDGXHL_MXB A LEFT JOIN ZDGXHL_SBB B ON (A.KJYWRID = B.KJYWRID AND A.SDYF = B.SDYF "
      u"AND A.SFHGT = B.SFHGT AND ((A.SFHGT = 1) OR ((A.SFHGT = 0) AND (A.ZGSWJGDM = B.ZGSWJGDM)))) "
      u"WHERE A.KJYWRID = %d AND A.SDYF = %q",
      {kjywrid, sdyf});
}

WideString TZDGXHLTaxHZMgr::ConditionText(IZDGXHLQYXXCondition* condition) {
  if (!condition) return WideString();
  WideString text;
  const WideString swjgmc = condition->GetSWJGMC();
  const WideString qymc = condition->GetCXQYMC();
  const WideString sbzt = condition->GetSBZT();
  if (!swjgmc.empty()) text += SQLFormat(u" AND A.ZGSWJGMC LIKE %q", {u"%" + swjgmc + u"%"});
  if (!qymc.empty()) text += SQLFormat(u" AND A.SSGSMC LIKE %q", {u"%" + qymc + u"%"});
  if (sbzt == kStatusRefusedText) {
    text += SQLFormat(u" AND B.SBFKBZ = %d", {4});
  } else if (sbzt == kStatusProcessingText) {
    text += SQLFormat(u" AND ((B.SBFKBZ = %d) OR ((B.SBBZ = %d) AND (B.SBFKBZ = %d)))", {5, 2, 0});
  } else if (sbzt == kStatusNotDeclaredText) {
    // An item whose declaration has not been made yet has no B columns and
    // counts as not declared as well.
    text += SQLFormat(u" AND ((B.SBBZ IN (%d, %d)) OR (B.SBBZ IS NULL)) AND ((B.SBFKBZ <> %d) OR (B.SBFKBZ IS NULL)) ",
                      {0, 1, 4});
  } else if (sbzt == kStatusAcceptedText) {
    text += SQLFormat(u" AND B.SBFKBZ = %d", {3});
  } else if (sbzt == kHZStatusVoidedNotDeclared) {
    text += SQLFormat(u" AND B.SBFKBZ = %d", {6});
  }
  return text;
}

// ---------------------------------------------------------------- declarations
bool STDCALL TZDGXHLTaxHZMgr::LoadDeclareData(IntfPtr<IZDGXHLHZDeclareInfos>& infos) {
  static constexpr char16_t kOp[] = u"TZDGXHLTaxHZMgr.LoadDeclareData";
  const TOpFrame frame{kOp, FErrorInfo.get(), kErrMessage, u"异常:"};
  return RunOp(frame, false, [&]() -> bool {
    CreateOrClear(infos);
    WideString sql = SQLFormat(u"select * from ZDGXHL_SBB where KJYWRID = %d and SDYF = %q",
                               {hz::CurrentAgent(), hz::CurrentSDYF()});
    if (!FQuery || !FQuery->OpenSQL(sql))
      return Fail(frame, RefusedQuery(kOp, sql), false);
    std::vector<IntfPtr<TZDGXHLHZDeclareInfo>> read;
    for (FQuery->First(); !FQuery->Eof(); FQuery->Next()) {
      IntfPtr<TZDGXHLHZDeclareInfo> d = New<TZDGXHLHZDeclareInfo>();
      IDBQuery* q = FQuery.get();
      d->FKJYWRID = hz::FieldInt(q, u"KJYWRID");
      d->FWYSBH = hz::FieldText(q, u"WYSBH");
      d->FSDYF = hz::FieldText(q, u"SDYF");
      d->FKJYF = hz::FieldText(q, u"KJYF");
      d->FSBBZ = hz::FieldInt(q, u"SBBZ");
      d->FSBSJ = hz::FieldDateTime(q, u"SBSJ");
      d->FSBFKBZ = hz::FieldInt(q, u"SBFKBZ");
      d->FSBFKSJ = hz::FieldDateTime(q, u"SBFKSJ");
      d->FSBFKXX = hz::FieldText(q, u"SBFKXX");
      d->FZGSWJGDM = hz::FieldText(q, u"ZGSWJGDM");
      d->FSFHGT = hz::FieldInt(q, u"SFHGT");
      read.push_back(d);
    }
    // The registrations are fetched after the walk: a download stores into
    // the database while this query would still be open.
    for (auto& d : read) {
      d->FFJXXItem = RegistrationOf(d->FSFHGT, d->FZGSWJGDM);
      infos->Add(static_cast<IZDGXHLHZDeclareInfo*>(d.get()));
    }
    return true;
  });
}

bool STDCALL TZDGXHLTaxHZMgr::CreateDeclareData(IntfPtr<IZDGXHLHZDeclareInfos>& infos, IProgressView* progress) {
  static constexpr char16_t kOp[] = u"TZDGXHLTaxHZMgr.CreateDeclareData";
  const TOpFrame frame{kOp, FErrorInfo.get(), kErrMessage, u"异常:"};
  return RunOp(frame, false, [&]() -> bool {
    TProgress view(progress);
    CreateOrClear(infos);
    const std::int32_t agent = hz::CurrentAgent();
    const WideString sdyf = hz::CurrentSDYF();
    // One group per tax authority of the ordinary items, and one for the
    // stock-connect items (taken from the first of them).
    WideString sql = SQLFormat(
        u"SELECT ZGSWJGDM, MAX(SFHGT) AS SFHGT FROM ZDGXHL_MXB WHERE KJYWRID = %d AND SDYF = %q AND SFHGT = 0 "
        u"GROUP BY ZGSWJGDM UNION SELECT ZGSWJGDM, SFHGT FROM (SELECT ZGSWJGDM, SFHGT FROM ZDGXHL_MXB "
        u"WHERE KJYWRID = %d AND SDYF = %q AND SFHGT = 1 LIMIT 1)",
        {agent, sdyf, agent, sdyf});
    if (!FQuery || !FQuery->OpenSQL(sql))
      return Fail(frame, RefusedQuery(kOp, sql), false);
    std::vector<std::pair<WideString, std::int32_t>> groups;
    for (FQuery->First(); !FQuery->Eof(); FQuery->Next())
      groups.emplace_back(hz::FieldText(FQuery.get(), u"ZGSWJGDM"), hz::FieldInt(FQuery.get(), u"SFHGT"));
    FQuery->Close();

    // A group that already has its declaration of the month gets no second
    // one (the items would be declared twice): one per tax authority of the
    // ordinary items, one for the stock-connect items.
    sql = SQLFormat(u"SELECT ZGSWJGDM, SFHGT FROM ZDGXHL_SBB WHERE KJYWRID = %d AND SDYF = %q", {agent, sdyf});
    if (!FQuery->OpenSQL(sql))
      return Fail(frame, RefusedQuery(kOp, sql), false);
    std::vector<std::pair<WideString, std::int32_t>> existing;
    for (FQuery->First(); !FQuery->Eof(); FQuery->Next())
      existing.emplace_back(hz::FieldText(FQuery.get(), u"ZGSWJGDM"), hz::FieldInt(FQuery.get(), u"SFHGT"));
    FQuery->Close();
    std::erase_if(groups, [&](const std::pair<WideString, std::int32_t>& g) {
      for (const auto& [code, sfhgt] : existing)
        if (g.second != 0 ? sfhgt != 0 : (sfhgt == 0 && code == g.first)) return true;
      return false;
    });

    const WideString kjyf = hz::CurrentKJYF();
    const std::int32_t count = static_cast<std::int32_t>(groups.size());
    view.Start(count);
    for (std::int32_t row = 0; row < count; ++row) {
      view.Step(row + 1, count, u"正在生成申报数据[%d/%d]");
      const auto& [code, sfhgt] = groups[static_cast<std::size_t>(row)];
      IntfPtr<TZDGXHLHZDeclareInfo> d = New<TZDGXHLHZDeclareInfo>();
      d->FKJYWRID = agent;
      d->FSDYF = sdyf;
      d->FKJYF = kjyf;
      d->FSFHGT = sfhgt;
      d->FZGSWJGDM = code;
      d->FSBBZ = 0;
      d->FSBFKBZ = 0;
      NewWYSBH(d.get(), d->FWYSBH);
      d->FFJXXItem = RegistrationOf(sfhgt, code);
      if (!d->FFJXXItem) {
        infos->Clear();
        view.Finish();
        return Fail(frame,
                    TStatus::Error(kErrMessage, Format(u"生成申报数据失败：规则文件中未查询到税务机关代码【%s】。", {code})),
                    false);
      }
      infos->Add(static_cast<IZDGXHLHZDeclareInfo*>(d.get()));
    }
    view.Finish();
    // every declaration stored, or none: the caller is never handed one the
    // table does not hold
    if (TStatus s = DoSaveObject_insert(infos.get(), view.get(), true); !s.ok()) {
      infos->Clear();
      return Fail(frame, s, false);
    }
    return true;
  });
}

// ---------------------------------------------------------------- items
bool STDCALL TZDGXHLTaxHZMgr::LoadDetailData(IntfPtr<IZDGXHLTaxHZItems>& items, IZDGXHLQYXXCondition* condition,
                                             IProgressView* progress) {
  static constexpr char16_t kOp[] = u"TZDGXHLTaxHZMgr.LoadDetailData";
  const TOpFrame frame{kOp, FErrorInfo.get(), kErrMessage, u"异常:"};
  return RunOp(frame, false, [&]() -> bool {
    CreateOrClear(items);
    TProgress view(progress);
    const WideString condText = ConditionText(condition);
    WideString sql = DetailStatement(hz::CurrentAgent(), hz::CurrentSDYF()) + condText;
    if (TStatus st = ReloadCompanies(FQYXXItems, view.get()); !st.ok()) return Fail(frame, st, false);
    if (!FQuery || !FQuery->OpenSQL(sql))
      return Fail(frame, RefusedQuery(kOp, sql), false);
    IntfPtr<IZDGXHLFJXXCodeDict> dict;
    IntfPtr<IZDGXHLTaxHZItems> changed = NewAs<IZDGXHLTaxHZItems, TZDGXHLTaxHZItems>();
    const TStatus read = ReadDetailItems(*this, FQuery.get(), view, [&](IntfPtr<IZDGXHLTaxHZItem>& item) {
      if (condText.empty()) {
        // Keep the item's tax authority in step with the register.
        IntfPtr<IZDGXHLQYXXItem> entry = FindCompany(FQYXXItems.get(), item.get());
        item->SetQYXX(entry.get());
        bool isChanged = false;
        if (entry) {
          WideString code, name;
          if (item->GetSFHGT() == 0) {
            code = entry->GetZGSWJG();
            name = entry->GetZGSWJGMC();
          } else {
            if (!dict) dict = GetFJXXCodeDict();
            WideString djxh = dict->GetHGTDJXH();
            code = dict->GetSWJGDMByDJXH(djxh);
            name = dict->GetSWJGMCByDJXH(djxh);
          }
          if (!code.empty() && item->GetZGSWJGDM() != code) {
            item->SetZGSWJGDM(code);
            item->SetZGSWJGMC(name);
            isChanged = true;
          }
        } else if (!item->GetZGSWJGDM().empty() || !item->GetZGSWJGMC().empty()) {
          item->SetZGSWJGDM(WideString());
          item->SetZGSWJGMC(WideString());
          isChanged = true;
        }
        if (isChanged) changed->Add(item.get());
      }
      items->Add(item.get());
    });
    if (!read.ok()) return Fail(frame, read, false);
    if (changed->GetCount() > 0) {
      if (TStatus s = DoSaveObject_update(changed.get(), view.get()); !s.ok()) {
        items->Clear();
        return Fail(frame, s, false);
      }
    }
    return true;
  });
}

void TZDGXHLTaxHZMgr::LoadDtailsByDeclareInfo(IZDGXHLHZDeclareInfo* info, IProgressView* progress,
                                              IntfPtr<IZDGXHLTaxHZItems>& items) {
  static constexpr char16_t kOp[] = u"TZDGXHLTaxHZMgr.LoadDtailsByDeclareInfo";
  // A declaration is never handed on with part of its items: the list is
  // filled aside and given only once it is complete, also when the walk
  // through the rows raises.
  items.Reset();
  const TOpFrame frame{kOp, FErrorInfo.get(), kErrMessage, u"异常:"};
  RunOp(frame, -1, [&]() -> std::int32_t {
    if (!info) throw EFailure(u"申报数据为空。");
    WideString sql = DetailStatement(hz::CurrentAgent(), hz::CurrentSDYF()) +
                     SQLFormat(u" AND B.WYSBH = %q", {info->GetWYSBH()});
    if (!FQuery || !FQuery->OpenSQL(sql))
      return Fail(frame, RefusedQuery(kOp, sql), -1);
    TProgress view(progress);
    IntfPtr<IZDGXHLTaxHZItems> read = NewAs<IZDGXHLTaxHZItems, TZDGXHLTaxHZItems>();
    const TStatus walked =
        ReadDetailItems(*this, FQuery.get(), view, [&](IntfPtr<IZDGXHLTaxHZItem>& item) { read->Add(item.get()); });
    if (!walked.ok()) return Fail(frame, walked, -1);
    if (read->GetCount() > 0) items = read;
    return 0;
  });
}

}  // namespace zdgxhl
