// Bureau summary data: the summary-data item (the bureau's dividend figure of
// one listed company and month), the summary-data declaration (one per
// competent tax authority for ordinary income, one for all stock-connect
// income of the month), their collections and the summary-data manager.
//
// SL is the bureau's fraction here (0.2 for 20 %). An item belongs to the
// declaration of its month with the same SFHGT and, for ordinary income
// (SFHGT 0), the same ZGSWJGDM; the link is not stored.
//
// Status codes of a summary-data declaration:
//   SBBZ   0 not declared, 1 not declared after rollback / refusal / voiding, 2 declared
//   SBFKBZ 0 no feedback, 3 accepted, 4 refused, 5 bureau still processing, 6 voided
//
// Implemented by the library. Operation order is the binary contract.
#pragma once

#include <cstdint>
#include <iterator>

#include "f_Base.h"
#include "f_BusinessIntf.h"
#include "f_CommonIntf.h"
#include "f_ProgressViewIntf.h"
#include "f_ZDGXHLFJXXIntf.h"
#include "f_ZDGXHLQYXXIntf.h"

namespace zdgxhl {

// ---------------------------------------------------------------- item
// SFHGT: 1 stock-connect, 0 ordinary. SFMXSB: the bureau's detail flag (1 or
// 0), handed back unchanged. QSRQ/ZZRQ: income period (TDate). YINGKJSE: tax
// to be withheld; YSBSE: tax already withheld and declared; SJYNSE: tax still
// to pay. QYXX: the company of the register with NSRSBH = SSGSNSRSBH and the
// same stock-connect flag, nil when none. FJXXItem is published but has no
// interface operations (property access only).
// Published properties of IZDGXHLTaxHZItem, in table order (name: kind):
//   KJYWRID: Integer; HZBH: WideString; SSGSNSRSBH: WideString; SSGSMC: WideString;
//   FJXXItem: IZDGXHLFJXXItem; ZGSWJGDM: WideString; ZGSWJGMC: WideString; SFHGT: Integer; SFMXSB: Integer;
//   QSRQ: TDate; ZZRQ: TDate; SDYF: WideString; SRE: Currency; MSSD: Currency; ZYKCJZE: Currency;
//   KCJJCXMHJ: Currency; YNSSDE: Currency; SL: Currency; YNSE: Currency; JMSE: Currency; YINGKJSE: Currency;
//   YSBSE: Currency; SJYNSE: Currency; QYXX: IZDGXHLQYXXItem;
inline constexpr const char16_t* kZDGXHLTaxHZItemProps[] = {
    u"KJYWRID", u"HZBH", u"SSGSNSRSBH", u"SSGSMC", u"FJXXItem", u"ZGSWJGDM", u"ZGSWJGMC", u"SFHGT", u"SFMXSB",
    u"QSRQ", u"ZZRQ", u"SDYF", u"SRE", u"MSSD", u"ZYKCJZE", u"KCJJCXMHJ", u"YNSSDE", u"SL", u"YNSE", u"JMSE",
    u"YINGKJSE", u"YSBSE", u"SJYNSE", u"QYXX",
};
inline constexpr TPropKindCode kZDGXHLTaxHZItemPropKinds[] = {
    pkInteger, pkText, pkText, pkText, pkInterface, pkText, pkText, pkInteger, pkInteger, pkDate, pkDate,
    pkText, pkCurrency, pkCurrency, pkCurrency, pkCurrency, pkCurrency, pkCurrency, pkCurrency, pkCurrency,
    pkCurrency, pkCurrency, pkCurrency, pkInterface,
};
static_assert(std::size(kZDGXHLTaxHZItemProps) == std::size(kZDGXHLTaxHZItemPropKinds));
static_assert(std::size(kZDGXHLTaxHZItemProps) == 24);

struct IZDGXHLTaxHZItem : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{077DB388-6190-4AA4-94CF-488A5E532F19}");
  using Parent = IBusinessObject;
  virtual std::int32_t STDCALL GetKJYWRID() = 0;
  virtual WideString STDCALL GetHZBH() = 0;
  virtual WideString STDCALL GetSSGSNSRSBH() = 0;
  virtual WideString STDCALL GetSSGSMC() = 0;
  virtual WideString STDCALL GetZGSWJGDM() = 0;
  virtual WideString STDCALL GetZGSWJGMC() = 0;
  virtual std::int32_t STDCALL GetSFHGT() = 0;
  virtual std::int32_t STDCALL GetSFMXSB() = 0;
  virtual TDate STDCALL GetQSRQ() = 0;
  virtual TDate STDCALL GetZZRQ() = 0;
  virtual WideString STDCALL GetSDYF() = 0;
  virtual Currency STDCALL GetSRE() = 0;
  virtual Currency STDCALL GetMSSD() = 0;
  virtual Currency STDCALL GetZYKCJZE() = 0;
  virtual Currency STDCALL GetKCJJCXMHJ() = 0;
  virtual Currency STDCALL GetYNSSDE() = 0;
  virtual Currency STDCALL GetSL() = 0;
  virtual Currency STDCALL GetYNSE() = 0;
  virtual Currency STDCALL GetJMSE() = 0;
  virtual Currency STDCALL GetYINGKJSE() = 0;
  virtual Currency STDCALL GetYSBSE() = 0;
  virtual Currency STDCALL GetSJYNSE() = 0;
  virtual IntfPtr<IZDGXHLQYXXItem> STDCALL GetQYXX() = 0;
  virtual void STDCALL SetKJYWRID(std::int32_t value) = 0;
  virtual void STDCALL SetHZBH(const WideString& value) = 0;
  virtual void STDCALL SetSSGSNSRSBH(const WideString& value) = 0;
  virtual void STDCALL SetSSGSMC(const WideString& value) = 0;
  virtual void STDCALL SetZGSWJGDM(const WideString& value) = 0;
  virtual void STDCALL SetZGSWJGMC(const WideString& value) = 0;
  virtual void STDCALL SetSFHGT(std::int32_t value) = 0;
  virtual void STDCALL SetSFMXSB(std::int32_t value) = 0;
  virtual void STDCALL SetQSRQ(TDate value) = 0;
  virtual void STDCALL SetZZRQ(TDate value) = 0;
  virtual void STDCALL SetSDYF(const WideString& value) = 0;
  virtual void STDCALL SetSRE(Currency value) = 0;
  virtual void STDCALL SetMSSD(Currency value) = 0;
  virtual void STDCALL SetZYKCJZE(Currency value) = 0;
  virtual void STDCALL SetKCJJCXMHJ(Currency value) = 0;
  virtual void STDCALL SetYNSSDE(Currency value) = 0;
  virtual void STDCALL SetSL(Currency value) = 0;
  virtual void STDCALL SetYNSE(Currency value) = 0;
  virtual void STDCALL SetJMSE(Currency value) = 0;
  virtual void STDCALL SetYINGKJSE(Currency value) = 0;
  virtual void STDCALL SetYSBSE(Currency value) = 0;
  virtual void STDCALL SetSJYNSE(Currency value) = 0;
  virtual void STDCALL SetQYXX(IZDGXHLQYXXItem* value) = 0;
};

