#pragma once

// The processors this process may run on: those of its affinity mask where
// the system tells it (a `taskset` or a container's CPU set leaves fewer than
// the machine has), else every one the machine has; at least 1. The helper
// threads of a large statement are counted from it, so a process held to
// two processors does not start helpers that would only wait for each other.
int UsableCores();
