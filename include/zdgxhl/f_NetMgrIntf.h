// Network transport to the tax bureau. Implemented by the host.
//
// The library never opens a connection. For each exchange it asks the network
// manager for a request under a service code ("6002" company and registration
// data, "6012" declaration, "6022" feedback, "6047" invalidation, "6075"
// summary data), sets the named header values on the request's head, attaches
// files (travel name and full local name) and sends it.
//
// Contract:
// - Send blocks until the exchange is over and never hangs without end. Its
//   result is 0 when the exchange succeeded; -1 (no exchange took place), 8001,
//   9001, 9002 and 9999 when it failed; other codes as the bureau returns them.
//   Failures are reported by the result and GetLastError, never by exceptions.
// - GetLastError describes the last exchange (the library copies it with
//   IErrorInfo.Assign into its own error information).
// - After Send, ReceivedFiles lists the files the bureau returned, stored by
//   the host, as full local names in the order received.
// - The header values are the host's to transmit; the head offers setters
//   only. How they travel, and the servers and authentication, are the host's.
#pragma once

#include "f_Base.h"
#include "f_CommonIntf.h"

namespace zdgxhl {

// Named header values of one request; each is set by its own operation.
struct IHttpHead : IInterface {
  static constexpr GUID IID = MakeGUID("{5E5A0752-FB16-4CC1-BF39-79854600B944}");
  using Parent = IInterface;
  // Declaration, feedback and invalidation exchanges.
  virtual void STDCALL SetJYWYSBH(const WideString& value) = 0;
  virtual void STDCALL SetFileName(const WideString& value) = 0;
  virtual void STDCALL SetMD5BM(const WideString& value) = 0;
  virtual void STDCALL SetZFPCH(const WideString& value) = 0;
  virtual void STDCALL SetParams(const WideString& value) = 0;
  // Company and registration-data exchanges, called in this order.
  virtual void STDCALL SetKJYWRBM(const WideString& value) = 0;
  virtual void STDCALL SetRequestFlag(const WideString& value) = 0;
  virtual void STDCALL SetDJXH(const WideString& value) = 0;
  virtual void STDCALL SetRequestTime(const WideString& value) = 0;
  virtual void STDCALL SetAppValue(const WideString& value) = 0;
  virtual void STDCALL SetFileVersion(const WideString& value) = 0;
  virtual void STDCALL SetOptionA(const WideString& value) = 0;
  virtual void STDCALL SetOptionB(const WideString& value) = 0;
  virtual void STDCALL SetOptionC(const WideString& value) = 0;
  virtual void STDCALL SetModeFlag(const WideString& value) = 0;
};

// One file of a request: the name it travels under and its full local name.
struct INetFile : IInterface {
  static constexpr GUID IID = MakeGUID("{150180BA-B408-4319-B01E-5AAD3333BB83}");
  using Parent = IInterface;
  virtual void STDCALL SetName(const WideString& name) = 0;
  virtual void STDCALL SetFileName(const WideString& fileName) = 0;
  virtual WideString STDCALL GetName() = 0;
  virtual WideString STDCALL GetFileName() = 0;
};

// The files sent with a request (NewItem, fill it, Add) or received by it.
struct INetFiles : IInterface {
  static constexpr GUID IID = MakeGUID("{72C54F10-8356-4158-9752-62A419DE7607}");
  using Parent = IInterface;
  virtual void STDCALL NewItem(IntfPtr<INetFile>& item) = 0;  // out: a new file, not yet in the list; always given
  virtual std::int32_t STDCALL Add(INetFile* item) = 0;       // index of the new entry
  virtual std::int32_t STDCALL GetCount() = 0;
  virtual void STDCALL GetItem(std::int32_t index, IntfPtr<INetFile>& item) = 0;  // nil out of range
};

struct INetRequest : IInterface {
  static constexpr GUID IID = MakeGUID("{E4049820-C066-4AFB-8E49-998921ABD193}");
  using Parent = IInterface;
  // out: the request's own head and file lists, the same objects for the
  // request's life, always given. The received list is empty until Send has
  // stored what the bureau answered; it stays empty when no exchange took
  // place, and holds the answer's files even when the bureau's code is not 0.
  virtual void STDCALL Head(IntfPtr<IHttpHead>& head) = 0;
  virtual void STDCALL SendFiles(IntfPtr<INetFiles>& files) = 0;
  virtual void STDCALL ReceivedFiles(IntfPtr<INetFiles>& files) = 0;
  virtual WideString STDCALL GetServiceCode() = 0;
};

struct INetManager : IInterface {
  static constexpr GUID IID = MakeGUID("{8D78C162-00C1-4E4F-AAAC-356692D85C2A}");
  using Parent = IInterface;
  // out: a new, empty request for the service code; always given.
  virtual void STDCALL CreateRequest(const WideString& serviceCode, IntfPtr<INetRequest>& request) = 0;
  // -1 when no exchange took place, else the bureau's code (0 accepted).
  virtual std::int32_t STDCALL Send(INetRequest* request) = 0;
  // out: a new error information holding the last Send's code and reason
  // (the exchange failure's text, or the bureau's); with no code and no
  // text after a Send that was accepted or before any Send.
  virtual void STDCALL GetLastError(IntfPtr<IErrorInfo>& error) = 0;
};

}  // namespace zdgxhl
