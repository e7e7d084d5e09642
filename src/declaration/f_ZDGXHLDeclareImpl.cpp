// The declaration record and collection, and the manager's creation,
// numbering, row copying and listing. The save and recompute statements are
// in f_ZDGXHLDeclareSave.cpp.
#include "f_Texts.h"
#include "f_ZDGXHLDeclareImpl.h"

#include <cstdio>

#include "f_Accessors.h"
#include "f_DateUtils.h"
#include "f_DeclareExchange.h"
#include "f_Progress.h"
#include "f_Routines.h"
#include "f_RowCopy.h"
#include "f_ServiceLibrary.h"
#include "f_Status.h"
#include "f_ZDGXHLDeclareSubmit.h"
#include "f_ZDGXHLTaxMgrIntf.h"

namespace zdgxhl {

// ---------------------------------------------------------------- record
namespace {
// SFMXSB: written into the field, read from the summaries.
TPropInfo SFMXSBProperty() {
  TPropInfo p = PropField<&TZDGXHLDeclareInfo::FSFMXSB>(u"SFMXSB");
  p.Read = [](const TBusinessObject& o) {
    // The cast is needed because DerivedSFMXSB may load the summaries and keep them in the record.
    // Reading this property can therefore run a query, unlike reading a plain field.
    auto& info = const_cast<TZDGXHLDeclareInfo&>(static_cast<const TZDGXHLDeclareInfo&>(o));
    return TPropValue(info.DerivedSFMXSB());
  };
  return p;
}
}  // namespace

// BBZT has a getter only and is worked out by StatusText from the flags at each read. SFMXSB comes
// from SFMXSBProperty instead of ZPROP so that its reader can be replaced.
ZDGXHL_PROPERTIES(TZDGXHLDeclareInfo, ZPROP(TZDGXHLDeclareInfo, KJYWRID), ZPROP(TZDGXHLDeclareInfo, SWJGDM),
                  ZPROP(TZDGXHLDeclareInfo, SWJGMC), ZPROP(TZDGXHLDeclareInfo, SFHGT),
                  ZPROP(TZDGXHLDeclareInfo, WYSBH), ZPROP(TZDGXHLDeclareInfo, YZPZXH),
                  ZPROP(TZDGXHLDeclareInfo, WYID), ZPROP(TZDGXHLDeclareInfo, QYSL), ZPROP(TZDGXHLDeclareInfo, SDYF),
                  ZPROP(TZDGXHLDeclareInfo, KJYF), ZPROP(TZDGXHLDeclareInfo, SRE), ZPROP(TZDGXHLDeclareInfo, MSSD),
                  ZPROP(TZDGXHLDeclareInfo, ZYKCJZE), ZPROP(TZDGXHLDeclareInfo, KCJJCXMHJ),
                  ZPROP(TZDGXHLDeclareInfo, YNSSDE), ZPROP(TZDGXHLDeclareInfo, SL), ZPROP(TZDGXHLDeclareInfo, YNSE),
                  ZPROP(TZDGXHLDeclareInfo, SJYNSE), ZPROP(TZDGXHLDeclareInfo, SJYJSE), ZPROP(TZDGXHLDeclareInfo, BZ),
                  SFMXSBProperty(), ZPROP(TZDGXHLDeclareInfo, SBLX), ZPROP(TZDGXHLDeclareInfo, SBCS),
                  ZPROP(TZDGXHLDeclareInfo, XZCS), ZPROP(TZDGXHLDeclareInfo, SBBZ),
                  ZPROP_DATETIME(TZDGXHLDeclareInfo, SBSJ), ZPROP(TZDGXHLDeclareInfo, SBFKBZ),
                  ZPROP_DATETIME(TZDGXHLDeclareInfo, SBFKSJ), ZPROP(TZDGXHLDeclareInfo, SBFKXX),
                  ZPROP(TZDGXHLDeclareInfo, KKFKBZ), ZPROP(TZDGXHLDeclareInfo, KKFKXX),
                  ZPROP_DATETIME(TZDGXHLDeclareInfo, ZFSJ), ZPROP(TZDGXHLDeclareInfo, ZFFKBZ),
                  ZPROP(TZDGXHLDeclareInfo, ZFFKXX), ZPROP_GET(TZDGXHLDeclareInfo, BBZT, StatusText),
                  ZPROP(TZDGXHLDeclareInfo, ZFPCH), ZPROP(TZDGXHLDeclareInfo, MD5BM),
                  ZPROP(TZDGXHLDeclareInfo, IsTemp))

TZDGXHLDeclareInfo::TZDGXHLDeclareInfo() {
  try {
    IntfPtr<ICurrentKjywr> agent = GetCurrentKjywr();
    if (agent) FKJYWRID = agent->GetKJYWRID();
  } catch (...) {
    // No current agent to ask (no host yet): the record starts with agent 0,
    // as when the host names none.
  }
  FErrorInfo = NewErrorInfo();
}

// The first matching test wins, so the order carries meaning. A combination of flags that no test
// covers gives an empty text.
WideString TZDGXHLDeclareInfo::StatusText() const {
  if (FSBBZ == kSBBZVoided) return u"已作废";
  // Has to come before the test for undeclared: the feedback sets a refused declaration to
  // kSBBZRolledBack and kSBFKBZRefused together, and the next line would otherwise hide the
  // refusal.
  if (FSBFKBZ == kSBFKBZRefused) return kStatusRefusedText;
  if (FSBBZ == kSBBZNotDeclared || FSBBZ == kSBBZRolledBack) return kStatusNotDeclaredText;
  if (FSBFKBZ == kSBFKBZProcessing) return kStatusProcessingText;
  if (FSBFKBZ == kSBFKBZVoided) return kStatusNotDeclaredText;
  if (FSBFKBZ == kSBFKBZAccepted) {
    // The deduction state is shown only while no invalidation has been requested; any other ZFFKBZ
    // takes its place in the text. An accepted, deducted declaration whose invalidation failed
    // thus reads as accepted with failed invalidation.
    if (FZFFKBZ == kZFFKBZNone) {
      switch (FKKFKBZ) {
        case kKKFKBZNotDeducted: return u"申报成功,未扣款";
        case kKKFKBZDeducted: return u"申报成功,扣款成功";
        case kKKFKBZFailed: return u"申报成功,扣款失败";
        case kKKFKBZNotNeeded: return u"申报成功,无需扣款";
        case kKKFKBZFrozen: return u"申报成功,扣款已冻结";
        case kKKFKBZProcessing: return u"申报成功,扣款处理中";
        default: return WideString();
      }
    }
    if (FZFFKBZ == kZFFKBZFailed) return u"申报成功,作废失败";
    if (FZFFKBZ == kZFFKBZSucceeded) return u"申报成功,作废成功";
    if (FZFFKBZ == kZFFKBZPending) return u"作废处理中";
    return WideString();
  }
  if (FSBFKBZ == kSBFKBZNone && FSBBZ == kSBBZDeclared) return u"已申报未反馈";
  return WideString();
}

// Rolled back counts as declarable, so a refused declaration that was kept and renumbered can be
// sent again.
bool STDCALL TZDGXHLDeclareInfo::CanDeclare() { return FSBBZ == kSBBZNotDeclared || FSBBZ == kSBBZRolledBack; }

bool STDCALL TZDGXHLDeclareInfo::IsDeclared() { return FSBBZ == kSBBZDeclared; }

bool STDCALL TZDGXHLDeclareInfo::CanAmendDeclare() {
  // The deduction state plays no part here; only a pending invalidation blocks the amendment of an
  // accepted declaration. The last frame argument keeps a caught failure from being set as an
  // error, so the caller just gets false.
  return RunOp(TOpFrame{u"TZDGXHLDeclareInfo.CanAmendDeclare", nullptr, kErrCaughtFailure, u"", false}, false,
               [&] { return FSBFKBZ == kSBFKBZAccepted && FZFFKBZ != kZFFKBZPending; });
}

bool STDCALL TZDGXHLDeclareInfo::CanInvalidDeclare() {
  // Invalidation needs an accepted declaration whose tax has not been taken: a deducted, failed,
  // frozen or processing deduction rules it out. A failed earlier request may be repeated, a
  // pending or successful one may not.
  return FSBFKBZ == kSBFKBZAccepted && (FKKFKBZ == kKKFKBZNotDeducted || FKKFKBZ == kKKFKBZNotNeeded) &&
         (FZFFKBZ == kZFFKBZFailed || FZFFKBZ == kZFFKBZNone);
}

// The first successful load is kept in FSummaryItems and handed out again by later calls, and it
// is chosen by the FIsTemp and FWYID of that moment. Set both before asking for the summaries. A
// failure returns null and keeps nothing, so the next call tries again.
IntfPtr<IZDGXHLTaxSummaryItems> TZDGXHLDeclareInfo::LoadSummaryItems() {
  if (FSummaryItems) return FSummaryItems;
  try {
    IntfPtr<IZDGXHLTaxMgr> mgr = GetDataTransManager();
    if (!mgr) return nullptr;
    IntfPtr<IZDGXHLTaxSummaryItems> items;
    if (!FIsTemp && FWYID.empty()) {
      // A declaration without an identifier owns no summaries (an empty
      // SBWYID would select every summary of the agent).
      mgr->NewSummaryItems(items);
      FSummaryItems = items;
      return FSummaryItems;
    }
    IntfPtr<IZDGXHLQueryCondition> condition;
    mgr->NewQueryCondition(condition);
    if (!condition) return nullptr;
    // A temporary declaration owns no rows yet, so its summaries are found by authority,
    // stock-connect flag and empty SBWYID. These are the keys kTemporaryGroupsSQL groups and
    // filters by; change the two together, or the totals and the list would describe different
    // summaries.
    if (FIsTemp) {
      condition->SetSWJGDM(FSWJGDM);
      condition->SetSWJGMC(FSWJGMC);
      condition->SetSBWYID(WideString());
      condition->SetSFHGT(FSFHGT);
      condition->SetIgnoreHGT(false);
      condition->SetIgnoreEmptyStrSBWYID(false);
    } else {
      condition->SetSBWYID(FWYID);
    }
    if (mgr->LoadSummaryObjects(items, condition.get(), nullptr) != 0 || !items) return nullptr;
    FSummaryItems = items;
  } catch (...) {
    return nullptr;
  }
  return FSummaryItems;
}

// One summary with SFMXSB false makes the whole declaration false: true, false, true stops at the
// second. No summaries at all, or summaries that cannot be loaded, count as true.
bool TZDGXHLDeclareInfo::DerivedSFMXSB() {
  IntfPtr<IZDGXHLTaxSummaryItems> items = LoadSummaryItems();
  if (!items) return true;
  const std::int32_t n = items->GetCount();
  for (std::int32_t i = 0; i < n; ++i) {
    IntfPtr<IZDGXHLTaxSummaryItem> summary;
    items->GetItems(i, summary);
    if (summary && !summary->GetSFMXSB()) return false;
  }
  return true;
}

void STDCALL TZDGXHLDeclareInfo::SummaryItems(IntfPtr<IZDGXHLTaxSummaryItems>& items) { items = LoadSummaryItems(); }

// ---------------------------------------------------------------- collection
IntfPtr<IZDGXHLDeclareInfo> TZDGXHLDeclareInfos::InfoAt(std::int32_t index) const {
  // ItemByWYID and ItemByWYSBH pass index -1 when nothing matches, so a raised failure has to end
  // here as null instead of leaving through the interface methods.
  try {
    return ItemAs<IZDGXHLDeclareInfo>(index);
  } catch (...) {
    return nullptr;
  }
}

void STDCALL TZDGXHLDeclareInfos::GetItems(std::int32_t index, IntfPtr<IZDGXHLDeclareInfo>& item) {
  item = InfoAt(index);
}

void STDCALL TZDGXHLDeclareInfos::SetItems(std::int32_t index, IZDGXHLDeclareInfo* item) {
  PutItemLogged(u"TZDGXHLDeclareInfos.SetItems", index, item);
}

std::int32_t STDCALL TZDGXHLDeclareInfos::Add(IZDGXHLDeclareInfo* item) { return AddItem(item); }

// Compares exactly and returns the first match, or -1 when there is none.
std::int32_t STDCALL TZDGXHLDeclareInfos::IndexOfWYID(const WideString& wyid) {
  for (std::int32_t i = 0; i < Count(); ++i) {
    IntfPtr<IZDGXHLDeclareInfo> info = InfoAt(i);
    if (info && info->GetWYID() == wyid) return i;
  }
  return -1;
}

// Temporary declarations carry no number, so an empty wysbh would match the first of them. Callers
// have to rule out an empty number first, as ShowFKXX does.
std::int32_t STDCALL TZDGXHLDeclareInfos::IndexOfWYSBH(const WideString& wysbh) {
  for (std::int32_t i = 0; i < Count(); ++i) {
    IntfPtr<IZDGXHLDeclareInfo> info = InfoAt(i);
    if (info && info->GetWYSBH() == wysbh) return i;
  }
  return -1;
}

void STDCALL TZDGXHLDeclareInfos::ItemByWYID(const WideString& wyid, IntfPtr<IZDGXHLDeclareInfo>& item) {
  item = InfoAt(IndexOfWYID(wyid));
}

void STDCALL TZDGXHLDeclareInfos::ItemByWYSBH(const WideString& wysbh, IntfPtr<IZDGXHLDeclareInfo>& item) {
  item = InfoAt(IndexOfWYSBH(wysbh));
}

// ---------------------------------------------------------------- manager
ZDGXHL_PROPERTIES(TZDGXHLDeclareMgr)

namespace {
// The stored versions with the highest SBCS of each declaration of an agent.
constexpr char16_t kLatestVersionsSQL[] =
    u"SELECT A.* FROM ZDGXHLSBXXB A INNER JOIN (SELECT KJYWRID, WYID, MAX(SBCS) AS SBCS FROM ZDGXHLSBXXB "
    u"GROUP BY KJYWRID, WYID) B ON A.KJYWRID = B.KJYWRID AND A.WYID = B.WYID AND A.SBCS = B.SBCS "
    u"WHERE A.KJYWRID = %d";

// One group per tax authority and stock-connect flag of the unassigned summaries.
constexpr char16_t kTemporaryGroupsSQL[] =
    u"SELECT Q.ZGSWJG AS SWJGDM, Q.ZGSWJGMC AS SWJGMC, Q.SFHGT AS SFHGT, SUM(H.SRE) AS SRE, "
    u"SUM(H.MSSD) AS MSSD, SUM(H.ZYKCJZE) AS ZYKCJZE, SUM(H.KCJJCXMHJ) AS KCJJCXMHJ, SUM(H.YNSSDE) AS YNSSDE, "
    u"SUM(H.YNSE) AS YNSE, SUM(H.SJYNSE) AS SJYNSE, COUNT(DISTINCT H.QYID) AS QYSL "
    u"FROM ZDGXHLSBHZB H LEFT JOIN ZDGXHLQYXXB Q ON H.QYID = Q.QYID WHERE H.KJYWRID = %d AND H.SBWYID = ''";

// Only month-prefixed twelve-digit WYIDs count: any other value in the column
// (written by another program) must not steer the numbering.
constexpr char16_t kMaxWYIDSQL[] =
    u"SELECT MAX(WYID) AS WYID FROM ZDGXHLSBXXB WHERE KJYWRID = %d AND SDYF = %q AND WYID GLOB %q";

// Digits only (a leading sign allowed); the default for anything else.
std::int64_t ParseInt64Def(std::u16string_view s, std::int64_t def) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
  // An empty text or a lone sign holds no digits and gives the default, not 0.
  if (i >= s.size()) return def;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < u'0' || s[i] > u'9') return def;
    // Tested before multiplying, so that v * 10 + 9 still fits. The largest v let through is
    // 922337203685477579; a few values just below the limit of the type also end as the default.
    if (v > (INT64_MAX - 9) / 10) return def;
    v = v * 10 + (s[i] - u'0');
  }
  return neg ? -v : v;
}

}  // namespace

