#include "support/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

TReadResult ReadBytes(const QString& fileName, QByteArray& bytes, QString* error) {
  bytes.clear();
  const QFileInfo info(fileName);
  if (!info.exists()) {
    if (error) *error = QStringLiteral("No such file");
    return TReadResult::Missing;
  }
  if (info.isDir()) {
    if (error) *error = QStringLiteral("It is a folder, not a file");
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

TReadResult ReadText(const QString& fileName, QString& text, QString* error) {
  text.clear();
  QByteArray bytes;
  const TReadResult result = ReadBytes(fileName, bytes, error);
  if (result != TReadResult::Ok) return result;
  // The bytes are gone as soon as they are decoded: a large file need not
  // be held twice while it is read.
  text = Codecs::DecodeFileBytes(bytes, Codecs::AnsiCodePage());
  return TReadResult::Ok;
}

TReadResult ReadLines(const QString& fileName, QStringList& lines, QString* error) {
  lines.clear();
  QString text;
  const TReadResult result = ReadText(fileName, text, error);
  if (result == TReadResult::Ok) lines = SplitLines(text);
  return result;
}

bool WriteAtomically(const QString& fileName, const QByteArray& bytes, QString* error) {
  if (QFileInfo(fileName).isDir()) {
    if (error) *error = QStringLiteral("A folder of that name exists");
    return false;
  }
  QSaveFile file(fileName);
  // Unbuffered, so a short write (a full disk, a size limit) is seen here and
  // not lost inside a buffer flushed by commit().
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    if (error) *error = file.errorString();
    return false;
  }
  errno = 0;
  if (file.write(bytes) != bytes.size()) {
    // Qt often has no text for a short write; the system's is clearer
    // ("File too large", "No space left on device").
    const int cause = errno;
    if (error) *error = cause != 0 ? QString::fromLocal8Bit(std::strerror(cause)) : file.errorString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace TextFile
