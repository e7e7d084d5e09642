// Income records and the tax manager: the income detail and summary records
// with their tax computation, their collections, the query condition, and
// TZDGXHLTaxMgr, which loads and stores them in the host database
// (ZDGXHLSBHZB for summaries, ZDGXHLSBMXB for details) and keeps every summary
// with details equal to the sum of its details.
//
// A summary refers to its listed company by reference (QYXXItem); the table
// stores the company's QYID. The manager keeps the current agent's company
// register, loaded through the company manager, with a keyed index by QYID so
// that loading a summary never scans the register.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "f_BusinessObject.h"
#include "f_CommonImpl.h"
#include "f_DBIntf.h"
#include "f_Progress.h"
#include "f_Status.h"
#include "f_Transaction.h"
#include "f_ZDGXHLQYXXIntf.h"
#include "f_ZDGXHLTaxMgrIntf.h"

namespace zdgxhl {

// ---------------------------------------------------------------- tax amounts
// What a detail and a summary share: the amounts the tax is computed from and
// into (F<Property>) with their accessors, for a record interface I that
// declares them. Each record class keeps its own property table.
template <class I>
class TTaxAmountFields : public TBusinessObjectImpl<I> {
 public:
  Currency FSRE, FMSSD, FZYKCJZE, FKCJJCXMHJ, FYNSSDE, FSL, FYNSE, FSJYNSE;

  Currency STDCALL GetSRE() override { return FSRE; }
  Currency STDCALL GetMSSD() override { return FMSSD; }
  Currency STDCALL GetZYKCJZE() override { return FZYKCJZE; }
  Currency STDCALL GetKCJJCXMHJ() override { return FKCJJCXMHJ; }
  Currency STDCALL GetYNSSDE() override { return FYNSSDE; }
  Currency STDCALL GetSL() override { return FSL; }
  Currency STDCALL GetYNSE() override { return FYNSE; }
  Currency STDCALL GetSJYNSE() override { return FSJYNSE; }
  void STDCALL SetSRE(Currency v) override { FSRE = v; }
  void STDCALL SetMSSD(Currency v) override { FMSSD = v; }
  void STDCALL SetZYKCJZE(Currency v) override { FZYKCJZE = v; }
  void STDCALL SetKCJJCXMHJ(Currency v) override { FKCJJCXMHJ = v; }
  void STDCALL SetYNSSDE(Currency v) override { FYNSSDE = v; }
  void STDCALL SetSL(Currency v) override { FSL = v; }
  void STDCALL SetYNSE(Currency v) override { FYNSE = v; }
  void STDCALL SetSJYNSE(Currency v) override { FSJYNSE = v; }
};

// ---------------------------------------------------------------- detail
class TZDGXHLTaxDetailItem : public TTaxAmountFields<IZDGXHLTaxDetailItem> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLTaxDetailItem, TBusinessObject)
 public:
  WideString FHZWYID, FWYID, FXM, FZZLX, FZZHM;
  TDate FQSRQ = 0, FZZRQ = 0;
  WideString FSDYF, FSDXM;
  Currency FJMSE;
  WideString FBZ;

  WideString STDCALL GetHZWYID() override { return FHZWYID; }
  WideString STDCALL GetWYID() override { return FWYID; }
  WideString STDCALL GetXM() override { return FXM; }
  WideString STDCALL GetZZLX() override { return FZZLX; }
  WideString STDCALL GetZZHM() override { return FZZHM; }
  TDate STDCALL GetQSRQ() override { return FQSRQ; }
  TDate STDCALL GetZZRQ() override { return FZZRQ; }
  WideString STDCALL GetSDYF() override { return FSDYF; }
  WideString STDCALL GetSDXM() override { return FSDXM; }
  Currency STDCALL GetJMSE() override { return FJMSE; }
  WideString STDCALL GetBZ() override { return FBZ; }
  void STDCALL SetHZWYID(const WideString& v) override { FHZWYID = v; }
  void STDCALL SetWYID(const WideString& v) override { FWYID = v; }
  void STDCALL SetXM(const WideString& v) override { FXM = v; }
  void STDCALL SetZZLX(const WideString& v) override { FZZLX = v; }
  void STDCALL SetZZHM(const WideString& v) override { FZZHM = v; }
  void STDCALL SetQSRQ(TDate v) override { FQSRQ = v; }
  void STDCALL SetZZRQ(TDate v) override { FZZRQ = v; }
  void STDCALL SetSDYF(const WideString& v) override { FSDYF = v; }
  void STDCALL SetSDXM(const WideString& v) override { FSDXM = v; }
  void STDCALL SetJMSE(Currency v) override { FJMSE = v; }
  void STDCALL SetBZ(const WideString& v) override { FBZ = v; }
  std::int32_t STDCALL CalcTax() override;
};

