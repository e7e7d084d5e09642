// The core of the reference host: the service factory with its named class
// lists, the debugger and error log, error information, column descriptions,
// string lists, and the host session that makes the factory findable through
// the window class before the service library is loaded.
//
// Everything here implements the library's host contracts (the interface
// headers of src/frame); nothing reaches into the library's implementation.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "f_ComImpl.h"
#include "f_CommonIntf.h"
#include "f_DebugIntf.h"
#include "f_ServiceIntf.h"
#include "f_ServiceLib.h"

namespace zhost {

using zdgxhl::AnsiString;
using zdgxhl::GUID;
using zdgxhl::IntfPtr;
using zdgxhl::WideString;

// ---------------------------------------------------------------- error information
class ErrorInfo : public zdgxhl::TInterfacedImpl<zdgxhl::IErrorInfo> {
 public:
  void STDCALL Clear() override;
  void STDCALL SetError(std::int32_t code, const WideString& text) override;
  std::int32_t STDCALL GetErrorCode() override;
  void STDCALL GetErrorText(WideString& text) override;
  void STDCALL Assign(zdgxhl::IErrorInfo* source) override;

 private:
  std::int32_t code_ = 0;
  WideString text_;
};
IntfPtr<zdgxhl::IErrorInfo> NewErrorInfo();
// The routine the factory hands out as "NewErrorInfo".
void STDCALL NewErrorInfoRoutine(zdgxhl::IErrorInfo** result);

// ---------------------------------------------------------------- string list
class WideStrings : public zdgxhl::TInterfacedImpl<zdgxhl::IWideStrings> {
 public:
  void STDCALL Clear() override { items_.clear(); }
  std::int32_t STDCALL Add(const WideString& text) override;
  std::int32_t STDCALL GetCount() override { return static_cast<std::int32_t>(items_.size()); }
  void STDCALL GetString(std::int32_t index, WideString& text) override;
  std::int32_t STDCALL IndexOf(const WideString& text) override;
  void STDCALL SetValue(const WideString& name, const WideString& value) override;
  void STDCALL GetValue(const WideString& name, WideString& value) override;
  const std::vector<WideString>& Items() const { return items_; }

 private:
  std::vector<WideString> items_;
};
IntfPtr<zdgxhl::IWideStrings> NewWideStrings();

// ---------------------------------------------------------------- column descriptions
// Column file: UTF-8 text, one column per line "NAME|caption|kind|width";
// blank lines and lines starting with "#" are skipped.
class ColumnInfos : public zdgxhl::TInterfacedImpl<zdgxhl::IColumnInfos> {
 public:
  struct Column {
    WideString Name, Caption;
    std::int32_t Kind = 0, Width = 0;
  };
  std::int32_t STDCALL GetColumnCount() override { return static_cast<std::int32_t>(columns_.size()); }
  void STDCALL GetColumn(std::int32_t index, IntfPtr<zdgxhl::IColumnInfo>& column) override;
  bool STDCALL LoadFromFile(const WideString& fileName) override;
  void STDCALL ClearColumns() override { columns_.clear(); }
  void AddColumn(const Column& c) { columns_.push_back(c); }

 private:
  std::vector<Column> columns_;
};

// ---------------------------------------------------------------- debugger and log
class Debugger : public zdgxhl::TInterfacedImpl<zdgxhl::IDebugger> {
 public:
  enum class Kind { Enter, Leave, Message, Error, TaggedError };
  struct Line {
    Kind What;
    WideString Text;   // wide form (narrow texts converted from GBK)
    WideString Extra;
  };
  bool STDCALL IsActive() override { return active_; }
  void STDCALL EnterProc(const WideString& name, const WideString& info) override;
  void STDCALL LeaveProc(const WideString& name, const WideString& info) override;
  void STDCALL ShowMessage(const AnsiString& text, const AnsiString& caption, std::int32_t flags) override;
  void STDCALL WriteError(const AnsiString& text, const AnsiString& extra, std::int32_t level) override;
  void STDCALL WriteTaggedError(const WideString& text, const WideString& extra, std::int32_t level) override;

  void SetActive(bool active) { active_ = active; }
  // Error and trace lines also go to these files (UTF-8) when set.
  void SetLogFiles(const std::string& errorLog, const std::string& traceLog);
  // Texts that must never reach a log (passwords, keys): replaced by "***".
  void AddSecret(const WideString& secret);
  // Messages shown to the user are also passed here (the CLI prints them).
  void SetMessageSink(std::function<void(const WideString&)> sink) { sink_ = std::move(sink); }

  std::vector<Line> Lines() const;
  std::vector<WideString> Errors() const;  // narrow and tagged error lines
  std::vector<WideString> Messages() const;
  void ClearLines();

