// TBusinessObject: the reference-counted base of every record, condition,
// collection item and manager, with its per-class table of published
// properties and the generic text access built on that table.
//
// A class declares its properties once:
//
//   class TFoo : public TBusinessObjectImpl<IFoo> {
//     ZDGXHL_BUSINESS_CLASS(TFoo, TBusinessObject)
//    public:
//     std::int32_t FID = 0; WideString FName; bool FFlag = false; TDate FDay = 0;
//   };
//   ZDGXHL_PROPERTIES(TFoo, ZPROP(TFoo, ID), ZPROP(TFoo, Name), ZPROP(TFoo, Flag),
//                     ZPROP_DATE(TFoo, Day), ZPROP_GET(TFoo, Text, GetText))
//
// Objects are created with New<T>() and held in IntfPtr; they die with the
// last Release.
#pragma once

#include <atomic>
#include <tuple>
#include <limits>
#include <variant>
#include <vector>

#include "f_Base.h"
#include "f_BusinessIntf.h"
#include "f_ComImpl.h"
#include "f_Errors.h"

namespace zdgxhl {

// ---------------------------------------------------------------- properties
enum class TPropType : std::uint8_t { Integer, Int64, String, Boolean, Currency, Float, Date, Time, DateTime, Interface };

using TPropValue = std::variant<std::int64_t, WideString, bool, Currency, double, IntfPtr<IInterface>>;

class TBusinessObject;

struct TPropInfo {
  const char16_t* Name;
  TPropType Type;
  const char* TypeName;
  std::int64_t Min;
  std::int64_t Max;
  TPropValue (*Read)(const TBusinessObject&);
  void (*Write)(TBusinessObject&, const TPropValue&);  // null: no write accessor
};

using TPropList = std::vector<TPropInfo>;

namespace detail {
template <class M>
constexpr TPropType PropTypeOf() {
  if constexpr (std::is_same_v<M, std::int32_t>) return TPropType::Integer;
  else if constexpr (std::is_same_v<M, std::int64_t>) return TPropType::Int64;
  else if constexpr (std::is_same_v<M, WideString>) return TPropType::String;
  else if constexpr (std::is_same_v<M, bool>) return TPropType::Boolean;
  else if constexpr (std::is_same_v<M, Currency>) return TPropType::Currency;
  else if constexpr (std::is_same_v<M, double>) return TPropType::Float;
  else return TPropType::Interface;
}
constexpr const char* TypeNameOf(TPropType t) {
  switch (t) {
    case TPropType::Integer: return "Integer";
    case TPropType::Int64: return "Int64";
    case TPropType::String: return "WideString";
    case TPropType::Boolean: return "Boolean";
    case TPropType::Currency: return "Currency";
    case TPropType::Float: return "Double";
    case TPropType::Date: return "TDate";
    case TPropType::Time: return "TTime";
    case TPropType::DateTime: return "TDateTime";
    case TPropType::Interface: return "IInterface";
  }
  return "";
}
template <class M>
TPropValue ToValue(const M& v) {
  if constexpr (std::is_same_v<M, std::int32_t>) return TPropValue(std::int64_t(v));
  else if constexpr (std::is_same_v<M, std::int64_t> || std::is_same_v<M, WideString> || std::is_same_v<M, bool> ||
                     std::is_same_v<M, Currency> || std::is_same_v<M, double>)
    return TPropValue(v);
  else return TPropValue(IntfPtr<IInterface>(v ? static_cast<IInterface*>(v.get()) : nullptr));
}
template <class M>
M FromValue(const TPropValue& v) {
  if constexpr (std::is_same_v<M, std::int32_t>) return static_cast<std::int32_t>(std::get<std::int64_t>(v));
  else if constexpr (std::is_same_v<M, std::int64_t> || std::is_same_v<M, WideString> || std::is_same_v<M, bool> ||
                     std::is_same_v<M, Currency> || std::is_same_v<M, double>)
    return std::get<M>(v);
  else {
    using Target = std::remove_pointer_t<decltype(std::declval<M>().get())>;
    return std::get<IntfPtr<IInterface>>(v).template As<Target>();
  }
}
template <class M>
constexpr std::int64_t MinOf() {
  if constexpr (std::is_same_v<M, std::int32_t>) return std::numeric_limits<std::int32_t>::min();
  else return std::numeric_limits<std::int64_t>::min();
}
template <class M>
constexpr std::int64_t MaxOf() {
  if constexpr (std::is_same_v<M, std::int32_t>) return std::numeric_limits<std::int32_t>::max();
  else return std::numeric_limits<std::int64_t>::max();
}
template <class T>
struct MemberType;
template <class C, class M>
struct MemberType<M C::*> {
  using Class = C;
  using Type = M;
};
}  // namespace detail

// A property stored in a data member (read and write accessors are the field).
template <auto Member>
TPropInfo PropField(const char16_t* name, bool writable = true, TPropType forced = TPropType::Interface,
                    bool force = false) {
  using MT = detail::MemberType<decltype(Member)>;
  using C = typename MT::Class;
  using M = typename MT::Type;
  TPropType t = force ? forced : detail::PropTypeOf<M>();
  TPropInfo p{name,
              t,
              detail::TypeNameOf(t),
              detail::MinOf<M>(),
              detail::MaxOf<M>(),
              [](const TBusinessObject& o) { return detail::ToValue<M>(static_cast<const C&>(o).*Member); },
              nullptr};
  if (writable)
    p.Write = [](TBusinessObject& o, const TPropValue& v) { static_cast<C&>(o).*Member = detail::FromValue<M>(v); };
  return p;
}

// A read-only property computed by a const member function.
template <auto Getter, class C, class R>
TPropInfo PropGetterImpl(const char16_t* name, TPropType forced, bool force, R (C::*)() const) {
  using M = std::remove_cv_t<std::remove_reference_t<R>>;
  TPropType t = force ? forced : detail::PropTypeOf<M>();
  return TPropInfo{name,
                   t,
                   detail::TypeNameOf(t),
                   detail::MinOf<M>(),
                   detail::MaxOf<M>(),
                   [](const TBusinessObject& o) { return detail::ToValue<M>((static_cast<const C&>(o).*Getter)()); },
                   nullptr};
}

template <auto Getter>
TPropInfo PropGetter(const char16_t* name, TPropType forced = TPropType::Interface, bool force = false) {
  using Fn = decltype(Getter);
  return PropGetterImpl<Getter>(name, forced, force, static_cast<Fn>(nullptr));
}
#define ZPROP(Cls, Name) ::zdgxhl::PropField<&Cls::F##Name>(u"" #Name)
#define ZPROP_RO(Cls, Name) ::zdgxhl::PropField<&Cls::F##Name>(u"" #Name, false)
#define ZPROP_DATE(Cls, Name) ::zdgxhl::PropField<&Cls::F##Name>(u"" #Name, true, ::zdgxhl::TPropType::Date, true)
#define ZPROP_TIME(Cls, Name) ::zdgxhl::PropField<&Cls::F##Name>(u"" #Name, true, ::zdgxhl::TPropType::Time, true)
#define ZPROP_DATETIME(Cls, Name) \
  ::zdgxhl::PropField<&Cls::F##Name>(u"" #Name, true, ::zdgxhl::TPropType::DateTime, true)
#define ZPROP_GET(Cls, Name, Getter) ::zdgxhl::PropGetter<&Cls::Getter>(u"" #Name)

// Declares the class name and the property table of a business class.
#define ZDGXHL_BUSINESS_CLASS(Cls, Base)                                          \
 public:                                                                          \
  static const ::zdgxhl::TPropList& StaticProps();                                \
  const ::zdgxhl::TPropList& ClassProps() const override { return StaticProps(); } \
  const char16_t* ClassName() const override { return u"" #Cls; }                 \
  using InheritedBase = Base;                                                     \
                                                                                  \
 private:

// Defines the table: the ancestors' properties first, then the listed ones.
#define ZDGXHL_PROPERTIES(Cls, ...)                                                       \
  const ::zdgxhl::TPropList& Cls::StaticProps() {                                         \
    static const ::zdgxhl::TPropList props =                                              \
        ::zdgxhl::ConcatProps(Cls::InheritedBase::StaticProps(), {__VA_ARGS__});          \
    return props;                                                                         \
  }

TPropList ConcatProps(const TPropList& base, std::initializer_list<TPropInfo> own);

// ---------------------------------------------------------------- TBusinessObject
class TBusinessObject : public TInterfacedObject {
 public:
  TBusinessObject() = default;
  ~TBusinessObject() override = default;

  static const TPropList& StaticProps();
  virtual const TPropList& ClassProps() const { return StaticProps(); }
  virtual const char16_t* ClassName() const { return u"TBusinessObject"; }

  // Adopts a table given by the caller instead of the class's own.
  void CreateWithPropList(const TPropList* list) {
    if (list) adopted_ = list;
  }
  const TPropList& Props() const { return adopted_ ? *adopted_ : ClassProps(); }
  bool OwnsPropList() const { return adopted_ == nullptr; }

  // The generic access; the Set... and AssignFrom routines raise EFailure
  // descendants with the assignment messages.
  WideString ObjectName() const { return objectName_; }
  void SetObjectNameText(const WideString& name) { objectName_ = name; }
  std::int32_t PropCount() const { return static_cast<std::int32_t>(Props().size()); }
  std::int32_t PropKind(std::int32_t index) const;
  std::int32_t PropKindByName(const WideString& name) const;
  WideString PropName(std::int32_t index) const;
  WideString PropText(std::int32_t index) const;
  WideString PropTextByName(const WideString& name) const;
  void SetPropTextAt(std::int32_t index, const WideString& value);
  void SetPropTextNamed(const WideString& name, const WideString& value);
  virtual void SetPropTextCore(const TPropInfo& prop, const WideString& value);
  void AssignFromObject(IBusinessObject* source);
  void ClearProps();
  bool HasProp(const WideString& name) const { return IndexOfProp(name) >= 0; }
  std::int32_t IndexOfProp(const WideString& name) const;
  const TPropInfo& PropAt(std::int32_t index) const;

 private:
  const TPropList* adopted_ = nullptr;
  WideString objectName_;
};

// Text forms of property values, shared by the generic access and AssignFrom.
WideString PropValueToText(const TPropInfo& prop, const TPropValue& value);

// Implements IInterface and IBusinessObject for a business class answering
// the given interfaces (each of which may extend IBusinessObject).
template <class... Intfs>
class TBusinessObjectImpl : public TBusinessObject, public Intfs... {
  using First = std::tuple_element_t<0, std::tuple<Intfs...>>;

 public:
  HRESULT STDCALL QueryInterface(const GUID& iid, void** obj) override {
    return detail::QueryFromList<TBusinessObjectImpl, Intfs...>(this, iid, obj);
  }
  std::int32_t STDCALL AddRef() override { return DoAddRef(); }
  std::int32_t STDCALL Release() override { return DoRelease(); }

  void STDCALL GetObjectName(WideString& name) override { name = ObjectName(); }
  std::int32_t STDCALL GetRefCount() override { return RefCount(); }
  std::int32_t STDCALL GetPropKind(std::int32_t index) override { return Guarded(-1, [&] { return PropKind(index); }); }
  std::int32_t STDCALL GetPropKindByName(const WideString& name) override { return PropKindByName(name); }
  std::int32_t STDCALL GetPropCount() override { return PropCount(); }
  void STDCALL GetPropName(std::int32_t index, WideString& name) override {
    name = Guarded(WideString(), [&] { return PropName(index); });
  }
  void STDCALL GetPropText(std::int32_t index, WideString& value) override {
    value = Guarded(WideString(), [&] { return PropText(index); });
  }
  void STDCALL GetPropTextByName(const WideString& name, WideString& value) override {
    value = Guarded(WideString(), [&] { return PropTextByName(name); });
  }
  void STDCALL SetObjectName(const WideString& name) override { SetObjectNameText(name); }
  bool STDCALL SetPropText(std::int32_t index, const WideString& value, WideString& error) override {
    return Checked(error, [&] { SetPropTextAt(index, value); });
  }
  bool STDCALL SetPropTextByName(const WideString& name, const WideString& value, WideString& error) override {
    return Checked(error, [&] { SetPropTextNamed(name, value); });
  }
  TBusinessObject* STDCALL GetObject() override { return this; }
  bool STDCALL AssignFrom(IBusinessObject* source, WideString& error) override {
    return Checked(error, [&] { AssignFromObject(source); });
  }
  void STDCALL Clear() override { ClearProps(); }
  bool STDCALL HasProperty(const WideString& name) override { return HasProp(name); }
  std::int32_t STDCALL IndexOfProperty(const WideString& name) override { return IndexOfProp(name); }

  // This object as its first interface, with a reference of its own.
  IntfPtr<First> Self() { return IntfPtr<First>(static_cast<First*>(this)); }

 private:
  template <class R, class F>
  static R Guarded(R fail, F&& f) {
    try {
      return f();
    } catch (...) {
      return fail;
    }
  }
  template <class F>
  static bool Checked(WideString& error, F&& f) {
    error.clear();
    try {
      f();
      return true;
    } catch (...) {
      error = FailureMessage(std::current_exception());
      return false;
    }
  }
};

// The implementing object behind a business interface (nil when none).
inline TBusinessObject* ObjectOf(IBusinessObject* intf) { return intf ? intf->GetObject() : nullptr; }

// ---------------------------------------------------------------- TLocalVarObject
// A reference-counted guard that owns an object: when the last reference to
// the guard goes, the object goes with it.
struct ILocalVarGuard : IInterface {
  static constexpr GUID IID = MakeGUID("{E1B3F0A2-6C1D-4C0E-9A53-2F4B7D8E6A10}");
  using Parent = IInterface;
};

class TLocalVarObject : public TInterfacedImpl<ILocalVarGuard> {
 public:
  explicit TLocalVarObject(TInterfacedObject* owned) : owned_(owned) {}
  ~TLocalVarObject() override {
    if (owned_) owned_->DoRelease();
  }
  // Takes over one reference of the object, stores it in the variable and
  // returns the guard.
  template <class T>
  static void CreateGuard(T* object, T*& variable, IntfPtr<ILocalVarGuard>& guard) {
    object->DoAddRef();
    variable = object;
    IntfPtr<TLocalVarObject> g = New<TLocalVarObject>(object);
    guard = IntfPtr<ILocalVarGuard>(static_cast<ILocalVarGuard*>(g.get()));
  }

 private:
  TInterfacedObject* owned_;
};

}  // namespace zdgxhl
