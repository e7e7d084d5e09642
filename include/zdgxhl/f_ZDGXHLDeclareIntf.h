// Declarations: the monthly withholding declaration record, its collection
// and the declaration manager.
//
// A declaration covers one income month (SDYF), one competent tax authority
// (SWJGDM) and one value of the stock-connect flag (SFHGT), and aggregates the
// income summaries whose SBWYID equals its WYID. Every version is one row; an
// amendment adds a version with the same WYID and a higher SBCS. SL is a
// percentage (20 means 20 %).
//
// Status codes:
//   SBLX   0 first declaration, 1 amendment
//   SBBZ   0 not declared, 1 rolled back / refused (not declared), 2 declared, 3 voided at the bureau
//   SBFKBZ 0 no feedback, 3 accepted, 4 refused, 5 bureau still processing, 6 voided
//   KKFKBZ 0 not deducted, 1 deducted, 2 deduction failed, 3 no deduction needed, 4 frozen, 5 in process
//   ZFFKBZ -2 no invalidation requested (initial), 2 request pending, 0 failed, 1 succeeded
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
#include "f_ZDGXHLTaxMgrIntf.h"

namespace zdgxhl {

// Values of the status codes, named once.
inline constexpr std::int32_t kSBLXNormal = 0, kSBLXAmend = 1;
inline constexpr std::int32_t kSBBZNotDeclared = 0, kSBBZRolledBack = 1, kSBBZDeclared = 2, kSBBZVoided = 3;
inline constexpr std::int32_t kSBFKBZNone = 0, kSBFKBZAccepted = 3, kSBFKBZRefused = 4, kSBFKBZProcessing = 5,
                              kSBFKBZVoided = 6;
inline constexpr std::int32_t kKKFKBZNotDeducted = 0, kKKFKBZDeducted = 1, kKKFKBZFailed = 2,
                              kKKFKBZNotNeeded = 3, kKKFKBZFrozen = 4, kKKFKBZProcessing = 5;
inline constexpr std::int32_t kZFFKBZNone = -2, kZFFKBZFailed = 0, kZFFKBZSucceeded = 1, kZFFKBZPending = 2;

// ---------------------------------------------------------------- record
// BBZT (status text) is read only and derived from the status codes. SFMXSB
// reads true unless one of the declaration's summaries has SFMXSB false;
// writing it has no effect on what reading returns. IsTemp marks a
// declaration built from unassigned summaries that has no row yet.
// FJXXItem, SummaryItems and ErrorInfo are not published.
// Published properties of IZDGXHLDeclareInfo, in table order (name: kind):
//   KJYWRID: Integer; SWJGDM: WideString; SWJGMC: WideString; SFHGT: Boolean; WYSBH: WideString;
//   YZPZXH: WideString; WYID: WideString; QYSL: Integer; SDYF: WideString; KJYF: WideString; SRE: Currency;
//   MSSD: Currency; ZYKCJZE: Currency; KCJJCXMHJ: Currency; YNSSDE: Currency; SL: Currency; YNSE: Currency;
//   SJYNSE: Currency; SJYJSE: Currency; BZ: WideString; SFMXSB: Boolean; SBLX: Integer; SBCS: Integer;
//   XZCS: Integer; SBBZ: Integer; SBSJ: TDateTime; SBFKBZ: Integer; SBFKSJ: TDateTime; SBFKXX: WideString;
//   KKFKBZ: Integer; KKFKXX: WideString; ZFSJ: TDateTime; ZFFKBZ: Integer; ZFFKXX: WideString;
//   BBZT: WideString (read only); ZFPCH: WideString; MD5BM: WideString; IsTemp: Boolean;
inline constexpr const char16_t* kZDGXHLDeclareInfoProps[] = {
    u"KJYWRID", u"SWJGDM", u"SWJGMC", u"SFHGT", u"WYSBH", u"YZPZXH", u"WYID", u"QYSL", u"SDYF", u"KJYF",
    u"SRE", u"MSSD", u"ZYKCJZE", u"KCJJCXMHJ", u"YNSSDE", u"SL", u"YNSE", u"SJYNSE", u"SJYJSE", u"BZ",
    u"SFMXSB", u"SBLX", u"SBCS", u"XZCS", u"SBBZ", u"SBSJ", u"SBFKBZ", u"SBFKSJ", u"SBFKXX", u"KKFKBZ",
    u"KKFKXX", u"ZFSJ", u"ZFFKBZ", u"ZFFKXX", u"BBZT", u"ZFPCH", u"MD5BM", u"IsTemp",
};
inline constexpr TPropKindCode kZDGXHLDeclareInfoPropKinds[] = {
    pkInteger, pkText, pkText, pkEnumeration, pkText, pkText, pkText, pkInteger, pkText, pkText, pkCurrency,
    pkCurrency, pkCurrency, pkCurrency, pkCurrency, pkCurrency, pkCurrency, pkCurrency, pkCurrency, pkText,
    pkEnumeration, pkInteger, pkInteger, pkInteger, pkInteger, pkDateTime, pkInteger, pkDateTime, pkText,
    pkInteger, pkText, pkDateTime, pkInteger, pkText, pkText, pkText, pkText, pkEnumeration,
};
static_assert(std::size(kZDGXHLDeclareInfoProps) == std::size(kZDGXHLDeclareInfoPropKinds));
static_assert(std::size(kZDGXHLDeclareInfoProps) == 38);

struct IZDGXHLDeclareInfo : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{9775DAB0-88BD-448A-80E1-D291FE54DBD9}");
  using Parent = IBusinessObject;
  virtual std::int32_t STDCALL GetKJYWRID() = 0;
  virtual IntfPtr<IZDGXHLFJXXItem> STDCALL GetFJXXItem() = 0;
  virtual WideString STDCALL GetSWJGDM() = 0;
  virtual WideString STDCALL GetSWJGMC() = 0;
  virtual bool STDCALL GetSFHGT() = 0;
  virtual WideString STDCALL GetWYSBH() = 0;
  virtual WideString STDCALL GetYZPZXH() = 0;
  virtual WideString STDCALL GetWYID() = 0;
  virtual std::int32_t STDCALL GetQYSL() = 0;
  virtual WideString STDCALL GetSDYF() = 0;
  virtual WideString STDCALL GetKJYF() = 0;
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
  virtual std::int32_t STDCALL GetSBLX() = 0;
  virtual std::int32_t STDCALL GetSBCS() = 0;
  virtual std::int32_t STDCALL GetXZCS() = 0;
  virtual std::int32_t STDCALL GetSBBZ() = 0;
  virtual TDateTime STDCALL GetSBSJ() = 0;
  virtual std::int32_t STDCALL GetSBFKBZ() = 0;
  virtual TDateTime STDCALL GetSBFKSJ() = 0;
  virtual WideString STDCALL GetSBFKXX() = 0;
  virtual std::int32_t STDCALL GetKKFKBZ() = 0;
  virtual WideString STDCALL GetKKFKXX() = 0;
  virtual TDateTime STDCALL GetZFSJ() = 0;
  virtual std::int32_t STDCALL GetZFFKBZ() = 0;
  virtual WideString STDCALL GetZFFKXX() = 0;
  virtual WideString STDCALL GetBBZT() = 0;
  virtual WideString STDCALL GetZFPCH() = 0;
  virtual WideString STDCALL GetMD5BM() = 0;
  virtual bool STDCALL GetIsTemp() = 0;
  virtual void STDCALL SetKJYWRID(std::int32_t value) = 0;
  virtual void STDCALL SetFJXXItem(IZDGXHLFJXXItem* value) = 0;
  virtual void STDCALL SetSWJGDM(const WideString& value) = 0;
  virtual void STDCALL SetSWJGMC(const WideString& value) = 0;
  virtual void STDCALL SetSFHGT(bool value) = 0;
  virtual void STDCALL SetWYSBH(const WideString& value) = 0;
  virtual void STDCALL SetYZPZXH(const WideString& value) = 0;
  virtual void STDCALL SetWYID(const WideString& value) = 0;
  virtual void STDCALL SetQYSL(std::int32_t value) = 0;
  virtual void STDCALL SetSDYF(const WideString& value) = 0;
  virtual void STDCALL SetKJYF(const WideString& value) = 0;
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
  virtual void STDCALL SetSBLX(std::int32_t value) = 0;
  virtual void STDCALL SetSBCS(std::int32_t value) = 0;
  virtual void STDCALL SetXZCS(std::int32_t value) = 0;
  virtual void STDCALL SetSBBZ(std::int32_t value) = 0;
  virtual void STDCALL SetSBSJ(TDateTime value) = 0;
  virtual void STDCALL SetSBFKBZ(std::int32_t value) = 0;
  virtual void STDCALL SetSBFKSJ(TDateTime value) = 0;
  virtual void STDCALL SetSBFKXX(const WideString& value) = 0;
  virtual void STDCALL SetKKFKBZ(std::int32_t value) = 0;
  virtual void STDCALL SetKKFKXX(const WideString& value) = 0;
  virtual void STDCALL SetZFSJ(TDateTime value) = 0;
  virtual void STDCALL SetZFFKBZ(std::int32_t value) = 0;
  virtual void STDCALL SetZFFKXX(const WideString& value) = 0;
  virtual void STDCALL SetZFPCH(const WideString& value) = 0;
  virtual void STDCALL SetMD5BM(const WideString& value) = 0;
  virtual void STDCALL SetIsTemp(bool value) = 0;
  // out: the declaration's own error information, made with it and the same
  // object for its life; never nil.
  virtual void STDCALL ErrorInfo(IntfPtr<IErrorInfo>& info) = 0;
  // SBBZ 0 or 1.
  virtual bool STDCALL CanDeclare() = 0;
  // SBBZ 2.
  virtual bool STDCALL IsDeclared() = 0;
  // SBFKBZ 3 and ZFFKBZ not 2.
  virtual bool STDCALL CanAmendDeclare() = 0;
  // SBFKBZ 3, KKFKBZ 0 or 3, ZFFKBZ 0 or -2.
  virtual bool STDCALL CanInvalidDeclare() = 0;
  // The declaration's income summaries, loaded on first use and kept; nil
  // when loading failed (the next call tries again).
  virtual void STDCALL SummaryItems(IntfPtr<IZDGXHLTaxSummaryItems>& items) = 0;
};

