// The submission side of the declaration manager: the network declaration,
// the feedback, amendment and invalidation. The manager's interface
// operations run these inside their operation frame
// ("TZDGXHLDeclareMgr.Declare" and so on: trace, a raised failure logged and
// set as error 1000001, result -1), so a worker may raise.
#pragma once

#include <cstdint>

#include "f_ZDGXHLDeclareIntf.h"

namespace zdgxhl {

class TZDGXHLDeclareMgr;

std::int32_t DoDeclare(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos* infos, IProgressView* progress);
std::int32_t DoFeedback(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos* infos, IProgressView* progress);
std::int32_t DoAmendDeclare(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos* infos, IProgressView* progress);
std::int32_t DoInvalidDeclare(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos* infos);

}  // namespace zdgxhl
