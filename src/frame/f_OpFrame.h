// The operation frame: every manager operation runs inside RunOp, which
// traces its entry and exit, catches whatever the work throws, logs it as
// "[Class.Operation]" with its message, sets it on the manager's IErrorInfo
// (kErrCaughtFailure unless the frame names another code) and returns the
// failure value. Nothing leaves an interface operation.
#pragma once

#include <cstdint>
#include <exception>

#include "f_CommonIntf.h"
#include "f_HostLog.h"
#include "f_ResultCodes.h"
#include "f_Types.h"

namespace zdgxhl {

// How one operation reports a caught failure.
struct TOpFrame {
  const char16_t* Name;              // "Class.Operation"
  IErrorInfo* Error = nullptr;       // receives the failure (when SetError)
  std::int32_t Code = kErrCaughtFailure;
  const char16_t* Infix = u"";       // text between "[name]" and the message, e.g. "异常:"
  bool SetError = true;
};

// Runs one manager operation: trace on entry and exit (also after a failure),
// the failure value unless the work completes, a caught failure logged as
// "[name]" + infix + message and set as the frame's code.
template <class R, class F>
R RunOp(const TOpFrame& frame, R failValue, F&& work);

void ReportCaughtFailure(const TOpFrame& frame, const std::exception_ptr& failure);

// Nothing leaves the frame: a failure of the trace or of the report itself is
// swallowed, so the host only ever sees the result.
template <class R, class F>
R RunOp(const TOpFrame& frame, R failValue, F&& work) {
  try {
    TraceEnter(frame.Name);
  } catch (...) {
    // A trace is no part of the operation.
  }
  R result = failValue;
  try {
    result = work();
  } catch (...) {
    try {
      ReportCaughtFailure(frame, std::current_exception());
    } catch (...) {
      // The report itself failed: the failure value below still says so.
    }
    result = failValue;
  }
  try {
    TraceLeave(frame.Name);
  } catch (...) {
    // A trace is no part of the operation.
  }
  return result;
}

}  // namespace zdgxhl
