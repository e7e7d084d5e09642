// One run of the command: the reference host for the data folder (with the
// HTTP network manager, the spreadsheet service and the print service), the
// service library loaded into it, the four managers created from their class
// handles, and the output. Managers are made on first use and released before
// the library is unloaded.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "env/host_environment.h"
#include "f_ResultCodes.h"
#include "f_ZDGXHLDeclareIntf.h"
#include "f_ZDGXHLQYXXIntf.h"
#include "f_ZDGXHLTaxHZMgrIntf.h"
#include "f_ZDGXHLTaxMgrIntf.h"
#include "data_lock.h"
#include "host_objects.h"
#include "library.h"
#include "output.h"
#include "print/print_service.h"

namespace zapp {

struct GlobalOptions {
  std::string Data = "./zdgxhl-data";
  bool DataGiven = false;
  bool Json = false;
  bool Yes = false;
  std::string Library;
  // Only the set-up of an agent (and the demo) makes a new data folder;
  // everything else refuses a folder that does not hold one.
  bool CreateFolder = false;
  // How long a writer waits for another writer of the folder to finish.
  int LockWaitMs = 3000;
  // Where questions go when set (the web desk's page); nil: the terminal.
  // The answer, or nullopt when nobody could answer.
  std::function<std::optional<bool>(const std::string& question, bool destructive)> Ask;
};

class Session {
 public:
  Session(GlobalOptions options, Output& out);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // False after telling why when the data folder does not exist (or holds
  // no configuration) and may not be made.
  bool CheckFolder();
  // Takes the folder's writer lock for the session's life (see
  // DataFolderLock); false after telling by whom the folder is in use.
  bool LockForWriting(const std::string& holder);
  // The set-up of an agent may make the data folder.
  void AllowNewFolder() { options_.CreateFolder = true; }
  // The session writes: Open takes the lock in the holder's name first.
  void WriteAs(const std::string& holder) { writer_ = holder; }
  bool HoldsWriteLock() const { return lock_ != nullptr; }
  // Asks before an action. --yes answers yes. A destructive action
  // (deleting, voiding, replacing) defaults to no, and where nobody can be
  // asked it fails, saying that --yes is needed; any other question is
  // answered yes there.
  bool Confirm(const std::string& question, bool destructive);
  // Opens the host for the data folder; false after telling why.
  bool Open(const std::optional<zhost::HostConfig>& newFolderConfig = std::nullopt);
  // Loads the service library (once); false after telling why.
  bool LoadLibrary();
  // Ends the managers and unloads the library (also done by the destructor).
  void Close();

  const GlobalOptions& Options() const { return options_; }
  Output& Out() { return out_; }
  // The host; opened on first use (a folder that cannot be opened raises,
  // after telling why).
  zhost::HostEnvironment& Env();
  zhost::HostConfig& Config() { return Env().Config(); }
  bool SaveConfig();

  // The managers; nil after telling why.
  zdgxhl::IZDGXHLQYXXMgr* Company();
  zdgxhl::IZDGXHLTaxMgr* Tax();
  zdgxhl::IZDGXHLDeclareMgr* Declare();
  zdgxhl::IZDGXHLTaxHZMgr* Summary();

  // A progress view of the host (a bar on a terminal).
  IntfPtr<zdgxhl::IProgressView> Progress();

  // One manager operation, the same way everywhere: clears the manager's
  // error information, calls operation() (which calls the manager and
  // returns its result: kResultOk when done, or a Boolean) and shows what the
  // information holds after it (Outcome). True when the operation was done
  // and its information tells of no failure. *done, when given, is whether
  // the manager said it was done, for callers that go on after a failure.
  //   if (!s.Run(mgr, "the export", [&] { return mgr->ExportObjects(cell, view); })) ...
  template <class M, class Operation>
  bool Run(M* mgr, const std::string& what, Operation&& operation, bool* done = nullptr) {
    Clear(mgr);
    const bool ok = Done(operation());
    if (done) *done = ok;
    return Outcome(mgr, ok, what);
  }
  // Whether a manager's result says the operation was done.
  static bool Done(std::int32_t result) { return result == zdgxhl::kResultOk; }
  static bool Done(bool result) { return result; }

