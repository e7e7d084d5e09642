#include "f_Progress.h"

#include "f_Routines.h"
#include "zplatform.h"

namespace zdgxhl {

TProgress::TProgress(IProgressView* given) : view_(ViewOrDefault(given)) {}

TProgress::~TProgress() {
  if (finished_) return;
  try {
    view_->Finish();
  } catch (...) {
    // A view that cannot close changes nothing of the work's result, and a
    // destructor must not raise.
  }
}

void TProgress::Start(std::int32_t steps, bool show) {
  view_->Reset();
  view_->SetMax(steps);
  if (show) view_->Show();
}

void TProgress::Step(std::int32_t i, std::int32_t n, const char16_t* format) {
  view_->SetText(Format(format, {IntToWide(i), IntToWide(n)}));
  view_->SetPosition(i);
  zplat::AppProcessMessages();
}

void TProgress::Finish() {
  finished_ = true;
  view_->Finish();
}

}  // namespace zdgxhl
