#include "support/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__linux__)
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define QUILLON_MAP_FILES 1
#endif

#include "support/Codecs.h"

namespace TextFile {

namespace {

// The next CR or LF from i on, n when there is none. Eight characters are
// compared at once where the processor allows; else four are tested at
// once for being below CR, which rules out nearly all of them.
qsizetype NextBreak(const char16_t* p, qsizetype i, qsizetype n) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi16(u'\r');
  const __m128i lf = _mm_set1_epi16(u'\n');
  while (n - i >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)));
    if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
    i += 8;
  }
#endif
  while (i < n) {
    if (i + 4 <= n) {
      quint64 four;
      std::memcpy(&four, p + i, sizeof four);
      if (((four - 0x000E000E000E000EULL) & ~four & 0x8000800080008000ULL) == 0) {
        i += 4;
        continue;
      }
    }
    if (p[i] == u'\n' || p[i] == u'\r') return i;
    ++i;
  }
  return n;
}

}  // namespace

TLineSource::TLineSource(QStringView text) : FText(text) { Advance(); }

TLineSource::TLineSource(const QStringList& lines) : FList(&lines) { Advance(); }

QStringView TLineSource::Next() {
  const QStringView line = FLine;
  Advance();
  return line;
}

// Finds the line after FLine ahead of time, so that Peek costs nothing and
// AtEnd knows whether one follows.
void TLineSource::Advance() {
  if (FList) {
    FAtEnd = FIndex >= FList->size();
    FLine = FAtEnd ? QStringView() : QStringView(FList->at(FIndex++));
    return;
  }
  const qsizetype n = FText.size();
  FAtEnd = FPos >= n;
  if (FAtEnd) {
    FLine = {};
    return;
  }
  const char16_t* p = FText.utf16();
  qsizetype i = NextBreak(p, FPos, n);
  FLine = FText.sliced(FPos, i - FPos);
  if (i + 1 < n && p[i] == u'\r' && p[i + 1] == u'\n') ++i;
  FPos = i + 1;
}

QStringList SplitLines(QStringView text) {
  // Counted first so the list is allocated once at its final size: a large
  // text has a million short lines, and a list grown step by step is
  // copied again at each step and left up to twice as large as needed.
  qsizetype count = 0;
  for (TLineSource source(text); !source.AtEnd(); source.Next()) ++count;
  QStringList lines;
  lines.reserve(count);
  for (TLineSource source(text); !source.AtEnd();) lines.append(source.Next().toString());
  return lines;
}

TReadResult ReadBytes(const QString& fileName, QByteArray& bytes, TMessage* error) {
  bytes.clear();
  const QFileInfo info(fileName);
  if (!info.exists()) {
    if (error) *error = TText::WhyNoSuchFile;
    return TReadResult::Missing;
  }
  if (info.isDir()) {
    if (error) *error = TText::WhyFolderNotFile;
    return TReadResult::Unreadable;
  }
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return TReadResult::Unreadable;
  }
  bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    bytes.clear();
    if (error) *error = file.errorString();
    return TReadResult::Unreadable;
  }
  return TReadResult::Ok;
}

#ifdef QUILLON_MAP_FILES
namespace {

// Below this a file is read: its copy costs little, and a mapping more
// than it saves.
constexpr qint64 kLeastMapped = 1 << 20;

// The files mapped at this moment, for the handler of the signal a read
// beyond a shortened file's end raises. A slot is free while its base is
// null; the handler only reads the slots.
struct TMappedRange {
  std::atomic<char*> base{nullptr};
  std::atomic<size_t> length{0};
  std::atomic<bool> cut{false};
};
constexpr int kRanges = 8;
TMappedRange gRanges[kRanges];
std::mutex gRangesLock;
struct sigaction gBusBefore;
size_t gPageSize = 4096;

// A read of a mapped page that its file no longer reaches: the rest of the
// mapping from that page on is replaced by zeros, which the read then
// gets, and the range is marked cut. Any other bus error goes to whatever
// handled it before, by giving the signal back to it: a fault recurs at
// once, and a signal sent by another process is sent again.
void OnBusError(int signal, siginfo_t* info, void*) {
  if (info && info->si_code > 0) {
    char* const at = static_cast<char*>(info->si_addr);
    for (TMappedRange& range : gRanges) {
      char* const base = range.base.load(std::memory_order_acquire);
      if (!base) continue;
      const size_t length = range.length.load(std::memory_order_relaxed);
      if (at < base || at >= base + length) continue;
      char* const page = base + (static_cast<size_t>(at - base) & ~(gPageSize - 1));
      const size_t rest = static_cast<size_t>(base + length - page);
      if (mmap(page, rest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
      range.cut.store(true, std::memory_order_relaxed);
      return;
    }
  }
  sigaction(SIGBUS, &gBusBefore, nullptr);
  if (!info || info->si_code <= 0) raise(signal);
}

// Handles the signal from the first mapping on; false when it cannot be.
bool HandleBusErrors() {
  static const bool handled = [] {
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) gPageSize = static_cast<size_t>(page);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &gBusBefore) == 0;
  }();
  return handled;
}

}  // namespace

