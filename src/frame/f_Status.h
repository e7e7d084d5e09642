// The failure convention inside the library.
//
// An internal step of an operation (a request built, a package read, a row
// stored) returns a TStatus: ok, or a failure with the code and the text the
// host reads from IErrorInfo and, where the failure is to be logged, the log
// line. A step writes neither IErrorInfo nor the log: the operation frame
// does, once, when the operation ends in that failure (Fail below), so a step
// can be tried, retried or passed over without leaving a stale error or a
// stray log line behind. TStatus is [[nodiscard]]: a failure cannot be
// dropped by forgetting to look at it. A success with something to say (a
// message, a report file's name) goes the same way, through Done.
//
// What nobody can foresee (a host object missing, a conversion refused) is
// still raised as an EFailure; the operation frame (RunOp) catches it. A step
// with a frame of its own (RunStep) turns such a failure into the status the
// frame would have reported: "[name]" + infix + message, with the frame's code.
#pragma once

#include <cstdint>
#include <exception>
#include <utility>

#include "f_CommonIntf.h"
#include "f_Errors.h"
#include "f_Routines.h"

namespace zdgxhl {

class [[nodiscard]] TStatus {
 public:
  // Ok.
  TStatus() = default;
  static TStatus Ok() { return TStatus(); }
  // A failure the host reads as code and text; logLine, when given, is logged.
  static TStatus Error(std::int32_t code, WideString text, WideString logLine = WideString());
  // A failure that is only logged: the error information stays as it is.
  static TStatus LogOnly(WideString logLine);
  // A failure whose code and text are those error holds (the network's last
  // error, another manager's); logLine as for Error.
  static TStatus FromError(IErrorInfo* error, WideString logLine = WideString());
  // The statement sql refused under operation: the database failure text for
  // the host, "[operation]sql" for the log.
  static TStatus RefusedSQL(const char16_t* operation, const WideString& sql);

  bool ok() const { return !failed_; }
  std::int32_t code() const { return code_; }
  const WideString& text() const { return text_; }
  const WideString& logLine() const { return log_; }
  bool setsError() const { return setsError_; }

 private:
  bool failed_ = false;
  bool setsError_ = false;
  std::int32_t code_ = 0;
  WideString text_;
  WideString log_;
};

// The operation frame's half of the convention: the status's log line to the
// log, then its code and text to frame.Error (when the frame sets errors).
// Nothing for an ok status; never raises.
void ReportStatus(const TOpFrame& frame, const TStatus& status);

// Reports status (ReportStatus) and gives failValue, for
//   if (TStatus s = Step(); !s.ok()) return Fail(frame, s, -1);
template <class R>
R Fail(const TOpFrame& frame, const TStatus& status, R failValue) {
  ReportStatus(frame, status);
  return failValue;
}

// The operation frame's word on a success that has something to say: code
// (a message, a report file's name) and text to frame.Error (when the frame
// sets errors). Never raises.
void ReportDone(const TOpFrame& frame, std::int32_t code, const WideString& text);

// Reports the success (ReportDone) and gives value, for
//   return Done(frame, kErrMessage, text, kResultOk);
template <class R>
R Done(const TOpFrame& frame, std::int32_t code, const WideString& text, R value) {
  ReportDone(frame, code, text);
  return value;
}

// The status a frame reports for a caught failure: "[name]" + infix + message.
TStatus CaughtStatus(const TOpFrame& frame, const std::exception_ptr& failure);

// Runs a step that has a frame of its own: its trace on entry and exit, and a
// raised failure turned into CaughtStatus. work returns a TStatus. The step's
// status is the caller's to report.
template <class F>
TStatus RunStep(const TOpFrame& frame, F&& work) {
  try {
    TraceEnter(frame.Name);
  } catch (...) {
    // A trace is no part of the step.
  }
  TStatus status;
  try {
    status = work();
  } catch (...) {
    status = CaughtStatus(frame, std::current_exception());
  }
  try {
    TraceLeave(frame.Name);
  } catch (...) {
    // A trace is no part of the step.
  }
  return status;
}

}  // namespace zdgxhl