// ---------------------------------------------------------------- summary
// Constructed with KJYWRID of the current agent and SDYF of the current
// income month (left 0 / empty when the host cannot tell them).
class TZDGXHLTaxSummaryItem : public TTaxAmountFields<IZDGXHLTaxSummaryItem> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLTaxSummaryItem, TBusinessObject)
 public:
  TZDGXHLTaxSummaryItem();

  std::int32_t FKJYWRID = 0;
  WideString FWYID, FSBWYID, FSDYF;
  Currency FSJYJSE;
  WideString FBZ;
  bool FSFMXSB = false;
  IntfPtr<IZDGXHLQYXXItem> FQYXXItem;  // not published

  std::int32_t STDCALL GetKJYWRID() override { return FKJYWRID; }
  IntfPtr<IZDGXHLQYXXItem> STDCALL GetQYXXItem() override { return FQYXXItem; }
  WideString STDCALL GetWYID() override { return FWYID; }
  WideString STDCALL GetSBWYID() override { return FSBWYID; }
  WideString STDCALL GetSDYF() override { return FSDYF; }
  Currency STDCALL GetSJYJSE() override { return FSJYJSE; }
  WideString STDCALL GetBZ() override { return FBZ; }
  bool STDCALL GetSFMXSB() override { return FSFMXSB; }
  void STDCALL SetKJYWRID(std::int32_t v) override { FKJYWRID = v; }
  void STDCALL SetQYXXItem(IZDGXHLQYXXItem* v) override { FQYXXItem = IntfPtr<IZDGXHLQYXXItem>(v); }
  void STDCALL SetWYID(const WideString& v) override { FWYID = v; }
  void STDCALL SetSBWYID(const WideString& v) override { FSBWYID = v; }
  void STDCALL SetSDYF(const WideString& v) override { FSDYF = v; }
  void STDCALL SetSJYJSE(Currency v) override { FSJYJSE = v; }
  void STDCALL SetBZ(const WideString& v) override { FBZ = v; }
  void STDCALL SetSFMXSB(bool v) override { FSFMXSB = v; }
  std::int32_t STDCALL CalcTax() override;
};

// ---------------------------------------------------------------- condition
class TZDGXHLQueryCondition : public TBusinessObjectImpl<IZDGXHLQueryCondition> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLQueryCondition, TBusinessObject)
 public:
  WideString FName, FZZLX, FZZHM, FWYID, FSWJGDM, FSWJGMC, FSBWYID;
  bool FIgnoreEmptyStrSBWYID = true;
  WideString FSDYF;
  bool FSFHGT = false;
  bool FIgnoreHGT = true;

  WideString STDCALL GetWYID() override { return FWYID; }
  WideString STDCALL GetName() override { return FName; }
  WideString STDCALL GetZZLX() override { return FZZLX; }
  WideString STDCALL GetZZHM() override { return FZZHM; }
  WideString STDCALL GetSWJGDM() override { return FSWJGDM; }
  WideString STDCALL GetSWJGMC() override { return FSWJGMC; }
  WideString STDCALL GetSBWYID() override { return FSBWYID; }
  bool STDCALL GetIgnoreEmptyStrSBWYID() override { return FIgnoreEmptyStrSBWYID; }
  WideString STDCALL GetSDYF() override { return FSDYF; }
  bool STDCALL GetSFHGT() override { return FSFHGT; }
  bool STDCALL GetIgnoreHGT() override { return FIgnoreHGT; }
  void STDCALL SetName(const WideString& v) override { FName = v; }
  void STDCALL SetZZLX(const WideString& v) override { FZZLX = v; }
  void STDCALL SetZZHM(const WideString& v) override { FZZHM = v; }
  void STDCALL SetWYID(const WideString& v) override { FWYID = v; }
  void STDCALL SetSWJGDM(const WideString& v) override { FSWJGDM = v; }
  void STDCALL SetSWJGMC(const WideString& v) override { FSWJGMC = v; }
  void STDCALL SetSBWYID(const WideString& v) override { FSBWYID = v; }
  void STDCALL SetIgnoreEmptyStrSBWYID(bool v) override { FIgnoreEmptyStrSBWYID = v; }
  void STDCALL SetSDYF(const WideString& v) override { FSDYF = v; }
  void STDCALL SetSFHGT(bool v) override { FSFHGT = v; }
  void STDCALL SetIgnoreHGT(bool v) override { FIgnoreHGT = v; }
};

