/*
 * Takes, names and queries an flock on one file in the data folder. Acquire tries for the
 * exclusive lock until its deadline, then writes the holder's text into the file; the descriptor
 * kept in the object carries the lock until the destructor releases it. Holder tests the same lock
 * through a descriptor of its own.
 */
#include "data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace zapp {

namespace {

std::string LockPath(const std::string& folder) { return folder + "/" + kLockFileName; }

std::string ReadHolder(int fd) {
  std::string text;
  char buf[256];
  // Reading ends at end of file, at an error or once 1024 bytes are in; pread leaves the
  // descriptor's position alone.
  for (off_t at = 0; text.size() < 1024;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

std::unique_ptr<DataFolderLock> DataFolderLock::Acquire(const std::string& folder, const std::string& holder,
                                                        int waitMs, std::string* error) {
  const std::string path = LockPath(folder);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = "cannot open the lock file " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // A waitMs of zero or less still gives one try, because the deadline is checked only after flock
  // has failed. With 120 ms the tries fall at about 0, 50, 100 and 150 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      if (error) *error = "cannot lock the data folder " + folder + ": " + std::strerror(errno);
      ::close(fd);
      return nullptr;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      const std::string by = ReadHolder(fd);
      if (error)
        *error = "the data folder " + folder + " is in use by " + (by.empty() ? std::string("another program") : by) +
                 "; try again when it has finished";
      ::close(fd);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string text = holder + ", pid " + std::to_string(::getpid()) + "\n";
  // Truncating first keeps the rest of a longer earlier name from standing behind a shorter one.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    // The lock holds all the same; only the holder's name is missing.
  }
  return std::unique_ptr<DataFolderLock>(new DataFolderLock(fd));
}

DataFolderLock::~DataFolderLock() {
  // The name goes first, then the lock: a waiting writer never reads a
  // finished holder's name as the current one.
  if (::ftruncate(fd_, 0) != 0) {
  }
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

std::string DataFolderLock::Holder(const std::string& folder) {
  const int fd = ::open(LockPath(folder).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string by;
  // The shared try fails while a writer holds the exclusive lock, even one in this same process,
  // since each open has its own flock state.
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);  // nobody holds it
  } else {
    by = ReadHolder(fd);
  }
  ::close(fd);
  return by;
}

}  // namespace zapp
