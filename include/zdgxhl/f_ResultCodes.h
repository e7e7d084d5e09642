// The values a host reads after calling a manager.
//
// Every manager operation returns a result and leaves its message, if any, in
// the manager's IErrorInfo. The result says whether the operation did its
// work; the error information's code says how to present its text:
//
//   result        kResultOk (0) done, kResultFailed (-1) not done; a Boolean
//                 operation returns false when not done. An operation whose
//                 comment states other values (a feedback flag, a count) says so.
//   code 0        no code set (a few operations leave a text with code 0: show
//                 it as a message)
//   code 1        a message for the user; success messages come this way too
//   code 2        the text is the full name of a temporary report file (GBK
//                 text, extension ".~tmp"); the host shows it and removes it
//   code 1000001  a caught failure: "[Class.Operation]" followed by its message
//   code 1000002  a database statement was refused (kDatabaseFailureText)
//   other codes   an operation's own failure (named below and stated with the
//                 operation); show the text as an error
//
// A success result may come with code 1 or 2 set; a failure result may come
// with no code at all (the failure was logged only).
#pragma once

#include <cstdint>

namespace zdgxhl {

// Results of the managers' integer operations.
inline constexpr std::int32_t kResultOk = 0;
inline constexpr std::int32_t kResultFailed = -1;

// Codes of IErrorInfo.
inline constexpr std::int32_t kErrNone = 0;
inline constexpr std::int32_t kErrMessage = 1;
inline constexpr std::int32_t kErrReportFile = 2;
inline constexpr std::int32_t kErrCaughtFailure = 1000001;
inline constexpr std::int32_t kErrDatabase = 1000002;

// Codes of the operations' own failures; each comes with its text, shown as
// an error.
// The company download: the bureau's reply held no company data to apply.
inline constexpr std::int32_t kErrNoBureauReply = 2001015;
// The company download or the registration download: the company data has
// no company node, or the node has no BTXX.
inline constexpr std::int32_t kErrNoCompanyNode = 2001008;
// The company download: nothing was selected among the companies offered.
inline constexpr std::int32_t kErrNothingSelected = 2001018;
// The company download: several companies were offered and the host gave no
// way to choose among them.
inline constexpr std::int32_t kErrSeveralWithoutCallback = 2001019;
// A list print: no print data set could be made.
inline constexpr std::int32_t kErrNoPrintDataSet = 2002020;
// A list print: the host's printer failed; the text is the printer's message.
inline constexpr std::int32_t kErrPrintFailed = 2002024;
// An amendment: the new version of the declaration could not be stored.
inline constexpr std::int32_t kErrAmendStore = 2003004;

// The text that comes with kErrDatabase.
inline constexpr const char16_t* kDatabaseFailureText = u"执行数据库操作失败，请联系服务商。";

}  // namespace zdgxhl
