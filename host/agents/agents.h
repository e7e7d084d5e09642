// The host's small managers around the withholding agent: the certificate
// manager's counters, the taxML sequence service, agent-information objects
// and lists, the DKDJ manager (the current agent's information), the taxpayer
// register and the operator status. Each keeps what it is told so that the
// host, the CLI and tests can read it back.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "f_CAManagerIntf.h"
#include "f_ComImpl.h"
#include "f_KjywrIntf.h"
#include "f_TaxMLIntf.h"

namespace zhost {

using zdgxhl::IntfPtr;
using zdgxhl::WideString;

// ---------------------------------------------------------------- certificate manager
class CAManager : public zdgxhl::TInterfacedImpl<zdgxhl::ICAManager> {
 public:
  void STDCALL SetCounter(std::int32_t value) override { counter_ = value; ++setCount_; }
  void STDCALL SetCounterB(std::int32_t value) override { counterB_ = value; ++setCountB_; }
  std::int32_t STDCALL GetCounter() override { return counter_; }
  std::int32_t STDCALL GetCounterB() override { return counterB_; }
  int SetCount() const { return setCount_; }
  int SetCountB() const { return setCountB_; }

 private:
  std::int32_t counter_ = 0, counterB_ = 0;
  int setCount_ = 0, setCountB_ = 0;
};
IntfPtr<CAManager> NewCAManager();

// ---------------------------------------------------------------- taxML sequence
// The id is 32 upper-case hex digits derived (SHA-256, truncated) from the
// seed, so different seeds give different ids and the same seed the same id.
class TaxMLService : public zdgxhl::TInterfacedImpl<zdgxhl::ITaxMLService> {
 public:
  void STDCALL SetSequenceSeed(const WideString& seed) override;
  WideString STDCALL GetSequenceId() override;
  const std::vector<WideString>& Seeds() const { return seeds_; }

 private:
  WideString seed_;
  std::vector<WideString> seeds_;
};
IntfPtr<TaxMLService> NewTaxMLService();

// ---------------------------------------------------------------- agent information
class KjywrInfo : public zdgxhl::TInterfacedImpl<zdgxhl::IKjywrInfo> {
 public:
  WideString STDCALL GetKJYWRMC() override { return KJYWRMC; }
  WideString STDCALL GetFRXM() override { return FRXM; }
  WideString STDCALL GetLXDH() override { return LXDH; }
  WideString STDCALL GetJJLXMC() override { return JJLXMC; }
  WideString STDCALL GetSWJGMC() override { return SWJGMC; }
  void STDCALL SetKJYWRMC(const WideString& v) override { KJYWRMC = v; }
  void STDCALL SetFRXM(const WideString& v) override { FRXM = v; }
  void STDCALL SetLXDH(const WideString& v) override { LXDH = v; }
  void STDCALL SetJJLXMC(const WideString& v) override { JJLXMC = v; }
  void STDCALL SetSWJGMC(const WideString& v) override { SWJGMC = v; }
  WideString KJYWRMC, FRXM, LXDH, JJLXMC, SWJGMC;
};
IntfPtr<zdgxhl::IKjywrInfo> NewKjywrInfo();

class KjywrInfoList : public zdgxhl::TInterfacedImpl<zdgxhl::IKjywrInfoList> {
 public:
  std::int32_t STDCALL Add(zdgxhl::IKjywrInfo* info) override;
  std::int32_t STDCALL GetCount() override { return static_cast<std::int32_t>(items_.size()); }
  void STDCALL GetItem(std::int32_t index, IntfPtr<zdgxhl::IKjywrInfo>& info) override;

 private:
  std::vector<IntfPtr<zdgxhl::IKjywrInfo>> items_;
};
IntfPtr<zdgxhl::IKjywrInfoList> NewKjywrInfoList();

class KjywrInfoManager : public zdgxhl::TInterfacedImpl<zdgxhl::IKjywrInfoManager> {
 public:
  void STDCALL NewKjywrInfo(IntfPtr<zdgxhl::IKjywrInfo>& info) override;
  void STDCALL NewKjywrInfoList(IntfPtr<zdgxhl::IKjywrInfoList>& list) override;
  // Every list handed out (the last one is what a registration answer filled).
  std::vector<IntfPtr<zdgxhl::IKjywrInfoList>> Lists() const;