TZDGXHLDeclareMgr::TZDGXHLDeclareMgr() {
  FErrorInfo = NewErrorInfo();
  FBusinessFiles = NewWideStrings();
  try {
    IntfPtr<IDBMechanism> db = GetDBMechanism();
    db->CreateQuery(0, FQuery);
    db->CreateQuery(0, FAuxQuery);
    db->CreateCommand(0, FCommand);
  } catch (...) {
    // Without a host database the operations fail through their frame.
  }
}

TZDGXHLDeclareMgr::~TZDGXHLDeclareMgr() = default;

// Raises instead of returning null, so a manager built without a database fails inside the
// operation's frame with a message.
IDBQuery& TZDGXHLDeclareMgr::Query() {
  if (!FQuery) throw EFailure(kNoQueryObjectText);
  return *FQuery;
}

// A second query is needed because NewWYID runs while LoadDeclareInfos is still stepping through
// the rows of Query(). Sharing one object would replace the result being read.
IDBQuery& TZDGXHLDeclareMgr::AuxQuery() {
  if (!FAuxQuery) throw EFailure(kNoQueryObjectText);
  return *FAuxQuery;
}

IDBCommand& TZDGXHLDeclareMgr::Command() {
  if (!FCommand) throw EFailure(u"数据执行对象不可用。");
  return *FCommand;
}