// GetItems gives nil outside the range; SetItems replaces an entry; Add
// appends and returns the new index. Look-ups compare exactly and give the
// first match, -1 / nil when none.
struct IZDGXHLTaxHZItems : IItems {
  static constexpr GUID IID = MakeGUID("{32AFBF27-397A-4068-861A-23D360B31D64}");
  using Parent = IItems;
  using IItems::Add;
  virtual void STDCALL GetItems(std::int32_t index, IntfPtr<IZDGXHLTaxHZItem>& item) = 0;
  virtual void STDCALL SetItems(std::int32_t index, IZDGXHLTaxHZItem* item) = 0;
  virtual std::int32_t STDCALL Add(IZDGXHLTaxHZItem* item) = 0;
  virtual std::int32_t STDCALL IndexOfHZBH(const WideString& hzbh) = 0;
  virtual void STDCALL ItemByHZBH(const WideString& hzbh, IntfPtr<IZDGXHLTaxHZItem>& item) = 0;
};

// ---------------------------------------------------------------- declaration
// BBZT (status text) is read only and derived from SBBZ and SBFKBZ. FJXXItem:
// the agent's registration for this declaration.
// Published properties of IZDGXHLHZDeclareInfo, in table order (name: kind):
//   KJYWRID: Integer; WYSBH: WideString; SDYF: WideString; SFHGT: Integer; ZGSWJGDM: WideString;
//   KJYF: WideString; SBBZ: Integer; SBSJ: TDateTime; SBFKBZ: Integer; SBFKSJ: TDateTime; SBFKXX: WideString;
//   BBZT: WideString (read only); FJXXItem: IZDGXHLFJXXItem;
inline constexpr const char16_t* kZDGXHLHZDeclareInfoProps[] = {
    u"KJYWRID", u"WYSBH", u"SDYF", u"SFHGT", u"ZGSWJGDM", u"KJYF", u"SBBZ", u"SBSJ", u"SBFKBZ", u"SBFKSJ",
    u"SBFKXX", u"BBZT", u"FJXXItem",
};
inline constexpr TPropKindCode kZDGXHLHZDeclareInfoPropKinds[] = {
    pkInteger, pkText, pkText, pkInteger, pkText, pkText, pkInteger, pkDateTime, pkInteger, pkDateTime, pkText,
    pkText, pkInterface,
};
static_assert(std::size(kZDGXHLHZDeclareInfoProps) == std::size(kZDGXHLHZDeclareInfoPropKinds));
static_assert(std::size(kZDGXHLHZDeclareInfoProps) == 13);

