#include "f_AccessorCore.h"

#include <vector>

namespace zdgxhl {

namespace {
std::vector<IInterface**>& Caches() {
  static std::vector<IInterface**> caches;
  return caches;
}
}  // namespace

void RememberAccessorCache(IInterface** cache) {
  for (IInterface** c : Caches())
    if (c == cache) return;
  Caches().push_back(cache);
}

void ClearAccessorCaches() {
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