// Gives a record its starting values before a row is copied over them. kTemporaryGroupsSQL selects
// no SDYF, KJYF or SL, so a temporary declaration has these from here, and NewWYID then numbers it
// by this month. The unique identifier set here is replaced for temporary declarations by a month
// number.
IntfPtr<IZDGXHLDeclareInfo> TZDGXHLDeclareMgr::CreateDeclareInfo() {
  IntfPtr<TZDGXHLDeclareInfo> info = New<TZDGXHLDeclareInfo>();
  IntfPtr<ICurrentPeriod> period = GetCurrentPeriod();
  info->FSDYF = period->GetSDYF();
  info->FKJYF = period->GetKJYF();
  info->FSFMXSB = false;
  info->FWYID = GetBaseFuncs()->NewUniqueId();
  info->FSBCS = 1;
  info->FXZCS = 0;
  info->FZFFKBZ = kZFFKBZNone;
  info->FSBLX = kSBLXNormal;
  info->FSL = Currency::FromInt(20);
  return info->Self();
}

void STDCALL TZDGXHLDeclareMgr::NewDeclareInfo(IntfPtr<IZDGXHLDeclareInfo>& info) {
  // Cleared outside the frame, so that a failed creation leaves the caller with null and not with
  // an earlier object.
  info = nullptr;
  RunOp(TOpFrame{u"TZDGXHLDeclareMgr.NewDeclareInfo", FErrorInfo.get()}, 0, [&] {
    info = CreateDeclareInfo();
    return 0;
  });
}

