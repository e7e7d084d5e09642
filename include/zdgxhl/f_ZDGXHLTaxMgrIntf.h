// Income records: the income detail (one per shareholder), the income
// summary (one per listed company and income month; what gets declared),
// their collections, the query condition and the tax manager.
//
// Money crosses these interfaces as Currency (four decimals); the database
// keeps two. SL is a percentage here (20 means 20 %). CalcTax computes
// KCJJCXMHJ, YNSSDE, YNSE and SJYNSE from SRE, MSSD, ZYKCJZE and SL; it
// returns 0, or -1 without changing anything when SRE is not positive or MSSD
// or ZYKCJZE is negative.
//
// Implemented by the library. Operation order is the binary contract.
#pragma once

#include <cstdint>
#include <iterator>

#include "f_Base.h"
#include "f_BusinessIntf.h"
#include "f_CommonIntf.h"
#include "f_ProgressViewIntf.h"
#include "f_ZDGXHLQYXXIntf.h"

namespace zdgxhl {

struct IFileCell;      // host file object: file name, file type, data
struct IPrintRequest;  // host print request: mode, data

// ---------------------------------------------------------------- detail
// QSRQ and ZZRQ are dates (TDate). A fresh detail holds empty texts, zero
// amounts and zero dates; the manager's NewDetailItem gives it a WYID and SL 20.
// Published properties of IZDGXHLTaxDetailItem, in table order (name: kind):
//   HZWYID: WideString; WYID: WideString; XM: WideString; ZZLX: WideString; ZZHM: WideString; QSRQ: TDate;
//   ZZRQ: TDate; SDYF: WideString; SDXM: WideString; SRE: Currency; MSSD: Currency; ZYKCJZE: Currency;
//   KCJJCXMHJ: Currency; YNSSDE: Currency; SL: Currency; YNSE: Currency; JMSE: Currency; SJYNSE: Currency;
//   BZ: WideString;
inline constexpr const char16_t* kZDGXHLTaxDetailItemProps[] = {
    u"HZWYID", u"WYID", u"XM", u"ZZLX", u"ZZHM", u"QSRQ", u"ZZRQ", u"SDYF", u"SDXM", u"SRE", u"MSSD",
    u"ZYKCJZE", u"KCJJCXMHJ", u"YNSSDE", u"SL", u"YNSE", u"JMSE", u"SJYNSE", u"BZ",
};
inline constexpr TPropKindCode kZDGXHLTaxDetailItemPropKinds[] = {
    pkText, pkText, pkText, pkText, pkText, pkDate, pkDate, pkText, pkText, pkCurrency, pkCurrency, pkCurrency,
    pkCurrency, pkCurrency, pkCurrency, pkCurrency, pkCurrency, pkCurrency, pkText,
};
static_assert(std::size(kZDGXHLTaxDetailItemProps) == std::size(kZDGXHLTaxDetailItemPropKinds));
static_assert(std::size(kZDGXHLTaxDetailItemProps) == 19);

struct IZDGXHLTaxDetailItem : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{43242711-930D-4E93-B19A-72985A47B7A9}");
  using Parent = IBusinessObject;
  virtual WideString STDCALL GetHZWYID() = 0;
  virtual WideString STDCALL GetWYID() = 0;
  virtual WideString STDCALL GetXM() = 0;
  virtual WideString STDCALL GetZZLX() = 0;
  virtual WideString STDCALL GetZZHM() = 0;
  virtual TDate STDCALL GetQSRQ() = 0;
  virtual TDate STDCALL GetZZRQ() = 0;
  virtual WideString STDCALL GetSDYF() = 0;
  virtual WideString STDCALL GetSDXM() = 0;
  virtual Currency STDCALL GetSRE() = 0;
  virtual Currency STDCALL GetMSSD() = 0;
  virtual Currency STDCALL GetZYKCJZE() = 0;
  virtual Currency STDCALL GetKCJJCXMHJ() = 0;
  virtual Currency STDCALL GetYNSSDE() = 0;
  virtual Currency STDCALL GetSL() = 0;
  virtual Currency STDCALL GetYNSE() = 0;
  virtual Currency STDCALL GetJMSE() = 0;
  virtual Currency STDCALL GetSJYNSE() = 0;
  virtual WideString STDCALL GetBZ() = 0;
  virtual void STDCALL SetHZWYID(const WideString& value) = 0;
  virtual void STDCALL SetWYID(const WideString& value) = 0;
  virtual void STDCALL SetXM(const WideString& value) = 0;
  virtual void STDCALL SetZZLX(const WideString& value) = 0;
  virtual void STDCALL SetZZHM(const WideString& value) = 0;
  virtual void STDCALL SetQSRQ(TDate value) = 0;
  virtual void STDCALL SetZZRQ(TDate value) = 0;
  virtual void STDCALL SetSDYF(const WideString& value) = 0;
  virtual void STDCALL SetSDXM(const WideString& value) = 0;
  virtual void STDCALL SetSRE(Currency value) = 0;
  virtual void STDCALL SetMSSD(Currency value) = 0;
  virtual void STDCALL SetZYKCJZE(Currency value) = 0;
  virtual void STDCALL SetKCJJCXMHJ(Currency value) = 0;
  virtual void STDCALL SetYNSSDE(Currency value) = 0;
  virtual void STDCALL SetSL(Currency value) = 0;
  virtual void STDCALL SetYNSE(Currency value) = 0;
  virtual void STDCALL SetJMSE(Currency value) = 0;
  virtual void STDCALL SetSJYNSE(Currency value) = 0;
  virtual void STDCALL SetBZ(const WideString& value) = 0;
  virtual std::int32_t STDCALL CalcTax() = 0;
};

