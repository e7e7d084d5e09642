// The service library as the command loads it: exactly what any host does.
//
// Before Load, the host session (the window class carrying the factory table)
// must exist; Load then dlopens libzdgxhl.so, finds the five exports, hands
// over the application window and runs ServicesInit with SERVICEDLL=<path>.
// CreateManager turns a service key (the text form of a manager's IID) into a
// class handle with GetServiceClass and creates the manager from it. Unload
// runs ServicesFinal, ends the factory's services (their cached library
// references go first) and dlcloses the library; every manager and record the
// caller holds must have been released by then.
#pragma once

#include <string>

#include "f_ServiceLib.h"

namespace zhost {
class ServiceFactory;
}

namespace zapp {

class ServiceLibrary {
 public:
  ServiceLibrary() = default;
  ~ServiceLibrary();
  ServiceLibrary(const ServiceLibrary&) = delete;
  ServiceLibrary& operator=(const ServiceLibrary&) = delete;

  // False with *error (dlopen's text, or the missing export).
  bool Load(const std::string& path, zhost::ServiceFactory& factory, std::string* error);
  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Path() const { return path_; }

  // A new manager answering iid, or nil with *error (the library's own text
  // when the name is not registered).
  template <class I>
  zdgxhl::IntfPtr<I> CreateManager(std::string* error) {
    void* obj = Create(zdgxhl::GUIDToString(I::IID), I::IID, error);
    return zdgxhl::IntfPtr<I>::Adopt(static_cast<I*>(obj));
  }

  void Unload();

  // Where the library is looked for: the --library option, then
  // $ZDGXHL_LIBRARY, then beside the executable and in the build tree.
  static std::string Locate(const std::string& option, std::string* tried);

 private:
  // The interface iid of a new instance (one reference, the caller's), or nullptr.
  void* Create(const zdgxhl::WideString& key, const zdgxhl::GUID& iid, std::string* error);
  void* handle_ = nullptr;
  std::string path_;
  zhost::ServiceFactory* factory_ = nullptr;
  ZdgxhlSetAppHandleFn setAppHandle_ = nullptr;
  ZdgxhlSetServiceFactoryFn setServiceFactory_ = nullptr;
  ZdgxhlServicesInitFn servicesInit_ = nullptr;
  ZdgxhlServicesFinalFn servicesFinal_ = nullptr;
  ZdgxhlGetServiceClassFn getServiceClass_ = nullptr;
};

}  // namespace zapp
