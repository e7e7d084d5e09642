// One writer at a time per data folder: an OS file lock (flock) on
// "zdgxhl.lock" in the folder, held for as long as the lock object lives.
// The holder writes what it is ("zdgxhl declare submit, pid 4711") into the
// file, so that a second writer can say by whom the folder is in use.
// Readers never take the lock. The lock goes with the process: a writer that
// crashes or is killed leaves no stale lock behind.
#pragma once

#include <memory>
#include <string>

namespace zapp {

inline constexpr const char* kLockFileName = "zdgxhl.lock";

class DataFolderLock {
 public:
  // The lock of the folder (which must exist), waiting up to waitMs for
  // another writer to finish; nil with *error ("the data folder X is in use
  // by zdgxhl declare submit, pid 4711") when it stays taken or the lock file
  // cannot be opened. `holder` names the command or service taking it.
  static std::unique_ptr<DataFolderLock> Acquire(const std::string& folder, const std::string& holder, int waitMs,
                                                 std::string* error);
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // Who holds the folder's lock now ("" when nobody does); never blocks.
  static std::string Holder(const std::string& folder);

 private:
  explicit DataFolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace zapp