// ---------------------------------------------------------------- collections
class TZDGXHLTaxDetailItems : public TItemsImpl<IZDGXHLTaxDetailItems> {
 public:
  using TItemsImpl<IZDGXHLTaxDetailItems>::Add;
  void STDCALL GetItems(std::int32_t index, IntfPtr<IZDGXHLTaxDetailItem>& item) override;
  void STDCALL SetItems(std::int32_t index, IZDGXHLTaxDetailItem* item) override;
  std::int32_t STDCALL Add(IZDGXHLTaxDetailItem* item) override;
};

class TZDGXHLTaxSummaryItems : public TItemsImpl<IZDGXHLTaxSummaryItems> {
 public:
  using TItemsImpl<IZDGXHLTaxSummaryItems>::Add;
  void STDCALL GetItems(std::int32_t index, IntfPtr<IZDGXHLTaxSummaryItem>& item) override;
  void STDCALL SetItems(std::int32_t index, IZDGXHLTaxSummaryItem* item) override;
  std::int32_t STDCALL Add(IZDGXHLTaxSummaryItem* item) override;
  std::int32_t STDCALL IndexOfWYID(const WideString& wyid) override;
  void STDCALL ItemByWYID(const WideString& wyid, IntfPtr<IZDGXHLTaxSummaryItem>& item) override;
};

// ---------------------------------------------------------------- manager
class TZDGXHLTaxMgr : public TBusinessObjectImpl<IZDGXHLTaxMgr> {
  ZDGXHL_BUSINESS_CLASS(TZDGXHLTaxMgr, TBusinessObject)
 public:
  TZDGXHLTaxMgr();

  void STDCALL NewDetailItem(IntfPtr<IZDGXHLTaxDetailItem>& item) override;
  void STDCALL NewDetailItems(IntfPtr<IZDGXHLTaxDetailItems>& items) override;
  void STDCALL NewSummaryItem(IntfPtr<IZDGXHLTaxSummaryItem>& item) override;
  void STDCALL NewSummaryItems(IntfPtr<IZDGXHLTaxSummaryItems>& items) override;
  void STDCALL NewQueryCondition(IntfPtr<IZDGXHLQueryCondition>& condition) override;
  std::int32_t STDCALL LoadDetailObjects(IntfPtr<IZDGXHLTaxDetailItems>& items, IZDGXHLQueryCondition* condition,
                                         IProgressView* progress) override;
  std::int32_t STDCALL LoadSummaryObjects(IntfPtr<IZDGXHLTaxSummaryItems>& items, IZDGXHLQueryCondition* condition,
                                          IProgressView* progress) override;
  std::int32_t STDCALL SaveDetailObjects(IZDGXHLTaxDetailItems* items, const WideString& saveType,
                                         IProgressView* progress) override;
  std::int32_t STDCALL SaveSummaryObjects(IZDGXHLTaxSummaryItems* items, const WideString& saveType,
                                          IProgressView* progress) override;
  std::int32_t STDCALL ImportDetailObjects(IntfPtr<IZDGXHLTaxDetailItems>& items, IFileCell* file,
                                           IProgressView* progress) override;
  std::int32_t STDCALL ImportSummaryObjects(IntfPtr<IZDGXHLTaxSummaryItems>& items, IFileCell* file,
                                            IProgressView* progress) override;
  std::int32_t STDCALL ExportDetailObjects(IFileCell* file, IProgressView* progress) override;
  std::int32_t STDCALL ExportSummaryObjects(IFileCell* file, IProgressView* progress) override;
  std::int32_t STDCALL PrintDetailObjects(IPrintRequest* request, IProgressView* progress) override;
  std::int32_t STDCALL PrintSummaryObjects(IPrintRequest* request, IProgressView* progress) override;
  void STDCALL ErrorInfo(IntfPtr<IErrorInfo>& info) override { info = FErrorInfo; }
  std::int32_t STDCALL GetSWJGMCList(IntfPtr<IWideStrings>& list) override;

