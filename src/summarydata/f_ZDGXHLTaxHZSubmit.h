// The submission side of the summary-data manager: the network declaration
// of summary-data declarations and the retrieval of their feedback. The
// manager's interface operations run these inside their operation frame
// ("TZDGXHLTaxHZMgr.Declare", "TZDGXHLTaxHZMgr.FeedBack": trace, a raised
// failure logged and set as error 1 with "异常:", result false), so a worker
// may raise.
#pragma once

#include "f_ZDGXHLTaxHZMgrIntf.h"

namespace zdgxhl {

class TZDGXHLTaxHZMgr;

bool DoDeclare(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* infos, IProgressView* progress);
bool DoFeedBack(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* infos, IProgressView* progress);

}  // namespace zdgxhl
