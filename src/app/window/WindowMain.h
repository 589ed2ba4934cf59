#pragma once

#include "CommandLine.h"

// The interactive run: the window with the named files loaded, until it is
// closed. Without a display it says so and returns the usage exit code.
int RunWindow(int argc, char* argv[], const TCommandLine& cmd);

// Whether the window system can be reached: a display, or a platform chosen
// explicitly (offscreen, for tests and screenshots).
bool WindowSystemAvailable();
