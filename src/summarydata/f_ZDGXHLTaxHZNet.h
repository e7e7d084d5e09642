// The network declaration of the summary-data manager: the declaration
// manager's routine (f_NetDeclareFlow.h) with the summary-data policy. The
// lock and its rollback only change the declaration's status row
// (UpdateObjectByWYSBH): nothing is inserted or deleted and no summaries are
// assigned; the reasons of a failure go into the manager's ErrorInfo.
//
// Each worker runs in its own operation frame ("TZDGXHLTaxHZMgr.NetDeclare"
// and so on: a raised failure logged and set as error 1000001).
#pragma once

#include <cstdint>

#include "f_ZDGXHLTaxHZMgrIntf.h"

namespace zdgxhl {

class TZDGXHLTaxHZMgr;

inline constexpr char16_t kHZMissingRegistrationLog[] =
    u"TZDGXHLTaxHZMgr.NetDeclare 申报失败。系统缺失关键参数，请尝试在【系统设置>>申报管理>>办税信息更新】功能中重新下载"
    u"办税信息后重试。";

// 0 when the loop went through every declaration; -1 when a lock failed (the
// lock undone) or the run raised. The progress view is finished in every case.
std::int32_t NetDeclare(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* infos, IProgressView* progress);

}  // namespace zdgxhl