struct TFileBytes::TMapping {
  int fd = -1;
  char* base = nullptr;
  size_t length = 0;
  TMappedRange* range = nullptr;
  struct stat opened {};

  ~TMapping() {
    if (range) {
      std::lock_guard lock(gRangesLock);
      range->base.store(nullptr, std::memory_order_release);
    }
    if (base) munmap(base, length);
    if (fd >= 0) close(fd);
  }

  // Maps the whole file read-only, its pages taken from the system's cache
  // at once; false leaves it to be read instead.
  bool Map(const QString& fileName) {
    fd = open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size < kLeastMapped) return false;
    if (sizeof(size_t) < sizeof(opened.st_size) && static_cast<unsigned long long>(opened.st_size) > SIZE_MAX / 2)
      return false;
    if (!HandleBusErrors()) return false;
    length = static_cast<size_t>(opened.st_size);
    void* at = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED) {
      length = 0;
      return false;
    }
    base = static_cast<char*>(at);
    std::lock_guard lock(gRangesLock);
    for (TMappedRange& free : gRanges) {
      if (free.base.load(std::memory_order_relaxed)) continue;
      free.cut.store(false, std::memory_order_relaxed);
      free.length.store(length, std::memory_order_relaxed);
      free.base.store(base, std::memory_order_release);
      range = &free;
      return true;
    }
    return false;  // too many at once: read
  }

  bool Changed() const {
    if (range->cut.load(std::memory_order_relaxed)) return true;
    struct stat now {};
    if (fstat(fd, &now) != 0) return true;
    return now.st_size != opened.st_size || now.st_mtim.tv_sec != opened.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != opened.st_mtim.tv_nsec || now.st_ctim.tv_sec != opened.st_ctim.tv_sec ||
           now.st_ctim.tv_nsec != opened.st_ctim.tv_nsec;
  }
};
#else
struct TFileBytes::TMapping {
  char* base = nullptr;
  size_t length = 0;
  bool Map(const QString&) { return false; }
  bool Changed() const { return false; }
};
#endif

TFileBytes::TFileBytes() = default;

TFileBytes::~TFileBytes() = default;

TReadResult TFileBytes::Read(const QString& fileName, TMessage* error, bool mayMap) {
  FMapping.reset();
  FBytes.clear();
  if (mayMap) {
    auto mapping = std::make_unique<TMapping>();
    if (mapping->Map(fileName)) {
      FMapping = std::move(mapping);
      return TReadResult::Ok;
    }
  }
  // Whatever could not be mapped is read, and fails as a reading fails.
  return ReadBytes(fileName, FBytes, error);
}

QByteArrayView TFileBytes::View() const {
  if (FMapping) return QByteArrayView(FMapping->base, static_cast<qsizetype>(FMapping->length));
  return FBytes;
}

bool TFileBytes::Mapped() const { return FMapping != nullptr; }

bool TFileBytes::Changed() const { return FMapping && FMapping->Changed(); }

void TFileBytes::Release() {
  FMapping.reset();
  FBytes = QByteArray();
}

TReadResult ReadText(const QString& fileName, QString& text, TMessage* error) {
  text.clear();
  QByteArray bytes;
  const TReadResult result = ReadBytes(fileName, bytes, error);
  if (result != TReadResult::Ok) return result;
  // The bytes are gone as soon as they are decoded: a large file need not
  // be held twice while it is read.
  text = Codecs::DecodeFileBytes(bytes, Codecs::AnsiCodePage());
  return TReadResult::Ok;
}

TReadResult ReadLines(const QString& fileName, QStringList& lines, TMessage* error) {
  lines.clear();
  QString text;
  const TReadResult result = ReadText(fileName, text, error);
  if (result == TReadResult::Ok) lines = SplitLines(text);
  return result;
}


namespace {

// Pieces waiting for the writer at most: the maker waits rather than let a
// large file pile up in memory beside the one it is writing.
constexpr size_t kMostWaiting = 4;

}  // namespace

struct TAtomicWriter::TState {
  explicit TState(const QString& fileName) : File(fileName) {}

  // One piece into the file; false, with the reason in Error, when not all
  // of it got there.
  bool WritePiece(const QByteArray& piece) {
    errno = 0;
    if (File.write(piece) == piece.size()) return true;
    // Qt often has no text for a short write; the system's is clearer
    // ("File too large", "No space left on device"), and the usual ones are
    // said in the user's language.
    const int cause = errno;
    switch (cause) {
      case 0: Error = File.errorString(); break;
      case ENOSPC: Error = TText::WhyNoSpaceLeft; break;
      case EDQUOT: Error = TText::WhyQuotaExceeded; break;
      case EFBIG: Error = TText::WhyFileTooLarge; break;
      default: Error = QString::fromLocal8Bit(std::strerror(cause)); break;
    }
    return false;
  }

