// What the network declarations of the declaration and the summary-data
// managers share: the exchange of a declaration package on service "6012",
// the log of its result, and the progress view finished however a run ends.
#pragma once

#include <cstdint>

#include "f_CommonIntf.h"
#include "f_NetMgrIntf.h"
#include "f_ProgressViewIntf.h"

namespace zdgxhl {

// Sends the declaration package of wysbh ("<wysbh>.zip", with params) under
// service "6012", carrying each file named in reportFile (one name per line,
// each sent under its bare file name). The result is the code of Send; the
// caller reads the network's last error.
std::int32_t SendDeclarePackage(INetManager& net, const WideString& wysbh, const WideString& params,
                                const WideString& reportFile);

// Logs "申报结果:[code]" and "申报结果：" with the text of error.
void LogDeclareResult(std::int32_t code, IErrorInfo* error);

// Finishes a progress view however the run ends.
struct TFinishOnExit {
  IProgressView* View;
  ~TFinishOnExit() {
    try {
      if (View) View->Finish();
    } catch (...) {
      // A view that cannot close changes nothing of the run's result, and a
      // destructor must not raise.
    }
  }
};

}  // namespace zdgxhl