 private:
  void Record(Kind k, const WideString& text, const WideString& extra);
  WideString Mask(const WideString& text) const;
  static constexpr std::size_t kMaxRecordedLines = 100000;
  mutable std::mutex mu_;
  bool resultOk_ = false;  // the last declaration result line told of success
  bool active_ = true;
  std::vector<Line> lines_;
  std::vector<WideString> secrets_;
  std::string errorLog_, traceLog_;
  std::function<void(const WideString&)> sink_;
};

// ---------------------------------------------------------------- class lists
class NamedClassList : public zdgxhl::TInterfacedImpl<zdgxhl::INamedClassList> {
 public:
  std::int32_t STDCALL GetCount() override;
  std::int32_t STDCALL IndexOf(const WideString& name) override;
  std::int32_t STDCALL AddObject(const WideString& name, const void* classHandle) override;
  void STDCALL SetObject(std::int32_t index, const void* classHandle) override;
  const void* STDCALL GetObject(std::int32_t index) override;
  void STDCALL GetName(std::int32_t index, WideString& name) override;
  void STDCALL Delete(std::int32_t index) override;

 private:
  std::vector<std::pair<WideString, const void*>> entries_;
};

class ListService : public zdgxhl::TInterfacedImpl<zdgxhl::IListService> {
 public:
  void STDCALL GetNamedClassList(std::int32_t kind, IntfPtr<zdgxhl::INamedClassList>& list) override;
  void STDCALL CreateStringList(IntfPtr<zdgxhl::IWideStrings>& list) override { list = NewWideStrings(); }

 private:
  std::map<std::int32_t, IntfPtr<zdgxhl::INamedClassList>> lists_;
};

// ---------------------------------------------------------------- factory
class ServiceFactory : public zdgxhl::TInterfacedImpl<zdgxhl::IServiceFactory> {
 public:
  using Creator = std::function<IntfPtr<zdgxhl::IInterface>()>;
  ServiceFactory();
  ~ServiceFactory() override;

  void STDCALL GetService(const GUID& iid, IntfPtr<zdgxhl::IInterface>& service) override;
  bool STDCALL CreateService(const WideString& name, const GUID& iid, IntfPtr<zdgxhl::IInterface>& service) override;
  void STDCALL RegisterService(const GUID& iid, zdgxhl::IInterface* service) override;
  bool STDCALL IsServiceRefRegistered(zdgxhl::IInterface** ref) override;
  void STDCALL RegisterServiceRef(zdgxhl::IInterface** ref) override;
  void* STDCALL GetFunction(const WideString& name) override;
  void STDCALL GetListService(IntfPtr<zdgxhl::IListService>& service) override;
  void STDCALL GetDebugger(IntfPtr<zdgxhl::IDebugger>& debugger) override;

  // Host-made classes created by name (e.g. the column description).
  void AddCreator(const WideString& name, Creator creator);
  // Drops a registered service and clears every library cache variable.
  void UnregisterService(const GUID& iid);
  void ClearServiceRefs();
  // Ends every registered service: clears the cache variables first, then
  // releases the services, last registered first. A host calls it before it
  // unloads a library whose variables or services those are.
  void EndServices();
  // Test switch: CreateService refuses names in this list.
  void RefuseCreation(const WideString& name) { refused_.push_back(name); }
  int CreateCount(const WideString& name) const;
  Debugger& Debug() { return *debugger_; }
  IntfPtr<zdgxhl::INamedClassList> ServiceClasses();

 private:
  std::vector<std::pair<GUID, IntfPtr<zdgxhl::IInterface>>> services_;
  std::vector<zdgxhl::IInterface**> refs_;
  std::map<WideString, Creator> creators_;
  std::map<WideString, int> createCounts_;
  std::vector<WideString> refused_;
  IntfPtr<ListService> lists_;
  IntfPtr<Debugger> debugger_;
};

// ---------------------------------------------------------------- session
// Registers the global window class carrying the factory table, so that a
// service library loaded afterwards finds this factory; unregisters it at the
// end. One session at a time per process.
class HostSession {
 public:
  explicit HostSession(IntfPtr<ServiceFactory> factory);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;
  ServiceFactory& Factory() { return *factory_; }
  static ServiceFactory* Current();

 private:
  IntfPtr<ServiceFactory> factory_;
};

// Text helpers of the host.
std::string ToUtf8(const WideString& s);
WideString FromUtf8(const std::string& s);
// A message pattern with its first "%s" replaced by a and the second by b.
std::string Fill(const char* pattern, const std::string& a, const std::string& b = {});

}  // namespace zhost