// ---------------------------------------------------------------- summary
// SFMXSB is true when at least one detail belongs to the summary (set when
// loading; never stored). QYXXItem, the listed company the summary is about,
// is not a published property: the summary stores the company's QYID and
// reads NSRSBH, QYMC, ZGSWJG, ZGSWJGMC and SFHGT through it. A new summary
// has KJYWRID of the current agent and SDYF of the current income month.
// Published properties of IZDGXHLTaxSummaryItem, in table order (name: kind):
//   KJYWRID: Integer; WYID: WideString; SBWYID: WideString; SDYF: WideString; SRE: Currency; MSSD: Currency;
//   ZYKCJZE: Currency; KCJJCXMHJ: Currency; YNSSDE: Currency; SL: Currency; YNSE: Currency; SJYNSE: Currency;
//   SJYJSE: Currency; BZ: WideString; SFMXSB: Boolean;
inline constexpr const char16_t* kZDGXHLTaxSummaryItemProps[] = {
    u"KJYWRID", u"WYID", u"SBWYID", u"SDYF", u"SRE", u"MSSD", u"ZYKCJZE", u"KCJJCXMHJ", u"YNSSDE", u"SL",
    u"YNSE", u"SJYNSE", u"SJYJSE", u"BZ", u"SFMXSB",
};
inline constexpr TPropKindCode kZDGXHLTaxSummaryItemPropKinds[] = {
    pkInteger, pkText, pkText, pkText, pkCurrency, pkCurrency, pkCurrency, pkCurrency, pkCurrency, pkCurrency,
    pkCurrency, pkCurrency, pkCurrency, pkText, pkEnumeration,
};
static_assert(std::size(kZDGXHLTaxSummaryItemProps) == std::size(kZDGXHLTaxSummaryItemPropKinds));
static_assert(std::size(kZDGXHLTaxSummaryItemProps) == 15);

