// The host's system configuration, as far as the library reads it.
// Implemented by the host (its data folder holds the settings).
//
// Contract: every getter answers from the host's settings without failing; a
// setting that was never made gives its default. The values are read when
// they are used, so a change takes effect at the next package or feedback.
// - The four envelope identifiers go into the head of the transmission
//   envelope (tran_id and channel_id), for declarations and invalidations.
// - GetChannelPassword is the four-digit channel password written into the
//   envelope's "Password" expand (default "7093"); it is never logged.
// - GetSmallTaxNoDeduction: true when a declaration whose tax actually payable
//   is at most 1.00 needs no tax deduction (the small-tax rule of feedback).
// - GetDataNamespace: the namespace URI of the tax authority's data standard,
//   written as xmlns and in xsi:schemaLocation of every taxML document the
//   library sends; GetServiceNamespace: the service namespace
//   URI of the transmission envelope. Both are host settings with defaults.
#pragma once

#include "f_Base.h"

namespace zdgxhl {

struct ISysConfig : IInterface {
  static constexpr GUID IID = MakeGUID("{D9877EFA-0420-4068-8956-B4F429A940D8}");
  using Parent = IInterface;
  virtual WideString STDCALL GetDeclareTranId() = 0;
  virtual WideString STDCALL GetDeclareChannelId() = 0;
  virtual WideString STDCALL GetInvalidTranId() = 0;
  virtual WideString STDCALL GetInvalidChannelId() = 0;
  virtual bool STDCALL GetSmallTaxNoDeduction() = 0;
  virtual WideString STDCALL GetChannelPassword() = 0;
  virtual WideString STDCALL GetDataNamespace() = 0;
  virtual WideString STDCALL GetServiceNamespace() = 0;
};

}  // namespace zdgxhl
