// The declaration record, its collection and the declaration manager.
//
// TZDGXHLDeclareInfo carries one version of a monthly declaration with its
// status codes; the status text and the action rules are derived from them.
// Its income summaries are loaded through the income manager on first use.
//
// TZDGXHLDeclareMgr stores versions in ZDGXHLSBXXB (one row per version),
// numbers them (WYID per agent and month, WYSBH per version), lists the
// stored declarations together with temporary ones built from the month's
// unassigned summaries, and recomputes totals. Declare, Feedback,
// AmendDeclare and InvalidDeclare run their work in the submission units
// (f_ZDGXHLDeclareSubmit.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "f_BusinessObject.h"
#include "f_CommonImpl.h"
#include "f_DBIntf.h"
#include "f_Status.h"
#include "f_Texts.h"
#include "f_ZDGXHLDeclareIntf.h"

namespace zdgxhl {

// ---------------------------------------------------------------- record
class TZDGXHLDeclareInfo : public TBusinessObjectImpl<IZDGXHLDeclareInfo> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLDeclareInfo, TBusinessObject)
 public:
  TZDGXHLDeclareInfo();

  std::int32_t FKJYWRID = 0;
  IntfPtr<IZDGXHLFJXXItem> FFJXXItem;
  WideString FSWJGDM;
  WideString FSWJGMC;
  bool FSFHGT = false;
  WideString FWYSBH;
  WideString FYZPZXH;
  WideString FWYID;
  std::int32_t FQYSL = 0;
  WideString FSDYF;
  WideString FKJYF;
  Currency FSRE;
  Currency FMSSD;
  Currency FZYKCJZE;
  Currency FKCJJCXMHJ;
  Currency FYNSSDE;
  Currency FSL;
  Currency FYNSE;
  Currency FSJYNSE;
  Currency FSJYJSE;
  WideString FBZ;
  bool FSFMXSB = false;  // what was assigned; reading derives the value
  std::int32_t FSBLX = 0;
  std::int32_t FSBCS = 0;
  std::int32_t FXZCS = 0;
  std::int32_t FSBBZ = 0;
  TDateTime FSBSJ = 0;
  std::int32_t FSBFKBZ = 0;
  TDateTime FSBFKSJ = 0;
  WideString FSBFKXX;
  std::int32_t FKKFKBZ = 0;
  WideString FKKFKXX;
  TDateTime FZFSJ = 0;
  std::int32_t FZFFKBZ = 0;
  WideString FZFFKXX;
  WideString FZFPCH;
  WideString FMD5BM;
  bool FIsTemp = false;
  IntfPtr<IZDGXHLTaxSummaryItems> FSummaryItems;
  IntfPtr<IErrorInfo> FErrorInfo;

  // Status text derived from SBBZ, SBFKBZ, KKFKBZ and ZFFKBZ.
  WideString StatusText() const;
  // False as soon as one summary has SFMXSB false; true otherwise (also
  // without summaries or when they cannot be loaded).
  bool DerivedSFMXSB();
  // The summaries, loaded once through the income manager; nil when the
  // load failed (the next call tries again).
  IntfPtr<IZDGXHLTaxSummaryItems> LoadSummaryItems();

  std::int32_t STDCALL GetKJYWRID() override { return FKJYWRID; }
  IntfPtr<IZDGXHLFJXXItem> STDCALL GetFJXXItem() override { return FFJXXItem; }
  WideString STDCALL GetSWJGDM() override { return FSWJGDM; }
  WideString STDCALL GetSWJGMC() override { return FSWJGMC; }
  bool STDCALL GetSFHGT() override { return FSFHGT; }
  WideString STDCALL GetWYSBH() override { return FWYSBH; }
  WideString STDCALL GetYZPZXH() override { return FYZPZXH; }
  WideString STDCALL GetWYID() override { return FWYID; }
  std::int32_t STDCALL GetQYSL() override { return FQYSL; }
  WideString STDCALL GetSDYF() override { return FSDYF; }
  WideString STDCALL GetKJYF() override { return FKJYF; }
  Currency STDCALL GetSRE() override { return FSRE; }
  Currency STDCALL GetMSSD() override { return FMSSD; }
  Currency STDCALL GetZYKCJZE() override { return FZYKCJZE; }
  Currency STDCALL GetKCJJCXMHJ() override { return FKCJJCXMHJ; }
  Currency STDCALL GetYNSSDE() override { return FYNSSDE; }
  Currency STDCALL GetSL() override { return FSL; }
  Currency STDCALL GetYNSE() override { return FYNSE; }
  Currency STDCALL GetSJYNSE() override { return FSJYNSE; }
  Currency STDCALL GetSJYJSE() override { return FSJYJSE; }
  WideString STDCALL GetBZ() override { return FBZ; }
  bool STDCALL GetSFMXSB() override { return DerivedSFMXSB(); }
  std::int32_t STDCALL GetSBLX() override { return FSBLX; }
  std::int32_t STDCALL GetSBCS() override { return FSBCS; }
  std::int32_t STDCALL GetXZCS() override { return FXZCS; }
  std::int32_t STDCALL GetSBBZ() override { return FSBBZ; }
  TDateTime STDCALL GetSBSJ() override { return FSBSJ; }
  std::int32_t STDCALL GetSBFKBZ() override { return FSBFKBZ; }
  TDateTime STDCALL GetSBFKSJ() override { return FSBFKSJ; }
  WideString STDCALL GetSBFKXX() override { return FSBFKXX; }
  std::int32_t STDCALL GetKKFKBZ() override { return FKKFKBZ; }
  WideString STDCALL GetKKFKXX() override { return FKKFKXX; }
  TDateTime STDCALL GetZFSJ() override { return FZFSJ; }
  std::int32_t STDCALL GetZFFKBZ() override { return FZFFKBZ; }
  WideString STDCALL GetZFFKXX() override { return FZFFKXX; }
  WideString STDCALL GetBBZT() override { return StatusText(); }
  WideString STDCALL GetZFPCH() override { return FZFPCH; }
  WideString STDCALL GetMD5BM() override { return FMD5BM; }
  bool STDCALL GetIsTemp() override { return FIsTemp; }

  void STDCALL SetKJYWRID(std::int32_t value) override { FKJYWRID = value; }
  void STDCALL SetFJXXItem(IZDGXHLFJXXItem* value) override { FFJXXItem = IntfPtr<IZDGXHLFJXXItem>(value); }
  void STDCALL SetSWJGDM(const WideString& value) override { FSWJGDM = value; }
  void STDCALL SetSWJGMC(const WideString& value) override { FSWJGMC = value; }
  void STDCALL SetSFHGT(bool value) override { FSFHGT = value; }
  void STDCALL SetWYSBH(const WideString& value) override { FWYSBH = value; }
  void STDCALL SetYZPZXH(const WideString& value) override { FYZPZXH = value; }
  void STDCALL SetWYID(const WideString& value) override { FWYID = value; }
  void STDCALL SetQYSL(std::int32_t value) override { FQYSL = value; }
  void STDCALL SetSDYF(const WideString& value) override { FSDYF = value; }
  void STDCALL SetKJYF(const WideString& value) override { FKJYF = value; }
  void STDCALL SetSRE(Currency value) override { FSRE = value; }
  void STDCALL SetMSSD(Currency value) override { FMSSD = value; }
  void STDCALL SetZYKCJZE(Currency value) override { FZYKCJZE = value; }
  void STDCALL SetKCJJCXMHJ(Currency value) override { FKCJJCXMHJ = value; }
  void STDCALL SetYNSSDE(Currency value) override { FYNSSDE = value; }
  void STDCALL SetSL(Currency value) override { FSL = value; }
  void STDCALL SetYNSE(Currency value) override { FYNSE = value; }
  void STDCALL SetSJYNSE(Currency value) override { FSJYNSE = value; }
  void STDCALL SetSJYJSE(Currency value) override { FSJYJSE = value; }
  void STDCALL SetBZ(const WideString& value) override { FBZ = value; }
  void STDCALL SetSFMXSB(bool value) override { FSFMXSB = value; }
  void STDCALL SetSBLX(std::int32_t value) override { FSBLX = value; }
  void STDCALL SetSBCS(std::int32_t value) override { FSBCS = value; }
  void STDCALL SetXZCS(std::int32_t value) override { FXZCS = value; }
  void STDCALL SetSBBZ(std::int32_t value) override { FSBBZ = value; }
  void STDCALL SetSBSJ(TDateTime value) override { FSBSJ = value; }
  void STDCALL SetSBFKBZ(std::int32_t value) override { FSBFKBZ = value; }
  void STDCALL SetSBFKSJ(TDateTime value) override { FSBFKSJ = value; }
  void STDCALL SetSBFKXX(const WideString& value) override { FSBFKXX = value; }
  void STDCALL SetKKFKBZ(std::int32_t value) override { FKKFKBZ = value; }
  void STDCALL SetKKFKXX(const WideString& value) override { FKKFKXX = value; }
  void STDCALL SetZFSJ(TDateTime value) override { FZFSJ = value; }
  void STDCALL SetZFFKBZ(std::int32_t value) override { FZFFKBZ = value; }
  void STDCALL SetZFFKXX(const WideString& value) override { FZFFKXX = value; }
  void STDCALL SetZFPCH(const WideString& value) override { FZFPCH = value; }
  void STDCALL SetMD5BM(const WideString& value) override { FMD5BM = value; }
  void STDCALL SetIsTemp(bool value) override { FIsTemp = value; }

  void STDCALL ErrorInfo(IntfPtr<IErrorInfo>& info) override { info = FErrorInfo; }
  bool STDCALL CanDeclare() override;
  bool STDCALL IsDeclared() override;
  bool STDCALL CanAmendDeclare() override;
  bool STDCALL CanInvalidDeclare() override;
  void STDCALL SummaryItems(IntfPtr<IZDGXHLTaxSummaryItems>& items) override;
};

