/*
 * Keeps company tax records in the table ZDGXHLFJXXB and serves them by DJXH, fetching them from
 * the bureau when they are absent or out of date. A look-up first makes sure the in-memory list
 * belongs to the current agent, then searches it; a missing or stale record is downloaded, stored
 * and only then handed out. The inner steps return a TStatus, which the two look-up operations
 * turn into the manager's FErrorInfo and a nil item. One shared manager instance is created on
 * first use and released by a registered final procedure.
 */
#include "f_ZDGXHLFJXXImpl.h"

#include <cmath>

#include "f_Accessors.h"
#include "f_DateUtils.h"
#include "f_QYXXPackage.h"
#include "f_Routines.h"
#include "f_RowCopy.h"
#include "f_Status.h"
#include "f_ServiceLibrary.h"
#include "f_Texts.h"

namespace zdgxhl {

ZDGXHL_PROPERTIES(TZDGXHLFJXXItem, ZPROP(TZDGXHLFJXXItem, KJYWRID), ZPROP(TZDGXHLFJXXItem, QYID),
                  ZPROP(TZDGXHLFJXXItem, NSRSBH), ZPROP(TZDGXHLFJXXItem, QYMC), ZPROP(TZDGXHLFJXXItem, ZGSWJG),
                  ZPROP(TZDGXHLFJXXItem, ZGSWJGMC), ZPROP(TZDGXHLFJXXItem, DJXH), ZPROP(TZDGXHLFJXXItem, LXDZ),
                  ZPROP(TZDGXHLFJXXItem, LXDH), ZPROP(TZDGXHLFJXXItem, YZBM), ZPROP(TZDGXHLFJXXItem, DZXX),
                  ZPROP(TZDGXHLFJXXItem, CWFZR), ZPROP(TZDGXHLFJXXItem, FRDB), ZPROP(TZDGXHLFJXXItem, HYDM),
                  ZPROP(TZDGXHLFJXXItem, HYMC), ZPROP(TZDGXHLFJXXItem, JJLX), ZPROP(TZDGXHLFJXXItem, JJLXMC),
                  ZPROP(TZDGXHLFJXXItem, BSRXM), ZPROP(TZDGXHLFJXXItem, XSJGDM), ZPROP(TZDGXHLFJXXItem, DWLSGXDM),
                  ZPROP(TZDGXHLFJXXItem, ZGSWSKFJDM), ZPROP(TZDGXHLFJXXItem, SSGLYDM),
                  ZPROP_DATETIME(TZDGXHLFJXXItem, GXSJ))

ZDGXHL_PROPERTIES(TZDGXHLFJXXMgr)

// ---------------------------------------------------------------- collection
void STDCALL TZDGXHLFJXXItems::GetItems(std::int32_t index, IntfPtr<IZDGXHLFJXXItem>& item) {
  item = ItemOrNil<IZDGXHLFJXXItem>(index);
}

void STDCALL TZDGXHLFJXXItems::SetItems(std::int32_t index, IZDGXHLFJXXItem* item) {
  PutItemLogged(u"TZDGXHLFJXXItems.SetItems", index, item);
}

std::int32_t STDCALL TZDGXHLFJXXItems::IndexOfDJXH(const WideString& djxh) {
  return IndexWhere<IZDGXHLFJXXItem>([&](IZDGXHLFJXXItem& r) { return r.GetDJXH() == djxh; });
}

void STDCALL TZDGXHLFJXXItems::ItemByDJXH(const WideString& djxh, IntfPtr<IZDGXHLFJXXItem>& item) {
  // A DJXH that is not listed gives a negative index, for which GetItems must yield nil;
  // GetItemBYDJXH takes that nil as the sign to download.
  GetItems(IndexOfDJXH(djxh), item);
}

// ---------------------------------------------------------------- manager
namespace {

constexpr char16_t kOpLoad[] = u"TZDGXHLFJXXMgr.LoadObjects";
constexpr char16_t kOpSave[] = u"TZDGXHLFJXXMgr.SaveObject";
constexpr char16_t kOpDownload[] = u"TZDGXHLFJXXMgr.DownLoadFJXX";

// Raises instead of returning null, so callers use the query unchecked; they do so inside RunStep.
IntfPtr<IDBQuery> NewQuery() {
  IntfPtr<IDBQuery> q;
  GetDBMechanism()->CreateQuery(0, q);
  if (!q) throw EFailure(kNoDataServiceText);
  return q;
}

// More than the fresh period since the last download, counted in whole
// milliseconds so that exactly 30 days is still fresh.
bool IsStale(IZDGXHLFJXXItem& item) {
  // The difference of two date values is in days, so it is multiplied by the 86400000 milliseconds
  // of a day. The limit of 30 days is 2592000000 ms, too large for 32 bits, hence long long. An
  // age of 2592000001 ms is stale; a GXSJ in the future gives a negative age and counts as fresh.
  const long long elapsed = std::llround((zplat::Now() - item.GetGXSJ()) * 86400000.0);
  return elapsed > static_cast<long long>(kFJXXFreshDays) * 86400000LL;
}

IZDGXHLFJXXMgr* g_fjxxMgr = nullptr;  // holds one reference

// The variable exists only for its initializer, which registers the release procedure when the
// library's statics are set up.
const bool g_fjxxFinalRegistered = (AddFinalProc(&ReleaseZDGXHLFJXXMgr, 5), true);

}  // namespace

TZDGXHLFJXXMgr::TZDGXHLFJXXMgr() { FErrorInfo = NewErrorInfo(); }

// Must run before FItems is searched, since it is what creates and fills the list. After a load
// for agent 3, a call with agent 5 current drops that list and reads the rows of agent 5.
TStatus TZDGXHLFJXXMgr::EnsureLoaded() {
  const std::int32_t kjywrid = CurrentKJYWRID();
  // The list belongs to one agent: another current agent gets its own records.
  if (FLoaded && FItems && FLoadedKJYWRID == kjywrid) return TStatus::Ok();
  // Cleared before the load, so a load that fails is tried again at the next call instead of
  // leaving an empty list that counts as loaded.
  FLoaded = false;
  FItems = New<TZDGXHLFJXXItems>();
  if (TStatus s = LoadObjects(); !s.ok()) return s;
  FLoaded = true;
  FLoadedKJYWRID = kjywrid;
  return TStatus::Ok();
}

TStatus TZDGXHLFJXXMgr::LoadObjects() {
  return RunStep(TOpFrame{kOpLoad}, [&] {
    if (!FItems) FItems = New<TZDGXHLFJXXItems>();
    IntfPtr<IDBQuery> q = NewQuery();
    WideString sql = SQLFormat(u"SELECT * FROM ZDGXHLFJXXB WHERE KJYWRID = %d", {CurrentKJYWRID()});
    if (!q->OpenSQL(sql)) return TStatus::RefusedSQL(kOpLoad, sql);
    // Emptied only after the query was accepted, so a refused statement leaves the previous
    // contents in place.
    FItems->ClearItems();
    for (q->First(); !q->Eof(); q->Next()) {
      IntfPtr<TZDGXHLFJXXItem> record = New<TZDGXHLFJXXItem>();
      CopyRow(*q, *record);
      FItems->AddItem(static_cast<IZDGXHLFJXXItem*>(record.get()));
    }
    q->Close();
    return TStatus::Ok();
  });
}

// Stores one record as a new row or over its existing one, and writes the key of a new row back
// into the item. It does not add the item to FItems; the caller does that after success.
TStatus TZDGXHLFJXXMgr::SaveObject(IZDGXHLFJXXItem* item) {
  return RunStep(TOpFrame{kOpSave}, [&] {
    if (!item) throw EFailure(u"办税信息记录为空。");
    if (TStatus s = EnsureLoaded(); !s.ok()) return s;
    IZDGXHLFJXXItem& r = *item;
    // A refreshed copy of a listed record updates that record's row even when
    // the bureau's reply changed its DJXH.
    bool listed = false;
    // A record without a key skips the search. Example: a record with QYID 7 whose DJXH changed
    // from A to B is still found here by its 7, so row 7 is updated, although B alone would look
    // like a new company and cause an insert.
    for (std::int32_t i = 0; r.GetQYID() > 0 && !listed && i < FItems->GetCount(); ++i) {
      IntfPtr<IZDGXHLFJXXItem> other;
      FItems->GetItems(i, other);
      listed = other && other->GetQYID() == r.GetQYID();
    }
    const bool insert = !listed && FItems->IndexOfDJXH(r.GetDJXH()) < 0;
    const WideString gxsj = W(DateTimeToSQLText(r.GetGXSJ()));
    WideString sql;
    if (insert) {
      // QYID is left out because the database assigns it; it is read back below. The 22 columns,
      // placeholders and values must stay in the same order.
      sql = SQLFormat(
          u"INSERT INTO ZDGXHLFJXXB(KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, DJXH, LXDZ, LXDH, YZBM, DZXX, CWFZR, "
          u"FRDB, HYDM, HYMC, JJLX, JJLXMC, BSRXM, XSJGDM, DWLSGXDM, ZGSWSKFJDM, SSGLYDM, GXSJ) VALUES(%d, %q, %q, "
          u"%q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q, %q)",
          {r.GetKJYWRID(), r.GetNSRSBH(), r.GetQYMC(), r.GetZGSWJG(), r.GetZGSWJGMC(), r.GetDJXH(), r.GetLXDZ(),
           r.GetLXDH(), r.GetYZBM(), r.GetDZXX(), r.GetCWFZR(), r.GetFRDB(), r.GetHYDM(), r.GetHYMC(), r.GetJJLX(),
           r.GetJJLXMC(), r.GetBSRXM(), r.GetXSJGDM(), r.GetDWLSGXDM(), r.GetZGSWSKFJDM(), r.GetSSGLYDM(), gxsj});
    } else {
      // The row is addressed by QYID because DJXH may itself be among the changed values. KJYWRID
      // is not in the list, so an update leaves the row with its agent.
      sql = SQLFormat(
          u"UPDATE ZDGXHLFJXXB SET NSRSBH = %q, QYMC = %q, ZGSWJG = %q, ZGSWJGMC = %q, DJXH = %q, LXDZ = %q, "
          u"LXDH = %q, YZBM = %q, DZXX = %q, CWFZR = %q, FRDB = %q, HYDM = %q, HYMC = %q, JJLX = %q, JJLXMC = %q, "
          u"BSRXM = %q, XSJGDM = %q, DWLSGXDM = %q, ZGSWSKFJDM = %q, SSGLYDM = %q, GXSJ = %q WHERE QYID = %d",
          {r.GetNSRSBH(), r.GetQYMC(), r.GetZGSWJG(), r.GetZGSWJGMC(), r.GetDJXH(), r.GetLXDZ(), r.GetLXDH(),
           r.GetYZBM(), r.GetDZXX(), r.GetCWFZR(), r.GetFRDB(), r.GetHYDM(), r.GetHYMC(), r.GetJJLX(),
           r.GetJJLXMC(), r.GetBSRXM(), r.GetXSJGDM(), r.GetDWLSGXDM(), r.GetZGSWSKFJDM(), r.GetSSGLYDM(), gxsj,
           r.GetQYID()});
    }
    IntfPtr<IDBCommand> cmd;
    GetDBMechanism()->CreateCommand(0, cmd);
    if (!cmd) throw EFailure(kNoDataServiceText);
    if (!cmd->ExecSQL(sql)) return TStatus::RefusedSQL(kOpSave, sql);
    if (!insert) {
      // An update of a row that is no longer there stores nothing: it is no
      // success, and the list is read again at the next look-up.
      IntfPtr<IDBQuery> q = NewQuery();
      const WideString check = SQLFormat(u"SELECT COUNT(*) AS N FROM ZDGXHLFJXXB WHERE QYID = %d", {r.GetQYID()});
      if (!q->OpenSQL(check)) return TStatus::RefusedSQL(kOpSave, check);
      IntfPtr<IDBFields> fields;
      q->GetFields(fields);
      IntfPtr<IDBValue> n;
      if (fields) fields->GetField(0, n);
      const bool stored = n && n->AsInteger() > 0;
      q->Close();
      if (stored) return TStatus::Ok();
      FLoaded = false;
      return TStatus::Error(kErrDatabase, kTextRecordGone,
                            u"[" + WideString(kOpSave) + u"]" + kTextRecordGone + u" " + sql);
    }

    // The key the database gave the new row; with several rows of that DJXH
    // the newest (largest key) is ours.
    IntfPtr<IDBQuery> q = NewQuery();
    WideString select = SQLFormat(u"SELECT * FROM ZDGXHLFJXXB WHERE DJXH = %q", {r.GetDJXH()});
    if (!q->OpenSQL(select)) return TStatus::RefusedSQL(kOpSave, select);
    bool any = false;
    std::int32_t qyid = 0;
    for (q->First(); !q->Eof(); q->Next()) {
      IntfPtr<IDBFields> fields;
      q->GetFields(fields);
      IntfPtr<IDBValue> value;
      if (fields) fields->FieldByName(u"QYID", value);
      if (!value) continue;
      std::int32_t v = value->AsInteger();
      // The rows may come in any order: keys 4, 9 and 7 give 9. The flag any lets the first key
      // through whatever its value.
      if (!any || v > qyid) qyid = v;
      any = true;
    }
    q->Close();
    if (any) r.SetQYID(qyid);
    return TStatus::Ok();
  });
}

TStatus TZDGXHLFJXXMgr::DoBuildRequest_HQQYJBXX(const WideString& fileName) {
  return RunStep(TOpFrame{u"TZDGXHLFJXXMgr.DoBuildRequest_HQQYJBXX"}, [&] {
    WriteCompanyDataRequest(fileName, kFJXXRequesterCode);
    return TStatus::Ok();
  });
}

// Fills the item from the bureau's reply: write the request file, send it, pick the payload among
// the received files, then copy its company row. Nothing is stored here; the caller passes the
// result to SaveObject. An existing item is filled in place, which is why GetItemBYDJXH passes a
// copy of a listed record.
TStatus TZDGXHLFJXXMgr::DownLoadFJXX(IntfPtr<IZDGXHLFJXXItem>& item, const WideString& djxh) {
  return RunStep(TOpFrame{kOpDownload}, [&] {
    if (!item) item = NewAs<IZDGXHLFJXXItem, TZDGXHLFJXXItem>();
    WideString requestFile = GetFileService()->MakeTempFileName(kServiceCodeCompanyData, u".xml");
    if (TStatus s = DoBuildRequest_HQQYJBXX(requestFile); !s.ok()) return s;

    IntfPtr<INetManager> net = GetNetManager();
    IntfPtr<INetRequest> request = NewCompanyDataRequest(*net, requestFile, kFJXXRequesterCode, djxh);
    if (TStatus s = SendCompanyDataRequest(*net, *request); !s.ok()) return s;

    WideString payload;
    if (TStatus s = SelectCompanyPayload(ReceivedFileNames(*request), payload); !s.ok()) return s;
    // No payload with an Ok status is not a failure: the item keeps its fields and only GXSJ moves
    // on, so a stale record then counts as fresh for another 30 days.
    if (!payload.empty()) {
      zplat::XmlDocument document;
      if (TStatus s = LoadCompanyPayload(kOpDownload, payload, document); !s.ok()) return s;
      zplat::XmlNode company = document.DocumentElement().Child(u"SB_KJYWRJBXX");
      zplat::XmlNode row = CompanyDataRow(company);
      // Tested before the first write to the item, so a reply without the expected nodes leaves it
      // unchanged.
      if (!company || !company.Child(u"BTXX") || !row) return TStatus::Error(kErrNoCompanyNode, kTextNoCompanyNode);
      item->SetKJYWRID(CurrentKJYWRID());
      FillFromCompanyRow(*ObjectOf(item.get()), row);
    }
    // Set last, after every step that can return an error, so a failed download does not make the
    // record look fresh.
    item->SetGXSJ(zplat::Now());
    return TStatus::Ok();
  });
}

// On failure the caller gets a nil item and finds the reason in FErrorInfo; the bool that RunOp
// returns is not passed on.
void STDCALL TZDGXHLFJXXMgr::GetItemBYDJXH(const WideString& djxh, IntfPtr<IZDGXHLFJXXItem>& item) {
  item.Reset();
  FErrorInfo->Clear();
  const TOpFrame frame{u"TZDGXHLFJXXMgr.GetItemBYDJXH", FErrorInfo.get()};
  RunOp(frame, false, [&] {
    if (TStatus s = EnsureLoaded(); !s.ok()) return Fail(frame, s, false);
    IntfPtr<IZDGXHLFJXXItem> found;
    FItems->ItemByDJXH(djxh, found);
    if (!found) {
      IntfPtr<IZDGXHLFJXXItem> fresh;
      if (TStatus s = DownLoadFJXX(fresh, djxh); !s.ok()) return Fail(frame, s, false);
      if (TStatus s = SaveObject(fresh.get()); !s.ok()) return Fail(frame, s, false);
      // Added only after SaveObject succeeded, so the list gains no record that the table refused,
      // and the entry carries the QYID by which a later refresh finds its row.
      FItems->AddItem(fresh.get());
      item = fresh;
      return true;
    }
    // A stale record is refreshed in a copy: a refresh that is not stored
    // leaves the record stale (and not handed out), never fresh in memory only.
    if (IsStale(*found)) {
      IntfPtr<IZDGXHLFJXXItem> copy = NewAs<IZDGXHLFJXXItem, TZDGXHLFJXXItem>();
      // The copy needs the QYID of the listed record, since SaveObject uses it to choose an update
      // and to address the row.
      ObjectOf(copy.get())->AssignFromObject(found.get());
      if (TStatus s = DownLoadFJXX(copy, djxh); !s.ok()) return Fail(frame, s, false);
      if (TStatus s = SaveObject(copy.get()); !s.ok()) return Fail(frame, s, false);
      // The listed object itself takes the new values, so the list needs no replacement and
      // holders of this object see the refreshed data.
      ObjectOf(found.get())->AssignFromObject(copy.get());
    }
    item = found;
    return true;
  });
}

// Answers from the stored records alone and does not check their age, so a stale record is
// returned as it is.
void STDCALL TZDGXHLFJXXMgr::GetItemByDJXHWithoutDownload(const WideString& djxh, IntfPtr<IZDGXHLFJXXItem>& item) {
  item.Reset();
  FErrorInfo->Clear();
  const TOpFrame frame{u"TZDGXHLFJXXMgr.GetItemByDJXHWithoutDownload", FErrorInfo.get()};
  RunOp(frame, false, [&] {
    if (TStatus s = EnsureLoaded(); !s.ok()) return Fail(frame, s, false);
    // An empty DJXH is refused before the search, so it cannot match a record whose own DJXH is
    // empty.
    if (djxh.empty() || GetFJXXCodeDict()->GetRegistrationText().empty())
      return Fail(frame, TStatus::Error(kErrMessage, kTextMissingRegistration), false);
    // A DJXH that is not listed is no error here: the item is nil and FErrorInfo stays clear,
    // which tells this case from a failure.
    FItems->ItemByDJXH(djxh, item);
    return true;
  });
}

// ---------------------------------------------------------------- the library-wide instance
IntfPtr<IZDGXHLFJXXMgr> GetZDGXHLFJXXMgr() {
  // Detach passes the creating reference to the global pointer, which keeps the manager alive
  // after callers let go of theirs.
  if (!g_fjxxMgr) g_fjxxMgr = NewAs<IZDGXHLFJXXMgr, TZDGXHLFJXXMgr>().Detach();
  return IntfPtr<IZDGXHLFJXXMgr>(g_fjxxMgr);
}

void ReleaseZDGXHLFJXXMgr() {
  // The pointer is cleared before Release, so a second call does nothing and code run by the
  // destruction cannot pick up the dying manager through it. A later GetZDGXHLFJXXMgr would create
  // a new one.
  if (IZDGXHLFJXXMgr* p = std::exchange(g_fjxxMgr, nullptr)) p->Release();
}

}  // namespace zdgxhl