void STDCALL TZDGXHLDeclareMgr::NewDeclareInfos(IntfPtr<IZDGXHLDeclareInfos>& infos) {
  infos = nullptr;
  RunOp(TOpFrame{u"TZDGXHLDeclareMgr.NewDeclareInfos", FErrorInfo.get()}, 0, [&] {
    infos = NewAs<IZDGXHLDeclareInfos, TZDGXHLDeclareInfos>();
    return 0;
  });
}

// Builds a number from prefix, authority, counter, SBLX and SBCS. The number later serves as a
// file name in CopyEnvelopeForSending, so its parts must not contain characters a plain file name
// cannot hold.
WideString TZDGXHLDeclareMgr::MakeWYSBH(IZDGXHLDeclareInfo* info) {
  if (!info) throw EFailure(u"申报信息为空。");
  const WideString stamp = W(DateStamp17(zplat::Now()));
  WideString counter;
  // Keeps the counter rising within this manager even if the clock stands still or is set back.
  // With a last counter ending in 500 and a stamp ending in 498 or 500, the result ends in 501.
  // Comparing as text works because both are digit strings of the same length.
  if (!FLastCounter.empty() && FLastCounter >= stamp)
    counter = IntToWide(ParseInt64Def(FLastCounter, 0) + 1);
  else
    counter = stamp;
  FLastCounter = counter;
  char sbcs[16];
  // At least two digits: version 1 becomes "01", version 12 stays "12".
  std::snprintf(sbcs, sizeof sbcs, "%02d", static_cast<int>(info->GetSBCS()));
  WideString number = Format(u"%s_%s_%s_%d_%s", {kWYSBHPrefix, info->GetSWJGDM(), counter,
                                                  IntToWide(info->GetSBLX()), W(sbcs)});
  zplat::SleepMs(1);  // the next call sees a later clock
  return number;
}

