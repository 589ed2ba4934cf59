// The entry of the window's library (see cli/WindowModule.h): the only name
// it exports, so nothing else of it can collide with the program's own copy
// of the widget-free code.

#include "BuildInfo.h"
#include "WindowMain.h"
#include "cli/WindowModule.h"

namespace {

int RunLibraryWindow(int argc, char* argv[], unsigned flags) {
  // The program decided on a window from the same command line; the library
  // reads it again so that nothing but plain C crosses between the two.
  TCommandLine cmd = ParseCommandLine(argc, argv);
  cmd.SetupFailed = (flags & kWindowRunSetupFailed) != 0;
  return RunWindow(argc, argv, cmd);
}

constexpr TWindowModule kModule{QUILLON_FILE_VERSION, kWindowModuleInterface, RunLibraryWindow};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TWindowModule* quillon_window_module() {
  return &kModule;
}
