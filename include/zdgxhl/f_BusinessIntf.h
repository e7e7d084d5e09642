// IBusinessObject: the interface of every record, condition, collection item
// and manager of the library. Implemented by the library (TBusinessObject).
//
// Published properties are reached by position or by name (names match
// case-insensitively), read and written as text under fixed conversion rules.
#pragma once

#include "f_Base.h"

namespace zdgxhl {

class TBusinessObject;

// Value kinds reported by GetPropKind.
enum TPropKindCode : std::int32_t {
  pkNone = -1,
  pkInteger = 0,
  pkText = 1,
  pkFloat = 2,
  pkCurrency = 3,
  pkDate = 4,
  pkTime = 5,
  pkDateTime = 6,
  pkEnumeration = 8,
  pkSet = 9,
  pkObject = 10,
  pkMethod = 11,
  pkStaticArray = 12,
  pkVariant = 13,
  pkRecord = 14,
  pkInterface = 15,
  pkInt64 = 16,
  pkDynArray = 17,
};

// Implemented by the library (every record, condition and manager).
struct IBusinessObject : IInterface {
  static constexpr GUID IID = MakeGUID("{925E9B5F-73A0-40C5-BA2A-36DFC8282801}");
  using Parent = IInterface;
  // out: the name last set by SetObjectName (empty until then); it cannot fail.
  virtual void STDCALL GetObjectName(WideString& name) = 0;
  virtual std::int32_t STDCALL GetRefCount() = 0;
  // By position (0-based) or name: an index out of range or a name the
  // object lacks gives pkNone for a kind and empty text for a name or value.
  virtual std::int32_t STDCALL GetPropKind(std::int32_t index) = 0;
  virtual std::int32_t STDCALL GetPropKindByName(const WideString& name) = 0;
  virtual std::int32_t STDCALL GetPropCount() = 0;
  // out: the property's name, or its value as text; empty when the index is
  // out of range, the name unknown or the value has no text form (nothing is
  // raised across the interface).
  virtual void STDCALL GetPropName(std::int32_t index, WideString& name) = 0;
  virtual void STDCALL GetPropText(std::int32_t index, WideString& value) = 0;
  virtual void STDCALL GetPropTextByName(const WideString& name, WideString& value) = 0;
  virtual void STDCALL SetObjectName(const WideString& name) = 0;
  // A conversion failure is reported by the return value false and the
  // message in the out text error (emptied first, so empty on success);
  // nothing is raised across the interface. A failed setter leaves the
  // property as it was; an index out of range is a failure, a name the object
  // lacks is ignored (true).
  virtual bool STDCALL SetPropText(std::int32_t index, const WideString& value, WideString& error) = 0;
  virtual bool STDCALL SetPropTextByName(const WideString& name, const WideString& value, WideString& error) = 0;
  virtual TBusinessObject* STDCALL GetObject() = 0;
  // Copies every writable property that source has by the same name. On
  // false (error out, e.g. an interface property) the properties before the
  // failing one are already copied.
  virtual bool STDCALL AssignFrom(IBusinessObject* source, WideString& error) = 0;
  virtual void STDCALL Clear() = 0;
  virtual bool STDCALL HasProperty(const WideString& name) = 0;
  virtual std::int32_t STDCALL IndexOfProperty(const WideString& name) = 0;
};

}  // namespace zdgxhl
