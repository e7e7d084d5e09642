// A Windows host in miniature: registers the global window class carrying its
// factory table, loads zdgxhl.dll, calls the five exports and checks what the
// library answers. Prints one line per check; the exit status is the number
// of failed checks.
#include <cstdio>
#include <string>

#include "core/host_core.h"
#include "f_ServiceLib.h"

// After our headers: windows.h defines S_OK and CS_GLOBALCLASS as macros.
#include <windows.h>

using namespace zdgxhl;

namespace {

int g_failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++g_failures;
}

template <class F>
F Proc(HMODULE lib, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(lib, name)));
}

zplat::BSTR Bstr(const std::u16string& s) {
  return zplat::SysAllocStringLen(s.data(), static_cast<std::uint32_t>(s.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const char* dll = argc > 1 ? argv[1] : "zdgxhl.dll";
  IntfPtr<zhost::ServiceFactory> factory = New<zhost::ServiceFactory>();
  {
    zhost::HostSession session(factory);
    HMODULE lib = LoadLibraryA(dll);
    Check(lib != nullptr, "LoadLibrary of the service library");
    if (!lib) return 1;
    auto setApp = Proc<ZdgxhlSetAppHandleFn>(lib, "SetAppHandle_50F165E61988");
    auto setFactory = Proc<ZdgxhlSetServiceFactoryFn>(lib, "SetServiceFactory_50F165E61988");
    auto init = Proc<ZdgxhlServicesInitFn>(lib, "ServicesInit_50F165E61988");
    auto fin = Proc<ZdgxhlServicesFinalFn>(lib, "ServicesFinal_50F165E61988");
    auto getClass = Proc<ZdgxhlGetServiceClassFn>(lib, "GetServiceClass_50F165E61988");
    Check(setApp && setFactory && init && fin && getClass, "the five exports by their undecorated names");
    if (!(setApp && setFactory && init && fin && getClass)) return 1;

    const std::u16string keys[] = {u"{1452DABD-7D83-4B4F-BA9B-F64B8CCA73AD}", u"{37CC718E-3BB6-45EA-8398-20A764F9FA91}",
                                   u"{C80ED850-A574-4EE2-B84B-EEB2459A828C}", u"{10E34BFF-9B7C-47D4-9EB8-F86F0A77A14D}"};
    zplat::BSTR name = Bstr(keys[0]);
    zplat::BSTR err = nullptr;
    Check(getClass(name, &err) == nullptr, "no class before ServicesInit");
    std::u16string errText = err ? std::u16string(err, zplat::SysStringLen(err)) : std::u16string();
    Check(errText == keys[0] + u"服务不存在或尚未注册！", "the not-registered message");

    setApp(reinterpret_cast<zplat::HWND>(GetDesktopWindow()));
    setFactory(nullptr);
    zplat::BSTR params = Bstr(u"SERVICEDLL=C:\\zdgxhl\\zdgxhl.dll");
    init(params);
    zplat::SysFreeString(params);

    auto reg = factory->ServiceClasses();
    Check(reg->GetCount() >= 0, "the service registry is reachable through the host's list service");
    for (int i = 0; i < reg->GetCount(); ++i) {
      std::u16string n;
      reg->GetName(i, n);
      zplat::BSTR b = Bstr(n);
      zplat::BSTR e = nullptr;
      const TServiceClass* cls = getClass(b, &e);
      Check(cls != nullptr && cls->Create != nullptr, "a registered class answers its lookup");
      if (cls && cls->Create) {
        IntfPtr<IInterface> obj = IntfPtr<IInterface>::Adopt(cls->Create());
        Check(obj != nullptr, "the class creates an instance");
      }
      zplat::SysFreeString(b);
      zplat::SysFreeString(e);
    }
    fin();
    Check(reg->GetCount() == 0, "ServicesFinal unregisters every class");
    zplat::SysFreeString(name);
    zplat::SysFreeString(err);
    factory->EndServices();
    FreeLibrary(lib);
  }
  std::printf("%d failed\n", g_failures);
  return g_failures;
}
