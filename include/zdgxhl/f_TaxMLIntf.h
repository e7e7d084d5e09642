// The host's taxML sequence service: the "sequenceid" of a transmission
// envelope. The library seeds it with a fresh unique text, then asks for the
// id, which the host derives from the seed and which differs for different
// seeds. Implemented by the host.
#pragma once

#include "f_Base.h"

namespace zdgxhl {

struct ITaxMLService : IInterface {
  static constexpr GUID IID = MakeGUID("{21865BE1-B54C-424A-BAF2-C47FFD315CD5}");
  using Parent = IInterface;
  virtual void STDCALL SetSequenceSeed(const WideString& seed) = 0;
  virtual WideString STDCALL GetSequenceId() = 0;
};

}  // namespace zdgxhl
