/*
 * Builds the outcome of a failed operation and delivers it to the log and to the frame's error
 * object. The factories fix what a status carries, CaughtStatus chooses between them for an
 * exception, and ReportStatus acts on the result without letting an exception out.
 */
#include "f_Status.h"

namespace zdgxhl {

TStatus TStatus::Error(std::int32_t code, WideString text, WideString logLine) {
  TStatus s;
  s.failed_ = true;
  s.setsError_ = true;
  s.code_ = code;
  s.text_ = std::move(text);
  s.log_ = std::move(logLine);
  return s;
}

TStatus TStatus::LogOnly(WideString logLine) {
  TStatus s;
  s.failed_ = true;
  s.log_ = std::move(logLine);
  return s;
}

// A null error object still yields a failure, with code 0 and empty text.
TStatus TStatus::FromError(IErrorInfo* error, WideString logLine) {
  std::int32_t code = 0;
  WideString text;
  if (error) {
    code = error->GetErrorCode();
    error->GetErrorText(text);
  }
  return Error(code, std::move(text), std::move(logLine));
}

TStatus TStatus::RefusedSQL(const char16_t* operation, const WideString& sql) {
  return Error(kErrDatabase, kDatabaseFailureText, u"[" + WideString(operation) + u"]" + sql);
}

void ReportStatus(const TOpFrame& frame, const TStatus& status) {
  if (status.ok()) return;
  try {
    // Logging comes first, so the line is already written if the error object then throws.
    if (!status.logLine().empty()) LogError(status.logLine());
    if (status.setsError() && frame.SetError && frame.Error) frame.Error->SetError(status.code(), status.text());
  } catch (...) {
    // The log or the error object failed: the operation's result still says
    // it failed.
  }
}

void ReportDone(const TOpFrame& frame, std::int32_t code, const WideString& text) {
  try {
    if (frame.SetError && frame.Error) frame.Error->SetError(code, text);
  } catch (...) {
    // The error object failed: the operation's result still says it is done.
  }
}

TStatus CaughtStatus(const TOpFrame& frame, const std::exception_ptr& failure) {
  WideString text = u"[" + WideString(frame.Name) + u"]" + frame.Infix + FailureMessage(failure);
  // A frame that does not set errors gets its failure logged only; otherwise the same text serves
  // as both message and log line.
  if (!frame.SetError) return TStatus::LogOnly(std::move(text));
  return TStatus::Error(frame.Code, text, text);
}

}  // namespace zdgxhl
