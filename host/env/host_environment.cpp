/*
 * Builds a running host from the given options and takes it down again. Open creates the object
 * and Init works through dependent steps: folders, configuration, database and schema, shipped
 * files, factory and log settings, then the services and their registration. Folders and
 * configuration live in state_, which services and callbacks share, so later configuration changes
 * reach them. When Init answers false, Open drops the half-built object, and the destructor
 * therefore tests members that may not be set yet.
 */
#include "env/host_environment.h"

#include <filesystem>
#include <fstream>

#include "zplatform.h"

#include "excel/excel_service.h"
#include "print/print_service.h"

namespace zhost {

using namespace zdgxhl;
namespace fs = std::filesystem;

namespace {

// Without the build setting the answer is empty, which CopyMissing takes as nothing to copy.
std::string BuildDataDir(const char* sub) {
#ifdef ZDGXHL_HOST_BUILD_DATA_DIR
  return std::string(ZDGXHL_HOST_BUILD_DATA_DIR) + "/" + sub;
#else
  (void)sub;
  return {};
#endif
}

// Copies the files of source (recursively) that target does not have yet.
void CopyMissing(const std::string& source, const std::string& target) {
  std::error_code ec;
  if (source.empty() || !fs::is_directory(source, ec)) return;
  // The increment sets ec afresh, so a file that cannot be copied is passed over, while an error
  // of the walk itself ends the loop.
  for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // The subfolder is kept: "a/b.txt" below source becomes "a/b.txt" below target.
    fs::path rel = fs::relative(it->path(), source, ec);
    if (ec) continue;
    fs::path dest = fs::path(target) / rel;
    // An existing file is never overwritten, so local changes survive the next opening, and a
    // newer shipped copy does not replace it either.
    if (fs::exists(dest, ec)) continue;
    fs::create_directories(dest.parent_path(), ec);
    fs::copy_file(it->path(), dest, ec);
  }
}

// Opens and closes the file for each line, so nothing stays buffered between calls; a file that
// cannot be opened loses the line silently.
void AppendLine(const std::string& file, const std::string& line) {
  std::ofstream f(file, std::ios::app | std::ios::binary);
  if (f) f << line << "\n";
}

}  // namespace

std::unique_ptr<HostEnvironment> HostEnvironment::Open(const HostOptions& options, std::string* error) {
  std::unique_ptr<HostEnvironment> env(new HostEnvironment());
  std::string err;
  // Init writes to its error pointer without testing it in places, so it gets a local string and
  // not the caller's pointer, which may be null.
  if (!env->Init(options, &err)) {
    if (error) *error = err;
    return nullptr;
  }
  return env;
}

