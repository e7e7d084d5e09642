// The root interface and the smart pointer that holds every interface.
//
// Every interface of the system (host contracts and the library's records,
// collections and managers) is a pure abstract struct deriving from
// IInterface, with its operations in the documented order and its IID as a
// static constant. Interfaces carry no virtual destructor: objects die through
// Release. Business code holds interfaces only in IntfPtr.
//
// Parameters: a pointer or const reference is in. IntfPtr<T>&, T** and
// WideString& are out: the callee writes them (an IntfPtr& or T** delivers
// an owned reference), and a call that fails or finds nothing leaves them nil
// or empty. A parameter whose given value the callee also reads (a
// collection it empties or appends to, a parameter string) is marked in/out
// in its method's comment, which says what it holds after a failure. Each
// interface's header says who implements it: the library or the host.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "f_Guid.h"
#include "f_Types.h"

namespace zdgxhl {

// The root of every interface (the basic COM operations).
struct IInterface {
  static constexpr GUID IID = MakeGUID("{00000000-0000-0000-C000-000000000046}");
  virtual HRESULT STDCALL QueryInterface(const GUID& iid, void** obj) = 0;
  virtual std::int32_t STDCALL AddRef() = 0;
  virtual std::int32_t STDCALL Release() = 0;
};

// ---------------------------------------------------------------- IntfPtr
// Smart pointer to an interface. A raw pointer handed to the constructor is
// shared (AddRef); IntfPtr<T>::Adopt takes over a reference already owned.
template <class T>
class IntfPtr {
 public:
  IntfPtr() = default;
  IntfPtr(std::nullptr_t) {}
  explicit IntfPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  IntfPtr(const IntfPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  IntfPtr(IntfPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  IntfPtr(const IntfPtr<U>& o) : p_(o.get()) {
    if (p_) p_->AddRef();
  }
  ~IntfPtr() { Reset(); }

  IntfPtr& operator=(const IntfPtr& o) {
    IntfPtr tmp(o);
    std::swap(p_, tmp.p_);
    return *this;
  }
  IntfPtr& operator=(IntfPtr&& o) noexcept {
    if (this != &o) {
      Reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  IntfPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  static IntfPtr Adopt(T* p) {
    IntfPtr r;
    r.p_ = p;
    return r;
  }
  static IntfPtr Share(T* p) { return IntfPtr(p); }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const IntfPtr& a, const IntfPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const IntfPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

  // Address for an out parameter that delivers an owned reference.
  T** Put() {
    Reset();
    return &p_;
  }

  // QueryInterface for another interface; nil when it is not answered.
  template <class U>
  IntfPtr<U> As() const {
    IntfPtr<U> r;
    if (p_) {
      void* out = nullptr;
      if (p_->QueryInterface(U::IID, &out) == S_OK && out) r = IntfPtr<U>::Adopt(static_cast<U*>(out));
    }
    return r;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace zdgxhl
