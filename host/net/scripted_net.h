// Network objects of the host: the request, its head and file lists (shared
// with the HTTP manager), and a scriptable network manager for tests.
//
// ScriptedNetManager answers each Send with the next queued outcome: a result
// code, a last-error code and text, and files (name, bytes) that it writes into
// a fresh receive folder for that exchange and lists as the request's received
// files. Every request is recorded: the service code, the head values in the
// order they were set as (operation name, value), and the attached files with
// their travel names and a copy of their bytes taken at Send time. Send with an
// empty queue returns -1 with a clear last error; so does a request whose
// attached file cannot be read (recorded as Unreadable, the outcome is kept).
// Received names lose any folder part: nothing lands outside the folder.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "f_ComImpl.h"
#include "f_CommonIntf.h"
#include "f_NetMgrIntf.h"

namespace zhost {

using zdgxhl::IntfPtr;
using zdgxhl::WideString;

// ---------------------------------------------------------------- head
class HttpHead : public zdgxhl::TInterfacedImpl<zdgxhl::IHttpHead> {
 public:
  using Value = std::pair<WideString, WideString>;  // (operation name without "Set", value)
  void STDCALL SetJYWYSBH(const WideString& v) override { Put(u"JYWYSBH", v); }
  void STDCALL SetFileName(const WideString& v) override { Put(u"FileName", v); }
  void STDCALL SetMD5BM(const WideString& v) override { Put(u"MD5BM", v); }
  void STDCALL SetZFPCH(const WideString& v) override { Put(u"ZFPCH", v); }
  void STDCALL SetParams(const WideString& v) override { Put(u"Params", v); }
  void STDCALL SetKJYWRBM(const WideString& v) override { Put(u"KJYWRBM", v); }
  void STDCALL SetRequestFlag(const WideString& v) override { Put(u"RequestFlag", v); }
  void STDCALL SetDJXH(const WideString& v) override { Put(u"DJXH", v); }
  void STDCALL SetRequestTime(const WideString& v) override { Put(u"RequestTime", v); }
  void STDCALL SetAppValue(const WideString& v) override { Put(u"AppValue", v); }
  void STDCALL SetFileVersion(const WideString& v) override { Put(u"FileVersion", v); }
  void STDCALL SetOptionA(const WideString& v) override { Put(u"OptionA", v); }
  void STDCALL SetOptionB(const WideString& v) override { Put(u"OptionB", v); }
  void STDCALL SetOptionC(const WideString& v) override { Put(u"OptionC", v); }
  void STDCALL SetModeFlag(const WideString& v) override { Put(u"ModeFlag", v); }

  // Every setting in order (a value set twice appears twice).
  const std::vector<Value>& Values() const { return values_; }
  // The last value set under a name; empty when never set.
  WideString Get(const WideString& name) const;
  bool Has(const WideString& name) const;

 private:
  void Put(const WideString& name, const WideString& value) { values_.emplace_back(name, value); }
  std::vector<Value> values_;
};

// ---------------------------------------------------------------- files
class NetFile : public zdgxhl::TInterfacedImpl<zdgxhl::INetFile> {
 public:
  void STDCALL SetName(const WideString& name) override { name_ = name; }
  void STDCALL SetFileName(const WideString& fileName) override { fileName_ = fileName; }
  WideString STDCALL GetName() override { return name_; }
  WideString STDCALL GetFileName() override { return fileName_; }

 private:
  WideString name_, fileName_;
};

class NetFiles : public zdgxhl::TInterfacedImpl<zdgxhl::INetFiles> {
 public:
  void STDCALL NewItem(IntfPtr<zdgxhl::INetFile>& item) override;
  std::int32_t STDCALL Add(zdgxhl::INetFile* item) override;
  std::int32_t STDCALL GetCount() override { return static_cast<std::int32_t>(items_.size()); }
  void STDCALL GetItem(std::int32_t index, IntfPtr<zdgxhl::INetFile>& item) override;
  void ClearFiles() { items_.clear(); }

 private:
  std::vector<IntfPtr<zdgxhl::INetFile>> items_;
};

// ---------------------------------------------------------------- request
class NetRequest : public zdgxhl::TInterfacedImpl<zdgxhl::INetRequest> {
 public:
  explicit NetRequest(const WideString& serviceCode);
  void STDCALL Head(IntfPtr<zdgxhl::IHttpHead>& head) override;
  void STDCALL SendFiles(IntfPtr<zdgxhl::INetFiles>& files) override;
  void STDCALL ReceivedFiles(IntfPtr<zdgxhl::INetFiles>& files) override;
  WideString STDCALL GetServiceCode() override { return serviceCode_; }

  HttpHead& HeadObject() { return *head_; }
  NetFiles& SendList() { return *send_; }
  NetFiles& ReceivedList() { return *received_; }

 private:
  WideString serviceCode_;
  IntfPtr<HttpHead> head_;
  IntfPtr<NetFiles> send_, received_;
};
// The NetRequest behind an INetRequest made by a host manager; nullptr for a foreign one.
NetRequest* AsNetRequest(zdgxhl::INetRequest* request);

// ---------------------------------------------------------------- scripted manager
class ScriptedNetManager : public zdgxhl::TInterfacedImpl<zdgxhl::INetManager> {
 public:
  struct File {
    WideString Name;    // travel name (sent) or file name (received)
    std::string Bytes;  // content
  };
  struct Outcome {
    std::int32_t Result = 0;
    std::int32_t ErrorCode = 0;
    WideString ErrorText;
    std::vector<File> Files;  // written into the exchange's receive folder
  };
  struct Recorded {
    WideString ServiceCode;
    std::vector<HttpHead::Value> Head;  // in the order set
    std::vector<File> Files;            // travel name + bytes at Send time
    std::vector<WideString> LocalNames; // full local names as attached
    std::int32_t Result = 0;
    bool Unreadable = false;            // an attached file could not be read
  };

  // receiveRoot: folder under which each exchange gets a fresh receive folder.
  explicit ScriptedNetManager(const std::string& receiveRoot);

  void STDCALL CreateRequest(const WideString& serviceCode, IntfPtr<zdgxhl::INetRequest>& request) override;
  std::int32_t STDCALL Send(zdgxhl::INetRequest* request) override;
  void STDCALL GetLastError(IntfPtr<zdgxhl::IErrorInfo>& error) override;

  void Push(Outcome outcome);
  void PushResult(std::int32_t result, std::int32_t errorCode = 0, const WideString& errorText = {});
  void PushFiles(std::vector<File> files, std::int32_t result = 0);
  std::size_t Pending() const;
  const std::vector<Recorded>& Requests() const { return requests_; }
  void ClearRequests() { requests_.clear(); }
  std::int32_t LastErrorCode() const { return lastCode_; }
  WideString LastErrorText() const { return lastText_; }

 private:
  std::string receiveRoot_;
  mutable std::mutex mu_;
  std::vector<Outcome> queue_;
  std::size_t next_ = 0;
  std::vector<Recorded> requests_;
  std::int32_t lastCode_ = 0;
  WideString lastText_;
  std::uint64_t exchange_ = 0;
};

IntfPtr<ScriptedNetManager> NewScriptedNetManager(const std::string& receiveRoot);

}  // namespace zhost