bool HostEnvironment::Init(const HostOptions& options, std::string* error) {
  options_ = options;
  if (options.DataFolder.empty()) {
    *error = "no data folder given";
    return false;
  }
  if (options.FixedNow) {
    // Must come before the configuration step, since DefaultConfig takes zplat::Now(). The flag
    // makes the destructor clear only a clock this object has fixed.
    zplat::SetFixedNow(*options.FixedNow);
    fixedClock_ = true;
  }
  const std::string hostData = options.HostDataDir.empty() ? DefaultHostDataDir() : options.HostDataDir;

  // Folders.
  state_->Folders = FoldersUnder(options.DataFolder);
  // File names are appended to these paths without a separator, so the code relies on each folder
  // ending with one.
  const HostFolders& f = state_->Folders;
  std::error_code ec;
  for (const std::string* d : {&f.Root, &f.Data, &f.Template, &f.Report, &f.Work, &f.Receive, &f.Log, &f.Output}) {
    fs::create_directories(*d, ec);
    // This test decides, not the result of create_directories: an existing folder is fine, a plain
    // file of that name is not.
    if (!fs::is_directory(*d, ec)) {
      *error = "cannot create the folder " + *d;
      return false;
    }
  }

  // Configuration: written with defaults when the folder has none.
  const std::string configPath = ConfigPath();
  if (!fs::exists(configPath, ec)) {
    newFolder_ = true;
    state_->Config = options.NewFolderConfig ? *options.NewFolderConfig : DefaultConfig(zplat::Now());
    if (!SaveConfigFile(configPath, state_->Config, error)) return false;
  } else if (!LoadConfigFile(configPath, state_->Config, error)) {
    return false;
  }

  // Database and schema.
  std::string schema;
  if (!LoadSchemaText(hostData, schema, error)) return false;
  std::string dbPath = DatabasePath();
  db_ = NewSqliteDatabase(dbPath, error);
  if (!db_) {
    if (error) *error = dbPath + ": " + *error;
    return false;
  }
  std::string schemaError;
  if (!PrepareSchema(*db_, schema, &newDatabase_, &schemaError)) {
    *error = dbPath + ": " + schemaError;
    return false;
  }

  // Shipped data files the library reads from the folders.
  if (!fs::exists(f.Data + "ZDGXHLQYXX.dat", ec)) fs::copy_file(hostData + "/ZDGXHLQYXX.dat", f.Data + "ZDGXHLQYXX.dat", ec);
  CopyMissing(options.TemplateSourceDir.empty() ? BuildDataDir("templates") : options.TemplateSourceDir, f.Template);
  CopyMissing(options.ReportSourceDir.empty() ? BuildDataDir("reports") : options.ReportSourceDir, f.Report);

  // Factory, debugger and session.
  factory_ = New<ServiceFactory>();
  // Needs both the factory and the loaded configuration, so it cannot move further up.
  ApplyLogSettings();
  const std::string errorLog = f.Log + kErrorLogName;
  const bool logFiles = options.WriteLogFiles;
  // Captures copies, so the sink does not depend on options outliving Init. It is set after
  // PrepareSchema, whose failure is reported through schemaError instead.
  db_->SetRefusalSink([errorLog, logFiles](const std::string& sql, const std::string& message) {
    if (logFiles) AppendLine(errorLog, "DATABASE " + message + " | " + sql);
  });

  // Services.
  HostStatePtr state = state_;
  ui_ = NewUIService(options.UI);
  dict_ = NewCodeDict(hostData, [state] { return state->Config.Registrations; }, error);
  if (!dict_) return false;
  baseFuncs_ = NewBaseFuncs(f.Work, options.BaseFuncs);
  files_ = New<FileService>(state_);
  ca_ = NewCAManager();
  taxML_ = NewTaxMLService();
  kjywrInfos_ = NewKjywrInfoManager();
  dkdj_ = NewDKDJManager();
  // Ignores its number argument and builds a new object per call from the configuration as it is
  // then.
  dkdj_->SetProvider([state](std::int32_t) -> IntfPtr<IKjywrInfo> {
    const HostConfig& c = state->Config;
    IntfPtr<IKjywrInfo> info = NewKjywrInfo();
    info->SetKJYWRMC(FromUtf8(c.NSRMC));
    info->SetSWJGMC(FromUtf8(c.SWJGMC));
    return info;
  });
  taxNsr_ = NewTaxNsrManager();
  czy_ = NewCZYManager();

  global_ = New<GlobalAccess>();
  global_->SetDBMechanism(IntfPtr<IDBMechanism>(db_.get()));
  global_->SetUIService(IntfPtr<IUIService>(ui_.get()));
  global_->SetBaseFuncs(baseFuncs_);
  global_->SetFileService(IntfPtr<IFileService>(files_.get()));
  global_->SetCurrentKjywr(NewAs<ICurrentKjywr, CurrentKjywr>(state_));
  global_->SetSubAppInfo(NewAs<ISubAppInfo, SubAppInfo>(state_));
  global_->SetSysConfig(NewAs<ISysConfig, SysConfig>(state_));
  global_->SetCurrentPeriod(NewAs<ICurrentPeriod, CurrentPeriod>(state_));
  global_->SetCAManager(IntfPtr<ICAManager>(ca_.get()));
  global_->SetTaxMLService(IntfPtr<ITaxMLService>(taxML_.get()));
  global_->SetCryptParamSource([state] { return FromUtf8(state->Config.CryptParam); });
  if (options.NetManager) {
    global_->SetNetManager(options.NetManager);
  } else {
    // scriptedNet_ is set only on this path; with a net manager from the options it stays nil.
    scriptedNet_ = NewScriptedNetManager(f.Receive);
    global_->SetNetManager(IntfPtr<INetManager>(scriptedNet_.get()));
  }
  global_->SetExcelService(options.ExcelService ? options.ExcelService : NewExcelService());
  if (options.PrintService) {
    global_->SetPrintService(options.PrintService);
  } else {
    PrintOptions print;
    print.OutputDir = f.Output;
    global_->SetPrintService(NewPrintService(print));
  }

  ServiceFactory& fac = *factory_;
  // Each pointer is cast to the very interface its IID names before it is registered.
  fac.RegisterService(IGlobalAccess::IID, static_cast<IGlobalAccess*>(global_.get()));
  fac.RegisterService(ICodeDict::IID, static_cast<ICodeDict*>(dict_.get()));
  fac.RegisterService(IKjywrInfoManager::IID, static_cast<IKjywrInfoManager*>(kjywrInfos_.get()));
  fac.RegisterService(IDKDJManager::IID, static_cast<IDKDJManager*>(dkdj_.get()));
  fac.RegisterService(ITaxNsrManager::IID, static_cast<ITaxNsrManager*>(taxNsr_.get()));
  fac.RegisterService(ICZYManager::IID, static_cast<ICZYManager*>(czy_.get()));
  // Registered as a creator, not an instance: each call of the function builds a separate
  // ColumnInfos.
  fac.AddCreator(GUIDToString(IColumnInfos::IID), [] { return NewAs<IInterface, ColumnInfos>(); });

  session_ = std::make_unique<HostSession>(factory_);
  return true;
}

HostEnvironment::~HostEnvironment() {
  // Services end and the session goes while global_ still holds its services; only then are those
  // released.
  if (factory_) factory_->EndServices();
  session_.reset();
  if (global_) global_->Clear();
  if (fixedClock_) zplat::ClearFixedNow();
}

std::string HostEnvironment::DatabasePath() const {
  // Only the database stays off the disk in this mode; Init still creates the folders and the
  // configuration file.
  return options_.InMemoryDatabase ? std::string(":memory:") : state_->Folders.Root + kDatabaseFileName;
}

bool HostEnvironment::SaveConfig(std::string* error) {
  // Takes effect in the debugger first, so new log settings hold even when writing the file fails.
  ApplyLogSettings();
  return SaveConfigFile(ConfigPath(), state_->Config, error);
}

void HostEnvironment::ApplyLogSettings() {
  if (!factory_) return;
  Debugger& d = factory_->Debug();
  const HostConfig& c = state_->Config;
  // Secrets are registered before the log files are set, and again at each SaveConfig, so a
  // changed password is covered too.
  d.AddSecret(FromUtf8(c.ChannelPassword));
  d.AddSecret(FromUtf8(c.CryptParam));
  if (options_.WriteLogFiles)
    d.SetLogFiles(state_->Folders.Log + kErrorLogName,
                  c.LogLevel == "trace" ? state_->Folders.Log + kTraceLogName : std::string());
  else
    d.SetLogFiles("", "");
}

}  // namespace zhost