 private:
  mutable std::mutex mu_;
  std::vector<IntfPtr<zdgxhl::IKjywrInfoList>> lists_;
};
IntfPtr<KjywrInfoManager> NewKjywrInfoManager();

// ---------------------------------------------------------------- DKDJ manager
// Gives the current agent's information. The host either sets the object
// (SetCurrent) or a provider that builds it from the current agent; nil when
// neither gives one (no agent open).
class DKDJManager : public zdgxhl::TInterfacedImpl<zdgxhl::IDKDJManager> {
 public:
  using Provider = std::function<IntfPtr<zdgxhl::IKjywrInfo>(std::int32_t kind)>;
  void STDCALL GetCurrentKjywrInfo(std::int32_t kind, IntfPtr<zdgxhl::IKjywrInfo>& info) override;
  void SetCurrent(zdgxhl::IKjywrInfo* info) { current_ = IntfPtr<zdgxhl::IKjywrInfo>(info); }
  void SetProvider(Provider provider) { provider_ = std::move(provider); }
  const std::vector<std::int32_t>& Kinds() const { return kinds_; }

 private:
  IntfPtr<zdgxhl::IKjywrInfo> current_;
  Provider provider_;
  std::vector<std::int32_t> kinds_;
};
IntfPtr<DKDJManager> NewDKDJManager();

// ---------------------------------------------------------------- taxpayer register
class TaxNsrManager : public zdgxhl::TInterfacedImpl<zdgxhl::ITaxNsrManager> {
 public:
  struct Update {
    WideString ZZLX, ZZHM, NSRSBH;
    std::int32_t Result = 0;
  };
  struct Declared {
    WideString WYSBH;
    std::int32_t A = 0, B = 0;
  };
  // Result 0 (updated and kept) unless the host set a refusal for the identity
  // document (that code) or the document number or taxpayer number is empty (1).
  std::int32_t STDCALL UpdateNSRSBH(const WideString& zzlx, const WideString& zzhm,
                                    const WideString& nsrsbh) override;
  std::int32_t STDCALL NotifyDeclareSuccess(const WideString& wysbh, std::int32_t a, std::int32_t b) override;

  // The taxpayer number kept for a document; empty when never set.
  WideString NSRSBHOf(const WideString& zzlx, const WideString& zzhm) const;
  const std::vector<Update>& Updates() const { return updates_; }
  const std::vector<Declared>& Declarations() const { return declared_; }
  // Test switch: UpdateNSRSBH answers this code (not 0) for the document.
  void RefuseUpdate(const WideString& zzlx, const WideString& zzhm, std::int32_t code);

 private:
  mutable std::mutex mu_;
  std::vector<Update> updates_;
  std::vector<Declared> declared_;
  std::vector<std::pair<std::pair<WideString, WideString>, WideString>> numbers_;
  std::vector<std::pair<std::pair<WideString, WideString>, std::int32_t>> refused_;
};
IntfPtr<TaxNsrManager> NewTaxNsrManager();

// ---------------------------------------------------------------- operator status
class CZYManager : public zdgxhl::TInterfacedImpl<zdgxhl::ICZYManager> {
 public:
  void STDCALL SetStatusFlag(std::int32_t flag) override { flags_.push_back(flag); flag_ = flag; }
  void STDCALL RefreshStatus() override { ++refreshes_; }
  std::int32_t StatusFlag() const { return flag_; }
  const std::vector<std::int32_t>& Flags() const { return flags_; }
  int RefreshCount() const { return refreshes_; }

 private:
  std::int32_t flag_ = 0;
  std::vector<std::int32_t> flags_;
  int refreshes_ = 0;
};
IntfPtr<CZYManager> NewCZYManager();

}  // namespace zhost
