// Lists of interface references and the small host-made objects every
// manager holds: error information, column descriptions, string lists.
//
// IItems is implemented by the library (TItems and the typed collections);
// IErrorInfo and IColumnInfos are made by the host; IWideStrings by either.
#pragma once

#include "f_Base.h"

namespace zdgxhl {

// A method reference: code pointer and object pointer. Called after the list
// changes with the changed pointer and the kind of change.
enum TListNotification : std::int32_t { lnAdded = 0, lnExtracted = 1, lnDeleted = 2 };
using TNotifyProc = void(STDCALL*)(void* self, void* ptr, std::int32_t action);
struct TNotifyEvent {
  TNotifyProc Code = nullptr;
  void* Data = nullptr;
};

// Implemented by the library.
struct IItems : IInterface {
  static constexpr GUID IID = MakeGUID("{0D9245BA-BE8E-4BD3-A675-9062D92C523F}");
  using Parent = IInterface;
  // out: the entry at index (nil when it holds none); nil out of range.
  virtual void STDCALL GetItem(std::int32_t index, IntfPtr<IInterface>& item) = 0;
  virtual std::int32_t STDCALL GetCount() = 0;
  // out: the handler last set (Code null when none); it cannot fail.
  virtual void STDCALL GetOnNotify(TNotifyEvent& handler) = 0;
  virtual void STDCALL SetOnNotify(const TNotifyEvent& handler) = 0;
  virtual void STDCALL SetItem(std::int32_t index, IInterface* item) = 0;
  virtual void STDCALL Update() = 0;
  virtual void STDCALL Clear() = 0;
  virtual void STDCALL Delete(std::int32_t index) = 0;
  virtual void STDCALL Exchange(std::int32_t i, std::int32_t j) = 0;
  virtual std::int32_t STDCALL Add(IInterface* item) = 0;
};

// Made by the host: code and text of a manager's last failure or message.
struct IErrorInfo : IInterface {
  static constexpr GUID IID = MakeGUID("{47E59546-745A-4695-BB19-1B2166794D00}");
  using Parent = IInterface;
  virtual void STDCALL Clear() = 0;
  virtual void STDCALL SetError(std::int32_t code, const WideString& text) = 0;
  virtual std::int32_t STDCALL GetErrorCode() = 0;
  // out: the text last set, empty after Clear; it cannot fail.
  virtual void STDCALL GetErrorText(WideString& text) = 0;
  virtual void STDCALL Assign(IErrorInfo* source) = 0;
};

// One column of a host list description (kind 3 marks a decimal column).
struct IColumnInfo : IInterface {
  static constexpr GUID IID = MakeGUID("{A68DB894-E48F-4A99-9DA2-36E1FFA6D0B7}");
  using Parent = IInterface;
  virtual std::int32_t STDCALL GetColumnKind() = 0;
  virtual std::int32_t STDCALL GetColumnWidth() = 0;
  // out: the column's field name and its caption as the file gives them
  // (empty when the file left them out); they cannot fail.
  virtual void STDCALL GetColumnName(WideString& name) = 0;
  virtual void STDCALL GetColumnCaption(WideString& caption) = 0;
};

// Made by the host: the columns of a list, read from a column file. It shares
// the identifier of IItems, as the host's service is registered under it.
struct IColumnInfos : IInterface {
  static constexpr GUID IID = MakeGUID("{0D9245BA-BE8E-4BD3-A675-9062D92C523F}");
  using Parent = IInterface;
  virtual std::int32_t STDCALL GetColumnCount() = 0;
  // out: the column at index; nil out of range.
  virtual void STDCALL GetColumn(std::int32_t index, IntfPtr<IColumnInfo>& column) = 0;
  virtual bool STDCALL LoadFromFile(const WideString& fileName) = 0;
  virtual void STDCALL ClearColumns() = 0;
};

// An ordered list of wide strings with name=value access.
struct IWideStrings : IInterface {
  static constexpr GUID IID = MakeGUID("{C11CB57D-F0B8-46E6-B4BA-36FD3390306B}");
  using Parent = IInterface;
  virtual void STDCALL Clear() = 0;
  virtual std::int32_t STDCALL Add(const WideString& text) = 0;
  virtual std::int32_t STDCALL GetCount() = 0;
  // out: the string at index; empty out of range.
  virtual void STDCALL GetString(std::int32_t index, WideString& text) = 0;
  virtual std::int32_t STDCALL IndexOf(const WideString& text) = 0;
  virtual void STDCALL SetValue(const WideString& name, const WideString& value) = 0;
  // out: the value of the first "name=value" entry (name matched ignoring
  // ASCII case); empty when there is none.
  virtual void STDCALL GetValue(const WideString& name, WideString& value) = 0;
};

}  // namespace zdgxhl
