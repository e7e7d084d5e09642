/*
 * Decides, when a signal arrives, between leaving at once and only recording it. ArmInterrupts
 * renders both texts into fixed buffers before it installs OnSignal, and the handler picks its
 * course from two flags: one that RequestInFlight sets for its lifetime, the other set at the
 * first signal and read through Interrupted.
 */
#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zapp {

namespace {

volatile sig_atomic_t g_inFlight = 0;
volatile sig_atomic_t g_interrupted = 0;
// Written before the handlers are installed, read only by them.
char g_hint[512];
std::size_t g_hintLength = 0;
char g_first[512];
std::size_t g_firstLength = 0;

void Say(const char* text, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(2, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}

void OnSignal(int sig) {
  if (g_inFlight) {
    Say(g_hint, g_hintLength);
    ::_exit(128 + sig);
  }
  // The signal stays blocked while its handler runs, so the raised one waits and ends the process
  // on return.
  if (g_interrupted) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
  g_interrupted = 1;
  Say(g_first, g_firstLength);
}

std::size_t Keep(const std::string& text, char* into, std::size_t size) {
  const std::size_t n = std::min(text.size(), size);
  std::memcpy(into, text.data(), n);
  return n;
}

}  // namespace

void ArmInterrupts(const std::string& inFlightHint, const std::string& firstText) {
  static const char kBureau[] =
      "interrupted: nothing more goes to the bureau; the command ends after the current step "
      "(interrupt again to stop at once)";
  g_hintLength = Keep("\n" + inFlightHint + "\n", g_hint, sizeof g_hint);
  g_firstLength = Keep("\n" + (firstText.empty() ? std::string(kBureau) : firstText) + "\n", g_first, sizeof g_first);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool Interrupted() { return g_interrupted != 0; }

// A flag, not a count: the end of an inner bracket would clear it for an outer one.
RequestInFlight::RequestInFlight() { g_inFlight = 1; }
RequestInFlight::~RequestInFlight() { g_inFlight = 0; }

}  // namespace zapp
