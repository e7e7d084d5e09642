// Loads the built shared library exactly as a host does: the window class
// carrying the factory table first, then dlopen and the five exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/host_core.h"
#include "f_ServiceLib.h"

using namespace zdgxhl;

namespace {

// The two parts join at compile time, so ZDGXHL_BINARY_DIR has to be defined as a string literal.
const char* kLibrary = ZDGXHL_BINARY_DIR "/src/libzdgxhl.so";

// Ties the function pointers to the life of the dlopen handle. The pointers, and the class records
// that Lookup returns, must not be used once the object is gone.
struct Library {
  void* handle = nullptr;
  ZdgxhlSetAppHandleFn SetAppHandle = nullptr;
  ZdgxhlSetServiceFactoryFn SetServiceFactory = nullptr;
  ZdgxhlServicesInitFn ServicesInit = nullptr;
  ZdgxhlServicesFinalFn ServicesFinal = nullptr;
  ZdgxhlGetServiceClassFn GetServiceClass = nullptr;

  Library() {
    // RTLD_NOW resolves the library's undefined functions at once, so an unresolved one fails the
    // load and not a later call. RTLD_LOCAL keeps its symbols out of the lookups of libraries
    // loaded afterwards.
    handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    // dlsym gives null for a name that is not exported. Nothing is checked here; Complete() finds
    // a missing one.
    SetAppHandle = reinterpret_cast<ZdgxhlSetAppHandleFn>(dlsym(handle, "SetAppHandle_50F165E61988"));
    SetServiceFactory = reinterpret_cast<ZdgxhlSetServiceFactoryFn>(dlsym(handle, "SetServiceFactory_50F165E61988"));
    ServicesInit = reinterpret_cast<ZdgxhlServicesInitFn>(dlsym(handle, "ServicesInit_50F165E61988"));
    ServicesFinal = reinterpret_cast<ZdgxhlServicesFinalFn>(dlsym(handle, "ServicesFinal_50F165E61988"));
    GetServiceClass = reinterpret_cast<ZdgxhlGetServiceClassFn>(dlsym(handle, "GetServiceClass_50F165E61988"));
  }
  ~Library() {
    if (handle) dlclose(handle);
  }
  // Has to be asserted before the other members are used, since they call through the pointers
  // without testing them.
  bool Complete() const { return handle && SetAppHandle && SetServiceFactory && ServicesInit && ServicesFinal && GetServiceClass; }

