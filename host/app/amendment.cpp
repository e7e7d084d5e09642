/*
 * Decides whether an income summary may still change, and has an amendment's stored totals
 * computed again after a change. Both functions first look the declaration up by its id; the first
 * answers with a reason text, the second with true or false.
 */
#include "amendment.h"

namespace zapp {

using namespace zdgxhl;

std::string WhyIncomeIsFixed(Session& s, IZDGXHLTaxSummaryItem& summary) {
  const WideString sbwyid = summary.GetSBWYID();
  if (sbwyid.empty()) return {};
  const std::string id = U8(summary.GetWYID()), declaration = U8(sbwyid);
  IZDGXHLDeclareMgr* mgr = s.Declare();
  IntfPtr<IZDGXHLDeclareInfo> latest;
  if (mgr) mgr->GetDeclareInfoByWYID(sbwyid, latest);
  // A declaration the manager does not find leaves `latest` nil, so its income counts as fixed. An
  // amendment stops being open once its state is declared or voided.
  if (latest && latest->GetSBLX() == kSBLXAmend && latest->GetSBBZ() != kSBBZDeclared &&
      latest->GetSBBZ() != kSBBZVoided)
    return {};
  return "the income summary " + id + " belongs to the declaration " + declaration +
         ", which is sent and cannot change (`zdgxhl declare amend " + declaration +
         "` makes an amendment whose income can be changed until it is sent)";
}

bool RecomputeDeclaration(Session& s, const std::string& sbwyid) {
  IZDGXHLDeclareMgr* mgr = s.Declare();
  if (!mgr) return false;
  IntfPtr<IZDGXHLDeclareInfo> latest;
  mgr->GetDeclareInfoByWYID(W(sbwyid), latest);
  if (!latest) {
    s.Out().Error("the declaration " + sbwyid + " is not stored");
    return false;
  }
  // Loading the month's declarations computes each amendment's totals from
  // the summaries bound to it and stores them.
  IntfPtr<IZDGXHLDeclareInfos> infos;
  if (!s.Run(mgr, "computing the totals of the declaration " + sbwyid,
             [&] { return mgr->LoadDeclareInfos(infos, latest->GetSDYF(), nullptr); }))
    return false;
  s.Out().Message("the totals of the amendment " + sbwyid + " are computed again");
  return true;
}

}  // namespace zapp