// The system gives this interface no identifier; this one is our own, fixed.
struct IZDGXHLTaxSummaryItem : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{514628F3-AECB-46D2-937A-7EAF853990AF}");
  using Parent = IBusinessObject;
  virtual std::int32_t STDCALL GetKJYWRID() = 0;
  virtual IntfPtr<IZDGXHLQYXXItem> STDCALL GetQYXXItem() = 0;
  virtual WideString STDCALL GetWYID() = 0;
  virtual WideString STDCALL GetSBWYID() = 0;
  virtual WideString STDCALL GetSDYF() = 0;
  virtual Currency STDCALL GetSRE() = 0;
  virtual Currency STDCALL GetMSSD() = 0;
  virtual Currency STDCALL GetZYKCJZE() = 0;
  virtual Currency STDCALL GetKCJJCXMHJ() = 0;
  virtual Currency STDCALL GetYNSSDE() = 0;
  virtual Currency STDCALL GetSL() = 0;
  virtual Currency STDCALL GetYNSE() = 0;
  virtual Currency STDCALL GetSJYNSE() = 0;
  virtual Currency STDCALL GetSJYJSE() = 0;
  virtual WideString STDCALL GetBZ() = 0;
  virtual bool STDCALL GetSFMXSB() = 0;
  virtual void STDCALL SetKJYWRID(std::int32_t value) = 0;
  virtual void STDCALL SetQYXXItem(IZDGXHLQYXXItem* value) = 0;
  virtual void STDCALL SetWYID(const WideString& value) = 0;
  virtual void STDCALL SetSBWYID(const WideString& value) = 0;
  virtual void STDCALL SetSDYF(const WideString& value) = 0;
  virtual void STDCALL SetSRE(Currency value) = 0;
  virtual void STDCALL SetMSSD(Currency value) = 0;
  virtual void STDCALL SetZYKCJZE(Currency value) = 0;
  virtual void STDCALL SetKCJJCXMHJ(Currency value) = 0;
  virtual void STDCALL SetYNSSDE(Currency value) = 0;
  virtual void STDCALL SetSL(Currency value) = 0;
  virtual void STDCALL SetYNSE(Currency value) = 0;
  virtual void STDCALL SetSJYNSE(Currency value) = 0;
  virtual void STDCALL SetSJYJSE(Currency value) = 0;
  virtual void STDCALL SetBZ(const WideString& value) = 0;
  virtual void STDCALL SetSFMXSB(bool value) = 0;
  virtual std::int32_t STDCALL CalcTax() = 0;
};

// ---------------------------------------------------------------- collections
// GetItems gives nil outside the range; SetItems replaces an entry; Add
// appends and returns the new index.
//
// The detail collection has an identifier of its own: sharing the summary
// collection's would let a detail list pass for a summary list, whose
// operations it does not have.
struct IZDGXHLTaxDetailItems : IItems {
  static constexpr GUID IID = MakeGUID("{DE5F9F2F-63D2-4203-8403-70DB52B37F55}");
  using Parent = IItems;
  using IItems::Add;
  // out: nil outside the range, and nil for an entry that is not a detail.
  virtual void STDCALL GetItems(std::int32_t index, IntfPtr<IZDGXHLTaxDetailItem>& item) = 0;
  virtual void STDCALL SetItems(std::int32_t index, IZDGXHLTaxDetailItem* item) = 0;
  virtual std::int32_t STDCALL Add(IZDGXHLTaxDetailItem* item) = 0;
};

// IndexOfWYID / ItemByWYID compare exactly; -1 / nil when no summary matches.
struct IZDGXHLTaxSummaryItems : IItems {
  static constexpr GUID IID = MakeGUID("{5CB2A0C4-22C0-4015-AEB0-E699DCBA0BA7}");
  using Parent = IItems;
  using IItems::Add;
  // out: nil outside the range, and nil for an entry that is not a summary.
  virtual void STDCALL GetItems(std::int32_t index, IntfPtr<IZDGXHLTaxSummaryItem>& item) = 0;
  virtual void STDCALL SetItems(std::int32_t index, IZDGXHLTaxSummaryItem* item) = 0;
  virtual std::int32_t STDCALL Add(IZDGXHLTaxSummaryItem* item) = 0;
  virtual std::int32_t STDCALL IndexOfWYID(const WideString& wyid) = 0;
  virtual void STDCALL ItemByWYID(const WideString& wyid, IntfPtr<IZDGXHLTaxSummaryItem>& item) = 0;
};

