// The small host services that answer from the host's state (configuration
// and folders): the sub-application's folders and identity, the file
// service's temporary names, the current agent, the current period and the
// system configuration. Each reads the shared state when it is asked, so a
// change of the configuration takes effect at the next call.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "config/config.h"
#include "f_ComImpl.h"
#include "f_FileServiceIntf.h"
#include "f_KjywrIntf.h"
#include "f_SubAppIntf.h"
#include "f_SysConfigIntf.h"

namespace zhost {

using zdgxhl::IntfPtr;
using zdgxhl::WideString;

// Folders of one data folder, each a full path ending with "/".
struct HostFolders {
  std::string Root, Data, Template, Report, Work, Receive, Log, Output;
};
HostFolders FoldersUnder(const std::string& root);

struct HostState {
  HostConfig Config;
  HostFolders Folders;
};
using HostStatePtr = std::shared_ptr<HostState>;

class SubAppInfo : public zdgxhl::TInterfacedImpl<zdgxhl::ISubAppInfo> {
 public:
  explicit SubAppInfo(HostStatePtr s) : s_(std::move(s)) {}
  WideString STDCALL GetDataDir() override;
  WideString STDCALL GetWorkDir() override;
  WideString STDCALL GetTemplateDir() override;
  WideString STDCALL GetReportDir() override;
  WideString STDCALL GetFileVersion() override;
  WideString STDCALL GetAppValue() override;

 private:
  HostStatePtr s_;
};

// Temporary names "<work folder><prefix><17-digit time><counter, at least 4 digits><extension>";
// the name never exists yet and never repeats within the process.
class FileService : public zdgxhl::TInterfacedImpl<zdgxhl::IFileService> {
 public:
  explicit FileService(HostStatePtr s) : s_(std::move(s)) {}
  WideString STDCALL MakeTempFileName(const WideString& prefix, const WideString& extension) override;

 private:
  HostStatePtr s_;
  std::mutex mu_;
  std::uint64_t counter_ = 0;
};

class CurrentKjywr : public zdgxhl::TInterfacedImpl<zdgxhl::ICurrentKjywr> {
 public:
  explicit CurrentKjywr(HostStatePtr s) : s_(std::move(s)) {}
  std::int32_t STDCALL GetKJYWRID() override { return s_->Config.KJYWRID; }
  WideString STDCALL GetNSRSBH() override;
  WideString STDCALL GetNSRMC() override;
  WideString STDCALL GetSWDJZH() override;
  WideString STDCALL GetSWJGDM() override;
  WideString STDCALL GetSWJGMC() override;
  bool STDCALL GetSSHYBZ() override { return s_->Config.SSHYBZ; }
  WideString STDCALL GetBTFDWBH() override;
  WideString STDCALL GetDZBSZHH() override;

 private:
  HostStatePtr s_;
};

class CurrentPeriod : public zdgxhl::TInterfacedImpl<zdgxhl::ICurrentPeriod> {
 public:
  explicit CurrentPeriod(HostStatePtr s) : s_(std::move(s)) {}
  WideString STDCALL GetSDYF() override;
  WideString STDCALL GetKJYF() override;

 private:
  HostStatePtr s_;
};

class SysConfig : public zdgxhl::TInterfacedImpl<zdgxhl::ISysConfig> {
 public:
  explicit SysConfig(HostStatePtr s) : s_(std::move(s)) {}
  WideString STDCALL GetDeclareTranId() override;
  WideString STDCALL GetDeclareChannelId() override;
  WideString STDCALL GetInvalidTranId() override;
  WideString STDCALL GetInvalidChannelId() override;
  bool STDCALL GetSmallTaxNoDeduction() override { return s_->Config.SmallTaxNoDeduction; }
  WideString STDCALL GetChannelPassword() override;
  WideString STDCALL GetDataNamespace() override;
  WideString STDCALL GetServiceNamespace() override;

 private:
  HostStatePtr s_;
};

}  // namespace zhost
