// Implementing interfaces: reference counting with the construction hold,
// QueryInterface generated from the list of implemented interfaces, and New
// for creating objects. Header-only, shared by the library and its hosts.
#pragma once

#include <type_traits>
#include <utility>

#include "f_Base.h"

namespace zdgxhl {

// ---------------------------------------------------------------- ref counting
// The count is held at 1 while the object is being constructed, so that a
// constructor may hand out references; New<T> drops it to 0 afterwards.
class TInterfacedObject {
 public:
  TInterfacedObject() = default;
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;
  virtual ~TInterfacedObject() = default;

  std::int32_t DoAddRef() { return zplat::InterlockedIncrement(&refCount_); }
  std::int32_t DoRelease() {
    std::int32_t n = zplat::InterlockedDecrement(&refCount_);
    if (n == 0) delete this;
    return n;
  }
  std::int32_t RefCount() const { return refCount_; }
  void EndConstruction() { zplat::InterlockedDecrement(&refCount_); }

 private:
  std::int32_t refCount_ = 1;
};

namespace detail {
template <class I>
bool InterfaceChainHas(const GUID& iid) {
  if (iid == I::IID) return true;
  if constexpr (std::is_same_v<I, IInterface>) {
    return false;
  } else {
    return InterfaceChainHas<typename I::Parent>(iid);
  }
}
template <class Self, class First, class... Rest>
void* FindInterface(Self* self, const GUID& iid) {
  if (InterfaceChainHas<First>(iid)) return static_cast<First*>(self);
  if constexpr (sizeof...(Rest) > 0) {
    return FindInterface<Self, Rest...>(self, iid);
  } else {
    return nullptr;
  }
}
// QueryInterface of an object answering Intfs: the interface with a
// reference of its own, or E_NOINTERFACE and *obj nil.
template <class Self, class... Intfs>
HRESULT QueryFromList(Self* self, const GUID& iid, void** obj) {
  if (!obj) return E_POINTER;
  *obj = FindInterface<Self, Intfs...>(self, iid);
  if (!*obj) return E_NOINTERFACE;
  self->DoAddRef();
  return S_OK;
}
}  // namespace detail

// Implements IInterface for a list of interfaces.
template <class... Intfs>
class TInterfacedImpl : public TInterfacedObject, public Intfs... {
 public:
  HRESULT STDCALL QueryInterface(const GUID& iid, void** obj) override {
    return detail::QueryFromList<TInterfacedImpl, Intfs...>(this, iid, obj);
  }
  std::int32_t STDCALL AddRef() override { return DoAddRef(); }
  std::int32_t STDCALL Release() override { return DoRelease(); }
};

// Creates an object; the result holds the first reference.
template <class T, class... A>
IntfPtr<T> New(A&&... args) {
  T* p = new T(std::forward<A>(args)...);
  p->EndConstruction();
  return IntfPtr<T>(p);
}

// An interface of a freshly made object.
template <class I, class T, class... A>
IntfPtr<I> NewAs(A&&... args) {
  IntfPtr<T> obj = New<T>(std::forward<A>(args)...);
  return IntfPtr<I>(static_cast<I*>(obj.get()));
}

}  // namespace zdgxhl