void STDCALL TZDGXHLDeclareMgr::NewWYSBH(IZDGXHLDeclareInfo* info, WideString& wysbh) {
  wysbh.clear();
  RunOp(TOpFrame{u"TZDGXHLDeclareMgr.NewWYSBH", FErrorInfo.get()}, 0, [&] {
    wysbh = MakeWYSBH(info);
    return 0;
  });
}

// True for twelve digits that begin with the month: "202401000017" fits "202401", while
// "202401A00017" does not. An empty wyid fails on its length, which lets NewWYID start a month
// without stored numbers.
bool IsMonthWYID(std::u16string_view sdyf, std::u16string_view wyid) {
  if (sdyf.size() != 6 || wyid.size() != 12 || wyid.substr(0, 6) != sdyf) return false;
  for (char16_t c : wyid)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// Hands out the next identifier of the month: the highest stored one is read once and then counted
// up in FWYIDCache. Nothing is reserved in the table, so a number whose declaration is never saved
// can be given out again after the cache is cleared.
bool TZDGXHLDeclareMgr::NewWYID(const WideString& sdyf, WideString& wyid) {
  constexpr const char16_t* kOp = u"TZDGXHLDeclareMgr.NewWYID";
  const TOpFrame frame{kOp, FErrorInfo.get()};
  return RunOp(frame, false, [&] {
    const std::int32_t agent = CurrentKJYWRID();
    // The table is read again when month or agent changes, since each agent numbers its months
    // separately. An empty cache also leads here, as its empty head differs from the month.
    if (FWYIDCache.substr(0, 6) != sdyf || FWYIDCacheAgent != agent) {
      IDBQuery& q = AuxQuery();
      // The pattern demands six digits after the month. All candidates then have the same length,
      // so the MAX of the text is also the highest number.
      const WideString sql = SQLFormat(kMaxWYIDSQL, {agent, sdyf, sdyf + u"[0-9][0-9][0-9][0-9][0-9][0-9]"});
      if (!q.OpenSQL(sql)) return Fail(frame, TStatus::RefusedSQL(kOp, sql), false);
      WideString highest;
      if (!q.Eof()) {
        IntfPtr<IDBFields> fields;
        q.GetFields(fields);
        IntfPtr<IDBValue> value;
        if (fields) fields->FieldByName(u"WYID", value);
        // MAX over no matching rows still returns one row, holding null, so Eof alone does not
        // show that the month is empty.
        if (value && !value->IsNull()) highest = value->AsString();
      }
      q.Close();
      // Starting from 000000 makes the first identifier of a month end in 000001.
      FWYIDCache = IsMonthWYID(sdyf, highest) ? highest : sdyf + u"000000";
      FWYIDCacheAgent = agent;
    }
    const WideString head = FWYIDCache.substr(0, 6);
    // Only the part after the month is counted: "202401000017" gives 17, then 18, padded back to
    // "202401000018".
    const std::int64_t next = ParseInt64Def(std::u16string_view(FWYIDCache).substr(head.size()), 0) + 1;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(next));
    FWYIDCache = head + W(digits);
    wyid = FWYIDCache;
    return true;
  });
}

