// Reader child processes kept for many files. The spreadsheet readers run a
// reader whose faults must not end the host (liborcus's assertions, freexl's
// overruns) in a child process. By default each file gets a child of its
// own. A process that reads very many files one after another (a fuzzer)
// keeps one child per kind of reading instead: the child is forked once and
// serves request after request through a socket; when it dies, takes too
// long or answers brokenly, it is ended and the next request starts another.
// Forking a large process costs far more than reading a small file, so the
// children are forked by a small starter process that is forked once, when
// the keeping is turned on.
#pragma once

#include <string>

namespace zhost::excel {

// The work a kept child does for one request: it runs in the child only, and
// what it returns goes back to the parent as the answer.
using ChildWork = std::string (*)(const std::string& request);

// Whether the readers keep their children (off by default). Turn it on early,
// while the process is small: that starts the starter.
void KeepReaderChildren(bool keep);
bool KeepingReaderChildren();

enum class ChildEnd { Answered, Failed, TimedOut };

// Runs work(request) in the kept child of `work` (started when there is none)
// and waits up to limitMs for its answer. Failed: the child died or could not
// be started or reached; TimedOut: it was still working at the limit. In both
// cases the child is ended (the next call starts a fresh one).
ChildEnd RunInKeptChild(ChildWork work, const std::string& request, int limitMs, std::string& answer);

// Ends every kept child (and waits for it).
void EndReaderChildren();

}  // namespace zhost::excel
