// The host's network manager over HTTP: every exchange with the tax bureau is
// one POST to the configured bureau address.
//
// Wire format (the bureau simulator in bureau/ speaks the same; both include
// the names below):
//
// Request:   POST <base path>/service/<code>
//   X-Zdgxhl-Service: <code>                      the service code again
//   X-Zdgxhl-Head: <NAME>=<pct(value)>            one per head value, in the
//                                                 order the setters were called
//                                                 (NAME: the setter without
//                                                 "Set": JYWYSBH, FileName,
//                                                 MD5BM, ZFPCH, Params, KJYWRBM,
//                                                 RequestFlag, DJXH, RequestTime,
//                                                 AppValue, FileVersion, OptionA,
//                                                 OptionB, OptionC, ModeFlag)
//   X-Zdgxhl-Taxpayer: <pct(nsrsbh)>              the current agent, when known
//   body: multipart/form-data, one part per attached file in order, part name
//         "file", filename = pct(travel name), the file's bytes.
// Answer:    HTTP 200 for every exchange the bureau handled
//   X-Zdgxhl-Result: <integer>                    0 success; 8001, 9001, 9002,
//                                                 9999 and others: failures
//   X-Zdgxhl-Reason: <pct(text)>                  what the bureau says
//   body: empty (no files) or, with Content-Type application/zip, a zip archive
//         whose entries, in archive order, are the received files (bare names).
// pct(): UTF-8 bytes with everything except A-Z a-z 0-9 - _ . ~ written %XX.
//
// Send gives -1 when no exchange took place: the bureau cannot be reached
// (refused connection, connect timeout), no answer in time (read timeout), or
// the answer is not of the form above (other HTTP status, missing or
// non-numeric result, an unreadable archive, a file name with a folder part or
// ".."). The last error then says which. Otherwise the bureau's result passes
// through unchanged with its reason as the last error's text. The received
// files are stored in a fresh folder under the receive folder, one per
// exchange; nothing is stored when the answer is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "f_ComImpl.h"
#include "f_CommonIntf.h"
#include "f_NetMgrIntf.h"

namespace zhost {

using zdgxhl::IntfPtr;
using zdgxhl::WideString;

namespace wire {
inline constexpr const char* kServiceHeader = "X-Zdgxhl-Service";
inline constexpr const char* kHeadHeader = "X-Zdgxhl-Head";
inline constexpr const char* kTaxpayerHeader = "X-Zdgxhl-Taxpayer";
inline constexpr const char* kResultHeader = "X-Zdgxhl-Result";
inline constexpr const char* kReasonHeader = "X-Zdgxhl-Reason";
inline constexpr const char* kFilePart = "file";
inline constexpr const char* kServicePath = "/service/";
inline constexpr const char* kZipType = "application/zip";

std::string PercentEncode(const std::string& utf8);
// False on a malformed escape.
bool PercentDecode(const std::string& text, std::string& utf8);
// A received or sent file name is acceptable: not empty, not "." or "..", no
// "/", "\\", ":" or control characters.
bool IsSafeFileName(const std::string& utf8);
}  // namespace wire

struct HttpNetOptions {
  std::string BaseUrl = "http://127.0.0.1:8600";  // scheme, host, port, optional path
  std::string ReceiveDir;                          // one fresh folder per exchange below it
  int ConnectTimeoutMs = 5000;
  int ReadTimeoutMs = 60000;
  std::uint64_t MaxAnswerBytes = 256ull * 1024 * 1024;  // archive and total extracted size
  // The current agent's taxpayer number sent with every request (may be empty).
  std::function<std::string()> Taxpayer;
};

class HttpNetManager : public zdgxhl::TInterfacedImpl<zdgxhl::INetManager> {
 public:
  explicit HttpNetManager(HttpNetOptions options);

  void STDCALL CreateRequest(const WideString& serviceCode, IntfPtr<zdgxhl::INetRequest>& request) override;
  std::int32_t STDCALL Send(zdgxhl::INetRequest* request) override;
  void STDCALL GetLastError(IntfPtr<zdgxhl::IErrorInfo>& error) override;

  const HttpNetOptions& Options() const { return options_; }
  std::int32_t LastErrorCode() const;
  WideString LastErrorText() const;

 private:
  std::int32_t Fail(std::int32_t code, const WideString& text);
  HttpNetOptions options_;
  mutable std::mutex mu_;
  std::int32_t lastCode_ = 0;
  WideString lastText_;
  std::uint64_t exchange_ = 0;
};

IntfPtr<HttpNetManager> NewHttpNetManager(HttpNetOptions options);

}  // namespace zhost
