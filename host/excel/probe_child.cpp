#include "probe_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zhost::excel {

namespace {

// One kept child per kind of work: its process and the parent's end of the
// socket pair (a socket, so that writing to a child that died fails with
// EPIPE instead of raising SIGPIPE in the parent). Direct: forked by this
// process (which waits for it), not by the starter.
struct Kept {
  ChildWork Work;
  pid_t Pid;
  int Fd;
  bool Direct;
};

bool g_keep = false;
std::vector<Kept> g_children;

using Clock = std::chrono::steady_clock;

// Waits until fd is ready for `events` or the deadline passes (no deadline:
// waits for ever). False on the deadline or a poll failure.
bool WaitReady(int fd, short events, const Clock::time_point* until) {
  for (;;) {
    int timeout = -1;
    if (until) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now()).count();
      if (left <= 0) return false;
      timeout = static_cast<int>(left);
    }
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

bool SendAll(int fd, const char* data, std::size_t size, const Clock::time_point* until) {
  while (size > 0) {
    if (!WaitReady(fd, POLLOUT, until)) return false;
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly size bytes; `timedOut` tells a deadline from a closed or
// broken socket.
bool ReceiveAll(int fd, char* data, std::size_t size, const Clock::time_point* until, bool* timedOut) {
  while (size > 0) {
    if (!WaitReady(fd, POLLIN, until)) {
      if (timedOut) *timedOut = true;
      return false;
    }
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A message: its length (8 bytes, host order) and its bytes.
bool SendMessage(int fd, const std::string& m, const Clock::time_point* until) {
  const std::uint64_t n = m.size();
  return SendAll(fd, reinterpret_cast<const char*>(&n), sizeof n, until) && SendAll(fd, m.data(), m.size(), until);
}

bool ReceiveMessage(int fd, std::string& m, const Clock::time_point* until, bool* timedOut) {
  std::uint64_t n = 0;
  if (!ReceiveAll(fd, reinterpret_cast<char*>(&n), sizeof n, until, timedOut)) return false;
  if (n > (std::uint64_t{1} << 32)) return false;
  m.assign(static_cast<std::size_t>(n), '\0');
  return ReceiveAll(fd, m.data(), m.size(), until, timedOut);
}

// The child's life: request after request until the parent closes its end.
[[noreturn]] void Serve(ChildWork work, int fd) {
  for (;;) {
    std::string request;
    if (!ReceiveMessage(fd, request, nullptr, nullptr)) ::_exit(0);
    const std::string answer = work(request);
    if (!SendMessage(fd, answer, nullptr)) ::_exit(2);
  }
}

// The starter: a small process forked once, while this process is still
// small, that forks the kept children on request. A child that dies is
// replaced by a fork of the starter, which costs far less than a fork of a
// large process (and leaves this process's pages unshared).
pid_t g_starterPid = -1;
int g_starterFd = -1;

// The starter reaps its children only when it is asked for the next one, so
// a child's pid stays its own until it is ended here.
void End(Kept& k) {
  ::close(k.Fd);
  ::kill(k.Pid, SIGKILL);
  if (!k.Direct) return;
  int status = 0;
  while (::waitpid(k.Pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Forks a child serving `work` on socket end `fd`, from this process; the
// child closes `others` (ends that stay with their owner).
pid_t ForkServing(ChildWork work, int fds[2], const std::vector<int>& others) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return pid;
  }
  if (pid == 0) {
    ::close(fds[0]);
    for (int fd : others) ::close(fd);
    Serve(work, fds[1]);
  }
  ::close(fds[1]);
  return pid;
}

// The starter's life: a request is the work's address; the answer the
// child's pid, with the parent's end of its socket attached. Ended children
// are reaped (their time counts as the starter's) before each new one; when
// the parent goes, the starter waits for the rest.
[[noreturn]] void RunStarter(int fd) {
  for (;;) {
    std::uintptr_t work = 0;
    if (!ReceiveAll(fd, reinterpret_cast<char*>(&work), sizeof work, nullptr, nullptr)) {
      while (::wait(nullptr) > 0 || errno == EINTR) {
      }
      ::_exit(0);
    }
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    int fds[2];
    std::int64_t pid = -1;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0)
      pid = ForkServing(reinterpret_cast<ChildWork>(work), fds, {fd});
    msghdr msg{};
    iovec iov{&pid, sizeof pid};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (pid > 0) {
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &fds[0], sizeof(int));
    }
    const ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (pid > 0) ::close(fds[0]);
    if (sent != static_cast<ssize_t>(sizeof pid)) ::_exit(0);
  }
}

void StartStarter() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid == 0) {
    ::close(fds[0]);
    RunStarter(fds[1]);
  }
  ::close(fds[1]);
  g_starterPid = pid;
  g_starterFd = fds[0];
}

void EndStarter() {
  if (g_starterPid < 0) return;
  ::close(g_starterFd);
  int status = 0;
  while (::waitpid(g_starterPid, &status, 0) < 0 && errno == EINTR) {
  }
  g_starterPid = -1;
  g_starterFd = -1;
}

// A child from the starter: false when the starter is gone or failed.
bool StartFromStarter(ChildWork work, Kept& kept) {
  if (g_starterPid < 0) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(work);
  std::int64_t pid = -1;
  msghdr msg{};
  iovec iov{&pid, sizeof pid};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t got = -1;
  if (SendAll(g_starterFd, reinterpret_cast<const char*>(&address), sizeof address, nullptr)) {
    do {
      got = ::recvmsg(g_starterFd, &msg, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
  }
  const cmsghdr* c = got == static_cast<ssize_t>(sizeof pid) ? CMSG_FIRSTHDR(&msg) : nullptr;
  if (!c || c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || pid <= 0) {
    EndStarter();
    return false;
  }
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
  kept = {work, static_cast<pid_t>(pid), fd, false};
  return true;
}

Kept* Start(ChildWork work) {
  Kept kept{};
  if (!StartFromStarter(work, kept)) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
    std::vector<int> others;
    for (const Kept& k : g_children) others.push_back(k.Fd);
    if (g_starterFd >= 0) others.push_back(g_starterFd);
    const pid_t pid = ForkServing(work, fds, others);
    if (pid < 0) return nullptr;
    kept = {work, pid, fds[0], true};
  }
  g_children.push_back(kept);
  return &g_children.back();
}

}  // namespace

void KeepReaderChildren(bool keep) {
  g_keep = keep;
  if (keep && g_starterPid < 0) StartStarter();
  if (!keep) EndReaderChildren();
}

bool KeepingReaderChildren() { return g_keep; }

ChildEnd RunInKeptChild(ChildWork work, const std::string& request, int limitMs, std::string& answer) {
  answer.clear();
  Kept* kept = nullptr;
  for (Kept& k : g_children)
    if (k.Work == work) kept = &k;
  if (!kept) kept = Start(work);
  if (!kept) return ChildEnd::Failed;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(limitMs);
  bool timedOut = false;
  if (SendMessage(kept->Fd, request, &until) && ReceiveMessage(kept->Fd, answer, &until, &timedOut))
    return ChildEnd::Answered;
  // A sending that ran into the deadline counts as taking too long as well.
  if (!timedOut && Clock::now() >= until) timedOut = true;
  answer.clear();
  End(*kept);
  g_children.erase(g_children.begin() + (kept - g_children.data()));
  return timedOut ? ChildEnd::TimedOut : ChildEnd::Failed;
}

void EndReaderChildren() {
  for (Kept& k : g_children) End(k);
  g_children.clear();
  EndStarter();
}

}  // namespace zhost::excel