// ---------------------------------------------------------------- collection
class TZDGXHLDeclareInfos : public TItemsImpl<IZDGXHLDeclareInfos> {
 public:
  using TItemsImpl<IZDGXHLDeclareInfos>::Add;
  void STDCALL GetItems(std::int32_t index, IntfPtr<IZDGXHLDeclareInfo>& item) override;
  void STDCALL SetItems(std::int32_t index, IZDGXHLDeclareInfo* item) override;
  std::int32_t STDCALL Add(IZDGXHLDeclareInfo* item) override;
  std::int32_t STDCALL IndexOfWYID(const WideString& wyid) override;
  std::int32_t STDCALL IndexOfWYSBH(const WideString& wysbh) override;
  void STDCALL ItemByWYID(const WideString& wyid, IntfPtr<IZDGXHLDeclareInfo>& item) override;
  void STDCALL ItemByWYSBH(const WideString& wysbh, IntfPtr<IZDGXHLDeclareInfo>& item) override;

  // The entry as a declaration; nil out of range or for an entry that is none.
  IntfPtr<IZDGXHLDeclareInfo> InfoAt(std::int32_t index) const;
};

// ---------------------------------------------------------------- manager
inline constexpr char16_t kWYSBHPrefix[] = u"SB0603";

// Whether wyid is the month sdyf followed by six digits, the form of every
// stored declaration's WYID.
bool IsMonthWYID(std::u16string_view sdyf, std::u16string_view wyid);
inline constexpr char16_t kBadWYIDText[] = u"申报表的唯一标识[%s]无效。";

