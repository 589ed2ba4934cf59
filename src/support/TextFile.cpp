#include "support/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  if (file.write(bytes) != bytes.size()) {
    if (error) *error = file.errorString();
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
