// Host objects the command hands to the library's operations: the file
// object of an import or export, the print request, and the network manager
// that reaches the bureau at the address of the current configuration.
#pragma once

#include <functional>

#include "f_ComImpl.h"
#include "f_FileServiceIntf.h"
#include "f_NetMgrIntf.h"
#include "f_PrintIntf.h"
#include "net/http_net.h"

namespace zapp {

using zdgxhl::IntfPtr;
using zdgxhl::WideString;

class FileCell : public zdgxhl::TInterfacedImpl<zdgxhl::IFileCell> {
 public:
  FileCell(WideString fileName, std::int32_t fileType, IntfPtr<zdgxhl::IInterface> data)
      : fileName_(std::move(fileName)), fileType_(fileType), data_(std::move(data)) {}
  WideString STDCALL GetFileName() override { return fileName_; }
  std::int32_t STDCALL GetFileType() override { return fileType_; }
  void STDCALL GetData(IntfPtr<zdgxhl::IInterface>& data) override { data = data_; }

 private:
  WideString fileName_;
  std::int32_t fileType_;
  IntfPtr<zdgxhl::IInterface> data_;
};

// Mode 1 asks for the preview (the reference print service writes the PDF
// either way and hands it to the print command only without preview).
class PrintRequest : public zdgxhl::TInterfacedImpl<zdgxhl::IPrintRequest> {
 public:
  static constexpr std::int32_t kModePreview = 1, kModePrint = 0;
  PrintRequest(std::int32_t mode, IntfPtr<zdgxhl::IInterface> data) : mode_(mode), data_(std::move(data)) {}
  std::int32_t STDCALL GetMode() override { return mode_; }
  void STDCALL GetData(IntfPtr<zdgxhl::IInterface>& data) override { data = data_; }

 private:
  std::int32_t mode_;
  IntfPtr<zdgxhl::IInterface> data_;
};

// The host's HTTP network manager, made when the first request is created
// from the options of that moment (the bureau address and timeouts of the
// configuration), and made again when they changed since.
class BureauNet : public zdgxhl::TInterfacedImpl<zdgxhl::INetManager> {
 public:
  explicit BureauNet(std::function<zhost::HttpNetOptions()> options) : options_(std::move(options)) {}
  void STDCALL CreateRequest(const WideString& serviceCode, IntfPtr<zdgxhl::INetRequest>& request) override;
  std::int32_t STDCALL Send(zdgxhl::INetRequest* request) override;
  void STDCALL GetLastError(IntfPtr<zdgxhl::IErrorInfo>& error) override;
  int Exchanges() const { return exchanges_; }
  // The result and the bureau's (or the network's) text of the last exchange.
  std::int32_t LastCode() const { return lastCode_; }
  const std::string& LastReason() const { return lastReason_; }

 private:
  void EnsureManager();
  std::function<zhost::HttpNetOptions()> options_;
  IntfPtr<zhost::HttpNetManager> net_;
  std::string baseUrl_;
  int connectMs_ = 0, readMs_ = 0;
  int exchanges_ = 0;
  bool refused_ = false;  // the last request was not sent (interrupted)
  std::int32_t lastCode_ = 0;
  std::string lastReason_;
};

}  // namespace zapp
