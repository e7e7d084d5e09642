#include "f_AccessorCore.h"

#include <vector>

namespace zdgxhl {

namespace {
// Set when the list is destroyed at process end: the module's unload hook may
// run after that and must not touch it then.
bool g_cachesGone = false;
struct TCacheList {
  std::vector<IInterface**> Items;
  ~TCacheList() { g_cachesGone = true; }
};
std::vector<IInterface**>& Caches() {
  static TCacheList caches;
  return caches.Items;
}
}  // namespace

void RememberAccessorCache(IInterface** cache) {
  if (g_cachesGone) return;
  for (IInterface** c : Caches())
    if (c == cache) return;
  Caches().push_back(cache);
}

void ClearAccessorCaches() {
  if (g_cachesGone) return;
  for (IInterface** c : Caches()) *c = nullptr;  // weak: nothing to release
}

IInterface* AccessServiceRaw(IInterface*& cache, const GUID& iid, const char16_t* failMessage) {
  if (cache) return cache;
  IntfPtr<IServiceFactory> factory = GetServiceFactory();
  IntfPtr<IInterface> svc;
  factory->GetService(iid, svc);
  if (svc) {
    void* out = nullptr;
    if (svc->QueryInterface(iid, &out) != S_OK || !out) throw EIntfCastError(u"服务不支持所请求的接口。");
    svc = IntfPtr<IInterface>::Adopt(static_cast<IInterface*>(out));
  } else {
    if (!factory->CreateService(GUIDToString(iid), iid, svc) || !svc) throw EFailure(failMessage);
    factory->RegisterService(iid, svc.get());
  }
  cache = svc.get();  // the host keeps the service alive
  RememberAccessorCache(&cache);
  if (!factory->IsServiceRefRegistered(&cache)) factory->RegisterServiceRef(&cache);
  return cache;
}

}  // namespace zdgxhl