// ---------------------------------------------------------------- collection
// GetItems gives nil outside the range; SetItems replaces an entry; Add
// appends and returns the new index. Look-ups compare exactly and give the
// first match, -1 / nil when none.
struct IZDGXHLDeclareInfos : IItems {
  static constexpr GUID IID = MakeGUID("{F3DEC7FF-6493-4388-AB27-FB5E8D2FA4FB}");
  using Parent = IItems;
  using IItems::Add;
  virtual void STDCALL GetItems(std::int32_t index, IntfPtr<IZDGXHLDeclareInfo>& item) = 0;
  virtual void STDCALL SetItems(std::int32_t index, IZDGXHLDeclareInfo* item) = 0;
  virtual std::int32_t STDCALL Add(IZDGXHLDeclareInfo* item) = 0;
  virtual std::int32_t STDCALL IndexOfWYID(const WideString& wyid) = 0;
  virtual std::int32_t STDCALL IndexOfWYSBH(const WideString& wysbh) = 0;
  virtual void STDCALL ItemByWYID(const WideString& wyid, IntfPtr<IZDGXHLDeclareInfo>& item) = 0;
  virtual void STDCALL ItemByWYSBH(const WideString& wysbh, IntfPtr<IZDGXHLDeclareInfo>& item) = 0;
};

