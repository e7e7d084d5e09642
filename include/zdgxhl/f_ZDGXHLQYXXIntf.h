// The listed-company register: the company record, its collection, the
// query condition and the company manager.
//
// A company record is one listed company whose dividends a withholding agent
// pays; the records of all agents share one table and are told apart by
// KJYWRID. The same company may be registered twice, once for ordinary income
// and once for stock-connect income (SFHGT), so the look-ups by number and by
// name take the flag as well. Records, collections and conditions are made by
// the manager (NewItem, NewItems, NewCondition) and are reached by the host
// through these interfaces or through the property text access of
// IBusinessObject.
//
// Implemented by the library. Operation order is the binary contract.
#pragma once

#include <cstdint>
#include <iterator>

#include "f_Base.h"
#include "f_BusinessIntf.h"
#include "f_CommonIntf.h"
#include "f_ProgressViewIntf.h"

namespace zdgxhl {

// Host objects used by the manager's operations (declared with the host contracts).
struct IFileCell;       // export target: file name, file type, data (the collection)
struct IPrintRequest;   // print request: mode, data (the collection)
struct IKjywrInfo;      // one agent-information object of the host
struct IKjywrInfoList;  // a list of them (IKjywrInfoManager.NewKjywrInfoList)

// ---------------------------------------------------------------- record
// Published properties of IZDGXHLQYXXItem, in table order (name: kind):
//   KJYWRID: Integer; QYID: Integer; NSRSBH: WideString; QYMC: WideString; ZGSWJG: WideString;
//   ZGSWJGMC: WideString; DJXH: WideString; LXDZ: WideString; LXDH: WideString; YZBM: WideString;
//   DZXX: WideString; CWFZR: WideString; FRDB: WideString; HYDM: WideString; HYMC: WideString;
//   JJLX: WideString; JJLXMC: WideString; BSRXM: WideString; XSJGDM: WideString; DWLSGXDM: WideString;
//   ZGSWSKFJDM: WideString; SSGLYDM: WideString; SFHGT: Boolean;
inline constexpr const char16_t* kZDGXHLQYXXItemProps[] = {
    u"KJYWRID", u"QYID", u"NSRSBH", u"QYMC", u"ZGSWJG", u"ZGSWJGMC", u"DJXH", u"LXDZ", u"LXDH", u"YZBM",
    u"DZXX", u"CWFZR", u"FRDB", u"HYDM", u"HYMC", u"JJLX", u"JJLXMC", u"BSRXM", u"XSJGDM", u"DWLSGXDM",
    u"ZGSWSKFJDM", u"SSGLYDM", u"SFHGT",
};
inline constexpr TPropKindCode kZDGXHLQYXXItemPropKinds[] = {
    pkInteger, pkInteger, pkText, pkText, pkText, pkText, pkText, pkText, pkText, pkText, pkText, pkText,
    pkText, pkText, pkText, pkText, pkText, pkText, pkText, pkText, pkText, pkText, pkEnumeration,
};
static_assert(std::size(kZDGXHLQYXXItemProps) == std::size(kZDGXHLQYXXItemPropKinds));
static_assert(std::size(kZDGXHLQYXXItemProps) == 23);

// A new record has every field zero or empty and SFHGT false. Getters and
// setters read and write the fields directly.
struct IZDGXHLQYXXItem : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{B4315A44-892B-480D-854F-AACF14BB3B0C}");
  using Parent = IBusinessObject;
  virtual std::int32_t STDCALL GetKJYWRID() = 0;
  virtual std::int32_t STDCALL GetQYID() = 0;
  virtual WideString STDCALL GetNSRSBH() = 0;
  virtual WideString STDCALL GetQYMC() = 0;
  virtual WideString STDCALL GetZGSWJG() = 0;
  virtual WideString STDCALL GetZGSWJGMC() = 0;
  virtual WideString STDCALL GetDJXH() = 0;
  virtual WideString STDCALL GetLXDZ() = 0;
  virtual WideString STDCALL GetLXDH() = 0;
  virtual WideString STDCALL GetYZBM() = 0;
  virtual WideString STDCALL GetDZXX() = 0;
  virtual WideString STDCALL GetCWFZR() = 0;
  virtual WideString STDCALL GetFRDB() = 0;
  virtual WideString STDCALL GetHYDM() = 0;
  virtual WideString STDCALL GetHYMC() = 0;
  virtual WideString STDCALL GetJJLX() = 0;
  virtual WideString STDCALL GetJJLXMC() = 0;
  virtual WideString STDCALL GetBSRXM() = 0;
  virtual WideString STDCALL GetXSJGDM() = 0;
  virtual WideString STDCALL GetDWLSGXDM() = 0;
  virtual WideString STDCALL GetZGSWSKFJDM() = 0;
  virtual WideString STDCALL GetSSGLYDM() = 0;
  virtual bool STDCALL GetSFHGT() = 0;
  virtual void STDCALL SetKJYWRID(std::int32_t value) = 0;
  virtual void STDCALL SetQYID(std::int32_t value) = 0;
  virtual void STDCALL SetNSRSBH(const WideString& value) = 0;
  virtual void STDCALL SetQYMC(const WideString& value) = 0;
  virtual void STDCALL SetZGSWJG(const WideString& value) = 0;
  virtual void STDCALL SetZGSWJGMC(const WideString& value) = 0;
  virtual void STDCALL SetDJXH(const WideString& value) = 0;
  virtual void STDCALL SetLXDZ(const WideString& value) = 0;
  virtual void STDCALL SetLXDH(const WideString& value) = 0;
  virtual void STDCALL SetYZBM(const WideString& value) = 0;
  virtual void STDCALL SetDZXX(const WideString& value) = 0;
  virtual void STDCALL SetCWFZR(const WideString& value) = 0;
  virtual void STDCALL SetFRDB(const WideString& value) = 0;
  virtual void STDCALL SetHYDM(const WideString& value) = 0;
  virtual void STDCALL SetHYMC(const WideString& value) = 0;
  virtual void STDCALL SetJJLX(const WideString& value) = 0;
  virtual void STDCALL SetJJLXMC(const WideString& value) = 0;
  virtual void STDCALL SetBSRXM(const WideString& value) = 0;
  virtual void STDCALL SetXSJGDM(const WideString& value) = 0;
  virtual void STDCALL SetDWLSGXDM(const WideString& value) = 0;
  virtual void STDCALL SetZGSWSKFJDM(const WideString& value) = 0;
  virtual void STDCALL SetSSGLYDM(const WideString& value) = 0;
  virtual void STDCALL SetSFHGT(bool value) = 0;
};

