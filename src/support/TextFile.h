#pragma once

#include <QString>
#include <QStringList>

// Reading statement files into lines, and writing lines back atomically.
namespace TextFile {

// Splits text at CR LF, LF or a lone CR, as a text-file loader does; a final
// line break does not add an empty line.
QStringList SplitLines(QStringView text);

enum class TReadResult { Ok, Missing, Unreadable };

// Reads a whole file and decodes it: a byte-order mark decides; without one,
// valid UTF-8 is read as UTF-8 and anything else in the ANSI code page.
// On failure error (if given) says why.
TReadResult ReadLines(const QString& fileName, QStringList& lines, QString* error = nullptr);

// Writes bytes to fileName through a temporary file in the same folder that
// is renamed over the target only once everything is on disk, so a failed
// write never replaces a good file with half of a new one.
bool WriteAtomically(const QString& fileName, const QByteArray& bytes, QString* error = nullptr);

}  // namespace TextFile
