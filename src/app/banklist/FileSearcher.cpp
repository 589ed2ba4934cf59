/*
 * Walks folder trees depth-first until a file of the wanted name turns up, and builds the folder
 * patterns such a search can start from. Both public searches reset the visited set and the count
 * once, then hand their start folders to the recursive SearchTree. Several start folders therefore
 * share one budget of MaxDirectories, and a tree reachable from two of them is walked once.
 */
#include "FileSearcher.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Links to folders are not filtered out, so SearchTree has to guard against cycles. Without
// NoDotAndDotDot the walk would climb out of its tree through "..".
constexpr QDir::Filters kFolders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden;

}  // namespace

void TMyFileSearcher::StartSearch() {
  FEntered.clear();
  FEnteredCount = 0;
}

QString TMyFileSearcher::SearchForFile(const QStringList& DirectoriesToStart, const QString& aFileName) {
  StartSearch();
  for (const QString& pattern : DirectoriesToStart) {
    const QFileInfo info(pattern);
    const QDir parent(info.path());
    // For "/data/Intuit/QuickBook*" this lists "/data/Intuit" with the name filter "QuickBook*".
    // IgnoreCase affects only the sorting; the match ignores case because kFolders lacks
    // QDir::CaseSensitive.
    const QStringList matches = parent.entryList({info.fileName()}, kFolders, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : matches) {
      const QString found = SearchTree(parent.filePath(name), aFileName, 0);
      if (!found.isEmpty()) return found;
    }
  }
  return QString();
}

QString TMyFileSearcher::SearchForFileInDirectory(const QString& aDirectory, const QString& aFileName) {
  StartSearch();
  return SearchTree(aDirectory, aFileName, 0);
}

QString TMyFileSearcher::SearchTree(const QString& aDirectory, const QString& aFileName, int depth) {
  // The start folder has depth 0, so a MaxDepth of 12 still enters folders twelve levels below it.
  if (depth > MaxDepth || FEnteredCount >= MaxDirectories) return QString();
  // A link to a folder already entered (its own parent, say) would lead
  // round the same tree forever.
  const QString canonical = QFileInfo(aDirectory).canonicalFilePath();
  if (canonical.isEmpty() || FEntered.contains(canonical)) return QString();
  FEntered.insert(canonical);
  ++FEnteredCount;
  EnteredDirectory(aDirectory);

  const QDir dir(aDirectory);
  const QString candidate = dir.filePath(aFileName);
  if (QFileInfo(candidate).isFile()) return candidate;
  const QStringList subfolders = dir.entryList(kFolders, QDir::Name);
  for (const QString& name : subfolders) {
    const QString found = SearchTree(dir.filePath(name), aFileName, depth + 1);
    if (!found.isEmpty()) return found;
    if (FEnteredCount >= MaxDirectories) break;
  }
  return QString();
}

QStringList BankListSearchPatterns() {
  QStringList folders;
  auto add = [&folders](const QString& folder) {
    if (folder.isEmpty()) return;
    const QString clean = QDir::cleanPath(folder);
    // The first mention keeps its place, so a WINEPREFIX that is ~/.wine itself is listed once.
    if (!folders.contains(clean)) folders << clean;
  };
  // The system's data folders, without the user's own.
  const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    if (QDir::cleanPath(folder) != QDir::cleanPath(own)) add(folder);
  }
  const QString prefix = qEnvironmentVariable("WINEPREFIX");
  if (!prefix.isEmpty()) add(prefix + QStringLiteral("/drive_c/ProgramData"));
  add(QDir::homePath() + QStringLiteral("/.wine/drive_c/ProgramData"));

  QStringList patterns;
  for (const QString& folder : folders) patterns << folder + QStringLiteral("/Intuit/QuickBook*");
  for (const QString& folder : folders) patterns << folder + QStringLiteral("/Intuit/Quicken*");
  return patterns;
}