struct IZDGXHLHZDeclareInfo : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{8E1511A4-E10F-45FF-921B-99AE4AA9C673}");
  using Parent = IBusinessObject;
  virtual std::int32_t STDCALL GetKJYWRID() = 0;
  virtual WideString STDCALL GetWYSBH() = 0;
  virtual WideString STDCALL GetSDYF() = 0;
  virtual std::int32_t STDCALL GetSFHGT() = 0;
  virtual WideString STDCALL GetZGSWJGDM() = 0;
  virtual WideString STDCALL GetKJYF() = 0;
  virtual std::int32_t STDCALL GetSBBZ() = 0;
  virtual TDateTime STDCALL GetSBSJ() = 0;
  virtual std::int32_t STDCALL GetSBFKBZ() = 0;
  virtual TDateTime STDCALL GetSBFKSJ() = 0;
  virtual WideString STDCALL GetSBFKXX() = 0;
  virtual WideString STDCALL GetBBZT() = 0;
  virtual IntfPtr<IZDGXHLFJXXItem> STDCALL GetFJXXItem() = 0;
  virtual void STDCALL SetKJYWRID(std::int32_t value) = 0;
  virtual void STDCALL SetWYSBH(const WideString& value) = 0;
  virtual void STDCALL SetSDYF(const WideString& value) = 0;
  virtual void STDCALL SetSFHGT(std::int32_t value) = 0;
  virtual void STDCALL SetZGSWJGDM(const WideString& value) = 0;
  virtual void STDCALL SetKJYF(const WideString& value) = 0;
  virtual void STDCALL SetSBBZ(std::int32_t value) = 0;
  virtual void STDCALL SetSBSJ(TDateTime value) = 0;
  virtual void STDCALL SetSBFKBZ(std::int32_t value) = 0;
  virtual void STDCALL SetSBFKSJ(TDateTime value) = 0;
  virtual void STDCALL SetSBFKXX(const WideString& value) = 0;
  virtual void STDCALL SetFJXXItem(IZDGXHLFJXXItem* value) = 0;
  // SBBZ 0 or 1.
  virtual bool STDCALL CanDeclare() = 0;
  // SBBZ 2.
  virtual bool STDCALL IsDeclared() = 0;
};

// GetItems gives nil outside the range; SetItems replaces an entry; Add
// appends and returns the new index. ItemByWYSBH compares exactly and gives
// the first match, -1 / nil when none.
struct IZDGXHLHZDeclareInfos : IItems {
  static constexpr GUID IID = MakeGUID("{00AFE9DA-C535-4D92-9F06-7F5549FAE9D2}");
  using Parent = IItems;
  using IItems::Add;
  virtual void STDCALL GetItems(std::int32_t index, IntfPtr<IZDGXHLHZDeclareInfo>& item) = 0;
  virtual void STDCALL SetItems(std::int32_t index, IZDGXHLHZDeclareInfo* item) = 0;
  virtual std::int32_t STDCALL Add(IZDGXHLHZDeclareInfo* item) = 0;
  virtual std::int32_t STDCALL IndexOfWYSBH(const WideString& wysbh) = 0;
  virtual void STDCALL ItemByWYSBH(const WideString& wysbh, IntfPtr<IZDGXHLHZDeclareInfo>& item) = 0;
};

