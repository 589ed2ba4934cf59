#pragma once

#include "support/DateTime.h"

// Puts every process-wide setting, registry and cache back as a fresh start
// of the program leaves it: en-US locale facts, the Western code page, no
// accounts, default reader and writer settings, no stores, no translator.
// Tests and fuzz targets call it between cases so that none sees what an
// earlier one left behind; any new process-wide state gets its reset here.
// fixedNow pins the clock (at UTC, tick count 0); 0 keeps the real clock.
void ResetProcessState(TDateTime fixedNow = 0);
