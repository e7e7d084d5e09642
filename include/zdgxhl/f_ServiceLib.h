// How a host loads the service library: the five exports, the window class
// through which the library finds the host's factory, and the class handles
// of the registered services.
//
// Before loading the library the host registers the global window class
// kHostWindowClass; its window-procedure slot holds the address of a
// THostFactoryTable. The library reads the table while it loads.
#pragma once

#include "f_Base.h"
#include "f_ServiceIntf.h"

namespace zdgxhl {

constexpr const char* kHostWindowClass = "_com.quenlat.servcie.servicelibraryclass";

struct THostFactoryTable {
  void(STDCALL* GetFactory)(IServiceFactory** factory);  // delivers an owned reference
  void(STDCALL* Unload)();
};

// A class handle names one service class of the library; the host creates an
// instance with Create (a new object holding one reference) and asks it for
// the interface named by the registry key.
struct TServiceClass {
  std::uint32_t Size;  // sizeof(TServiceClass)
  const char* ClassName;
  IInterface*(STDCALL* Create)();
};

}  // namespace zdgxhl

// The five exports, C linkage, the Windows API calling convention.
extern "C" {
using ZdgxhlSetAppHandleFn = void(STDCALL*)(zplat::HWND handle);
using ZdgxhlSetServiceFactoryFn = void(STDCALL*)(void* factory);
using ZdgxhlServicesInitFn = void(STDCALL*)(zplat::BSTR params);
using ZdgxhlServicesFinalFn = void(STDCALL*)();
using ZdgxhlGetServiceClassFn = const zdgxhl::TServiceClass*(STDCALL*)(zplat::BSTR name, zplat::BSTR* errorText);
}
