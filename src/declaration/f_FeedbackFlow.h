// The feedback retrieval of a declaring manager over the selected
// declarations, written once for the declaration manager
// (f_ZDGXHLDeclareFeedback.cpp) and the summary-data manager
// (f_ZDGXHLTaxHZFeedback.cpp). Included only by those two units, each with its
// policy, the table of what differs between the two managers:
//
//   Mgr, Info, Infos            the manager and its declaration record types
//   kNetFeedbackOp              the name of the operation frame
//   AddEntries(request, d, first)
//                               appends one declaration to the request lists
//   BuildRequest(mgr, fileName) writes the request document
//   SavePackage(mgr, file, items, report, view)
//                               applies one received package
#pragma once

#include <cstdint>
#include <vector>

#include "f_Accessors.h"
#include "f_FeedbackPackage.h"
#include "f_Routines.h"

namespace zdgxhl::feedback {

// The declarations of a selection, in order, without its empty places.
template <class Info, class Infos>
std::vector<IntfPtr<Info>> Selected(Infos* items) {
  std::vector<IntfPtr<Info>> list;
  if (!items) return list;
  for (std::int32_t i = 0, n = items->GetCount(); i < n; ++i) {
    IntfPtr<Info> info;
    items->GetItems(i, info);
    if (info) list.push_back(info);
  }
  return list;
}

// Asks the bureau for the feedback of the selected declarations and applies
// each package received. -1 when nothing is selected.
template <class P>
std::int32_t Net(typename P::Mgr& mgr, typename P::Infos* items, IProgressView* view) {
  return RunOp(TOpFrame{P::kNetFeedbackOp, mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    IntfPtr<IProgressView> v = ViewOrDefault(view);
    v->Reset();
    v->SetText(kTextFeedbackNet);
    v->SetPosition(0);
    const std::vector<IntfPtr<typename P::Info>> selected = Selected<typename P::Info>(items);
    if (selected.empty()) return -1;
    TFeedbackRequest request;
    for (std::size_t i = 0; i < selected.size(); ++i) P::AddEntries(request, *selected[i], i == 0);
    request.TravelName = selected.back()->GetWYSBH() + u".zip";
    return RunFeedbackExchange(
        P::kNetFeedbackOp, mgr.FErrorInfo.get(), request, *v,
        [&](WideString& fileName) { return P::BuildRequest(mgr, fileName); },
        [&](const WideString& file, WideString& report) { return P::SavePackage(mgr, file, items, report, v.get()); });
  });
}

}  // namespace zdgxhl::feedback
