#include "SelfUpdater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>

#include "support/Utils.h"

// The installing half of the self-update, which the setup run of a freshly
// downloaded program needs. It is kept apart from the checking and the
// download so that the program runs it without the network library.

namespace {

constexpr int kCopyAttempts = 4;

// Copies from into a new file beside to and renames it over to, with the
// permissions of from: to is either its old self or a complete copy, never
// half written, and a running program file is replaced, not overwritten.
bool ReplaceWithCopy(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) return false;
  QSaveFile out(to);
  if (!out.open(QIODevice::WriteOnly)) return false;
  QByteArray buffer(64 * 1024, Qt::Uninitialized);
  for (;;) {
    const qint64 n = in.read(buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) break;
    if (out.write(buffer.constData(), n) != n) return false;
  }
  if (!out.setPermissions(in.permissions())) return false;
  return out.commit();
}

}  // namespace

int TSelfUpdater::RetryDelayMs = 1000;
int TSelfUpdater::StartDelayMs = 500;

QString TSelfUpdater::BackupName(const QString& dest) {
  const QFileInfo info(dest);
  const QString fileName = info.fileName();
  const qsizetype dot = fileName.lastIndexOf(u'.');
  const qsizetype folderLength = dest.size() - fileName.size();
  if (dot <= 0) return dest + QStringLiteral("_previous");
  return dest.left(folderLength + dot) + QStringLiteral("_previous") + fileName.mid(dot);
}

bool TSelfUpdater::CanReplaceFile(const QString& fileName) {
  if (fileName.isEmpty()) return false;
  // A file actually made there is the only sure answer: permission bits do
  // not tell about read-only mounts, and root passes every access check.
  QTemporaryFile probe(QFileInfo(fileName).absolutePath() + QStringLiteral("/.quillon-probe-XXXXXX"));
  return probe.open();
}

bool TSelfUpdater::IsElfFile(const QString& fileName) {
  QFile file(fileName);
  if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly)) return false;
  return file.read(4) == QByteArrayView("\x7F" "ELF");
}

bool TSelfUpdater::IsProgramToReplace(const QString& self, const QString& target) {
  if (self.isEmpty() || target.isEmpty()) return false;
  const QFileInfo targetInfo(target);
  if (targetInfo.fileName().compare(QFileInfo(self).fileName(), Qt::CaseInsensitive) != 0) return false;
  // A dangling link or anything else that only looks missing is not
  // created over.
  if (!targetInfo.exists() && !targetInfo.isSymLink()) return true;
  return IsElfFile(target);
}

bool TSelfUpdater::CopyMe(const QString& source, const QString& dest) {
  if (!IsProgramToReplace(source, dest)) return false;
  const QString backup = BackupName(dest);
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    // The old program may still be ending.
    QThread::msleep(static_cast<unsigned long>(RetryDelayMs));
    // The backup is a courtesy: without it the update still goes ahead. A
    // file under its name that is no program of ours belongs to the user.
    const QFileInfo backupInfo(backup);
    const bool backupFree = !backupInfo.exists() && !backupInfo.isSymLink();
    if (QFileInfo::exists(dest) && (backupFree || IsElfFile(backup))) ReplaceWithCopy(dest, backup);
    if (ReplaceWithCopy(source, dest)) return true;
  }
  return false;
}

bool TSelfUpdater::StartMe(const QString& location) {
  QThread::msleep(static_cast<unsigned long>(StartDelayMs));
  if (!QFileInfo(location).isFile()) return false;
  return QProcess::startDetached(location, QStringList());
}

void TSelfUpdater::RemoveDownloadFolder(const QString& self) {
  const QFileInfo program(self);
  const QString folder = program.absolutePath();
  const QFileInfo folderInfo(folder);
  if (!folderInfo.fileName().startsWith(QLatin1String(kUpdateDownloadFolderPrefix)) || folderInfo.isSymLink()) return;
  if (QFileInfo(folderInfo.absolutePath()).canonicalFilePath() != QFileInfo(GetTempFolder()).canonicalFilePath())
    return;
  // Only files: a folder inside is nothing a download made.
  QDir dir(folder);
  for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
    QFile::remove(entry.absoluteFilePath());
  QDir(folderInfo.absolutePath()).rmdir(folderInfo.fileName());
}

TSetupResult RunSetup(const QString& self, const QString& target) {
  if (!TSelfUpdater::IsProgramToReplace(self, target)) return TSetupResult::Refused;
  return TSelfUpdater::CopyMe(self, target) && TSelfUpdater::StartMe(target) ? TSetupResult::Installed
                                                                             : TSetupResult::NotInstalled;
}
