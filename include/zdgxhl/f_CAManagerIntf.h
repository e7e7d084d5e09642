// The host's certificate manager, as far as the library touches it: two
// counters that the network declaration resets at the start of a run and
// advances once per declaration the bureau accepted. Their meaning is the
// host's. Implemented by the host.
#pragma once

#include "f_Base.h"

namespace zdgxhl {

struct ICAManager : IInterface {
  static constexpr GUID IID = MakeGUID("{477E1BB7-E539-432D-A1E5-21FE94ABD9FD}");
  using Parent = IInterface;
  virtual void STDCALL SetCounter(std::int32_t value) = 0;
  virtual void STDCALL SetCounterB(std::int32_t value) = 0;
  virtual std::int32_t STDCALL GetCounter() = 0;
  virtual std::int32_t STDCALL GetCounterB() = 0;
};

}  // namespace zdgxhl
