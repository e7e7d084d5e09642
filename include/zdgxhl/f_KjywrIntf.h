// The current withholding agent, the current period and the host's managers
// around them. Implemented by the host.
//
// The host has one withholding agent open at a time (ICurrentKjywr) and one
// current income month and withholding month (ICurrentPeriod, texts
// "yyyymm"). Every load and store of the library is restricted to that agent.
//
// Agent information objects (IKjywrInfo) describe one candidate company when
// the bureau answers a registration with several; IKjywrInfoManager makes
// them and their lists, IDKDJManager gives the one of the current agent.
//
// ITaxNsrManager (the host's taxpayer register) and ICZYManager (the host's
// operator status) receive notifications from the feedback; what they do with
// them is the host's. Their results are codes the library does not depend on,
// except UpdateNSRSBH: 0 when a taxpayer's number was updated.
#pragma once

#include "f_Base.h"

namespace zdgxhl {

struct ICurrentKjywr : IInterface {
  static constexpr GUID IID = MakeGUID("{15C148A8-0CAF-48F9-89F3-9ED592537979}");
  using Parent = IInterface;
  virtual std::int32_t STDCALL GetKJYWRID() = 0;  // the host's local key of the agent
  virtual WideString STDCALL GetNSRSBH() = 0;     // taxpayer identification number
  virtual WideString STDCALL GetNSRMC() = 0;      // name
  virtual WideString STDCALL GetSWDJZH() = 0;     // tax registration certificate number
  virtual WideString STDCALL GetSWJGDM() = 0;     // competent tax authority code
  virtual WideString STDCALL GetSWJGMC() = 0;     // competent tax authority name
  virtual bool STDCALL GetSSHYBZ() = 0;           // industry flag of the withholding report head
  virtual WideString STDCALL GetBTFDWBH() = 0;    // envelope expand "btfdwbh"
  virtual WideString STDCALL GetDZBSZHH() = 0;    // envelope expand "dzbszhh"
};

struct ICurrentPeriod : IInterface {
  static constexpr GUID IID = MakeGUID("{875DF345-ABB1-4969-B547-4235D9534697}");
  using Parent = IInterface;
  virtual WideString STDCALL GetSDYF() = 0;  // income month "yyyymm"
  virtual WideString STDCALL GetKJYF() = 0;  // withholding month "yyyymm"
};

// One agent-information object: the values the user chooses a company by.
struct IKjywrInfo : IInterface {
  static constexpr GUID IID = MakeGUID("{39954A9B-E15F-41F3-AF3E-89D7ABA5B0D7}");
  using Parent = IInterface;
  virtual WideString STDCALL GetKJYWRMC() = 0;  // name
  virtual WideString STDCALL GetFRXM() = 0;     // legal representative
  virtual WideString STDCALL GetLXDH() = 0;     // telephone
  virtual WideString STDCALL GetJJLXMC() = 0;   // economic type name
  virtual WideString STDCALL GetSWJGMC() = 0;   // tax authority name
  virtual void STDCALL SetKJYWRMC(const WideString& value) = 0;
  virtual void STDCALL SetFRXM(const WideString& value) = 0;
  virtual void STDCALL SetLXDH(const WideString& value) = 0;
  virtual void STDCALL SetJJLXMC(const WideString& value) = 0;
  virtual void STDCALL SetSWJGMC(const WideString& value) = 0;
};

struct IKjywrInfoList : IInterface {
  static constexpr GUID IID = MakeGUID("{DF0274F2-3DFF-4BF2-B3FB-1C7E4609D761}");
  using Parent = IInterface;
  virtual std::int32_t STDCALL Add(IKjywrInfo* info) = 0;  // index of the new entry
  virtual std::int32_t STDCALL GetCount() = 0;
  virtual void STDCALL GetItem(std::int32_t index, IntfPtr<IKjywrInfo>& info) = 0;  // nil out of range
};

struct IKjywrInfoManager : IInterface {
  static constexpr GUID IID = MakeGUID("{B87C6B38-FDDC-4316-9C4F-FBF0D438FEB0}");
  using Parent = IInterface;
  // out: a new, empty information object or list; nil only when the host
  // cannot make one.
  virtual void STDCALL NewKjywrInfo(IntfPtr<IKjywrInfo>& info) = 0;
  virtual void STDCALL NewKjywrInfoList(IntfPtr<IKjywrInfoList>& list) = 0;
};

struct IDKDJManager : IInterface {
  static constexpr GUID IID = MakeGUID("{0D711BC9-FEB6-4550-BCF1-40AB1FDAAFE9}");
  using Parent = IInterface;
  // The current agent's information (kind 0); nil when no agent is open.
  virtual void STDCALL GetCurrentKjywrInfo(std::int32_t kind, IntfPtr<IKjywrInfo>& info) = 0;
};

struct ITaxNsrManager : IInterface {
  static constexpr GUID IID = MakeGUID("{523BB025-5142-4072-9513-CB89218CAE6A}");
  using Parent = IInterface;
  // Sets the taxpayer number of the person with this identity document.
  virtual std::int32_t STDCALL UpdateNSRSBH(const WideString& zzlx, const WideString& zzhm,
                                            const WideString& nsrsbh) = 0;
  // The bureau accepted the declaration version (called with a = b = 0).
  virtual std::int32_t STDCALL NotifyDeclareSuccess(const WideString& wysbh, std::int32_t a, std::int32_t b) = 0;
};

struct ICZYManager : IInterface {
  static constexpr GUID IID = MakeGUID("{847FD422-DE46-450E-AED2-368BF7E2837E}");
  using Parent = IInterface;
  virtual void STDCALL SetStatusFlag(std::int32_t flag) = 0;
  virtual void STDCALL RefreshStatus() = 0;
};

}  // namespace zdgxhl
