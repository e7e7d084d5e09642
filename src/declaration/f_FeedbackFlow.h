// The feedback retrieval of a declaring manager over the selected
// declarations, written once for the declaration manager
// (f_ZDGXHLDeclareFeedback.cpp) and the summary-data manager
// (f_ZDGXHLTaxHZFeedback.cpp). Included only by those two units, each with its
// policy, the table of what differs between the two managers:
//
//   Mgr, Info, Infos            the manager and its declaration record types
//                               (TDeclaringTypes)
//   kClass                      the manager's class, the first part of the
//                               names of the operation frames
//   kStartsBeforeSelection      whether the progress view is started (and so
//                               finished) before the selection is looked at
//   kNoSelectionShown           whether an empty selection is shown to the user
//   AddEntries(request, d, first)
//                               appends one declaration to the request lists
//   SavePackage(mgr, file, items, report, view)
//                               applies one received package
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "f_Accessors.h"
#include "f_DeclaringPolicy.h"
#include "f_FeedbackPackage.h"
#include "f_Progress.h"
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

// The operations of the retrieval, each with a frame named
// "<P::kClass>.<operation>".
inline constexpr char16_t kNetFeedbackOp[] = u"NetFeedback";
inline constexpr char16_t kBuildRequestOp[] = u"BuildHQFKQQ";

// Writes the request document of the exchange; fileName receives its name
// (on failure it may name a file that was not written).
template <class P>
std::int32_t BuildRequest(typename P::Mgr& mgr, WideString& fileName) {
  return RunOp(TOpFrame{OpName<P, kBuildRequestOp>(), mgr.FErrorInfo.get()}, -1, [&]() -> std::int32_t {
    WriteFeedbackRequest(fileName);
    return 0;
  });
}

// Asks the bureau for the feedback of the selected declarations and applies
// each package received. -1 when nothing is selected.
template <class P>
std::int32_t Net(typename P::Mgr& mgr, typename P::Infos* items, IProgressView* view) {
  const TOpFrame frame{OpName<P, kNetFeedbackOp>(), mgr.FErrorInfo.get()};
  return RunOp(frame, -1, [&]() -> std::int32_t {
    IntfPtr<IProgressView> v = ViewOrDefault(view);
    v->Reset();
    v->SetText(kTextFeedbackNet);
    v->SetPosition(0);
    const std::vector<IntfPtr<typename P::Info>> selected = Selected<typename P::Info>(items);
    if (selected.empty()) return -1;
    TFeedbackRequest request;
    for (std::size_t i = 0; i < selected.size(); ++i) P::AddEntries(request, *selected[i], i == 0);
    request.TravelName = selected.back()->GetWYSBH() + u".zip";
    TFeedbackOutcome outcome;
    const TStatus exchanged = RunFeedbackExchange(
        frame.Name, request, *v, [&](WideString& fileName) { return BuildRequest<P>(mgr, fileName); },
        [&](const WideString& file, WideString& report) { return P::SavePackage(mgr, file, items, report, v.get()); },
        outcome);
    if (!exchanged.ok()) return Fail(frame, exchanged, -1);
    // the report of the packages goes out as code 2, whatever they gave
    if (!outcome.ReportFile.empty()) mgr.FErrorInfo->SetError(kErrReportFile, outcome.ReportFile);
    return outcome.AllApplied ? 0 : -1;
  });
}

// The manager's Feedback: clears the manager's error information; an empty
// selection fails with its message (set as the manager's error, and shown
// where the policy says); otherwise the exchange runs under the caller's
// progress view. True when every package received was applied.
template <class P>
bool Retrieve(typename P::Mgr& mgr, typename P::Infos* infos, IProgressView* progress) {
  std::optional<TProgress> view;
  if constexpr (P::kStartsBeforeSelection) {
    view.emplace(progress);
    (*view)->Start(kTextFeedbackStart, 100, kProgressCaption);
  }
  mgr.FErrorInfo->Clear();
  if (Selected<typename P::Info>(infos).empty()) {
    if constexpr (P::kNoSelectionShown) ShowMsg(kTextSelectForFeedback);
    mgr.FErrorInfo->SetError(kErrMessage, kTextSelectForFeedback);
    return false;
  }
  if (!view) view.emplace(progress);
  (*view)->Start(kTextFeedbackNetStart, 100, kProgressCaption);
  return Net<P>(mgr, infos, view->get()) == 0;
}

}  // namespace zdgxhl::feedback