  // The parts of Run, for the few operations that look at the error
  // information themselves. Clear empties a manager's error information;
  // Settle shows what it holds: kErrMessage (and kErrNone) as a message (a
  // failure when the operation failed), kErrReportFile as the report file's
  // text, any other code as a failure. The result is false when the
  // operation failed or the information tells of a failure.
  template <class M>
  void Clear(M* mgr) {
    IntfPtr<zdgxhl::IErrorInfo> e;
    if (mgr) mgr->ErrorInfo(e);
    if (e) e->Clear();
  }
  template <class M>
  bool Settle(M* mgr, bool ok) {
    IntfPtr<zdgxhl::IErrorInfo> e;
    if (mgr) mgr->ErrorInfo(e);
    return SettleInfo(e.get(), ok);
  }
  bool SettleInfo(zdgxhl::IErrorInfo* info, bool ok);
  // Settle, and when the operation failed without a word, says so with what
  // it was doing.
  template <class M>
  bool Outcome(M* mgr, bool ok, const std::string& what) {
    const int before = out_.ErrorCount();
    const bool r = Settle(mgr, ok);
    if (!r && out_.ErrorCount() == before) FailedSilently(what);
    return r;
  }
  void FailedSilently(const std::string& what);

  // The PDFs the print service wrote in this run.
  const std::vector<std::string>& Printed() const { return printed_; }
  // The next PDF is named after what it holds ("扣缴报告表_201508").
  void NameNextPrint(const std::string& stem) {
    if (print_) print_->SetNextName(stem);
  }
  int Exchanges() const { return net_ ? net_->Exchanges() : 0; }
  // The text of the last report an operation wrote ("" before any): as much
  // of it as is shown (a long one is cut, see ReadReportBounded).
  const std::string& LastReport() const { return lastReport_; }
  // Where the whole of the last report that was cut was kept ("" when none was).
  const std::string& LastReportCopy() const { return lastReportCopy_; }
  // The bureau's text of the last exchange ("" before any).
  std::string LastBureauReason() const { return net_ ? net_->LastReason() : std::string(); }

 private:
  template <class I>
  I* Manager(IntfPtr<I>& slot, const char* what);
  zhost::HttpNetOptions NetOptions();

  GlobalOptions options_;
  Output& out_;
  std::unique_ptr<DataFolderLock> lock_;
  std::string writer_;
  std::string lastReport_;
  std::string lastReportCopy_;
  std::unique_ptr<zhost::HostEnvironment> env_;
  IntfPtr<BureauNet> net_;
  IntfPtr<zhost::PrintService> print_;
  std::vector<std::string> printed_;
  ServiceLibrary library_;
  IntfPtr<zdgxhl::IZDGXHLQYXXMgr> company_;
  IntfPtr<zdgxhl::IZDGXHLTaxMgr> tax_;
  IntfPtr<zdgxhl::IZDGXHLDeclareMgr> declare_;
  IntfPtr<zdgxhl::IZDGXHLTaxHZMgr> summary_;
};

// The text of a report file the library wrote (GBK) in UTF-8; bytes that are
// not GBK come as they stand.
std::string ReadReportFile(const std::string& path);

// A report read a line at a time and kept in part: its first `entries` row
// entries ("行:N ...") and, of its other lines, the first `headBytes` and the
// last `tailLines` (the closing counts). The whole text goes, in UTF-8, to
// `copyPath` when one is given.
struct ReportExtract {
  std::string Text;            // what was kept, lines joined by "\n"
  long long EntriesLeft = 0;   // row entries not kept
  long long LinesLeft = 0;     // other lines not kept
  bool Cut() const { return EntriesLeft > 0 || LinesLeft > 0; }
  bool CopyWritten = false;
};
inline constexpr long long kReportEntriesKept = 100;
ReportExtract ReadReportBounded(const std::string& path, const std::string& copyPath = {},
                                long long entries = kReportEntriesKept, std::size_t headBytes = 256 * 1024,
                                std::size_t tailLines = 8);

// Texts between the host's UTF-8 and the interfaces' UTF-16.
inline std::string U8(const WideString& s) { return zhost::ToUtf8(s); }
inline WideString W(const std::string& s) { return zhost::FromUtf8(s); }

}  // namespace zapp
