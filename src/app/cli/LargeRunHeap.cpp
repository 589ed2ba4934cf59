#include "LargeRunHeap.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define QUILLON_HEAP_TUNING 1
#endif

void PrepareHeapForInput(qint64 inputBytes) {
#ifdef QUILLON_HEAP_TUNING
  // Below this a conversion takes a few milliseconds and the faults do not
  // matter.
  constexpr qint64 kSmallInput = 1 << 20;
  if (inputBytes < kSmallInput) return;
  // A statement of one byte encoding takes about ten to sixteen times its
  // size once read (texts are UTF-16, every transaction its own object);
  // what goes past the reserve still works, on ordinary pages.
  constexpr qint64 kBytesPerInputByte = 32;
  constexpr qint64 kMost = qint64(1) << 30;  // the allocator's settings are ints
  const int reserve = static_cast<int>(std::min(inputBytes * kBytesPerInputByte, kMost));
  // Large blocks (the file's bytes, its decoded text, the document) come
  // from the same heap instead of mappings of their own, and freed memory
  // stays in it for the next phase rather than being returned and faulted
  // in again. 32 MB is the highest mapping threshold the allocator takes.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, reserve);
  // One allocation the heap cannot serve makes it grow by the padding.
  mallopt(M_TOP_PAD, reserve);
  char* const before = static_cast<char*>(sbrk(0));
  void* volatile probe = malloc(8 << 20);
  if (probe) static_cast<char*>(probe)[0] = 0;
  free(probe);
  char* const after = static_cast<char*>(sbrk(0));
  mallopt(M_TOP_PAD, 128 << 10);  // the allocator's default again
  if (before == reinterpret_cast<char*>(-1) || after == reinterpret_cast<char*>(-1) || after <= before) return;
  constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(before) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(after);
  // A refusal (huge pages switched off) leaves ordinary pages.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  Q_UNUSED(inputBytes);
#endif
}

bool LeaveMemoryToProcessEnd() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

int EndRunProcess(int code) {
  if (!LeaveMemoryToProcessEnd()) return code;
  std::fflush(nullptr);
  std::_Exit(code);
}

qint64 InputBytes(const QStringList& arguments) {
  qint64 total = 0;
  for (const QString& argument : arguments) {
    const QFileInfo info(argument);
    if (info.isFile()) total += info.size();
  }
  return total;
}
