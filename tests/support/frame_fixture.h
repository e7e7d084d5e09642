// A minimal host around the library's units linked into a test: the host
// factory registered through the window class and found by the frame.
#pragma once

#include <gtest/gtest.h>

#include "core/host_core.h"
#include "f_ServiceLibrary.h"

namespace ztest {

class FrameHost {
 public:
  FrameHost() : factory_(zdgxhl::New<zhost::ServiceFactory>()), session_(factory_) { zdgxhl::FrameModuleInit(); }
  ~FrameHost() {
    factory_->ClearServiceRefs();
    zdgxhl::FrameModuleFinal();
  }
  zhost::ServiceFactory& Factory() { return *factory_; }
  zhost::Debugger& Debug() { return factory_->Debug(); }

 private:
  zdgxhl::IntfPtr<zhost::ServiceFactory> factory_;
  zhost::HostSession session_;
};

}  // namespace ztest
