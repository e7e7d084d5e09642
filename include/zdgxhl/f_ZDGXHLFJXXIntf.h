// Supplementary company information: the withholding agent's registration
// details at one competent tax authority, keyed by the registration sequence
// number DJXH and cached from the bureau (fresh for 30 days after GXSJ).
//
// One manager serves the whole library; the declaration records and the
// report documents take the agent's data from the records it hands out. The
// host's agent-registration dictionary (IZDGXHLFJXXCodeDict, which maps tax
// authorities to DJXH) is a host contract and not declared here.
//
// Implemented by the library. Operation order is the binary contract.
#pragma once

#include <cstdint>
#include <iterator>

#include "f_Base.h"
#include "f_BusinessIntf.h"
#include "f_CommonIntf.h"

namespace zdgxhl {

// ---------------------------------------------------------------- record
// GXSJ is the time of the last download; QYID is the row key the database assigned.
// Published properties of IZDGXHLFJXXItem, in table order (name: kind):
//   KJYWRID: Integer; QYID: Integer; NSRSBH: WideString; QYMC: WideString; ZGSWJG: WideString;
//   ZGSWJGMC: WideString; DJXH: WideString; LXDZ: WideString; LXDH: WideString; YZBM: WideString;
//   DZXX: WideString; CWFZR: WideString; FRDB: WideString; HYDM: WideString; HYMC: WideString;
//   JJLX: WideString; JJLXMC: WideString; BSRXM: WideString; XSJGDM: WideString; DWLSGXDM: WideString;
//   ZGSWSKFJDM: WideString; SSGLYDM: WideString; GXSJ: TDateTime;
inline constexpr const char16_t* kZDGXHLFJXXItemProps[] = {
    u"KJYWRID", u"QYID", u"NSRSBH", u"QYMC", u"ZGSWJG", u"ZGSWJGMC", u"DJXH", u"LXDZ", u"LXDH", u"YZBM",
    u"DZXX", u"CWFZR", u"FRDB", u"HYDM", u"HYMC", u"JJLX", u"JJLXMC", u"BSRXM", u"XSJGDM", u"DWLSGXDM",
    u"ZGSWSKFJDM", u"SSGLYDM", u"GXSJ",
};
inline constexpr TPropKindCode kZDGXHLFJXXItemPropKinds[] = {
    pkInteger, pkInteger, pkText, pkText, pkText, pkText, pkText, pkText, pkText, pkText, pkText, pkText,
    pkText, pkText, pkText, pkText, pkText, pkText, pkText, pkText, pkText, pkText, pkDateTime,
};
static_assert(std::size(kZDGXHLFJXXItemProps) == std::size(kZDGXHLFJXXItemPropKinds));
static_assert(std::size(kZDGXHLFJXXItemProps) == 23);

struct IZDGXHLFJXXItem : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{E3D28D46-8702-459D-836C-D2336171619A}");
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
  virtual TDateTime STDCALL GetGXSJ() = 0;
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
  virtual void STDCALL SetGXSJ(TDateTime value) = 0;
};

// ---------------------------------------------------------------- collection
// Items are appended with the inherited IItems::Add. IndexOfDJXH / ItemByDJXH
// compare exactly and give -1 / nil when nothing matches.
//
// The collection has an identifier of its own: sharing the company
// collection's would let this list pass for a company list, whose operations
// it does not have.
struct IZDGXHLFJXXItems : IItems {
  static constexpr GUID IID = MakeGUID("{113CB75A-FE4F-451E-ABB3-41E57CCCBF69}");
  using Parent = IItems;
  // out: nil outside the range, and nil for an entry that is not a registration.
  virtual void STDCALL GetItems(std::int32_t index, IntfPtr<IZDGXHLFJXXItem>& item) = 0;
  virtual void STDCALL SetItems(std::int32_t index, IZDGXHLFJXXItem* item) = 0;
  virtual std::int32_t STDCALL IndexOfDJXH(const WideString& djxh) = 0;
  virtual void STDCALL ItemByDJXH(const WideString& djxh, IntfPtr<IZDGXHLFJXXItem>& item) = 0;
};

// ---------------------------------------------------------------- manager
// Implemented by the library (one instance for the whole library) and called
// by its other managers; no service of the host's factory. Both look-ups give
// the record, or nil with the reason (if any) in ErrorInfo.
struct IZDGXHLFJXXMgr : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{3BD77A59-DEBD-4578-9933-EA36AEE34111}");
  using Parent = IBusinessObject;
  // out: the manager's own error information, the same object for its life.
  virtual void STDCALL ErrorInfo(IntfPtr<IErrorInfo>& info) = 0;
  // out: the stored registration of djxh, downloaded first when it is missing
  // or older than 30 days. A stale record whose refresh fails is not handed
  // out (nil) and stays as stored.
  virtual void STDCALL GetItemBYDJXH(const WideString& djxh, IntfPtr<IZDGXHLFJXXItem>& item) = 0;
  // out: the stored registration of djxh, never downloaded; nil when none.
  virtual void STDCALL GetItemByDJXHWithoutDownload(const WideString& djxh, IntfPtr<IZDGXHLFJXXItem>& item) = 0;
};

}  // namespace zdgxhl
