// The declaration manager's feedback: the request for the selected
// declarations (service "6022") and the packages the bureau answers with,
// applied to the stored declaration versions (ZDGXHLSBXXB). The exchange, the
// package walk and the shared texts are in f_FeedbackPackage.h.
//
// The retrieval (f_FeedbackFlow.h, frames NetFeedback and BuildHQFKQQ) and
// SaveHQFKXX run in their own operation frames
// ("TZDGXHLDeclareMgr.NetFeedback" ...: a raised failure is logged and set as
// error 1000001). The handlers run inside SaveHQFKXX's frame and may raise;
// a failed handler fails the package, whose transaction the exchange then
// rolls back, and its status is reported by SaveHQFKXX.
#pragma once

#include <cstdint>
#include <optional>

#include "f_Status.h"
#include "f_ZDGXHLDeclareIntf.h"

namespace zdgxhl {

class TZDGXHLDeclareMgr;
class TFeedbackDocument;

inline constexpr char16_t kDeclareFeedbackTitle[] = u"【上市公司股息红利申报】";

// One received package, applied to the stored declaration its name gives.
// report receives the package's block, which on failure says why; nothing is
// added when the declarations cannot be loaded or none is the package's.
bool SaveHQFKXX(TZDGXHLDeclareMgr& mgr, const WideString& fileName, WideString& report, IProgressView* view);

// Handlers of the document kinds.
// Each appends its section to text (report); on failure the section says
// why, and info may hold values its row did not take (the package's
// transaction gives the row back).
TStatus SaveSBFKXX(TZDGXHLDeclareMgr& mgr, const TFeedbackDocument& document, WideString& text,
                   const WideString& digest, IZDGXHLDeclareInfo* info);
TStatus SaveKKFKXX(TZDGXHLDeclareMgr& mgr, const TFeedbackDocument& document, WideString& text,
                   IZDGXHLDeclareInfo* info);
TStatus SaveZFFKXX(TZDGXHLDeclareMgr& mgr, const TFeedbackDocument& document, WideString& report,
                   IZDGXHLDeclareInfo* info);
// The stored state of the declaration a "fkxxbody" names. package: the
// declaration of the package being applied, packageNumber the number the
// package came under. When the document names that number, the declaration
// is looked up under its number of now (this package may have renumbered
// it), nothing is reported when this package removed it, and the tax paid
// comes from the record (the deduction feedback sets it there; the table
// keeps no column for it).
void ShowFKXX(TZDGXHLDeclareMgr& mgr, const TFeedbackDocument& document, WideString& text,
              IZDGXHLDeclareInfo* package = nullptr, const WideString& packageNumber = WideString());

// The deduction flag KKFKBZ that the tax-deduction feedback stores for the
// bureau's result code sfcg; nothing for a code outside the table (KKFKBZ is
// then left as it is). See the handler.
std::optional<std::int32_t> DeductionFlagOf(const WideString& sfcg);

}  // namespace zdgxhl