// ---------------------------------------------------------------- condition
// Details: Name (part of XM), ZZLX (equal), ZZHM (part), WYID (the HZWYID whose
// details are loaded; required). Summaries: Name (part of the company name),
// SWJGDM (equal to the company's ZGSWJG), SWJGMC (part of its ZGSWJGMC), SBWYID
// (equal; when empty and IgnoreEmptyStrSBWYID is false: undeclared only), SDYF
// (equal), SFHGT (the company's flag, unless IgnoreHGT).
// Defaults: IgnoreEmptyStrSBWYID and IgnoreHGT true, everything else empty or false.
// Published properties of IZDGXHLQueryCondition, in table order (name: kind):
//   Name: WideString; ZZLX: WideString; ZZHM: WideString; WYID: WideString; SWJGDM: WideString;
//   SWJGMC: WideString; SBWYID: WideString; IgnoreEmptyStrSBWYID: Boolean; SDYF: WideString; SFHGT: Boolean;
//   IgnoreHGT: Boolean;
inline constexpr const char16_t* kZDGXHLQueryConditionProps[] = {
    u"Name", u"ZZLX", u"ZZHM", u"WYID", u"SWJGDM", u"SWJGMC", u"SBWYID", u"IgnoreEmptyStrSBWYID", u"SDYF",
    u"SFHGT", u"IgnoreHGT",
};
inline constexpr TPropKindCode kZDGXHLQueryConditionPropKinds[] = {
    pkText, pkText, pkText, pkText, pkText, pkText, pkText, pkEnumeration, pkText, pkEnumeration,
    pkEnumeration,
};
static_assert(std::size(kZDGXHLQueryConditionProps) == std::size(kZDGXHLQueryConditionPropKinds));
static_assert(std::size(kZDGXHLQueryConditionProps) == 11);

// Getter and setter orders differ: the setter of WYID stands fourth.
struct IZDGXHLQueryCondition : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{196FF438-80FA-46EC-8B3F-387DB9E90C3B}");
  using Parent = IBusinessObject;
  virtual WideString STDCALL GetWYID() = 0;
  virtual WideString STDCALL GetName() = 0;
  virtual WideString STDCALL GetZZLX() = 0;
  virtual WideString STDCALL GetZZHM() = 0;
  virtual WideString STDCALL GetSWJGDM() = 0;
  virtual WideString STDCALL GetSWJGMC() = 0;
  virtual WideString STDCALL GetSBWYID() = 0;
  virtual bool STDCALL GetIgnoreEmptyStrSBWYID() = 0;
  virtual WideString STDCALL GetSDYF() = 0;
  virtual bool STDCALL GetSFHGT() = 0;
  virtual bool STDCALL GetIgnoreHGT() = 0;
  virtual void STDCALL SetName(const WideString& value) = 0;
  virtual void STDCALL SetZZLX(const WideString& value) = 0;
  virtual void STDCALL SetZZHM(const WideString& value) = 0;
  virtual void STDCALL SetWYID(const WideString& value) = 0;
  virtual void STDCALL SetSWJGDM(const WideString& value) = 0;
  virtual void STDCALL SetSWJGMC(const WideString& value) = 0;
  virtual void STDCALL SetSBWYID(const WideString& value) = 0;
  virtual void STDCALL SetIgnoreEmptyStrSBWYID(bool value) = 0;
  virtual void STDCALL SetSDYF(const WideString& value) = 0;
  virtual void STDCALL SetSFHGT(bool value) = 0;
  virtual void STDCALL SetIgnoreHGT(bool value) = 0;
};

