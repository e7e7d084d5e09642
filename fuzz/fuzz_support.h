// Shared pieces of the libFuzzer harnesses: the multi-file input form, a
// reference host kept for the whole fuzzing process, in-memory zip and the
// host's package sealing, and the check that ends a run when an invariant
// breaks.
//
// Multi-file input: a harness whose outside input is several files reads the
// fuzzer's bytes as sections
//
//   @@ SB_HEAD.xml
//   <?xml ...?>...
//   @@ qyjbxx.zip/qyxx.xml
//   ...
//
// A line "@@ <name>" starts a section; the line break before the next "@@ "
// line belongs to the separator. Bytes before the first "@@ " line (or a whole
// input without one) form a section of the harness's default name. Seeds stay
// readable and the dictionaries' "@@ name" tokens let the fuzzer add files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "env/host_environment.h"

namespace zfuzz {

struct Section {
  std::string Name;
  std::string Bytes;
};

std::vector<Section> SplitSections(std::string_view data, const std::string& defaultName);

// The outcome of an exchange that a section "result" asks for: its first line
// holds the code the exchange answers and the error code the network manager
// reports (decimal integers; the error code is the result's when missing or
// 0, as a network manager reports a failure), its further lines the error
// text. Without the section the exchange succeeds. The received files are the
// caller's.
zhost::ScriptedNetManager::Outcome OutcomeOf(const std::vector<Section>& sections);

// Ends the run with a message: libFuzzer records the input as a crash.
[[noreturn]] void Fail(const std::string& what);
#define ZFUZZ_CHECK(cond, what)                                             \
  do {                                                                      \
    if (!(cond)) ::zfuzz::Fail(std::string(#cond) + ": " + (what));         \
  } while (0)

// A whole reference host (in-memory database, scripted network, the library's
// services registered) over a temporary data folder, made on first use and
// made again every so many runs so that what the host keeps per operation
// (handed-out views, questions) does not grow without bound.
class FuzzHost {
 public:
  // The host of this process.
  static FuzzHost& Get();
  // The host for the next input (counts the runs, renews the host when due).
  static FuzzHost& BeginRun();
  zhost::HostEnvironment& Env() { return *env_; }
  zhost::ScriptedNetManager& Net() { return *env_->ScriptedNet(); }
  zhost::SqliteDatabase& Db() { return env_->Database(); }
  const zhost::HostFolders& Folders() const { return env_->Folders(); }

  // Statements of the harness itself, straight to SQLite (not library statements).
  void Exec(const std::string& sql);
  std::int64_t QueryInt(const std::string& sql);

  // Objects kept from run to run (a manager whose start-up loading does not
  // depend on the input) are released by `release` before the host is renewed
  // or closed.
  void OnRenew(std::function<void()> release) { releases_.push_back(std::move(release)); }

  // Puts the database into the state `arrange` leaves it in. The first time
  // for a key, `arrange` runs on the database as the host made it and the
  // database's pages are kept under the key; every later call puts those pages
  // back (sqlite3_deserialize) unless the database still holds them, which
  // costs no statement (SQLite reads the schema again after a restore, so a
  // run that changed nothing skips it). The pages outlive a renewal of the
  // host (the schema does not change).
  void Restore(const std::string& key, const std::function<void(FuzzHost&)>& arrange);
  // The database's pages as they stand: equal pages, equal data.
  std::string Pages();
  // The database holds the pages of the last Restore (nothing changed since).
  bool Unchanged() { return restored_ && Holds(*restored_); }

  // After a run: no queued network outcome, no fault armed, no open
  // transaction, work/ and receive/ emptied.
  void EndRun();

  ~FuzzHost();

 private:
  FuzzHost();
  void Open();
  void Close();
  void Deserialize(const std::string& pages);
  bool Holds(const std::string& pages);
  std::string root_;
  std::unique_ptr<zhost::HostEnvironment> env_;
  std::string clean_;                           // the pages of a freshly opened host
  std::map<std::string, std::string> arranged_;  // Restore's pages by key
  const std::string* restored_ = nullptr;  // the pages of the last Restore
  std::vector<std::function<void()>> releases_;
  void Empty(const std::string& folder);
  std::map<std::string, int> folderFds_;  // the emptied folders, open between runs
  int runs_ = 0;
};

// The bytes of a zip archive holding the entries in order (libzip, in memory).
std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& entries);
// The bytes sealed as the host's DecryptFile (mode 0) reads them, with the
// host's crypt parameter and a low iteration count.
std::string Sealed(const std::string& plain);

// Texts of the fuzzer's bytes: UTF-8 when they are valid UTF-8, otherwise the
// bytes read pairwise as UTF-16 code units.
std::u16string WideOf(std::string_view bytes);

}  // namespace zfuzz
