#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Finds the first file of a given name below a set of start folders,
// depth-first. It never enters the same folder twice, so a folder link that
// points back up the tree ends instead of looping, and it stops after
// MaxDepth levels or MaxDirectories folders, so a huge tree cannot keep the
// window busy for long.
class TMyFileSearcher {
 public:
  TMyFileSearcher() = default;

  int MaxDepth = 12;
  int MaxDirectories = 20000;

  // Each start is a folder pattern whose last part may hold wildcards
  // ("/data/Intuit/QuickBook*", letter case ignored); its matching folders
  // are searched in name order. The first hit ends the search. Returns the
  // full name of the file, or empty.
  QString SearchForFile(const QStringList& DirectoriesToStart, const QString& aFileName);
  // The same for one folder tree.
  QString SearchForFileInDirectory(const QString& aDirectory, const QString& aFileName);

  // Records the folder being searched.
  void EnteredDirectory(const QString& FileName) { FLastDirectory = FileName; }
  QString LastEnteredDirectory() const { return FLastDirectory; }
  // How many folders the last search entered.
  int DirectoriesEntered() const { return FEnteredCount; }

 private:
  void StartSearch();
  QString SearchTree(const QString& aDirectory, const QString& aFileName, int depth);

  QString FLastDirectory;
  QSet<QString> FEntered;  // canonical paths entered during this search
  int FEnteredCount = 0;
};

// Where QuickBooks or Quicken may have left their bank list on this system:
// every QuickBooks folder before any Quicken folder, each looked for below
// the system's shared data folders and then below the "ProgramData" folder
// of the user's Wine prefixes ($WINEPREFIX, ~/.wine), since both programs
// run only on Windows.
QStringList BankListSearchPatterns();
