#pragma once

#include <QStringList>
#include <QtGlobal>

// Prepares the memory allocator for a run without a window that reads
// inputBytes of statements. A large statement becomes a few hundred
// thousand small allocations; made from 4 KB pages, each page costs the
// kernel a fault on first use: a fifth of the CPU time of a
// 100,000-transaction conversion, and the small pages slow the rest. The heap is grown once, by about what
// the run will need, and that stretch is marked for huge pages, so the
// kernel faults in 2 MB at a time. Memory is only used where it is touched,
// so the peak memory stays what it was (up to one huge page more).
// Small inputs leave the allocator as it is. Does nothing where the C
// library or the kernel offers no such control.
void PrepareHeapForInput(qint64 inputBytes);

// The summed size of the files among arguments that exist.
qint64 InputBytes(const QStringList& arguments);

// Whether a run without a window may leave what it loaded to the end of
// the process instead of freeing it. Builds that look for leaks free
// everything, so that a leak still shows.
bool LeaveMemoryToProcessEnd();

// Ends a run without a window with code, once stdout and stderr are
// flushed, without freeing what the run loaded (when
// LeaveMemoryToProcessEnd allows; otherwise returns code for main to
// return). Freeing a large statement's rows one by one costs about a
// twentieth of its conversion, for memory the system takes back anyway.
int EndRunProcess(int code);