// Copies the row the query stands on and does not advance it; stepping and closing stay with the
// caller. A null item or query is raised into the frame and comes back as false.
bool TZDGXHLDeclareMgr::GetItemByDBQuery(IBusinessObject* item, IDBQuery* query) {
  return RunOp(TOpFrame{u"TZDGXHLDeclareMgr.GetItemByDBQuery", FErrorInfo.get()}, false, [&] {
    TBusinessObject* obj = ObjectOf(item);
    if (!obj || !query) throw EFailure(u"对象或查询为空。");
    CopyRow(*query, *obj);
    return true;
  });
}

std::int32_t STDCALL TZDGXHLDeclareMgr::LoadDeclareInfos(IntfPtr<IZDGXHLDeclareInfos>& infos,
                                                         const WideString& sdyf, IProgressView* progress) {
  constexpr const char16_t* kOp = u"TZDGXHLDeclareMgr.LoadDeclareInfos";
  const TOpFrame frame{kOp, FErrorInfo.get()};
  return RunOp(frame, -1, [&]() -> std::int32_t {
    // A collection passed in is reused and emptied, so the caller's earlier entries are gone even
    // if the load fails. After -1 it may hold part of the list.
    if (!infos) infos = NewAs<IZDGXHLDeclareInfos, TZDGXHLDeclareInfos>();
    infos->Clear();
    TProgress view(progress);
    const std::int32_t agent = CurrentKJYWRID();
    IDBQuery& q = Query();

    // Stored declarations, latest version of each.
    WideString sql = SQLFormat(kLatestVersionsSQL, {agent});
    // Can be appended because the statement already ends in a WHERE condition; the ordering has to
    // follow it. An empty sdyf loads every month.
    if (!sdyf.empty()) sql += SQLFormat(u" AND A.SDYF = %q", {sdyf});
    sql += u" ORDER BY A.WYID";
    if (!q.OpenSQL(sql)) return Fail(frame, TStatus::RefusedSQL(kOp, sql), -1);
    const std::int32_t count = q.RecordCount();
    view.Start(count);
    for (std::int32_t i = 1; !q.Eof(); ++i, q.Next()) {
      view.Step(i, count);
      IntfPtr<IZDGXHLDeclareInfo> info = CreateDeclareInfo();
      // One row that cannot be copied ends the whole load, since a list with a gap would look
      // complete.
      if (!GetItemByDBQuery(info.get(), &q)) return -1;
      info->SetIsTemp(false);
      // Amendments need this further step before they are listed; its failure also ends the load.
      if (info->GetSBLX() == kSBLXAmend && !UpdateSBZBSummaryInfo(info.get())) return -1;
      infos->Add(info.get());
    }
    q.Close();

    // Temporary declarations over the summaries no declaration owns yet.
    FWYIDCache.clear();
    sql = SQLFormat(kTemporaryGroupsSQL, {agent});
    // The month is taken from the summaries (H), as no stored declaration exists for these groups.
    if (!sdyf.empty()) sql += SQLFormat(u" AND H.SDYF = %q", {sdyf});
    sql += u" GROUP BY Q.ZGSWJG, Q.ZGSWJGMC, Q.SFHGT ORDER BY Q.ZGSWJG, Q.ZGSWJGMC, Q.SFHGT";
    if (!q.OpenSQL(sql)) return Fail(frame, TStatus::RefusedSQL(kOp, sql), -1);
    for (; !q.Eof(); q.Next()) {
      IntfPtr<IZDGXHLDeclareInfo> info = CreateDeclareInfo();
      // Copied before the identifier, version and temporary flag are set, so that those values
      // stand last.
      if (!GetItemByDBQuery(info.get(), &q)) return -1;
      WideString wyid;
      if (!NewWYID(info->GetSDYF(), wyid)) return -1;  // an unnumbered declaration must not be listed
      info->SetWYID(wyid);
      info->SetSBCS(1);
      info->SetIsTemp(true);
      infos->Add(info.get());
    }
    q.Close();
    return 0;
  });
}

