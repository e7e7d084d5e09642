#include "commands.h"
namespace cli {
int Demo(const GlobalOptions&, const DemoOptions&, Output& out) {
  out.Error("demo: not yet");
  return kExitFailure;
}
}  // namespace cli
