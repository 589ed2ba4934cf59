// A window library of another build, as an update or a half-finished
// install may leave beside the program: its entry answers, but with another
// version. The program must turn it away without calling it.

#include "cli/WindowModule.h"

namespace {

int NeverRun(int, char*[], unsigned) { __builtin_trap(); }

constexpr TWindowModule kModule{"2.9.9.0", kWindowModuleInterface, NeverRun};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TWindowModule* quillon_window_module() {
  return &kModule;
}
