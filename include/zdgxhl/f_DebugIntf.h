// The host's debugger and error log. Implemented by the host.
//
// Trace and messages pass only while IsActive is true; error lines are always
// written. Narrow texts are in the system code page (GBK).
#pragma once

#include "f_Base.h"

namespace zdgxhl {

struct IDebugger : IInterface {
  static constexpr GUID IID = MakeGUID("{392C3724-F77C-4F7A-A3D5-EA54F2D3A03B}");
  using Parent = IInterface;
  virtual bool STDCALL IsActive() = 0;
  virtual void STDCALL EnterProc(const WideString& name, const WideString& info) = 0;
  virtual void STDCALL LeaveProc(const WideString& name, const WideString& info) = 0;
  virtual void STDCALL ShowMessage(const AnsiString& text, const AnsiString& caption, std::int32_t flags) = 0;
  virtual void STDCALL WriteError(const AnsiString& text, const AnsiString& extra, std::int32_t level) = 0;
  virtual void STDCALL WriteTaggedError(const WideString& text, const WideString& extra, std::int32_t level) = 0;
};

}  // namespace zdgxhl