  // ---- for the import, export and print units of this manager
  IErrorInfo* Errors() const { return FErrorInfo.get(); }
  // Reloads the current agent's companies through the company manager. On
  // failure the company manager's error information (or "加载上市公司登记信息
  // 失败。") is set on this manager's and the result is false; for the import
  // unit, which reports through the manager's error information.
  bool ReloadCompanies();
  const IntfPtr<IZDGXHLQYXXItems>& Companies() const { return FCompanies; }
  // The first company of the register with that QYID (keyed), or nil.
  IntfPtr<IZDGXHLQYXXItem> CompanyByQYID(std::int32_t qyid) const;
  // A new summary with the constructor's defaults; a new detail with a fresh
  // WYID and SL 20 (raise when the host gives no unique number).
  IntfPtr<IZDGXHLTaxSummaryItem> CreateSummaryItem();
  IntfPtr<IZDGXHLTaxDetailItem> CreateDetailItem();

  // ---- internal steps, each with a frame of its own (traced under its name;
  // a raised failure is error 1000001, logged with the statement appended
  // for the single-record statements). The status is the caller's to report.
  TStatus SaveDetailObject_Insert(IZDGXHLTaxDetailItem* item);
  TStatus SaveDetailObject_Update(IZDGXHLTaxDetailItem* item);
  TStatus SaveDetailObject_Delete(IZDGXHLTaxDetailItem* item);
  TStatus SaveSummaryObject_Insert(IZDGXHLTaxSummaryItem* item);
  TStatus SaveSummaryObject_Update(IZDGXHLTaxSummaryItem* item);
  TStatus SaveSummaryObject_Delete(IZDGXHLTaxSummaryItem* item);
  // Brings summary up to its details: SFMXSB set, and when it has details
  // its amounts made the sums of theirs and written back. A refused query is
  // the database failure; the view is finished on every way out.
  TStatus UpdateSummaryStatus(IZDGXHLTaxSummaryItem* summary, IProgressView* progress);

 private:
  // The current agent's companies through the company manager, kept keyed by
  // QYID; on failure the company manager's code and text (or "加载上市公司登记
  // 信息失败。").
  TStatus LoadCompanies();
  // The summary walk of both loads: the rows of the agent (narrowed by
  // condition and, for internal use, to onlyWYID) with their companies, each
  // brought up to its details.
  TStatus DoLoadSummaries(IZDGXHLTaxSummaryItems* items, IZDGXHLQueryCondition* condition, IProgressView* view,
                          const WideString& onlyWYID);
  // The transaction's commit and begin as steps: a refusal gives the database
  // failure status for operation.
  TStatus CommitStep(const char16_t* operation, TTransaction& trans);
  TStatus BeginStep(const char16_t* operation, TTransaction& trans);
  // The start of a batch save: the view shown for n records and the
  // transaction begun; a refusal to begin finishes the view.
  TStatus BeginBatch(const char16_t* operation, TProgress& view, std::int32_t n, TTransaction& trans);
  // The end of a batch save: the commit, then the view finished.
  TStatus EndBatch(const char16_t* operation, TProgress& view, TTransaction& trans);
  // One batch save of details or summaries (f_ZDGXHLTaxMgrSave.cpp): the
  // records saved by the save type's routine in one transaction, the view
  // stepped; a detail batch stops at its first refused record, a summary batch
  // counts it and goes on. -1 failed (reported), 0 saved, 1 an empty list.
  // Part of the calling operation's frame: it reports each refused record.
  template <class Item, class Items>
  std::int32_t SaveBatch(const char16_t* operation, Items* items, const WideString& saveType,
                         TStatus (TZDGXHLTaxMgr::*insert)(Item*), TStatus (TZDGXHLTaxMgr::*update)(Item*),
                         TStatus (TZDGXHLTaxMgr::*remove)(Item*), IProgressView* progress, bool stopAtRefusal,
                         std::int32_t& succeeded, std::int32_t& failed, WideString& word);
  // Opens sql on the query; a refused statement gives the database failure
  // status for operation, for the caller to report.
  TStatus OpenStep(IDBQuery& query, const char16_t* operation, const WideString& sql);
  IDBQuery& Query(IntfPtr<IDBQuery>& query) const;
  IDBCommand& Command() const;
  // Runs a write statement; a refused one is logged as "[operation]sql".
  TStatus ExecWrite(const char16_t* operation, const WideString& sql);

  IntfPtr<IErrorInfo> FErrorInfo;
  IntfPtr<IDBQuery> FQuery;        // the loaders' row walk
  IntfPtr<IDBQuery> FStatusQuery;  // summary status, run while a load walks FQuery
  IntfPtr<IDBCommand> FCommand;
  IntfPtr<IZDGXHLQYXXItems> FCompanies;
  std::unordered_map<std::int32_t, IntfPtr<IZDGXHLQYXXItem>> FCompanyIndex;
};

}  // namespace zdgxhl
