#pragma once

#include "cli/CommandLine.h"

class TfmMain;
class TSingleInstanceServer;

// The interactive run: the window with the named files loaded, until it is
// closed. When this user's window is already open, the files go to it
// instead and the run ends with 0. Without a display it says so and returns
// the usage exit code.
int RunWindow(int argc, char* argv[], const TCommandLine& cmd);

// The files later starts hand over are added to the rows in window, once
// it is free (no load running, no dialog open), and the window comes
// forward.
void ReceiveHandedFiles(TSingleInstanceServer& server, TfmMain& window);
