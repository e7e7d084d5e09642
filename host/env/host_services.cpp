/*
 * Turns the shared HostState into answers for the library. FoldersUnder derives the paths of a
 * data folder, and the getters convert the state's UTF-8 strings to WideString at each call,
 * keeping no copy. MakeTempFileName alone has state of its own, a counter guarded by a mutex, and
 * joins its names straight onto the work folder's path, relying on the trailing slash that
 * FoldersUnder puts there.
 */
#include "env/host_services.h"

#include <filesystem>

#include "core/host_core.h"
#include "f_DateUtils.h"
#include "zplatform.h"

namespace zhost {

using namespace zdgxhl;

// Only text is computed here; no folder is created or checked. Trailing slashes are stripped first
// so that exactly one is added back: "/srv/a//" gives Root "/srv/a/" and Data "/srv/a/data/", and
// an empty root gives "./".
HostFolders FoldersUnder(const std::string& root) {
  std::string r = root;
  if (r.empty()) r = ".";
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  HostFolders f;
  f.Root = r + "/";
  f.Data = f.Root + "data/";
  f.Template = f.Root + "template/";
  f.Report = f.Root + "report/";
  f.Work = f.Root + "work/";
  f.Receive = f.Root + "receive/";
  f.Log = f.Root + "log/";
  f.Output = f.Root + "output/";
  return f;
}

WideString STDCALL SubAppInfo::GetDataDir() { return FromUtf8(s_->Folders.Data); }
WideString STDCALL SubAppInfo::GetWorkDir() { return FromUtf8(s_->Folders.Work); }
WideString STDCALL SubAppInfo::GetTemplateDir() { return FromUtf8(s_->Folders.Template); }
WideString STDCALL SubAppInfo::GetReportDir() { return FromUtf8(s_->Folders.Report); }
WideString STDCALL SubAppInfo::GetFileVersion() { return FromUtf8(s_->Config.FileVersion); }
WideString STDCALL SubAppInfo::GetAppValue() { return FromUtf8(s_->Config.AppValue); }

WideString STDCALL FileService::MakeTempFileName(const WideString& prefix, const WideString& extension) {
  try {
    std::string ext = ToUtf8(extension);
    // "xml" and ".xml" both become ".xml"; an empty extension adds nothing, not even a dot.
    if (!ext.empty() && ext[0] != '.') ext = "." + ext;
    std::string dir = s_->Folders.Work;
    std::error_code ec;
    // The error_code form reports failure without throwing, so a folder that can't be made still
    // yields a name.
    std::filesystem::create_directories(dir, ec);
    std::lock_guard<std::mutex> g(mu_);
    for (;;) {
      char seq[24];
      // Four digits are a minimum: 7 gives "0007", while 12345 keeps its five. The largest 64-bit
      // count has 20 digits, which fits seq with its terminator.
      std::snprintf(seq, sizeof seq, "%04llu", static_cast<unsigned long long>(++counter_));
      std::string name = dir + ToUtf8(prefix) + DateStamp17(zplat::Now()) + seq + ext;
      // The counter makes names unique within the process; the check covers earlier runs.
      if (!std::filesystem::exists(name, ec)) return FromUtf8(name);
    }
  } catch (...) {
    // An empty name is the only sign of failure, as no exception leaves the method.
    return {};
  }
}

WideString STDCALL CurrentKjywr::GetNSRSBH() { return FromUtf8(s_->Config.NSRSBH); }
WideString STDCALL CurrentKjywr::GetNSRMC() { return FromUtf8(s_->Config.NSRMC); }
WideString STDCALL CurrentKjywr::GetSWDJZH() { return FromUtf8(s_->Config.SWDJZH); }
WideString STDCALL CurrentKjywr::GetSWJGDM() { return FromUtf8(s_->Config.SWJGDM); }
WideString STDCALL CurrentKjywr::GetSWJGMC() { return FromUtf8(s_->Config.SWJGMC); }
WideString STDCALL CurrentKjywr::GetBTFDWBH() { return FromUtf8(s_->Config.BTFDWBH); }
WideString STDCALL CurrentKjywr::GetDZBSZHH() { return FromUtf8(s_->Config.DZBSZHH); }

WideString STDCALL CurrentPeriod::GetSDYF() { return FromUtf8(s_->Config.SDYF); }
WideString STDCALL CurrentPeriod::GetKJYF() { return FromUtf8(s_->Config.KJYF); }

WideString STDCALL SysConfig::GetDeclareTranId() { return FromUtf8(s_->Config.DeclareTranId); }
WideString STDCALL SysConfig::GetDeclareChannelId() { return FromUtf8(s_->Config.DeclareChannelId); }
WideString STDCALL SysConfig::GetInvalidTranId() { return FromUtf8(s_->Config.InvalidTranId); }
WideString STDCALL SysConfig::GetInvalidChannelId() { return FromUtf8(s_->Config.InvalidChannelId); }
WideString STDCALL SysConfig::GetChannelPassword() {
  const std::string& p = s_->Config.ChannelPassword;
  // An empty setting counts as not set and is answered with the default.
  return FromUtf8(p.empty() ? std::string(kDefaultChannelPassword) : p);
}
WideString STDCALL SysConfig::GetDataNamespace() {
  const std::string& p = s_->Config.DataSpecNamespace;
  return FromUtf8(p.empty() ? std::string(kDefaultDataSpecNamespace) : p);
}
WideString STDCALL SysConfig::GetServiceNamespace() {
  const std::string& p = s_->Config.ServiceSpecNamespace;
  return FromUtf8(p.empty() ? std::string(kDefaultServiceSpecNamespace) : p);
}

}  // namespace zhost
