// The bureau's summary data on the library side: the summary-data item (one
// row of ZDGXHL_MXB), the summary-data declaration (one row of ZDGXHL_SBB),
// their collections and the summary-data manager.
//
// The manager's units:
//   f_ZDGXHLTaxHZMgrImpl.cpp   records, collections, the manager's small
//                              operations and look-ups, registration
//   f_ZDGXHLTaxHZLoad.cpp      loading items and declarations, creating the
//                              month's declarations
//   f_ZDGXHLTaxHZSave.cpp      the save routines of both tables and their
//                              deletion reports
//   f_ZDGXHLTaxHZDownload.cpp  the summary-data download from the bureau
//   f_ZDGXHLTaxHZSubmit.cpp    declaring and feedback
//   f_ZDGXHLTaxHZExport.cpp    export and print
#pragma once

#include <cstdint>
#include <functional>

#include "f_BusinessObject.h"
#include "f_CommonImpl.h"
#include "f_DBIntf.h"
#include "f_Status.h"
#include "f_Texts.h"
#include "f_ZDGXHLTaxHZMgrIntf.h"

namespace zdgxhl {

// ---------------------------------------------------------------- names and texts
inline constexpr char16_t kHZMgrClass[] = u"TZDGXHLTaxHZMgr";
// A download refused because the month holds a declaration that was sent or accepted.
inline constexpr char16_t kHZMonthDeclaredText[] =
    u"本月已有已申报或申报成功的汇总数据申报表，不能重新下载汇总数据，以免覆盖已申报的数据。";
inline constexpr char16_t kHZServiceCode[] = u"6075";
inline constexpr char16_t kHZPayloadName[] = u"zdhzsj.xml";

// Status texts of a summary-data declaration (also the status filter values
// of the item list).
inline constexpr char16_t kHZStatusVoidedNotDeclared[] = u"作废成功未申报";

// ---------------------------------------------------------------- item
class TZDGXHLTaxHZItem : public TBusinessObjectImpl<IZDGXHLTaxHZItem> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLTaxHZItem, TBusinessObject)
 public:
  std::int32_t FKJYWRID = 0;
  WideString FHZBH;
  WideString FSSGSNSRSBH;
  WideString FSSGSMC;
  IntfPtr<IZDGXHLFJXXItem> FFJXXItem;
  WideString FZGSWJGDM;
  WideString FZGSWJGMC;
  std::int32_t FSFHGT = 0;
  std::int32_t FSFMXSB = 0;
  TDate FQSRQ = 0;
  TDate FZZRQ = 0;
  WideString FSDYF;
  Currency FSRE, FMSSD, FZYKCJZE, FKCJJCXMHJ, FYNSSDE, FSL, FYNSE, FJMSE, FYINGKJSE, FYSBSE, FSJYNSE;
  IntfPtr<IZDGXHLQYXXItem> FQYXX;

  std::int32_t STDCALL GetKJYWRID() override { return FKJYWRID; }
  WideString STDCALL GetHZBH() override { return FHZBH; }
  WideString STDCALL GetSSGSNSRSBH() override { return FSSGSNSRSBH; }
  WideString STDCALL GetSSGSMC() override { return FSSGSMC; }
  WideString STDCALL GetZGSWJGDM() override { return FZGSWJGDM; }
  WideString STDCALL GetZGSWJGMC() override { return FZGSWJGMC; }
  std::int32_t STDCALL GetSFHGT() override { return FSFHGT; }
  std::int32_t STDCALL GetSFMXSB() override { return FSFMXSB; }
  TDate STDCALL GetQSRQ() override { return FQSRQ; }
  TDate STDCALL GetZZRQ() override { return FZZRQ; }
  WideString STDCALL GetSDYF() override { return FSDYF; }
  Currency STDCALL GetSRE() override { return FSRE; }
  Currency STDCALL GetMSSD() override { return FMSSD; }
  Currency STDCALL GetZYKCJZE() override { return FZYKCJZE; }
  Currency STDCALL GetKCJJCXMHJ() override { return FKCJJCXMHJ; }
  Currency STDCALL GetYNSSDE() override { return FYNSSDE; }
  Currency STDCALL GetSL() override { return FSL; }
  Currency STDCALL GetYNSE() override { return FYNSE; }
  Currency STDCALL GetJMSE() override { return FJMSE; }
  Currency STDCALL GetYINGKJSE() override { return FYINGKJSE; }
  Currency STDCALL GetYSBSE() override { return FYSBSE; }
  Currency STDCALL GetSJYNSE() override { return FSJYNSE; }
  IntfPtr<IZDGXHLQYXXItem> STDCALL GetQYXX() override { return FQYXX; }
  void STDCALL SetKJYWRID(std::int32_t value) override { FKJYWRID = value; }
  void STDCALL SetHZBH(const WideString& value) override { FHZBH = value; }
  void STDCALL SetSSGSNSRSBH(const WideString& value) override { FSSGSNSRSBH = value; }
  void STDCALL SetSSGSMC(const WideString& value) override { FSSGSMC = value; }
  void STDCALL SetZGSWJGDM(const WideString& value) override { FZGSWJGDM = value; }
  void STDCALL SetZGSWJGMC(const WideString& value) override { FZGSWJGMC = value; }
  void STDCALL SetSFHGT(std::int32_t value) override { FSFHGT = value; }
  void STDCALL SetSFMXSB(std::int32_t value) override { FSFMXSB = value; }
  void STDCALL SetQSRQ(TDate value) override { FQSRQ = value; }
  void STDCALL SetZZRQ(TDate value) override { FZZRQ = value; }
  void STDCALL SetSDYF(const WideString& value) override { FSDYF = value; }
  void STDCALL SetSRE(Currency value) override { FSRE = value; }
  void STDCALL SetMSSD(Currency value) override { FMSSD = value; }
  void STDCALL SetZYKCJZE(Currency value) override { FZYKCJZE = value; }
  void STDCALL SetKCJJCXMHJ(Currency value) override { FKCJJCXMHJ = value; }
  void STDCALL SetYNSSDE(Currency value) override { FYNSSDE = value; }
  void STDCALL SetSL(Currency value) override { FSL = value; }
  void STDCALL SetYNSE(Currency value) override { FYNSE = value; }
  void STDCALL SetJMSE(Currency value) override { FJMSE = value; }
  void STDCALL SetYINGKJSE(Currency value) override { FYINGKJSE = value; }
  void STDCALL SetYSBSE(Currency value) override { FYSBSE = value; }
  void STDCALL SetSJYNSE(Currency value) override { FSJYNSE = value; }
  void STDCALL SetQYXX(IZDGXHLQYXXItem* value) override { FQYXX = IntfPtr<IZDGXHLQYXXItem>(value); }
};

