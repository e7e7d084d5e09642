/*
 * Finds the service library, loads it and creates service objects from it. Locate gives the path,
 * Load resolves the exports and starts the library's services, and Create asks the library for a
 * class by its key and returns the wanted interface of a new instance. handle_ tells whether a
 * library is in force: Load sets it only once the exports are found, Create refuses without it,
 * and Unload clears it after ending the services.
 */
#include "library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/host_core.h"
#include "zplatform.h"

namespace zapp {

namespace fs = std::filesystem;
using zdgxhl::WideString;

namespace {

constexpr const char* kLibraryFile = "libzdgxhl.so";
constexpr const char* kLibraryEnv = "ZDGXHL_LIBRARY";
// The window handle the command hands to the library (it has no window).
constexpr zplat::HWND kAppWindow = 1;

zplat::BSTR Bstr(const WideString& s) { return zplat::SysAllocStringLen(s.data(), static_cast<std::uint32_t>(s.size())); }

// Empty when the link cannot be read; Locate then leaves out the paths relative to the executable.
std::string ExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

std::string ServiceLibrary::Locate(const std::string& option, std::string* tried) {
  std::vector<std::string> candidates;
  // The option or the variable, when not empty, is the only candidate: a wrong path there fails
  // instead of quietly loading another library.
  if (!option.empty()) {
    candidates.push_back(option);
  } else if (const char* env = std::getenv(kLibraryEnv); env && *env) {
    candidates.push_back(env);
  } else {
    const std::string dir = ExecutableDir();
    if (!dir.empty()) {
      candidates.push_back(dir + "/" + kLibraryFile);
      candidates.push_back(dir + "/../src/" + kLibraryFile);  // the build tree: build/cli next to build/src
      candidates.push_back(dir + "/../lib/" + kLibraryFile);  // an installed tree
    }
#ifdef ZDGXHL_BUILT_LIBRARY
    candidates.push_back(ZDGXHL_BUILT_LIBRARY);
#endif
  }
  std::string list;
  for (const std::string& c : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(c, ec)) return fs::weakly_canonical(c, ec).string();
    list += (list.empty() ? "" : ", ") + c;
  }
  // Filled only when nothing was found: the candidates in the order they were tried.
  if (tried) *tried = list;
  return {};
}

ServiceLibrary::~ServiceLibrary() { Unload(); }

bool ServiceLibrary::Load(const std::string& path, zhost::ServiceFactory& factory, std::string* error) {
  // A library loaded before goes first, so after a failed Load none is loaded.
  Unload();
  // RTLD_LOCAL: nothing of the library is visible to the host but what it
  // looks up; the library finds the factory through the window class while
  // it loads.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    if (error) *error = std::string("cannot load the service library: ") + dlerror();
    return false;
  }
  auto sym = [&](const char* name) { return dlsym(h, name); };
  setAppHandle_ = reinterpret_cast<ZdgxhlSetAppHandleFn>(sym("SetAppHandle_50F165E61988"));
  setServiceFactory_ = reinterpret_cast<ZdgxhlSetServiceFactoryFn>(sym("SetServiceFactory_50F165E61988"));
  servicesInit_ = reinterpret_cast<ZdgxhlServicesInitFn>(sym("ServicesInit_50F165E61988"));
  servicesFinal_ = reinterpret_cast<ZdgxhlServicesFinalFn>(sym("ServicesFinal_50F165E61988"));
  getServiceClass_ = reinterpret_cast<ZdgxhlGetServiceClassFn>(sym("GetServiceClass_50F165E61988"));
  // Checked before any export is called; a file lacking one is closed again and handle_ stays
  // null.
  if (!setAppHandle_ || !setServiceFactory_ || !servicesInit_ || !servicesFinal_ || !getServiceClass_) {
    dlclose(h);
    if (error) *error = "the file " + path + " is not the service library (an export is missing)";
    return false;
  }
  handle_ = h;
  path_ = path;
  factory_ = &factory;
  setAppHandle_(kAppWindow);
  setServiceFactory_(nullptr);
  zplat::BSTR params = Bstr(u"SERVICEDLL=" + zhost::FromUtf8(path));
  servicesInit_(params);
  zplat::SysFreeString(params);
  return true;
}

void* ServiceLibrary::Create(const WideString& key, const zdgxhl::GUID& iid, std::string* error) {
  if (!handle_) {
    if (error) *error = "the service library is not loaded";
    return nullptr;
  }
  zplat::BSTR name = Bstr(key);
  zplat::BSTR text = nullptr;
  const zdgxhl::TServiceClass* cls = getServiceClass_(name, &text);
  // The text is copied with its stored length before the string is freed.
  WideString message = text ? WideString(text, zplat::SysStringLen(text)) : WideString();
  zplat::SysFreeString(name);
  zplat::SysFreeString(text);
  if (!cls || !cls->Create) {
    if (error) *error = message.empty() ? zhost::ToUtf8(key) + ": no such service" : zhost::ToUtf8(message);
    return nullptr;
  }
  // Adopt takes over the reference Create hands back and obj gives it up on return; the caller
  // keeps the one that QueryInterface added.
  zdgxhl::IntfPtr<zdgxhl::IInterface> obj = zdgxhl::IntfPtr<zdgxhl::IInterface>::Adopt(cls->Create());
  void* out = nullptr;
  if (!obj || obj->QueryInterface(iid, &out) != zdgxhl::S_OK || !out) {
    if (error) *error = zhost::ToUtf8(key) + ": the service does not answer its interface";
    return nullptr;
  }
  return out;
}

void ServiceLibrary::Unload() {
  // Makes a second call harmless: the destructor and Load both call this without asking.
  if (!handle_) return;
  servicesFinal_();
  // The factory's services go before the library: its cached references
  // (service refs) point into the library's memory.
  if (factory_) factory_->EndServices();
  dlclose(handle_);
  handle_ = nullptr;
  factory_ = nullptr;
  path_.clear();
}

}  // namespace zapp