// ---------------------------------------------------------------- collection
// Look-ups compare texts exactly (case-sensitive, no trimming) and search
// from index 0 upward; Index... gives -1 and ItemBy... nil when nothing matches.
struct IZDGXHLQYXXItems : IItems {
  static constexpr GUID IID = MakeGUID("{AEA8FFF2-197D-418D-BEC4-7BA32F8110F6}");
  using Parent = IItems;
  // Nil outside the range, and nil for an entry that is not a company record.
  virtual void STDCALL GetItems(std::int32_t index, IntfPtr<IZDGXHLQYXXItem>& item) = 0;
  virtual void STDCALL SetItems(std::int32_t index, IZDGXHLQYXXItem* item) = 0;
  virtual std::int32_t STDCALL IndexOfQYID(std::int32_t qyid) = 0;
  virtual void STDCALL ItemByQYID(std::int32_t qyid, IntfPtr<IZDGXHLQYXXItem>& item) = 0;
  virtual std::int32_t STDCALL IndexOfNSRSBH(const WideString& nsrsbh, bool sfhgt) = 0;
  virtual void STDCALL ItemByNSRSBH(const WideString& nsrsbh, bool sfhgt, IntfPtr<IZDGXHLQYXXItem>& item) = 0;
  virtual std::int32_t STDCALL IndexOfQYMC(const WideString& qymc, bool sfhgt) = 0;
  virtual void STDCALL ItemByQYMC(const WideString& qymc, bool sfhgt, IntfPtr<IZDGXHLQYXXItem>& item) = 0;
};

// ---------------------------------------------------------------- condition
// SWJGDM: tax authority code, matched exactly; SWJGMC: part of the tax
// authority name; CXQYMC: part of the company name; SBZT: a status filter
// (used by the summary-data item list, ignored by the company list).
// Published properties of IZDGXHLQYXXCondition, in table order (name: kind):
//   SWJGDM: WideString; SWJGMC: WideString; CXQYMC: WideString; SBZT: WideString;
inline constexpr const char16_t* kZDGXHLQYXXConditionProps[] = {
    u"SWJGDM", u"SWJGMC", u"CXQYMC", u"SBZT",
};
inline constexpr TPropKindCode kZDGXHLQYXXConditionPropKinds[] = {
    pkText, pkText, pkText, pkText,
};
static_assert(std::size(kZDGXHLQYXXConditionProps) == std::size(kZDGXHLQYXXConditionPropKinds));
static_assert(std::size(kZDGXHLQYXXConditionProps) == 4);