  // Calls the export with a string already in the error slot. A test that expects an empty text
  // therefore also proves that the library cleared the slot on success.
  const TServiceClass* Lookup(const WideString& name, WideString& error) {
    zplat::BSTR n = zplat::SysAllocStringLen(name.data(), static_cast<std::uint32_t>(name.size()));
    zplat::BSTR e = zplat::SysAllocStringLen(u"old", 3);
    const TServiceClass* c = GetServiceClass(n, &e);
    // The length comes from the BSTR itself and not from a terminator; a null result counts as an
    // empty text.
    error = e ? WideString(e, zplat::SysStringLen(e)) : WideString();
    zplat::SysFreeString(n);
    // Frees whatever the slot holds after the call, which may be another string than the one put
    // in above.
    zplat::SysFreeString(e);
    return c;
  }
};

zplat::BSTR Bstr(const WideString& s) { return zplat::SysAllocStringLen(s.data(), static_cast<std::uint32_t>(s.size())); }

// Walks the registry by index, so the names come back in registry order, and the exact comparison
// in the test depends on that order.
std::vector<WideString> RegisteredNames(zhost::ServiceFactory& f) {
  std::vector<WideString> names;
  auto reg = f.ServiceClasses();
  for (int i = 0; i < reg->GetCount(); ++i) {
    WideString n;
    reg->GetName(i, n);
    names.push_back(n);
  }
  return names;
}

TEST(SharedLibrary, ExportsRegisterAndUnregisterThroughTheHost) {
  // Factory and session are declared outside the inner block, so both outlive the library, which
  // is unloaded at the block's end.
  IntfPtr<zhost::ServiceFactory> factory = New<zhost::ServiceFactory>();
  zhost::HostSession session(factory);
  // A marker value, different from the 4242 set later, so that the check after unloading can tell
  // which handle is in place.
  zplat::AppSetHandle(11);
  {
    Library lib;
    ASSERT_TRUE(lib.Complete()) << dlerror();
    const WideString key = u"{1452DABD-7D83-4B4F-BA9B-F64B8CCA73AD}";
    WideString error;
    // Loading alone registers nothing: before ServicesInit the lookup gives null and the name
    // followed by the fixed message.
    EXPECT_EQ(lib.Lookup(key, error), nullptr);
    EXPECT_EQ(error, key + u"服务不存在或尚未注册！");

    lib.SetAppHandle(4242);
    EXPECT_EQ(zplat::AppGetHandle(), 4242u);
    // A null factory is passed, yet the names below still arrive in this test's factory, so
    // registration must not depend on this argument.
    lib.SetServiceFactory(nullptr);
    zplat::BSTR params = Bstr(u"A=1;SERVICEDLL=/opt/zdgxhl/libzdgxhl.so");
    lib.ServicesInit(params);
    zplat::SysFreeString(params);

    std::vector<WideString> names = RegisteredNames(*factory);
    // Both the set and the order are fixed here. Adding a service or changing the order of
    // registration means changing this list.
    EXPECT_EQ(names, (std::vector<WideString>{u"{1452DABD-7D83-4B4F-BA9B-F64B8CCA73AD}",
                                              u"{37CC718E-3BB6-45EA-8398-20A764F9FA91}",
                                              u"{C80ED850-A574-4EE2-B84B-EEB2459A828C}",
                                              u"{10E34BFF-9B7C-47D4-9EB8-F86F0A77A14D}"}));
    for (const WideString& n : names) {
      SCOPED_TRACE(zhost::ToUtf8(n));
      const TServiceClass* cls = lib.Lookup(n, error);
      ASSERT_NE(cls, nullptr);
      EXPECT_EQ(error, u"");
      // obj is released at the end of each pass, so no service object is alive when ServicesFinal
      // runs or when dlclose unmaps its code.
      IntfPtr<IInterface> obj = IntfPtr<IInterface>::Adopt(cls->Create());
      EXPECT_TRUE(obj);
    }
    lib.ServicesFinal();
    EXPECT_TRUE(RegisteredNames(*factory).empty());
    EXPECT_EQ(lib.Lookup(key, error), nullptr);
    EXPECT_EQ(error, key + u"服务不存在或尚未注册！");
    factory->EndServices();  // before the library goes: its cache variables go with it
  }
  // unloading restored the application handle saved by SetAppHandle
  EXPECT_EQ(zplat::AppGetHandle(), 11u);
}

// No HostSession exists here, so there is no factory to register with. The calls only have to
// return, and the lookup has to fail with some text; its wording is left open.
TEST(SharedLibrary, WithoutTheWindowClassEveryExportReturns) {
  Library lib;
  ASSERT_TRUE(lib.Complete()) << dlerror();
  lib.SetAppHandle(7);
  zplat::BSTR params = Bstr(u"X=1");
  lib.ServicesInit(params);
  zplat::SysFreeString(params);
  WideString error;
  EXPECT_EQ(lib.Lookup(u"{1452DABD-7D83-4B4F-BA9B-F64B8CCA73AD}", error), nullptr);
  EXPECT_FALSE(error.empty());
  lib.ServicesFinal();
}

TEST(SharedLibrary, ExportsNothingElse) {
  // Lists the dynamic symbols the library defines and keeps the third column, the name. The test
  // needs nm and awk on the machine.
  std::string cmd = std::string("nm -D --defined-only ") + kLibrary + " | awk '{print $3}'";
  FILE* p = popen(cmd.c_str(), "r");
  // popen starts a shell, so this does not notice a missing nm; that shows up as an empty list in
  // the final comparison.
  ASSERT_NE(p, nullptr);
  std::vector<std::string> syms;
  char buf[512];
  // fgets takes at most 511 characters at a time, so a longer line would arrive as two entries and
  // fail the comparison.
  while (fgets(buf, sizeof buf, p)) {
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (!s.empty()) syms.push_back(s);
  }
  pclose(p);
  // Sorting here makes the result independent of the order nm prints. The expected names have to
  // be written in the same byte order.
  std::sort(syms.begin(), syms.end());
  EXPECT_EQ(syms, (std::vector<std::string>{"GetServiceClass_50F165E61988", "ServicesFinal_50F165E61988",
                                            "ServicesInit_50F165E61988", "SetAppHandle_50F165E61988",
                                            "SetServiceFactory_50F165E61988"}));
}

}  // namespace
