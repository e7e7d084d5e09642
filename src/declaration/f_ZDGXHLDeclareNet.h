// The network declaration of the declaration manager: each selected
// declaration is locked (declared flag, stored, its summaries assigned), the
// agent's registration attached, the package built and sent under service
// "6012". A failed exchange, a package that cannot be built and a missing
// registration roll the lock back; a refused lock is undone and stops the run.
// The routine is shared with the summary-data manager (f_NetDeclareFlow.h).
//
// Each worker runs in its own operation frame ("TZDGXHLDeclareMgr.NetDeclare"
// and so on: a raised failure logged and set as error 1000001).
#pragma once

#include <cstdint>

#include "f_Texts.h"
#include "f_ZDGXHLDeclareIntf.h"

namespace zdgxhl {

class TZDGXHLDeclareMgr;

inline constexpr char16_t kDeclareServiceCode[] = u"6012";
inline constexpr char16_t kDeclareNoSelectionText[] = u"申报失败。请选择待申报的申报表。";
inline constexpr char16_t kDeclareLockFailedText[] = u"申报失败。原因：锁定申报表出错。";
// Logged when the table does not confirm a declaration's summaries as assigned.
inline constexpr char16_t kSummariesNotAssignedText[] = u"申报表[%s]的汇总数据未能全部保存申报关联。";
inline constexpr char16_t kDeclareProgressText[] = u"正在进行申报，请稍等";
// The code under which a lock marks the declaration as being processed by
// the bureau (SBFKBZ 5).
inline constexpr std::int32_t kLockProcessingCode = 7001;

// 0 when the loop went through every declaration; -1 when a lock failed or
// the run raised. The progress view is finished in every case.
std::int32_t NetDeclare(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos* infos, IProgressView* progress);
// SBBZ 2, SBSJ now, SBFKBZ 5 for code 7001, SBFKXX empty; stored by WYSBH; a
// normal declaration is inserted (unless its row exists already) and its
// summaries are assigned to it.
bool LockSBB(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, std::int32_t code);
// Undoes a lock: SBFKBZ 0, SBBZ 1, stored by WYSBH; a normal declaration is
// then deleted (all versions) and its summaries released. The result is the
// update's.
bool UnlockSBB(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info);

}  // namespace zdgxhl
