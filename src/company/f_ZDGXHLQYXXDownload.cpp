// The company download: unit registration and refresh of company records
// from the bureau's registration data (exchange "6002").
#include "f_Accessors.h"
#include "f_QYXXPackage.h"
#include "f_Progress.h"
#include "f_Routines.h"
#include "f_SaveTypes.h"
#include "f_Transaction.h"
#include "f_ZDGXHLQYXXImpl.h"

namespace zdgxhl {

namespace {

constexpr char16_t kTextGetting[] = u"正在获取扣缴义务人信息";
constexpr char16_t kTextSaving[] = u"正在保存扣缴义务人信息";
constexpr char16_t kTextSaved[] = u"成功保存扣缴义务人信息";
constexpr char16_t kTextUpdating[] = u"正在更新企业信息";

// Gives the host's progress view, passed through ViewOrDefault because the host may have none to
// offer.
IntfPtr<IProgressView> HostView() {
  IntfPtr<IProgressView> view;
  GetUIService()->GetProgressView(view);
  return ViewOrDefault(view.get());
}

}  // namespace

// Fetches the company's data first and stores it afterwards in one transaction. A null item adds a
// new company, a given one is refreshed. The result is kResultOk only after the commit.
std::int32_t STDCALL TZDGXHLQYXXMgr::DownloadQYXX(const WideString& nsrsbh, const WideString& djxh,
                                                  IZDGXHLQYXXItem* item, const TSelectKjywrEvent& onSelect) {
  const TOpFrame frame{u"TZDGXHLQYXXMgr.DownloadQYXX", FErrorInfo.get()};
  return RunOp(frame, kResultFailed, [&]() -> std::int32_t {
    // A failure of this download must not be explained by an earlier one.
    FErrorInfo->Clear();
    // These three members hand the arguments to the later steps: the request is built from FNSRSBH
    // and FDJXH, and DoLoadKjywrPackage calls FOnSelect. They have to be set before DoGetKjywrFile
    // runs.
    FNSRSBH = nsrsbh;
    FDJXH = djxh;
    FOnSelect = onSelect;
    TProgress view(HostView().get());
    view->SetText(kTextGetting);
    view->Show();
    view->SetPosition(0);

    // The current agent's information object; this exchange does not read it.
    IntfPtr<IKjywrInfo> agent;
    if (IntfPtr<IDKDJManager> dkdj = GetDKDJManager()) dkdj->GetCurrentKjywrInfo(0, agent);

    std::vector<WideString> received;
    if (TStatus s = DoGetKjywrFile(received, view.get()); !s.ok()) return Fail(frame, s, kResultFailed);
    if (received.empty()) return kResultFailed;  // the bureau's head only: nothing to store

    view->SetText(kTextSaving);
    view->SetPosition(50);
    zplat::AppProcessMessages();

    IntfPtr<IDBMechanism> db = GetDBMechanism();
    TTransaction trans(db.get());
    // The exchange with the bureau is finished by now, so no transaction is open while waiting for
    // the network.
    if (!trans.Begin()) return Fail(frame, TStatus::RefusedSQL(frame.Name, u"BEGIN"), kResultFailed);
    // a failure rolls back
    if (TStatus s = DoSaveKjywrInfos(received, item, view.get()); !s.ok()) return Fail(frame, s, kResultFailed);
    if (!trans.Commit()) return Fail(frame, TStatus::RefusedSQL(frame.Name, u"COMMIT"), kResultFailed);

    view->SetText(kTextSaved);
    view->SetPosition(100);
    zplat::AppProcessMessages();
    return kResultOk;
  });
}

TStatus TZDGXHLQYXXMgr::DoBuildRequest_HQQYJBXX(const WideString& fileName) {
  // The frame of this step carries no error object. Its status goes back up to DownloadQYXX, which
  // hands it to Fail together with the frame that holds FErrorInfo.
  return RunStep(TOpFrame{u"TZDGXHLQYXXMgr.DoBuildRequest_HQQYJBXX"}, [&] {
    WriteCompanyDataRequest(fileName, FNSRSBH);
    return TStatus::Ok();
  });
}

TStatus TZDGXHLQYXXMgr::DoGetKjywrFile(std::vector<WideString>& received, IProgressView* progress) {
  return RunStep(TOpFrame{u"TZDGXHLQYXXMgr.DoGetKjywrFile"}, [&] {
    received.clear();
    WideString requestFile = GetFileService()->MakeTempFileName(kServiceCodeCompanyData, u".xml");
    // The document has to be on disk before the request is created, since the request refers to it
    // by path.
    if (TStatus s = DoBuildRequest_HQQYJBXX(requestFile); !s.ok()) return s;

    IntfPtr<INetManager> net = GetNetManager();
    IntfPtr<INetRequest> request = NewCompanyDataRequest(*net, requestFile, FNSRSBH, FDJXH);
    if (progress) progress->SetPosition(40);
    if (TStatus s = SendCompanyDataRequest(*net, *request); !s.ok()) return s;

    bool head = false;
    // The head is proof that the bureau answered and is not passed on. A reply of SB_HEAD.xml and
    // a.xml gives received = {a.xml}; a reply of a.xml alone is an error.
    for (const WideString& name : ReceivedFileNames(*request)) {
      if (SameText(ExtractFileName(name), kReplyHeadFile))
        head = true;
      else
        received.push_back(name);
    }
    if (!head) return TStatus::Error(kErrNoBureauReply, kTextNoBureauReply);
    return TStatus::Ok();
  });
}

// Finds the one company node to store. Ok with a null company means that there was no payload or
// no company in it; DoSaveKjywrInfos turns that into kErrNoCompanyNode. The document belongs to
// the caller, so it is still there when the node is read.
TStatus TZDGXHLQYXXMgr::DoLoadKjywrPackage(const std::vector<WideString>& received, IProgressView* progress,
                                        zplat::XmlDocument& document, zplat::XmlNode& company) {
  company = zplat::XmlNode();
  WideString payload;
  if (TStatus s = SelectCompanyPayload(received, payload); !s.ok()) return s;
  if (payload.empty()) return TStatus::Ok();
  if (TStatus s = LoadCompanyPayload(u"TZDGXHLQYXXMgr.DoSaveKjywrInfos", payload, document); !s.ok()) return s;

  zplat::XmlNode root = document.DocumentElement();
  company = root.Child(u"SB_KJYWRJBXX");
  if (!company) return TStatus::Ok();
  // Only company elements count: another child of the document element does
  // not make the reply one of several companies.
  std::vector<zplat::XmlNode> children;
  for (const zplat::XmlNode& child : root.Children())
    if (child.Name() == u"SB_KJYWRJBXX") children.push_back(child);
  // With a single company the node found above is the answer, and the user is not asked.
  if (children.size() <= 1) return TStatus::Ok();

  // Several companies (for example after a renewed certificate): the user picks one.
  IntfPtr<IKjywrInfoManager> infos = GetKjywrInfoManager();
  if (!infos) throw EFailure(u"宿主未提供扣缴义务人信息管理接口。");
  IntfPtr<IKjywrInfoList> candidates;
  infos->NewKjywrInfoList(candidates);
  if (!candidates) throw EFailure(u"宿主未能创建扣缴义务人信息列表。");
  // Adds exactly one candidate per child, in the same order, because the choice is later mapped
  // back by position. For that reason a candidate that cannot be created raises an error instead
  // of being skipped.
  for (const zplat::XmlNode& child : children) {
    zplat::XmlNode row = CompanyDataRow(child);
    IntfPtr<IKjywrInfo> info;
    infos->NewKjywrInfo(info);
    if (!info) throw EFailure(u"宿主未能创建扣缴义务人信息。");
    info->SetKJYWRMC(row.Attribute(u"KJYWRMC"));
    info->SetFRXM(row.Attribute(u"FRXM"));
    info->SetLXDH(row.Attribute(u"LXDH"));
    info->SetJJLXMC(row.Attribute(u"JJLXMC"));
    info->SetSWJGMC(row.Attribute(u"SB_KJYWRJBXX_SWJGMC"));
    candidates->Add(info.get());
  }
  // The progress view is taken down before the user is asked and shown again once a choice is
  // confirmed. The error returns in between leave it finished.
  if (progress) progress->Finish();
  if (!FOnSelect.Code)
    return TStatus::Error(kErrSeveralWithoutCallback, kTextSeveralWithoutCallback,
                          u"TDKDJManager.DoSaveKjywrInfos  换证时局端下发多条企业信息。");
  IntfPtr<IKjywrInfo> selected;
  IntfPtr<IUIService> ui = GetUIService();
  // Cancelling the question leads back to the selection, not out of it. The loop ends when a
  // choice is confirmed or when the callback returns nothing.
  for (;;) {
    // Cleared on each round so that a callback which leaves the result untouched counts as no
    // selection, not as the previous choice.
    selected.Reset();
    FOnSelect.Code(FOnSelect.Data, candidates.get(), selected);
    if (!selected) return TStatus::Error(kErrNothingSelected, kTextNothingSelected);
    WideString question = u"您选择的单位为【" + selected->GetKJYWRMC() + u"】，主管税务机关为【" +
                          selected->GetSWJGMC() + u"】，是否继续？";
    if (ui->Confirm(question, 0) != kAnswerCancel) break;
  }
  if (progress) progress->Show();
  // The chosen candidate by its position: several may share name and tax
  // authority. A choice that is not one of the list's entries is matched by
  // those two texts.
  for (std::int32_t i = 0; i < candidates->GetCount(); ++i) {
    IntfPtr<IKjywrInfo> entry;
    candidates->GetItem(i, entry);
    if (entry.get() == selected.get()) {
      // The index fits because candidates and children were filled in step: entry 1 of the list is
      // children[1].
      company = children[static_cast<std::size_t>(i)];
      return TStatus::Ok();
    }
  }
  for (const zplat::XmlNode& child : children) {
    zplat::XmlNode row = CompanyDataRow(child);
    if (row && row.Attribute(u"SB_KJYWRJBXX_SWJGMC") == selected->GetSWJGMC() &&
        row.Attribute(u"KJYWRMC") == selected->GetKJYWRMC()) {
      company = child;
      break;
    }
  }
  return TStatus::Ok();
}

TStatus TZDGXHLQYXXMgr::DoSaveKjywrInfos(const std::vector<WideString>& received, IZDGXHLQYXXItem* item,
                                         IProgressView* progress) {
  static constexpr char16_t kOp[] = u"TZDGXHLQYXXMgr.DoSaveKjywrInfos";
  return RunStep(TOpFrame{kOp}, [&] {
    zplat::XmlDocument document;
    zplat::XmlNode company;
    // The choice of company may involve the user, so this comes before any record is created or
    // changed.
    if (TStatus s = DoLoadKjywrPackage(received, progress, document, company); !s.ok()) return s;
    // Without its data row a company would be stored empty: refused like a
    // missing node.
    zplat::XmlNode row = CompanyDataRow(company);
    if (!company || !company.Child(u"BTXX") || !row) return TStatus::Error(kErrNoCompanyNode, kTextNoCompanyNode);
    // A given item is updated; without one a new record is made and saved as an insert. The two
    // differ only in the record's origin and the save type.
    IntfPtr<IZDGXHLQYXXItem> record(item);
    WideString saveType = kSaveTypeUpdate;
    if (!record) {
      NewItem(record);
      saveType = kSaveTypeInsert;
    }
    // The record is changed in memory before it is saved. When the save fails, the rollback
    // restores the database but not a record the caller passed in.
    if (TStatus s = ZDGXHLQYXXItemFromXML(record.get(), row); !s.ok()) return s;
    // SaveObjects works on a collection, so the single record is wrapped in one.
    IntfPtr<IZDGXHLQYXXItems> items;
    NewItems(items);
    items->Add(record.get());
    if (SaveObjects(items.get(), saveType, HostView().get()) == kResultFailed) {
      // the save is an operation of its own: its failure is in FErrorInfo
      WideString text;
      FErrorInfo->GetErrorText(text);
      return TStatus::FromError(FErrorInfo.get(), u"[" + WideString(kOp) + u"]" + text);
    }
    return TStatus::Ok();
  });
}

TStatus TZDGXHLQYXXMgr::ZDGXHLQYXXItemFromXML(IZDGXHLQYXXItem* item, const zplat::XmlNode& row) {
  return RunStep(TOpFrame{u"TZDGXHLQYXXMgr.ZDGXHLQYXXItemFromXML"}, [&] {
    // The row is copied by property name, which needs the implementation object behind the
    // interface.
    TBusinessObject* record = ObjectOf(item);
    if (!record) throw EFailure(u"上市公司登记信息为空。");
    FillFromCompanyRow(*record, row);
    // Neither value comes from the row, as kCompanyRowMap has no entry for them: the id is that of
    // the current agent, and XSJGDM is emptied on a refresh too.
    item->SetKJYWRID(CurrentKJYWRID());
    item->SetXSJGDM(u"");
    return TStatus::Ok();
  });
}

// Refreshes the given companies one after another. A missing or empty list is an error; otherwise
// the result is kResultOk, whatever became of the single records.
std::int32_t STDCALL TZDGXHLQYXXMgr::UpdateQYXX(IZDGXHLQYXXItems* items, IProgressView* progress) {
  const TOpFrame frame{u"TZDGXHLQYXXMgr.UpdateQYXX", FErrorInfo.get()};
  return RunOp(frame, kResultFailed, [&]() -> std::int32_t {
    if (!items) return Fail(frame, TStatus::Error(kErrMessage, kTextNoCollection), kResultFailed);
    const std::int32_t n = items->GetCount();
    if (n == 0) return Fail(frame, TStatus::Error(kErrMessage, kTextEmptyCompanyList), kResultFailed);
    TProgress view(progress);
    view->Reset();
    view->Show();
    view->SetText(kTextUpdating);
    // n is at least 1 here, so the division is defined. It rounds down: 3 companies give a step of
    // 33 and the positions 33, 66 and 99.
    const std::int32_t step = 100 / n;
    for (std::int32_t i = 0; i < n; ++i) {
      view->SetPosition(step * i + step);
      IntfPtr<IZDGXHLQYXXItem> record = CompanyAt(items, i);
      if (!record) continue;
      // Each record is refreshed on its own; a failed one does not stop the others.
      DownloadQYXX(record->GetNSRSBH(), record->GetDJXH(), record.get(), TSelectKjywrEvent{});
    }
    return kResultOk;
  });
}

}  // namespace zdgxhl