// ---------------------------------------------------------------- manager
// Implemented by the library; called by the host, which finds it registered
// as a service under the text form of its IID. Boolean operations give false
// and integer ones -1 when not done (f_ResultCodes.h), the reason in
// ErrorInfo; a refused query comes as code 1 with kDatabaseFailureText. The
// New... operations always deliver their out-parameter. An in/out collection
// (IntfPtr<...>&) that comes in nil receives a new one; a given one is
// emptied first. A nil progress view is replaced by a silent one (the item
// save takes the host's). saveType is one of kSaveTypeInsert,
// kSaveTypeUpdate, kSaveTypeDelete (f_SaveTypes.h), passed by reference.
struct IZDGXHLTaxHZMgr : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{10E34BFF-9B7C-47D4-9EB8-F86F0A77A14D}");
  using Parent = IBusinessObject;
  // Always 0.
  virtual std::int32_t STDCALL Initialize() = 0;
  virtual void STDCALL NewTaxHZItem(IntfPtr<IZDGXHLTaxHZItem>& item) = 0;
  virtual void STDCALL NewTaxHZItems(IntfPtr<IZDGXHLTaxHZItems>& items) = 0;
  virtual void STDCALL NewHZDeclareInfo(IntfPtr<IZDGXHLHZDeclareInfo>& info) = 0;
  virtual void STDCALL NewHZDeclareInfos(IntfPtr<IZDGXHLHZDeclareInfos>& infos) = 0;
  // The declarations of the current agent and income month. On false infos
  // holds at most the declarations read before the failure.
  virtual bool STDCALL LoadDeclareData(IntfPtr<IZDGXHLHZDeclareInfos>& infos) = 0;
  // The items of the current agent and income month, filtered by the
  // condition's SWJGMC, CXQYMC and SBZT (the status text of the item's
  // declaration). On false items holds the items read before the failure.
  virtual bool STDCALL LoadDetailData(IntfPtr<IZDGXHLTaxHZItems>& items, IZDGXHLQYXXCondition* condition,
                                      IProgressView* progress) = 0;
  // Replaces the month's summary data by the bureau's and returns the new
  // items. On false the stored month is unchanged; items may hold the items
  // received but not stored.
  virtual bool STDCALL DownLoadHZXX(IntfPtr<IZDGXHLTaxHZItems>& items, IProgressView* progress) = 0;
  // Locks, packages and sends each declaration, as the declaration manager
  // does: true when every declaration was tried, each one's outcome in its
  // record and the reasons of failures in the manager's ErrorInfo; false for
  // an empty selection or when a lock failed (the run stops there).
  virtual bool STDCALL Declare(IZDGXHLHZDeclareInfos* infos, IProgressView* progress) = 0;
  // The bureau's feedback for the selected declarations, each received
  // package all or nothing; true when every package was applied.
  virtual bool STDCALL FeedBack(IZDGXHLHZDeclareInfos* infos, IProgressView* progress) = 0;
  // Writes items into a copy of the export template saved as fileName; infos
  // supply the status column. (The name is the system's own spelling.)
  virtual std::int32_t STDCALL ExprotObjects(IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItems* items,
                                             const WideString& fileName, IProgressView* progress) = 0;
  // in: the records and a save type of f_SaveTypes.h (passed by reference,
  // never changed).
  virtual std::int32_t STDCALL SaveObjects(IZDGXHLTaxHZItems* items, WideString& saveType,
                                           IProgressView* progress) = 0;
  virtual std::int32_t STDCALL SaveObjects(IZDGXHLHZDeclareInfos* infos, WideString& saveType,
                                           IProgressView* progress) = 0;
  // out: the manager's own error information, the same object for its life.
  virtual void STDCALL ErrorInfo(IntfPtr<IErrorInfo>& info) = 0;
  virtual std::int32_t STDCALL PrintHZItemObjects(IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItems* items,
                                                  IProgressView* progress) = 0;
  // out: the first declaration of infos that the item belongs to; nil when
  // none does (or either argument is nil).
  virtual void STDCALL GetDeclareInfoByHZDetail(IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItem* item,
                                                IntfPtr<IZDGXHLHZDeclareInfo>& info) = 0;
  // One new declaration per group of the month's items, stored. On false
  // nothing is stored and infos is empty.
  virtual bool STDCALL CreateDeclareData(IntfPtr<IZDGXHLHZDeclareInfos>& infos, IProgressView* progress) = 0;
};

}  // namespace zdgxhl