// Finds stored declarations only, in their latest version. The answer is null both for an unknown
// identifier and after a failure; temporary declarations exist only in the list LoadDeclareInfos
// builds.
void STDCALL TZDGXHLDeclareMgr::GetDeclareInfoByWYID(const WideString& wyid, IntfPtr<IZDGXHLDeclareInfo>& info) {
  constexpr const char16_t* kOp = u"TZDGXHLDeclareMgr.GetDeclareInfoByWYID";
  info = nullptr;
  RunOp(TOpFrame{kOp, FErrorInfo.get(), kErrCaughtFailure, u"", false}, 0, [&] {
    IDBQuery& q = Query();
    const WideString sql = SQLFormat(kLatestVersionsSQL, {CurrentKJYWRID()}) + SQLFormat(u" AND A.WYID = %q", {wyid});
    if (!q.OpenSQL(sql)) {
      // Reported although the frame sets no error for a caught failure: the
      // caller's nil answer has its reason.
      return Fail(TOpFrame{kOp, FErrorInfo.get()}, TStatus::RefusedSQL(kOp, sql), 0);
    }
    if (!q.Eof()) {
      IntfPtr<IZDGXHLDeclareInfo> found = CreateDeclareInfo();
      if (GetItemByDBQuery(found.get(), &q)) {
        found->SetIsTemp(false);
        // Assigned only after the whole row was copied, so the caller never receives a half-filled
        // record.
        info = found;
      }
    }
    q.Close();
    return 0;
  });
}