struct IZDGXHLQYXXCondition : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{3A34A574-EDCB-4476-8572-748D949B8621}");
  using Parent = IBusinessObject;
  virtual WideString STDCALL GetSWJGDM() = 0;
  virtual WideString STDCALL GetSWJGMC() = 0;
  virtual WideString STDCALL GetCXQYMC() = 0;
  virtual void STDCALL SetSWJGDM(const WideString& value) = 0;
  virtual void STDCALL SetSWJGMC(const WideString& value) = 0;
  virtual void STDCALL SetCXQYMC(const WideString& value) = 0;
  virtual WideString STDCALL GetSBZT() = 0;
  virtual void STDCALL SetSBZT(const WideString& value) = 0;
};

// ---------------------------------------------------------------- selection callback
// A method reference supplied by the host (code pointer and object pointer):
// when the bureau sends several companies for one registration, the download
// calls it with the candidate list (one agent-information object per company:
// name, legal representative, telephone, economic type name, tax authority
// name) and receives the user's choice in `selected` (nil: nothing chosen).
using TSelectKjywrProc = void(STDCALL*)(void* self, IKjywrInfoList* candidates, IntfPtr<IKjywrInfo>& selected);
struct TSelectKjywrEvent {
  TSelectKjywrProc Code = nullptr;  // null: no callback
  void* Data = nullptr;             // passed as `self`
};

// ---------------------------------------------------------------- manager
// Implemented by the library; called by the host, which finds it registered
// as a service under the text form of its IID. Integer results are 0 done and
// -1 not done (f_ResultCodes.h) unless stated; the text for the user is in
// ErrorInfo.
struct IZDGXHLQYXXMgr : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{1452DABD-7D83-4B4F-BA9B-F64B8CCA73AD}");
  using Parent = IBusinessObject;
  // out: a new record / an empty collection, always delivered.
  virtual void STDCALL NewItem(IntfPtr<IZDGXHLQYXXItem>& item) = 0;
  virtual void STDCALL NewItems(IntfPtr<IZDGXHLQYXXItems>& items) = 0;
  // Fetches the company's registration data from the bureau. in: the
  // company's number and registration number; item nil inserts a new company,
  // a given record (in/out) is refreshed and updated. onSelect may be empty
  // (several companies then fail). On -1 nothing is stored; a given record
  // may already hold the received values when storing them failed.
  virtual std::int32_t STDCALL DownloadQYXX(const WideString& nsrsbh, const WideString& djxh, IZDGXHLQYXXItem* item,
                                            const TSelectKjywrEvent& onSelect) = 0;
  // The current agent's companies matching the condition (nil: all) are
  // appended to items (in/out: a nil items receives a new collection; the
  // given records stay). The progress view is not used. On -1 items holds the
  // records appended before the failure; a refused query sets no error
  // information (it is logged).
  virtual std::int32_t STDCALL LoadObjects(IntfPtr<IZDGXHLQYXXItems>& items, IZDGXHLQYXXCondition* condition,
                                           IProgressView* progress) = 0;
  // in: the records and saveType: kSaveTypeInsert, kSaveTypeUpdate or
  // kSaveTypeDelete (f_SaveTypes.h). An empty collection saves nothing and
  // gives 0 with a code-1 message; another save type gives -1.
  virtual std::int32_t STDCALL SaveObjects(IZDGXHLQYXXItems* items, const WideString& saveType,
                                           IProgressView* progress) = 0;
  virtual std::int32_t STDCALL ExportObjects(IFileCell* file, IProgressView* progress) = 0;
  virtual std::int32_t STDCALL PrintObjects(IPrintRequest* request, IProgressView* progress) = 0;
  // out: the company list's column description, read from the host's column
  // file when the manager was made (empty when the file was missing; nil
  // when the host offers no column descriptions).
  virtual void STDCALL ColumnInfos(IntfPtr<IColumnInfos>& infos) = 0;
  // out: the manager's own error information, the same object for its life.
  virtual void STDCALL ErrorInfo(IntfPtr<IErrorInfo>& info) = 0;
  // Both look at the companies of all withholding agents; false also when
  // the look-up failed.
  virtual bool STDCALL IsCompanyExistByNSRSBH(const WideString& nsrsbh) = 0;
  virtual bool STDCALL IsCompanyExistByNSRMC(const WideString& qymc) = 0;
  // out: a new, empty condition, always delivered.
  virtual void STDCALL NewCondition(IntfPtr<IZDGXHLQYXXCondition>& condition) = 0;
  // out: the given list emptied (or a new one) and filled with the tax
  // authority names of the current agent's companies. On failure the list
  // holds the names read before it.
  virtual std::int32_t STDCALL GetSWJGMCList(IntfPtr<IWideStrings>& list) = 0;
  // Refreshes every record of the collection from the bureau, each on its
  // own (DownloadQYXX): 0 when the collection had records, whatever each
  // refresh gave; -1 for a nil or empty collection.
  virtual std::int32_t STDCALL UpdateQYXX(IZDGXHLQYXXItems* items, IProgressView* progress) = 0;
};

}  // namespace zdgxhl
