#include "support/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

#include "support/Codecs.h"

namespace TextFile {

QStringList SplitLines(QStringView text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (c != u'\n' && c != u'\r') continue;
    lines << text.sliced(start, i - start).toString();
    if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < n) lines << text.sliced(start).toString();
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
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    if (error) *error = file.errorString();
    return TReadResult::Unreadable;
  }
  lines = SplitLines(Codecs::DecodeFileBytes(bytes, Codecs::AnsiCodePage()));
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
