#include "support/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

#include "support/Codecs.h"

namespace TextFile {

namespace {

// The next CR or LF from i on, n when there is none. Four characters are
// tested at once for being below CR, which rules out nearly all of them.
qsizetype NextBreak(const char16_t* p, qsizetype i, qsizetype n) {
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

QStringList SplitLines(QStringView text) {
  const char16_t* p = text.utf16();
  const qsizetype n = text.size();
  // Counted first so the list is allocated once at its final size: a large
  // statement has a million short lines, and a list grown step by step is
  // copied again at each step and left up to twice as large as needed.
  qsizetype count = 0;
  for (qsizetype i = NextBreak(p, 0, n), start = 0;; i = NextBreak(p, i, n)) {
    if (i == n) {
      if (start < n) ++count;
      break;
    }
    ++count;
    if (p[i] == u'\r' && i + 1 < n && p[i + 1] == u'\n') ++i;
    start = ++i;
  }

  QStringList lines;
  lines.reserve(count);
  for (qsizetype i = NextBreak(p, 0, n), start = 0;; i = NextBreak(p, i, n)) {
    if (i == n) {
      if (start < n) lines.append(QString(reinterpret_cast<const QChar*>(p + start), n - start));
      break;
    }
    lines.append(QString(reinterpret_cast<const QChar*>(p + start), i - start));
    if (p[i] == u'\r' && i + 1 < n && p[i + 1] == u'\n') ++i;
    start = ++i;
  }
  return lines;
}

TReadResult ReadLines(const QString& fileName, QStringList& lines, QString* error) {
  lines.clear();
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
  QString text;
  {
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
      if (error) *error = file.errorString();
      return TReadResult::Unreadable;
    }
    text = Codecs::DecodeFileBytes(bytes, Codecs::AnsiCodePage());
  }
  // The bytes are gone before the lines are made: a large file need not be
  // held three times over.
  lines = SplitLines(text);
  return TReadResult::Ok;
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
