#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What has been converted before, and the settings chosen for each source
// account, kept in a small SQLite database in the user's data folder. A
// conversion must never fail because of it: a database that cannot be
// opened or read (damaged, locked by another process, written by a newer
// program) is renamed aside with a warning and a new one starts.
class TConversionHistory {
 public:
  // One written (or to be looked up) transaction.
  struct TEntry {
    QString Account;           // the source account, see SourceAccountKey
    QString Reference;         // as the statement had it; may be empty
    QString WrittenReference;  // as written into the output
    bool Generated = false;    // the written reference was made by the converter
    qint64 Day = 0;            // whole days of the date
    qint64 Amount = 0;         // ten-thousandths, so equal amounts compare equal
    QString Payee;
  };
  struct TMatch {
    bool Found = false;
    QString OutputFile;
    QDateTime When;
  };
  // The values chosen for a source account the last time it was converted.
  struct TAccountMemory {
    QString INTUBID;
    QString AccountType;
    QString AccountNumber;
    QString BankID;
    QString BranchID;
    QString Currency;
    bool operator==(const TAccountMemory&) const = default;
  };

  // The database file beside the user's other data of this program.
  static QString DefaultPath();
  static qint64 AmountKey(double amount);

  explicit TConversionHistory(const QString& fileName = DefaultPath());
  ~TConversionHistory();
  TConversionHistory(const TConversionHistory&) = delete;
  TConversionHistory& operator=(const TConversionHistory&) = delete;

  const QString& FileName() const { return FFileName; }
  // Whether a usable database is open; false only when not even a new one
  // could be made (an unwritable data folder), in which case every lookup
  // finds nothing and nothing is recorded.
  bool IsOpen() const { return FOpen; }
  // What went wrong since the last call, in words for the user.
  QStringList TakeWarnings();

  // One answer per entry, in order. An entry with a statement reference
  // matches a recorded one of the same account, reference and amount (a
  // bank that reuses references for other transactions must not hide
  // them); an entry whose reference the converter makes matches on day,
  // amount and payee.
  std::vector<TMatch> Lookup(const std::vector<TEntry>& entries);
  // Records entries written into outputFile at when, in one transaction.
  bool Record(const std::vector<TEntry>& entries, const QString& outputFile, const QDateTime& when);

  std::optional<TAccountMemory> Recall(const QString& account);
  bool Remember(const QString& account, const TAccountMemory& memory);

  // The number of recorded transactions (for tests and benchmarks).
  qint64 Count();

 private:
  bool OpenDatabase();
  void CloseDatabase();
  // Renames the file aside (reason in the warning) and opens a new one.
  bool SetAside(const QString& reason);

  QString FFileName;
  QString FConnection;
  bool FOpen = false;
  QStringList FWarnings;
};
