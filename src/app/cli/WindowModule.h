#pragma once


#include <cstddef>

// The window and its dialogs live in a library of their own that the program
// loads only when a window opens. A quiet conversion, an inspection, --help,
// --version and the setup run of an update then never map Qt's widget,
// display and network libraries, whose loading and relocation were most of
// the cost of a small run. The library's bytes are inside the program's own
// file, so the program stays one file that an update replaces whole, and a
// copy runs wherever it is put: nothing is installed or looked up beside it.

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

// Set only by tests: the kernel is taken to refuse an executable memory
// file, as it does under vm.memfd_noexec=2, so the library goes the way
// through a private folder.
inline constexpr char kWindowModuleNoMemoryFileForTests[] = "QUILLON_TEST_NO_MEMFD";

// The window run with the library whose bytes are image (size bytes):
// without a window system it says so and returns the usage exit code. The
// library is loaded from a memory file; where the kernel refuses an
// executable one or /proc is missing, from a file in a fresh folder of our
// own below the runtime or the temporary folder, removed again at once.
// When neither works, or the library is of another build, it says why and
// returns the usage exit code, as a run without a display does; otherwise
// the library's run.
int RunWindowModule(int argc, char* argv[], unsigned flags, const void* image, std::size_t size);
