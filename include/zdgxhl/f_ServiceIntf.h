// The host's service factory and its class lists. Implemented by the host.
//
// The factory hands out host services by interface identifier, creates
// services from the classes registered in its named class lists (the
// library's managers are among them) and lets the library register the
// address of a cache variable that the host clears when the service ends.
#pragma once

#include "f_Base.h"
#include "f_CommonIntf.h"
#include "f_DebugIntf.h"

namespace zdgxhl {

// A name to class-handle map kept by the host (kind 389 holds the service classes).
struct INamedClassList : IInterface {
  static constexpr GUID IID = MakeGUID("{5C45B7F7-E592-4A8D-92A8-5A619C25588C}");
  using Parent = IInterface;
  virtual std::int32_t STDCALL GetCount() = 0;
  virtual std::int32_t STDCALL IndexOf(const WideString& name) = 0;
  virtual std::int32_t STDCALL AddObject(const WideString& name, const void* classHandle) = 0;
  virtual void STDCALL SetObject(std::int32_t index, const void* classHandle) = 0;
  virtual const void* STDCALL GetObject(std::int32_t index) = 0;           // nil out of range
  virtual void STDCALL GetName(std::int32_t index, WideString& name) = 0;  // out: empty out of range
  virtual void STDCALL Delete(std::int32_t index) = 0;
};

constexpr std::int32_t kServiceClassListKind = 389;

struct IListService : IInterface {
  static constexpr GUID IID = MakeGUID("{5BDC3452-61C3-456F-8A77-4A67E57D80DC}");
  using Parent = IInterface;
  // out: the host's list of that kind, made empty on the first call and the
  // same object afterwards; nil only when the host keeps no lists.
  virtual void STDCALL GetNamedClassList(std::int32_t kind, IntfPtr<INamedClassList>& list) = 0;
  // out: a new, empty string list (name=value pairs for report parameters);
  // nil when the host gives none (the library then uses a list of its own).
  virtual void STDCALL CreateStringList(IntfPtr<IWideStrings>& list) = 0;
};

struct IServiceFactory : IInterface {
  static constexpr GUID IID = MakeGUID("{635332CE-F6AD-4143-B1A5-6F6E063EC296}");
  using Parent = IInterface;
  // out: the existing instance registered under the identifier, or nil.
  virtual void STDCALL GetService(const GUID& iid, IntfPtr<IInterface>& service) = 0;
  // out: a new instance of the class registered under the name, asked for
  // iid; false with service nil when there is no such class or it does not
  // answer iid.
  virtual bool STDCALL CreateService(const WideString& name, const GUID& iid, IntfPtr<IInterface>& service) = 0;
  virtual void STDCALL RegisterService(const GUID& iid, IInterface* service) = 0;
  // ref is the library's own slot (in; the host keeps the address, not the
  // pointer it holds): the host sets *ref to nil when the service it points
  // to goes away. Registering a slot twice keeps one registration; a nil ref
  // is ignored. Neither call changes *ref.
  virtual bool STDCALL IsServiceRefRegistered(IInterface** ref) = 0;
  virtual void STDCALL RegisterServiceRef(IInterface** ref) = 0;
  virtual void* STDCALL GetFunction(const WideString& name) = 0;  // nil when the host has none
  // out: the host's list service and its debugger (log and trace), the same
  // objects for the factory's life; nil when the host has none (the library
  // then keeps no log).
  virtual void STDCALL GetListService(IntfPtr<IListService>& service) = 0;
  virtual void STDCALL GetDebugger(IntfPtr<IDebugger>& debugger) = 0;
};

// The routine the host exports by the name "NewErrorInfo": *result (out)
// receives a new, empty error information holding one reference for the
// caller; a nil result is ignored.
struct IErrorInfo;
using TNewErrorInfoProc = void(STDCALL*)(IErrorInfo** result);

}  // namespace zdgxhl
