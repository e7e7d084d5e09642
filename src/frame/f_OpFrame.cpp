#include "f_OpFrame.h"

#include "f_Errors.h"

namespace zdgxhl {

void ReportCaughtFailure(const TOpFrame& frame, const std::exception_ptr& failure) {
  WideString text = u"[" + WideString(frame.Name) + u"]" + frame.Infix + FailureMessage(failure);
  LogError(text);
  if (frame.SetError && frame.Error) {
    try {
      frame.Error->SetError(frame.Code, text);
    } catch (...) {
      // The error object failed: the failure is logged above and the
      // operation's result says it failed.
    }
  }
}

}  // namespace zdgxhl
