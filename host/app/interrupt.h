// Interrupt and termination (SIGINT, SIGTERM, SIGHUP) during work with the
// bureau. Armed, the first signal does not kill the process in the middle of
// an operation: outside a request the operation goes on without sending
// anything more (every exchange not begun fails as a failed exchange does, so
// the library takes its lock back) and the command ends after it; while a
// request is on its way the bureau may already have it, so the process ends
// at once, leaving the declaration as sent, with the hint (e.g. "interrupted:
// run `zdgxhl declare feedback --all`"). A second signal ends the process at
// once in any case.
#pragma once

#include <string>

namespace zapp {

// Installs the handlers (once per process; the texts are those of the last
// call). `firstText` is said at the first signal outside a request; empty:
// the words for work with the bureau.
void ArmInterrupts(const std::string& inFlightHint, const std::string& firstText = {});
bool Interrupted();

// Brackets one request to the bureau, or any other wait a signal ends at
// once with the hint (a question at the terminal).
class RequestInFlight {
 public:
  RequestInFlight();
  ~RequestInFlight();
  RequestInFlight(const RequestInFlight&) = delete;
  RequestInFlight& operator=(const RequestInFlight&) = delete;
};

}  // namespace zapp
