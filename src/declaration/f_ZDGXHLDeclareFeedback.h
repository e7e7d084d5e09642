// The declaration manager's feedback: the request for the selected
// declarations (service "6022") and the packages the bureau answers with,
// applied to the stored declaration versions (ZDGXHLSBXXB). The exchange, the
// package walk and the shared texts are in f_FeedbackPackage.h.
//
// NetFeedback, BuildHQFKQQ and SaveHQFKXX run in their own operation frames
// ("TZDGXHLDeclareMgr.NetFeedback" ...: a raised failure is logged and set as
// error 1000001). The handlers run inside SaveHQFKXX's frame and may raise;
// a false result of a handler fails the package, whose transaction the
// exchange then rolls back.
#pragma once

#include <cstdint>
#include <optional>

#include "f_ZDGXHLDeclareIntf.h"

namespace zdgxhl {

class TZDGXHLDeclareMgr;

inline constexpr char16_t kDeclareFeedbackTitle[] = u"【上市公司股息红利申报】";

std::int32_t NetFeedback(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos* items, IProgressView* view);
std::int32_t BuildHQFKQQ(TZDGXHLDeclareMgr& mgr, WideString& fileName);
// One received package, applied to the stored declaration its name gives.
bool SaveHQFKXX(TZDGXHLDeclareMgr& mgr, const WideString& fileName, WideString& report, IProgressView* view);

// Handlers of the document kinds.
bool SaveSBFKXX(TZDGXHLDeclareMgr& mgr, const WideString& fileName, WideString& text, const WideString& digest,
                IZDGXHLDeclareInfo* info);
bool SaveKKFKXX(TZDGXHLDeclareMgr& mgr, const WideString& fileName, WideString& text, IZDGXHLDeclareInfo* info);
bool SaveZFFKXX(TZDGXHLDeclareMgr& mgr, const WideString& fileName, WideString& report, IZDGXHLDeclareInfo* info);
// The stored state of the declaration a "fkxxbody" names. package: the
// declaration of the package being applied, packageNumber the number the
// package came under. When the document names that number, the declaration
// is looked up under its number of now (this package may have renumbered
// it), nothing is reported when this package removed it, and the tax paid
// comes from the record (the deduction feedback sets it there; the table
// keeps no column for it).
void ShowFKXX(TZDGXHLDeclareMgr& mgr, const WideString& fileName, WideString& text,
              IZDGXHLDeclareInfo* package = nullptr, const WideString& packageNumber = WideString());

// The deduction flag KKFKBZ that the tax-deduction feedback stores for the
// bureau's result code sfcg; nothing for a code outside the table (KKFKBZ is
// then left as it is). See the handler.
std::optional<std::int32_t> DeductionFlagOf(const WideString& sfcg);

}  // namespace zdgxhl
