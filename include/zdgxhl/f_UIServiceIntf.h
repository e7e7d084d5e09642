// The host's user interface: progress views, confirmations and messages.
// Implemented by the host (terminal progress bars and prompts in the
// reference host; dialogs on a desktop).
//
// Contract: every call returns on the caller's thread and never waits without
// end. GetProgressView always delivers a view (a silent one where the host
// shows none). Confirm asks the user a question and returns the answer:
// kAnswerOK to go on, kAnswerCancel to go back and choose again; a host that
// cannot ask (no terminal, or told to assume yes) answers kAnswerOK, so that a
// caller's choose-again loop always ends. ShowMessage shows a text to the user.
#pragma once

#include "f_Base.h"
#include "f_ProgressViewIntf.h"

namespace zdgxhl {

constexpr std::int32_t kAnswerOK = 1;
constexpr std::int32_t kAnswerCancel = 2;

struct IUIService : IInterface {
  static constexpr GUID IID = MakeGUID("{4206710F-F093-4A39-91E1-48BAAF11D63C}");
  using Parent = IInterface;
  // out: a new progress view for one operation; the reference host always
  // gives one (a silent one when it cannot show it), a host may give nil
  // and the library then shows no progress.
  virtual void STDCALL GetProgressView(IntfPtr<IProgressView>& view) = 0;
  virtual std::int32_t STDCALL Confirm(const WideString& text, std::int32_t flags) = 0;
  virtual void STDCALL ShowMessage(const WideString& text, const WideString& caption, std::int32_t flags) = 0;
};

}  // namespace zdgxhl
