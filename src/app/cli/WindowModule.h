#pragma once

#include <QString>

// The window and its dialogs live in a library of their own that the program
// loads only when a window opens. A quiet conversion, an inspection, --help,
// --version and the setup run of an update then never map Qt's widget,
// display and network libraries, whose loading and relocation were most of
// the cost of a small run.

// What the window's library hands the program. The first two members never
// move: the program reads them before anything else, so a library left over
// from another build is turned away rather than called.
struct TWindowModule {
  const char* Version;  // the version the library was built as
  int Interface;        // kWindowModuleInterface of its build
  // The window run of the command line argv; flags as below. Returns the
  // process's exit code.
  int (*RunWindow)(int argc, char* argv[], unsigned flags);
};
// Raised whenever TWindowModule or the meaning of its members changes.
inline constexpr int kWindowModuleInterface = 1;
// The one name the library exports: a function without arguments that
// returns its TWindowModule.
inline constexpr char kWindowModuleEntry[] = "quillon_window_module";
using TWindowModuleEntry = const TWindowModule* (*)();
// A setup run could not install the download and goes on as a window.
inline constexpr unsigned kWindowRunSetupFailed = 1;

// Whether the window system can be reached: a display, or a platform chosen
// explicitly (offscreen, for tests and screenshots).
bool WindowSystemAvailable();
// Says on stderr that a window needs a display and how to convert without
// one; returns the exit code of such a run.
int ReportNoWindowSystem();

// Where the window's library is: the same place relative to the program in
// the build folder, an installed prefix and the package, so it is found from
// the program's own file (/proc/self/exe), not from a search path.
QString WindowModuleFile();

// The window run: without a window system it says so, as it does when the
// window's library is missing, can be changed by other users, cannot be
// loaded or is of another build (naming the file and why), and returns the
// usage exit code; otherwise the library's run.
int RunWindowModule(int argc, char* argv[], unsigned flags);
