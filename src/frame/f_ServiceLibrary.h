// The library's outer shell: the host factory found through the window class,
// the start-up and shut-down procedure lists of the units, and the service
// registry in which the managers are announced to the host.
#pragma once

#include <vector>

#include "f_Base.h"
#include "f_ServiceIntf.h"
#include "f_ServiceLib.h"

namespace zdgxhl {

using TProcedure = void (*)();

// Appends unless null or already listed. Units call both once at load. The
// order key keeps the units' documented order whatever order the linker runs
// their initialisers in (equal keys keep the order of the calls).
void AddInitProc(TProcedure proc, int order = 100);
void AddFinalProc(TProcedure proc, int order = 100);
const std::vector<TProcedure>& InitProcList();
const std::vector<TProcedure>& FinalProcList();

void RegisterServiceClass(const WideString& name, const TServiceClass* cls);
void RegisterServiceClass(const GUID& iid, const TServiceClass* cls);
void UnregisterServiceClass(const WideString& name);
void UnregisterServiceClass(const GUID& iid);
IntfPtr<INamedClassList> GetServiceRegistry();

bool IsFactoryAvailable();
// The host's factory; raises EFailure when no host factory is present.
IntfPtr<IServiceFactory> GetServiceFactory();

void GetParamValue(const AnsiString& params, const AnsiString& key, AnsiString& value);
AnsiString LibraryPath();
AnsiString LibraryFolder();

// Module start and end: find the factory getter through the host's window
// class; at the end clear it, release the registry, restore the application
// handle. The shared library calls them from its load and unload hooks;
// tests that link the units directly call them around a host.
void FrameModuleInit();
void FrameModuleFinal();

// The class handle of a business class with a parameterless constructor.
template <class T, class I>
const TServiceClass* ServiceClassOf(const char* className) {
  static const TServiceClass cls{sizeof(TServiceClass), className, []() STDCALL -> IInterface* {
                                   try {
                                     T* p = new T();
                                     p->EndConstruction();
                                     I* intf = static_cast<I*>(p);
                                     intf->AddRef();
                                     return intf;
                                   } catch (...) {
                                     return nullptr;
                                   }
                                 }};
  return &cls;
}

// Registers a unit's manager at start-up and unregisters it at shut-down.
#define ZDGXHL_REGISTER_SERVICE_UNIT(Cls, Intf, Order)                                                         \
  namespace {                                                                                           \
  void Cls##_Init() { ::zdgxhl::RegisterServiceClass(Intf::IID, ::zdgxhl::ServiceClassOf<Cls, Intf>(#Cls)); } \
  void Cls##_Final() { ::zdgxhl::UnregisterServiceClass(Intf::IID); }                                   \
  const bool Cls##_registered = (::zdgxhl::AddInitProc(&Cls##_Init, Order), ::zdgxhl::AddFinalProc(&Cls##_Final, Order), true); \
  }

}  // namespace zdgxhl

// The five exports (defined in the frame; the shared library exports them).
extern "C" {
void STDCALL SetAppHandle_50F165E61988(zplat::HWND handle);
void STDCALL SetServiceFactory_50F165E61988(void* factory);
void STDCALL ServicesInit_50F165E61988(zplat::BSTR params);
void STDCALL ServicesFinal_50F165E61988();
const zdgxhl::TServiceClass* STDCALL GetServiceClass_50F165E61988(zplat::BSTR name, zplat::BSTR* errorText);
}
