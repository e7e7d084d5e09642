// The progress of one piece of work on the host's view: the one progress
// loop of the library.
//
// A TProgress holds the view of one operation (the caller's, or the silent
// default when the caller gives none) and finishes it on every way out of
// its scope, a failure or an early return included, unless Finish was called
// already. Start prepares the view for n steps; Step shows step i of n with
// its text (by default kLoadingStepText) and lets the host redraw once.
#pragma once

#include <cstdint>

#include "f_CommonImpl.h"
#include "f_ProgressViewIntf.h"

namespace zdgxhl {

// The step text of a load: "%d" takes the step, then the number of steps.
inline constexpr char16_t kLoadingStepText[] = u"正在加载数据[%d/%d]";

class TProgress {
 public:
  // The given view, or the silent default when it is nil.
  explicit TProgress(IProgressView* given);
  ~TProgress();
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  IProgressView* get() const { return view_.get(); }
  IProgressView* operator->() const { return view_.get(); }
  IProgressView& operator*() const { return *view_; }

  // Reset, the number of steps, and the view shown when show is set.
  void Start(std::int32_t steps, bool show = true);
  // Step i of n: the text (format with "%d" for i and for n), the position
  // i, one redraw of the host.
  void Step(std::int32_t i, std::int32_t n, const char16_t* format = kLoadingStepText);
  // Finishes the view now; the end of the scope does not finish it again.
  void Finish();

 private:
  IntfPtr<IProgressView> view_;
  bool finished_ = false;
};

}  // namespace zdgxhl
