// A whole reference host for one data folder: the service factory and the
// host session (the window class through which the library finds the
// factory), the database with its schema, the configuration, the code
// dictionary, the user interface, the files and network services, and the
// global access object that ties them together. Every service is registered
// in the factory under its contract's IID, and the column description is made
// by name (the GUIDToString text of IColumnInfos' IID).
//
// A data folder holds "zdgxhl.conf", "zdgxhl.db" and the folders data/,
// template/, report/, work/, receive/, output/ (printed PDFs) and log/
// (error.log, trace.log). A new
// folder gets the default configuration (or the one given) and the schema; a
// malformed configuration or a database of an unknown schema version is
// refused with the reason. One host environment exists at a time per process
// (its session owns the window class).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "agents/agents.h"
#include "config/config.h"
#include "core/host_core.h"
#include "db/schema.h"
#include "db/sqlite_db.h"
#include "dict/code_dict.h"
#include "env/global_access.h"
#include "env/host_services.h"
#include "f_BaseFuncIntf.h"
#include "files/base_funcs.h"
#include "net/scripted_net.h"
#include "ui/ui_service.h"

namespace zhost {

// The log files in the folder's log/.
inline constexpr const char* kErrorLogName = "error.log";
inline constexpr const char* kTraceLogName = "trace.log";

struct HostOptions {
  std::string DataFolder;              // required; created when missing
  bool InMemoryDatabase = false;       // the database lives in memory (tests)
  std::string HostDataDir;             // shipped data (schema, codes, column file); empty = the build's
  std::string TemplateSourceDir;       // templates copied into template/ when missing; empty = the build's
  std::string ReportSourceDir;         // report files copied into report/ when missing; empty = the build's
  std::optional<HostConfig> NewFolderConfig;  // configuration written into a new folder instead of the defaults
  std::optional<double> FixedNow;      // fixes the clock (zplat::SetFixedNow) for the host's life
  UIService::Options UI;
  bool WriteLogFiles = true;           // error.log (and trace.log at level trace) in log/
  BaseFuncsOptions BaseFuncs;
  // Services the caller brings (the CLI: the HTTP network manager, the
  // spreadsheet and print services); nil = the host's defaults (the scripted
  // network manager, the spreadsheet service, the print service writing its
  // PDFs into output/).
  IntfPtr<zdgxhl::INetManager> NetManager;
  IntfPtr<zdgxhl::IExcelService> ExcelService;
  IntfPtr<zdgxhl::IPrintService> PrintService;
};

class HostEnvironment {
 public:
  // Nil with *error (the reason, with the file and line for a configuration).
  static std::unique_ptr<HostEnvironment> Open(const HostOptions& options, std::string* error);
  ~HostEnvironment();
  HostEnvironment(const HostEnvironment&) = delete;
  HostEnvironment& operator=(const HostEnvironment&) = delete;

  ServiceFactory& Factory() { return *factory_; }
  IntfPtr<ServiceFactory> FactoryPtr() const { return factory_; }
  Debugger& Debug() { return factory_->Debug(); }
  SqliteDatabase& Database() { return *db_; }
  GlobalAccess& Global() { return *global_; }
  UIService& UI() { return *ui_; }
  CodeDict& Dict() { return *dict_; }
  zdgxhl::IBaseFuncs& BaseFuncs() { return *baseFuncs_; }
  FileService& Files() { return *files_; }
  // The scripted network manager; nullptr when the caller brought its own.
  ScriptedNetManager* ScriptedNet() { return scriptedNet_.get(); }
  CAManager& CA() { return *ca_; }
  TaxMLService& TaxML() { return *taxML_; }
  KjywrInfoManager& KjywrInfos() { return *kjywrInfos_; }
  DKDJManager& DKDJ() { return *dkdj_; }
  TaxNsrManager& TaxNsr() { return *taxNsr_; }
  CZYManager& CZY() { return *czy_; }

  // The configuration in effect; changes are seen by the services at once.
  HostConfig& Config() { return state_->Config; }
  bool SaveConfig(std::string* error = nullptr);
  const HostFolders& Folders() const { return state_->Folders; }
  std::string ConfigPath() const { return state_->Folders.Root + kConfigFileName; }
  std::string DatabasePath() const;  // ":memory:" for an in-memory database
  bool NewFolder() const { return newFolder_; }
  bool NewDatabase() const { return newDatabase_; }

  // Applies the log level of the configuration to the debugger and registers
  // the secrets (channel password, crypt parameter) again after a change.
  void ApplyLogSettings();

 private:
  HostEnvironment() = default;
  bool Init(const HostOptions& options, std::string* error);

  HostOptions options_;
  HostStatePtr state_ = std::make_shared<HostState>();
  IntfPtr<ServiceFactory> factory_;
  std::unique_ptr<HostSession> session_;
  IntfPtr<SqliteDatabase> db_;
  IntfPtr<GlobalAccess> global_;
  IntfPtr<UIService> ui_;
  IntfPtr<CodeDict> dict_;
  IntfPtr<zdgxhl::IBaseFuncs> baseFuncs_;
  IntfPtr<FileService> files_;
  IntfPtr<ScriptedNetManager> scriptedNet_;
  IntfPtr<CAManager> ca_;
  IntfPtr<TaxMLService> taxML_;
  IntfPtr<KjywrInfoManager> kjywrInfos_;
  IntfPtr<DKDJManager> dkdj_;
  IntfPtr<TaxNsrManager> taxNsr_;
  IntfPtr<CZYManager> czy_;
  bool newFolder_ = false, newDatabase_ = false, fixedClock_ = false;
};

}  // namespace zhost
