#include "f_OpFrame.h"

#include "f_Status.h"

namespace zdgxhl {

// A caught failure is reported the way a step's status is: logged, then set
// as the frame's code when the frame sets errors.
void ReportCaughtFailure(const TOpFrame& frame, const std::exception_ptr& failure) {
  ReportStatus(frame, CaughtStatus(frame, failure));
}

}  // namespace zdgxhl