class TZDGXHLTaxHZItems : public TItemsImpl<IZDGXHLTaxHZItems> {
 public:
  using TItemsImpl<IZDGXHLTaxHZItems>::Add;
  void STDCALL GetItems(std::int32_t index, IntfPtr<IZDGXHLTaxHZItem>& item) override;
  void STDCALL SetItems(std::int32_t index, IZDGXHLTaxHZItem* item) override;
  std::int32_t STDCALL Add(IZDGXHLTaxHZItem* item) override { return AddItem(item); }
  std::int32_t STDCALL IndexOfHZBH(const WideString& hzbh) override;
  void STDCALL ItemByHZBH(const WideString& hzbh, IntfPtr<IZDGXHLTaxHZItem>& item) override;
};

// ---------------------------------------------------------------- declaration
class TZDGXHLHZDeclareInfo : public TBusinessObjectImpl<IZDGXHLHZDeclareInfo> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLHZDeclareInfo, TBusinessObject)
 public:
  std::int32_t FKJYWRID = 0;
  WideString FWYSBH;
  WideString FSDYF;
  WideString FZGSWJGDM;
  WideString FKJYF;
  std::int32_t FSBBZ = 0;
  TDateTime FSBSJ = 0;
  std::int32_t FSBFKBZ = 0;
  TDateTime FSBFKSJ = 0;
  WideString FSBFKXX;
  std::int32_t FSFHGT = 0;
  IntfPtr<IZDGXHLFJXXItem> FFJXXItem;

  // The status text derived from SBBZ and SBFKBZ (first matching rule).
  WideString StatusText() const;

  std::int32_t STDCALL GetKJYWRID() override { return FKJYWRID; }
  WideString STDCALL GetWYSBH() override { return FWYSBH; }
  WideString STDCALL GetSDYF() override { return FSDYF; }
  std::int32_t STDCALL GetSFHGT() override { return FSFHGT; }
  WideString STDCALL GetZGSWJGDM() override { return FZGSWJGDM; }
  WideString STDCALL GetKJYF() override { return FKJYF; }
  std::int32_t STDCALL GetSBBZ() override { return FSBBZ; }
  TDateTime STDCALL GetSBSJ() override { return FSBSJ; }
  std::int32_t STDCALL GetSBFKBZ() override { return FSBFKBZ; }
  TDateTime STDCALL GetSBFKSJ() override { return FSBFKSJ; }
  WideString STDCALL GetSBFKXX() override { return FSBFKXX; }
  WideString STDCALL GetBBZT() override { return StatusText(); }
  IntfPtr<IZDGXHLFJXXItem> STDCALL GetFJXXItem() override { return FFJXXItem; }
  void STDCALL SetKJYWRID(std::int32_t value) override { FKJYWRID = value; }
  void STDCALL SetWYSBH(const WideString& value) override { FWYSBH = value; }
  void STDCALL SetSDYF(const WideString& value) override { FSDYF = value; }
  void STDCALL SetSFHGT(std::int32_t value) override { FSFHGT = value; }
  void STDCALL SetZGSWJGDM(const WideString& value) override { FZGSWJGDM = value; }
  void STDCALL SetKJYF(const WideString& value) override { FKJYF = value; }
  void STDCALL SetSBBZ(std::int32_t value) override { FSBBZ = value; }
  void STDCALL SetSBSJ(TDateTime value) override { FSBSJ = value; }
  void STDCALL SetSBFKBZ(std::int32_t value) override { FSBFKBZ = value; }
  void STDCALL SetSBFKSJ(TDateTime value) override { FSBFKSJ = value; }
  void STDCALL SetSBFKXX(const WideString& value) override { FSBFKXX = value; }
  void STDCALL SetFJXXItem(IZDGXHLFJXXItem* value) override { FFJXXItem = IntfPtr<IZDGXHLFJXXItem>(value); }
  bool STDCALL CanDeclare() override { return FSBBZ == 0 || FSBBZ == 1; }
  bool STDCALL IsDeclared() override { return FSBBZ == 2; }
};