  // Asks the system to start putting a piece just written on the disk,
  // without waiting for it: the commit's wait for every byte to be on the
  // disk then finds most of a large file there already, instead of all of
  // it still to be written. Where the system cannot, the commit writes it
  // all, as it always could.
  void StartWriteBack(qint64 length) {
#if defined(__linux__)
    const int fd = File.handle();
    if (fd >= 0 && length > 0) sync_file_range(fd, Written, length, SYNC_FILE_RANGE_WRITE);
#endif
    Written += length;
  }

  // The writer thread: every piece in turn, until Commit says no more come.
  void Run() {
    std::unique_lock lock(Lock);
    for (;;) {
      Changed.wait(lock, [this] { return !Waiting.empty() || Closing; });
      if (Waiting.empty()) return;
      QByteArray piece = std::move(Waiting.front());
      Waiting.pop_front();
      if (!Failed) {
        lock.unlock();
        const bool written = WritePiece(piece);
        if (written) StartWriteBack(piece.size());
        lock.lock();
        if (!written) Failed = true;
      }
      piece.truncate(0);
      Spares.push_back(std::move(piece));
      Changed.notify_all();
    }
  }

  void Stop() {
    if (!Thread.joinable()) return;
    {
      std::lock_guard lock(Lock);
      Closing = true;
    }
    Changed.notify_all();
    Thread.join();
  }

  QSaveFile File;
  bool Opened = false;
  qint64 Written = 0;  // bytes the writer thread wrote
  // Set once something failed; Error says what. The writer thread sets
  // them while it runs, the others read them once it is done.
  bool Failed = false;
  TMessage Error;
  std::mutex Lock;
  std::condition_variable Changed;
  std::deque<QByteArray> Waiting;
  std::vector<QByteArray> Spares;
  bool Closing = false;
  std::thread Thread;
};

TAtomicWriter::TAtomicWriter(const QString& fileName) : F(std::make_unique<TState>(fileName)) {
  if (QFileInfo(fileName).isDir()) {
    F->Failed = true;
    F->Error = TText::WhyFolderOfThatName;
    return;
  }
  // Unbuffered, so a short write (a full disk, a size limit) is seen where
  // it happens and not lost inside a buffer flushed by commit().
  if (!F->File.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    F->Failed = true;
    F->Error = F->File.errorString();
    return;
  }
  F->Opened = true;
}

TAtomicWriter::~TAtomicWriter() {
  F->Stop();
  // The temporary file goes with the save file unless it was committed.
  if (F->Opened) F->File.cancelWriting();
}

void TAtomicWriter::Write(QByteArray piece) {
  if (piece.isEmpty()) return;
  std::unique_lock lock(F->Lock);
  if (!F->Failed && !F->Thread.joinable()) {
    // Started with the first piece: a file that fits one piece is written
    // by Commit without a thread at all.
    try {
      F->Thread = std::thread([state = F.get()] { state->Run(); });
    } catch (const std::system_error&) {
      // Without a thread each piece is written here, in turn.
      lock.unlock();
      if (!F->WritePiece(piece)) F->Failed = true;
      piece.truncate(0);
      lock.lock();
      F->Spares.push_back(std::move(piece));
      return;
    }
  }
  if (F->Failed) {
    // Still made whole by the caller, but no longer worth writing.
    piece.truncate(0);
    F->Spares.push_back(std::move(piece));
    return;
  }
  F->Changed.wait(lock, [this] { return F->Waiting.size() < kMostWaiting || F->Failed; });
  F->Waiting.push_back(std::move(piece));
  F->Changed.notify_all();
}

QByteArray TAtomicWriter::Spare() {
  std::lock_guard lock(F->Lock);
  if (F->Spares.empty()) return QByteArray();
  QByteArray spare = std::move(F->Spares.back());
  F->Spares.pop_back();
  return spare;
}

bool TAtomicWriter::Commit(const QByteArray& last, TMessage* error) {
  F->Stop();
  if (!F->Failed && !last.isEmpty() && !F->WritePiece(last)) F->Failed = true;
  if (F->Failed) {
    if (error) *error = F->Error;
    return false;
  }
  F->Opened = false;
  if (!F->File.commit()) {
    if (error) *error = F->File.errorString();
    return false;
  }
  return true;
}

bool WriteAtomically(const QString& fileName, const QByteArray& bytes, TMessage* error) {
  // The whole file as the last piece, which Commit writes itself: no thread
  // is started for it.
  TAtomicWriter file(fileName);
  return file.Commit(bytes, error);
}

}  // namespace TextFile
