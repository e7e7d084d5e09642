// The host's small managers around the withholding agent.
#include "agents.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdio>

#include "core/host_core.h"

namespace zhost {

using namespace zdgxhl;

// Serves small in-memory managers to the host: sequence ids, withholding agent records and their
// lists, the current agent, and a register of taxpayer numbers. Several of them also record the
// calls they receive, such as seeds, requested kinds, updates and declarations, next to the state
// that produces their answers. In the register, refusals set up beforehand decide how later
// updates end, and lookups see just the updates that succeeded. The free New functions create the
// objects.
IntfPtr<CAManager> NewCAManager() { return New<CAManager>(); }

// ---------------------------------------------------------------- taxML sequence
void STDCALL TaxMLService::SetSequenceSeed(const WideString& seed) {
  seed_ = seed;
  seeds_.push_back(seed);
}

WideString STDCALL TaxMLService::GetSequenceId() {
  std::string input;
  // The seed history decides, not the seed's text, so an empty seed that was set still gives a
  // repeatable id.
  if (seeds_.empty()) {
    // Never seeded: a random id rather than one that every such call shares.
    unsigned char r[16] = {};
    RAND_bytes(r, sizeof r);
    input.assign(reinterpret_cast<char*>(r), sizeof r);
  } else {
    input = "zdgxhl-sequence:" + ToUtf8(seed_);
  }
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), d);
  WideString out;
  char buf[3];
  // Half of the 32-byte digest is used, giving 32 uppercase hex digits; a byte of 10 becomes "0A".
  // The same seed therefore yields the same id on every call.
  for (int i = 0; i < 16; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", d[i]);
    out += static_cast<char16_t>(buf[0]);
    out += static_cast<char16_t>(buf[1]);
  }
  return out;
}

IntfPtr<TaxMLService> NewTaxMLService() { return New<TaxMLService>(); }

// ---------------------------------------------------------------- agent information
IntfPtr<IKjywrInfo> NewKjywrInfo() { return NewAs<IKjywrInfo, KjywrInfo>(); }

std::int32_t STDCALL KjywrInfoList::Add(IKjywrInfo* info) {
  if (!info) return -1;
  items_.emplace_back(info);
  // The new item's index, so the first Add answers 0; -1 means a null item was turned away.
  return static_cast<std::int32_t>(items_.size()) - 1;
}

void STDCALL KjywrInfoList::GetItem(std::int32_t index, IntfPtr<IKjywrInfo>& info) {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) {
    info = nullptr;
    return;
  }
  info = items_[index];
}

IntfPtr<IKjywrInfoList> NewKjywrInfoList() { return NewAs<IKjywrInfoList, KjywrInfoList>(); }

void STDCALL KjywrInfoManager::NewKjywrInfo(IntfPtr<IKjywrInfo>& info) { info = zhost::NewKjywrInfo(); }

void STDCALL KjywrInfoManager::NewKjywrInfoList(IntfPtr<IKjywrInfoList>& list) {
  list = zhost::NewKjywrInfoList();
  std::lock_guard<std::mutex> lock(mu_);
  // The manager keeps its own reference, so Lists can still reach the list after the caller lets
  // go of it.
  lists_.push_back(list);
}

std::vector<IntfPtr<IKjywrInfoList>> KjywrInfoManager::Lists() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lists_;
}

IntfPtr<KjywrInfoManager> NewKjywrInfoManager() { return New<KjywrInfoManager>(); }

// ---------------------------------------------------------------- DKDJ manager
void STDCALL DKDJManager::GetCurrentKjywrInfo(std::int32_t kind, IntfPtr<IKjywrInfo>& info) {
  kinds_.push_back(kind);
  info = nullptr;
  // The provider goes first and current_ fills in when it gives nothing. A provider that throws
  // yields nil, without falling back to current_.
  try {
    if (provider_) info = provider_(kind);
    if (!info) info = current_;
  } catch (...) {
    info = nullptr;
  }
}

IntfPtr<DKDJManager> NewDKDJManager() { return New<DKDJManager>(); }

// ---------------------------------------------------------------- taxpayer register
std::int32_t STDCALL TaxNsrManager::UpdateNSRSBH(const WideString& zzlx, const WideString& zzhm,
                                                 const WideString& nsrsbh) {
  std::lock_guard<std::mutex> lock(mu_);
  std::pair<WideString, WideString> doc{zzlx, zzhm};
  std::int32_t result = 0;
  // There is no break, so the latest refusal for a document wins: codes 5 and then 0 leave it
  // accepted.
  for (const auto& r : refused_)
    if (r.first == doc) result = r.second;
  if (result == 0 && (zzhm.empty() || nsrsbh.empty())) result = 1;  // nothing to update
  if (result == 0) {
    bool found = false;
    // Replacing in place keeps one entry per document, which NSRSBHOf relies on when it returns
    // the first match.
    for (auto& n : numbers_)
      if (n.first == doc) {
        n.second = nsrsbh;
        found = true;
      }
    if (!found) numbers_.emplace_back(doc, nsrsbh);
  }
  // Refused updates are logged too, with their code.
  updates_.push_back(Update{zzlx, zzhm, nsrsbh, result});
  return result;
}

std::int32_t STDCALL TaxNsrManager::NotifyDeclareSuccess(const WideString& wysbh, std::int32_t a, std::int32_t b) {
  std::lock_guard<std::mutex> lock(mu_);
  declared_.push_back(Declared{wysbh, a, b});
  return 0;
}

WideString TaxNsrManager::NSRSBHOf(const WideString& zzlx, const WideString& zzhm) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& n : numbers_)
    if (n.first.first == zzlx && n.first.second == zzhm) return n.second;
  // Empty can only mean no number is held, because UpdateNSRSBH never stores an empty one.
  return u"";
}

void TaxNsrManager::RefuseUpdate(const WideString& zzlx, const WideString& zzhm, std::int32_t code) {
  std::lock_guard<std::mutex> lock(mu_);
  refused_.emplace_back(std::make_pair(zzlx, zzhm), code);
}

IntfPtr<TaxNsrManager> NewTaxNsrManager() { return New<TaxNsrManager>(); }

IntfPtr<CZYManager> NewCZYManager() { return New<CZYManager>(); }

}  // namespace zhost
