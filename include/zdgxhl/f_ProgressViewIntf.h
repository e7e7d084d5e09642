// A progress view of the host (a bar on a terminal, a dialog on a desktop).
// Implemented by the host; TDefaultProgressView is the library's do-nothing one.
#pragma once

#include "f_Base.h"

namespace zdgxhl {

struct IProgressView : IInterface {
  static constexpr GUID IID = MakeGUID("{561CB6B8-48AF-45E4-8D55-826A5F8A4BF3}");
  using Parent = IInterface;
  virtual void STDCALL SetMax(std::int32_t max) = 0;
  virtual void STDCALL SetPosition(std::int32_t position) = 0;
  virtual void STDCALL SetText(const WideString& text) = 0;
  virtual void STDCALL Show() = 0;
  virtual void STDCALL Start(const WideString& text, std::int32_t max, const WideString& caption) = 0;
  virtual void STDCALL Finish() = 0;
  virtual void STDCALL Reset() = 0;
  virtual void STDCALL SetCurrentItem(std::int32_t index) = 0;
  virtual std::int32_t STDCALL AddItem(const WideString& text) = 0;
  virtual std::int32_t STDCALL GetMax() = 0;
};

}  // namespace zdgxhl