class TZDGXHLHZDeclareInfos : public TItemsImpl<IZDGXHLHZDeclareInfos> {
 public:
  using TItemsImpl<IZDGXHLHZDeclareInfos>::Add;
  void STDCALL GetItems(std::int32_t index, IntfPtr<IZDGXHLHZDeclareInfo>& item) override;
  void STDCALL SetItems(std::int32_t index, IZDGXHLHZDeclareInfo* item) override;
  std::int32_t STDCALL Add(IZDGXHLHZDeclareInfo* item) override { return AddItem(item); }
  std::int32_t STDCALL IndexOfWYSBH(const WideString& wysbh) override;
  void STDCALL ItemByWYSBH(const WideString& wysbh, IntfPtr<IZDGXHLHZDeclareInfo>& item) override;
};

// ---------------------------------------------------------------- manager
// The interface operations run in the operation frame; the public members
// below them are the internal operations the other units of the manager
// (download, submission, export) call.
class TZDGXHLTaxHZMgr : public TBusinessObjectImpl<IZDGXHLTaxHZMgr> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLTaxHZMgr, TBusinessObject)
 public:
  TZDGXHLTaxHZMgr();

  std::int32_t STDCALL Initialize() override;
  void STDCALL NewTaxHZItem(IntfPtr<IZDGXHLTaxHZItem>& item) override;
  void STDCALL NewTaxHZItems(IntfPtr<IZDGXHLTaxHZItems>& items) override;
  void STDCALL NewHZDeclareInfo(IntfPtr<IZDGXHLHZDeclareInfo>& info) override;
  void STDCALL NewHZDeclareInfos(IntfPtr<IZDGXHLHZDeclareInfos>& infos) override;
  bool STDCALL LoadDeclareData(IntfPtr<IZDGXHLHZDeclareInfos>& infos) override;
  bool STDCALL LoadDetailData(IntfPtr<IZDGXHLTaxHZItems>& items, IZDGXHLQYXXCondition* condition,
                              IProgressView* progress) override;
  bool STDCALL DownLoadHZXX(IntfPtr<IZDGXHLTaxHZItems>& items, IProgressView* progress) override;
  bool STDCALL Declare(IZDGXHLHZDeclareInfos* infos, IProgressView* progress) override;
  bool STDCALL FeedBack(IZDGXHLHZDeclareInfos* infos, IProgressView* progress) override;
  std::int32_t STDCALL ExprotObjects(IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItems* items,
                                     const WideString& fileName, IProgressView* progress) override;
  std::int32_t STDCALL SaveObjects(IZDGXHLTaxHZItems* items, WideString& saveType, IProgressView* progress) override;
  std::int32_t STDCALL SaveObjects(IZDGXHLHZDeclareInfos* infos, WideString& saveType,
                                   IProgressView* progress) override;
  void STDCALL ErrorInfo(IntfPtr<IErrorInfo>& info) override { info = FErrorInfo; }
  std::int32_t STDCALL PrintHZItemObjects(IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItems* items,
                                          IProgressView* progress) override;
  void STDCALL GetDeclareInfoByHZDetail(IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItem* item,
                                        IntfPtr<IZDGXHLHZDeclareInfo>& info) override;
  bool STDCALL CreateDeclareData(IntfPtr<IZDGXHLHZDeclareInfos>& infos, IProgressView* progress) override;

  // ---- internal operations
  // "SB0603_<ZGSWJGDM>_<17-digit counter>_0_1"; the counter grows by one when
  // the clock has not moved past the last one.
  void NewWYSBH(IZDGXHLHZDeclareInfo* info, WideString& wysbh);
  // The declaration's row (ZDGXHL_SBB) updated from info, found by its
  // WYSBH, or by oldWYSBH when the WYSBH changed. False when the statement
  // was refused (logged and set as error 1000002) or the update raised.
  bool UpdateObjectByWYSBH(IZDGXHLHZDeclareInfo* info);
  bool UpdateDeclareInfoByWYSBH(IZDGXHLHZDeclareInfo* info, const WideString& oldWYSBH);
  // The items of one declaration; nil when it has none, and nil on failure
  // (never a part of them).
  void LoadDtailsByDeclareInfo(IZDGXHLHZDeclareInfo* info, IProgressView* progress,
                               IntfPtr<IZDGXHLTaxHZItems>& items);
  bool GetItemByDBQuery(IZDGXHLTaxHZItem* item, IDBQuery* query);
  // allOrNone: a refused row fails the insert and undoes it (the download and
  // the creation of declarations); otherwise a refused row is passed over.
  // The save steps (f_ZDGXHLTaxHZSave.cpp); a deletion gives the file of its report.
  TStatus DoSaveObject_insert(IZDGXHLTaxHZItems* items, IProgressView* progress, bool allOrNone = false);
  TStatus DoSaveObject_update(IZDGXHLTaxHZItems* items, IProgressView* progress);
  TStatus DoSaveObject_delete(IZDGXHLTaxHZItems* items, IProgressView* progress, WideString& reportFile);
  TStatus DoSaveObject_insert(IZDGXHLHZDeclareInfos* infos, IProgressView* progress, bool allOrNone = false);
  TStatus DoSaveObject_update(IZDGXHLHZDeclareInfos* infos, IProgressView* progress);
  TStatus DoSaveObject_delete(IZDGXHLHZDeclareInfos* infos, IProgressView* progress, WideString& reportFile);
  TStatus DeleteCurrentSDYFData();
  // false when the query was refused (reported); sent tells the answer.
  TStatus MonthHasSentDeclaration(bool& sent);
  TStatus DoBuildRequest_HQHZXX(const WideString& fileName);

  // The registration number of a declaration's group: the stock-connect
  // registration for SFHGT 1, the tax authority's otherwise.
  static WideString DJXHOf(std::int32_t sfhgt, const WideString& zgswjgdm);
  // The register entry of an item's listed company (nil when none).
  static IntfPtr<IZDGXHLQYXXItem> FindCompany(IZDGXHLQYXXItems* companies, IZDGXHLTaxHZItem* item);
  // The statement of the month's items joined with their declarations.
  static WideString DetailStatement(std::int32_t kjywrid, const WideString& sdyf);
  static WideString ConditionText(IZDGXHLQYXXCondition* condition);

  IErrorInfo* Error() const { return FErrorInfo.get(); }
  IDBQuery* Query() const { return FQuery.get(); }
  IDBCommand* Command() const { return FCommand.get(); }

  // Fields (the submission units use FDeclareInfo and FBusinessFiles).
  WideString FLastCounter;
  IntfPtr<IZDGXHLHZDeclareInfo> FDeclareInfo;
  bool FInitialized = false;
  IntfPtr<IZDGXHLHZDeclareInfos> FDeclareInfos;
  IntfPtr<IWideStrings> FBusinessFiles;
  IntfPtr<IErrorInfo> FErrorInfo;
  IntfPtr<IZDGXHLQYXXItems> FQYXXItems;

 private:
  // The update of both forms above, in the frame of operation: the common
  // column list and the where-clause where() answers.
  bool UpdateDeclareRow(const char16_t* operation, IZDGXHLHZDeclareInfo* info,
                        const std::function<WideString()>& where);

  IntfPtr<IDBQuery> FQuery;
  IntfPtr<IDBCommand> FCommand;
};

// The implementing manager behind the interface (nil for another object).
TZDGXHLTaxHZMgr* HZMgrOf(IZDGXHLTaxHZMgr* intf);

// Small pieces the manager's units share.
namespace hz {
std::int32_t CurrentAgent();        // the current agent's KJYWRID (raises without one)
WideString CurrentSDYF();           // the host's current income month
WideString CurrentKJYF();           // the host's current withholding month
WideString FileNamePart(const WideString& fullName);  // after the last "\\" or "/"
// Text of a column of the current row, by name (empty when absent or NULL).
WideString FieldText(IDBQuery* query, const WideString& name);
std::int32_t FieldInt(IDBQuery* query, const WideString& name);
TDateTime FieldDateTime(IDBQuery* query, const WideString& name);
// The deletion report: written as a GBK temporary file whose name goes into
// the error information with code 2.
WideString WriteDeleteReport(const WideString& title, const WideString& summary);
}  // namespace hz

}  // namespace zdgxhl