// ---------------------------------------------------------------- manager
// Implemented by the library; called by the host, which finds it registered
// as a service under the text form of its IID. Integer results are 0 done and
// -1 not done (f_ResultCodes.h), the reason in ErrorInfo. The New...
// operations always deliver their out-parameter. An in/out collection
// (IntfPtr<...>&) that comes in nil receives a new one; a given one is cleared
// first, except by the import, which appends. A nil progress view is replaced
// by a silent one. saveType is one of kSaveTypeInsert, kSaveTypeUpdate,
// kSaveTypeDelete (f_SaveTypes.h).
struct IZDGXHLTaxMgr : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{37CC718E-3BB6-45EA-8398-20A764F9FA91}");
  using Parent = IBusinessObject;
  // A new detail with a fresh WYID and SL 20; when the host cannot give a
  // unique number the detail still comes, with WYID empty (the insert fills
  // it in), and the failure is logged and set as 1000001.
  virtual void STDCALL NewDetailItem(IntfPtr<IZDGXHLTaxDetailItem>& item) = 0;
  virtual void STDCALL NewDetailItems(IntfPtr<IZDGXHLTaxDetailItems>& items) = 0;
  // A new summary with the constructor's defaults (WYID empty).
  virtual void STDCALL NewSummaryItem(IntfPtr<IZDGXHLTaxSummaryItem>& item) = 0;
  virtual void STDCALL NewSummaryItems(IntfPtr<IZDGXHLTaxSummaryItems>& items) = 0;
  virtual void STDCALL NewQueryCondition(IntfPtr<IZDGXHLQueryCondition>& condition) = 0;
  // Both loaders: items (in/out) is emptied, or a new collection when nil,
  // then filled with the current agent's rows matching the condition. On -1
  // it holds the rows read before the failure. The details need a condition
  // naming the summary's WYID (none: -1 and an empty collection).
  virtual std::int32_t STDCALL LoadDetailObjects(IntfPtr<IZDGXHLTaxDetailItems>& items,
                                                 IZDGXHLQueryCondition* condition, IProgressView* progress) = 0;
  virtual std::int32_t STDCALL LoadSummaryObjects(IntfPtr<IZDGXHLTaxSummaryItems>& items,
                                                  IZDGXHLQueryCondition* condition, IProgressView* progress) = 0;
  virtual std::int32_t STDCALL SaveDetailObjects(IZDGXHLTaxDetailItems* items, const WideString& saveType,
                                                 IProgressView* progress) = 0;
  // in: the records and a save type of f_SaveTypes.h. The report of the save
  // goes out as code 2 (name of a temporary file); an empty collection gives
  // 0 with a code-1 message.
  virtual std::int32_t STDCALL SaveSummaryObjects(IZDGXHLTaxSummaryItems* items, const WideString& saveType,
                                                  IProgressView* progress) = 0;
  // Does nothing; always 0.
  virtual std::int32_t STDCALL ImportDetailObjects(IntfPtr<IZDGXHLTaxDetailItems>& items, IFileCell* file,
                                                   IProgressView* progress) = 0;
  // Appends the summaries read from the spreadsheet to items (in/out; a nil
  // items receives a new collection); nothing is stored. The report file
  // name goes out as code 2, also when rows were refused. On -1 the
  // collection is as it was before the call.
  virtual std::int32_t STDCALL ImportSummaryObjects(IntfPtr<IZDGXHLTaxSummaryItems>& items, IFileCell* file,
                                                    IProgressView* progress) = 0;
  // Does nothing; always 0.
  virtual std::int32_t STDCALL ExportDetailObjects(IFileCell* file, IProgressView* progress) = 0;
  virtual std::int32_t STDCALL ExportSummaryObjects(IFileCell* file, IProgressView* progress) = 0;
  // Does nothing; always 0.
  virtual std::int32_t STDCALL PrintDetailObjects(IPrintRequest* request, IProgressView* progress) = 0;
  virtual std::int32_t STDCALL PrintSummaryObjects(IPrintRequest* request, IProgressView* progress) = 0;
  // out: the manager's own error information, the same object for its life.
  virtual void STDCALL ErrorInfo(IntfPtr<IErrorInfo>& info) = 0;
  // out: the given list emptied (or a new one) and filled with the tax
  // authority names of the current agent's companies; 0. A refused query is
  // logged and gives -1 with the list empty.
  virtual std::int32_t STDCALL GetSWJGMCList(IntfPtr<IWideStrings>& list) = 0;
};

}  // namespace zdgxhl