// ---------------------------------------------------------------- submission
std::int32_t STDCALL TZDGXHLDeclareMgr::Declare(IZDGXHLDeclareInfos* infos, IProgressView* progress) {
  // The four submission methods only add the operation frame, which turns a raised failure into -1
  // with the error set. The work is done by functions that receive the manager and share its
  // queries and error object.
  return RunOp(TOpFrame{u"TZDGXHLDeclareMgr.Declare", FErrorInfo.get()}, -1,
               [&] { return DoDeclare(*this, infos, progress); });
}

std::int32_t STDCALL TZDGXHLDeclareMgr::Feedback(IZDGXHLDeclareInfos* infos, IProgressView* progress) {
  return RunOp(TOpFrame{u"TZDGXHLDeclareMgr.Feedback", FErrorInfo.get()}, -1,
               [&] { return DoFeedback(*this, infos, progress); });
}

std::int32_t STDCALL TZDGXHLDeclareMgr::AmendDeclare(IZDGXHLDeclareInfos* infos, IProgressView* progress) {
  return RunOp(TOpFrame{u"TZDGXHLDeclareMgr.AmendDeclare", FErrorInfo.get()}, -1,
               [&] { return DoAmendDeclare(*this, infos, progress); });
}

std::int32_t STDCALL TZDGXHLDeclareMgr::InvalidDeclare(IZDGXHLDeclareInfos* infos) {
  return RunOp(TOpFrame{u"TZDGXHLDeclareMgr.InvalidDeclare", FErrorInfo.get()}, -1,
               [&] { return DoInvalidDeclare(*this, infos); });
}

ZDGXHL_REGISTER_SERVICE_UNIT(TZDGXHLDeclareMgr, IZDGXHLDeclareMgr, 3)

}  // namespace zdgxhl