class TZDGXHLDeclareMgr : public TBusinessObjectImpl<IZDGXHLDeclareMgr> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLDeclareMgr, TBusinessObject)
 public:
  TZDGXHLDeclareMgr();
  ~TZDGXHLDeclareMgr() override;

  void STDCALL ErrorInfo(IntfPtr<IErrorInfo>& info) override { info = FErrorInfo; }
  void STDCALL NewDeclareInfo(IntfPtr<IZDGXHLDeclareInfo>& info) override;
  void STDCALL NewDeclareInfos(IntfPtr<IZDGXHLDeclareInfos>& infos) override;
  void STDCALL NewWYSBH(IZDGXHLDeclareInfo* info, WideString& wysbh) override;
  std::int32_t STDCALL LoadDeclareInfos(IntfPtr<IZDGXHLDeclareInfos>& infos, const WideString& sdyf,
                                        IProgressView* progress) override;
  std::int32_t STDCALL SaveDeclareInfos(IZDGXHLDeclareInfos* infos, const WideString& saveType,
                                        IProgressView* progress) override;
  std::int32_t STDCALL UpdateStatus(IZDGXHLDeclareInfo* info, IProgressView* progress) override;
  std::int32_t STDCALL Declare(IZDGXHLDeclareInfos* infos, IProgressView* progress) override;
  std::int32_t STDCALL Feedback(IZDGXHLDeclareInfos* infos, IProgressView* progress) override;
  std::int32_t STDCALL AmendDeclare(IZDGXHLDeclareInfos* infos, IProgressView* progress) override;
  std::int32_t STDCALL InvalidDeclare(IZDGXHLDeclareInfos* infos) override;
  void STDCALL GetDeclareInfoByWYID(const WideString& wyid, IntfPtr<IZDGXHLDeclareInfo>& info) override;

  // Operations the submission, invalidation and feedback units call directly.
  // Each runs in the operation frame; a statement the database refuses is
  // logged and gives false (-1) without touching ErrorInfo.
  bool SaveObject_Insert(IZDGXHLDeclareInfo* info);
  bool SaveObject_Update(IZDGXHLDeclareInfo* info);
  bool SaveObject_Delete(IZDGXHLDeclareInfo* info);
  std::int32_t SaveSummaryInfo(IZDGXHLDeclareInfo* info);
  bool UpdateSBZBSummaryInfo(IZDGXHLDeclareInfo* info);
  bool UpdateObjectByWYSBH(IZDGXHLDeclareInfo* info);
  bool UpdateObjectByZHID(IZDGXHLDeclareInfo* info, bool bySBCS);
  bool GetItemByDBQuery(IBusinessObject* item, IDBQuery* query);
  // False (error 1000002) when the month's highest number cannot be read;
  // wyid is then left as it was.
  bool NewWYID(const WideString& sdyf, WideString& wyid);

  // Library-side forms that raise instead of answering nil.
  IntfPtr<IZDGXHLDeclareInfo> CreateDeclareInfo();
  WideString MakeWYSBH(IZDGXHLDeclareInfo* info);

  WideString FLastCounter;                 // last time-based counter of a WYSBH
  IntfPtr<IZDGXHLDeclareInfo> FDeclareInfo;  // the declaration being packaged
  IntfPtr<IWideStrings> FBusinessFiles;    // business files of the current package
  WideString FWYIDCache;                   // last WYID handed out
  std::int32_t FWYIDCacheAgent = 0;        // agent the cache belongs to
  IntfPtr<IErrorInfo> FErrorInfo;
  IntfPtr<IDBQuery> FQuery;      // list queries of the operations
  IntfPtr<IDBQuery> FAuxQuery;   // look-ups made while FQuery walks its rows
  IntfPtr<IDBCommand> FCommand;

 private:
  IDBQuery& Query();
  IDBQuery& AuxQuery();
  IDBCommand& Command();
  // One write statement as a step: build answers the statement, or nothing to
  // skip it (a failure with nothing to report). A refused statement gives its
  // log line; a raised failure, error 1000001 with its text and the log line
  // with ",SQL=" and the statement.
  TStatus StatementStep(const char16_t* operation, const std::function<std::optional<WideString>()>& build);
  // Runs StatementStep in the frame of the operation and reports its status;
  // whether the statement ran.
  bool ExecStatement(const char16_t* operation, const std::function<std::optional<WideString>()>& build);
};

}  // namespace zdgxhl