// ---------------------------------------------------------------- manager
// Implemented by the library; called by the host, which finds it registered
// as a service under the text form of its IID. Integer results are 0 done and
// -1 not done (f_ResultCodes.h), the text for the user in ErrorInfo. The
// New... operations always deliver their out-parameter. A nil progress view
// is replaced by a silent one. saveType is one of kSaveTypeInsert,
// kSaveTypeUpdate, kSaveTypeDelete (f_SaveTypes.h).
struct IZDGXHLDeclareMgr : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{C80ED850-A574-4EE2-B84B-EEB2459A828C}");
  using Parent = IBusinessObject;
  // out: the manager's own error information, the same object for its life.
  virtual void STDCALL ErrorInfo(IntfPtr<IErrorInfo>& info) = 0;
  // A new declaration: current months, a new WYID, SBCS 1, XZCS 0, SBLX 0, ZFFKBZ -2, SL 20.
  virtual void STDCALL NewDeclareInfo(IntfPtr<IZDGXHLDeclareInfo>& info) = 0;
  virtual void STDCALL NewDeclareInfos(IntfPtr<IZDGXHLDeclareInfos>& infos) = 0;
  // out: the unique number of a new version,
  // SB0603_<SWJGDM>_<counter>_<SBLX>_<SBCS, two digits>; empty on failure.
  virtual void STDCALL NewWYSBH(IZDGXHLDeclareInfo* info, WideString& wysbh) = 0;
  // The latest version of every stored declaration (of month sdyf, or of all
  // months when empty), then one temporary declaration per tax authority and
  // stock-connect flag of the unassigned summaries. infos (in/out): nil
  // receives a new collection; a given one is cleared. On -1 it holds the
  // declarations read before the failure (a refused query: code 1000002).
  virtual std::int32_t STDCALL LoadDeclareInfos(IntfPtr<IZDGXHLDeclareInfos>& infos, const WideString& sdyf,
                                                IProgressView* progress) = 0;
  // The report of the save goes out as code 2 (name of a temporary file).
  virtual std::int32_t STDCALL SaveDeclareInfos(IZDGXHLDeclareInfos* infos, const WideString& saveType,
                                                IProgressView* progress) = 0;
  // Recomputes the declaration's totals from its income details and stores them.
  virtual std::int32_t STDCALL UpdateStatus(IZDGXHLDeclareInfo* info, IProgressView* progress) = 0;
  // Locks, packages and sends each declaration to the bureau. 0 when every
  // declaration was tried: each one's outcome is in its record (SBBZ,
  // SBFKBZ), the reason of a failed one in the record's own ErrorInfo (the
  // network's last error also in the manager's). -1 for an empty selection,
  // or when a lock failed (the run stops there, the lock undone).
  virtual std::int32_t STDCALL Declare(IZDGXHLDeclareInfos* infos, IProgressView* progress) = 0;
  // Requests the bureau's feedback for the declarations and applies it, each
  // received package all or nothing; the report goes out as code 2. 0 when
  // every package was applied; -1 when none is selected, the exchange failed
  // (the network's error in ErrorInfo) or a package was refused (the others
  // stay applied).
  virtual std::int32_t STDCALL Feedback(IZDGXHLDeclareInfos* infos, IProgressView* progress) = 0;
  // Creates and stores the next version of each declaration, in order; -1
  // at the first that cannot be stored (error 2003004), the earlier ones
  // stay stored.
  virtual std::int32_t STDCALL AmendDeclare(IZDGXHLDeclareInfos* infos, IProgressView* progress) = 0;
  // Sends an invalidation request for each declaration, in order; -1 at the
  // first whose request cannot be written or whose exchange failed (its
  // ZFFKBZ then 0, the network's error in ErrorInfo), the earlier ones stay
  // sent.
  virtual std::int32_t STDCALL InvalidDeclare(IZDGXHLDeclareInfos* infos) = 0;
  // out: the latest stored version of the declaration; nil when there is
  // none or the look-up failed (a refused query sets code 1000002).
  virtual void STDCALL GetDeclareInfoByWYID(const WideString& wyid, IntfPtr<IZDGXHLDeclareInfo>& info) = 0;
};

}  // namespace zdgxhl
