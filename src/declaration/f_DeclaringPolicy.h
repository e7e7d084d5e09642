// The record types of a declaring manager, the first lines of every policy
// table the shared workflows (f_NetDeclareFlow.h, f_FeedbackFlow.h,
// f_ReportPackageFlow.h) are instantiated with, and the names of their
// operation frames.
#pragma once

#include "f_Status.h"

namespace zdgxhl {

template <class M, class I, class Is = void>
struct TDeclaringTypes {
  using Mgr = M;      // the manager
  using Info = I;     // its declaration record
  using Infos = Is;   // its list of declarations
};

// "<P::kClass>.<Op>", the name of the frame of operation Op of the manager
// of policy P; made once.
template <class P, const char16_t* Op>
const char16_t* OpName() {
  static const WideString name = WideString(P::kClass) + u"." + Op;
  return name.c_str();
}

// A step's failure that the operation it came from (a store of the manager, a
// document writer) has reported already: nothing is left to report.
inline TStatus AlreadyReported() { return TStatus::LogOnly(WideString()); }

// The status of a step whose operation answers true on success and reports
// its own failure.
inline TStatus Reported(bool succeeded) { return succeeded ? TStatus::Ok() : AlreadyReported(); }

}  // namespace zdgxhl
