// The summary-data manager's feedback: the request for the selected
// summary-data declarations (service "6022") and the packages the bureau
// answers with, applied to the caller's declarations and their rows in
// ZDGXHL_SBB. The exchange, the package walk and the shared texts are in
// f_FeedbackPackage.h. Deduction and invalidation documents are passed over:
// summary-data declarations have neither.
//
// The retrieval (f_FeedbackFlow.h, frames NetFeedback and BuildHQFKQQ) and
// SaveHQFKXX run in their own operation frames
// ("TZDGXHLTaxHZMgr.NetFeedback" ...: a raised failure is logged and set as
// error 1000001); the handlers run inside SaveHQFKXX's.
#pragma once

#include <cstdint>

#include "f_Status.h"
#include "f_ZDGXHLTaxHZMgrIntf.h"

namespace zdgxhl {

class TZDGXHLTaxHZMgr;
class TFeedbackDocument;

inline constexpr char16_t kHZFeedbackTitle[] = u"【上市公司股息红利报表申报确认】";

// One received package, applied to the declaration of items its name gives;
// report receives the package's block as for the declaration manager.
// When the package fails, that declaration gets back the values it had (its
// row is rolled back by the caller's transaction).
bool SaveHQFKXX(TZDGXHLTaxHZMgr& mgr, const WideString& fileName, IZDGXHLHZDeclareInfos* items,
                WideString& report, IProgressView* view);

// Appends its section to text; on failure the section says why (a refused
// store has logged itself), and info may hold values its row did not take
// (SaveHQFKXX gives them back).
TStatus SaveSBFKXX(TZDGXHLTaxHZMgr& mgr, const TFeedbackDocument& document, WideString& text,
                   IZDGXHLHZDeclareInfo* info);
// The state of the declaration a "fkxxbody" names, looked up in items; the
// number the package came under (packageNumber) stands for the package's
// declaration (package), which this package may have renumbered.
void ShowFKXX(TZDGXHLTaxHZMgr& mgr, const TFeedbackDocument& document, WideString& text, IZDGXHLHZDeclareInfos* items,
              IZDGXHLHZDeclareInfo* package = nullptr, const WideString& packageNumber = WideString());

}  // namespace zdgxhl
