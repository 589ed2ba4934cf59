#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

#include "support/Message.h"

// What has been converted before, and the settings chosen for each source
// account, kept in a small SQLite database in the user's data folder.
//
// Several runs may use it at once (the window and a script, two scripts):
// the database is in write-ahead-log mode, a run waits for another's lock
// for several seconds, and each conversion is recorded in one transaction.
// A conversion never fails because of the history. Only a file SQLite
// itself calls damaged (or not a database) is set aside for a new one;
// a history that is busy for too long, read-only, written by a newer
// version of the program or on a full disk is read as far as it can be,
// nothing is recorded in it, and the warnings say so.
//
// A transaction is kept as a 64-bit key, a hash of its account and its
// identity text, with its amount beside it; a lookup must match both. A
// history of ten million transactions and a load of a hundred thousand
// make a false match of two different transactions about 10^-7 likely by
// the key alone, and the amount divides that by the number of distinct
// amounts an account sees. Of two transactions whose keys collide when
// recorded the first is kept; the second, of another amount, is then never
// marked converted (never left out), it is only not remembered.
class TConversionHistory {
 public:
  // One written (or to be looked up) transaction.
  struct TEntry {
    QString Account;           // the account the output names, see OutputAccountKey
    QString Reference;         // as the statement had it; may be empty
    QString WrittenReference;  // as written into the output
    bool Generated = false;    // the written reference was made by the converter
    qint64 Day = 0;            // whole days of the date
    qint64 Amount = 0;         // ten-thousandths, so equal amounts compare equal
    QString Payee;
    // For a transaction known by its content: how many equal ones (same
    // account, day, amount and payee) come before it in its statement. Two
    // equal purchases on one day are two transactions.
    int Occurrence = 0;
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
  // What identifies a transaction within its account: the statement's
  // reference with the amount (a bank that reuses references for other
  // transactions must not hide them), or for a transaction whose reference
  // the converter makes, its day, amount, payee and occurrence.
  static QString Identity(const TEntry& e);
  // What the history stores of an entry: the hash of its account and
  // identity text, and its amount.
  struct TKey {
    quint64 Hash = 0;
    qint64 Amount = 0;
  };
  static TKey KeyOf(const TEntry& e);
  static std::vector<TKey> KeysOf(const std::vector<TEntry>& entries);
  // Keys of entries one at a time, on one thread: the part of the hash an
  // account's entries share is worked out once for the entries of it that
  // come together.
  class TKeyMaker {
   public:
    TKeyMaker();
    ~TKeyMaker();
    TKeyMaker(const TKeyMaker&) = delete;
    TKeyMaker& operator=(const TKeyMaker&) = delete;
    TKey Of(const TEntry& e);
    // The key of an entry of account known by reference and amount (not
    // Generated), without the entry.
    TKey OfReference(const QString& account, const QString& reference, qint64 amount);

   private:
    void SetAccount(const QString& account);
    struct TState;
    std::unique_ptr<TState> F;
  };
  // The hash of an account and an identity text as Identity makes it; the
  // same bytes give the same hash on every machine and in every version.
  static quint64 HashOf(QStringView account, QStringView identity);
  // SipHash-2-4 of bytes under the key (k0, k1), as its authors define it.
  static quint64 SipHash24(QByteArrayView bytes, quint64 k0, quint64 k1);

  explicit TConversionHistory(const QString& fileName = DefaultPath());
  ~TConversionHistory();
  TConversionHistory(const TConversionHistory&) = delete;
  TConversionHistory& operator=(const TConversionHistory&) = delete;

  const QString& FileName() const { return FFileName; }
  // Whether a database is open for reading.
  bool IsOpen() const { return FOpen; }
  // Whether conversions are recorded; false for a read-only or newer
  // history, and after a write failed (a full disk).
  bool IsWritable() const { return FOpen && FWritable; }
  // What went wrong since the last call, in words for the user.
  TMessages TakeWarnings();

  // One answer per entry, in order; keys, when given, are KeysOf(entries).
  std::vector<TMatch> Lookup(const std::vector<TEntry>& entries, const std::vector<TKey>* keys = nullptr);
  // Records entries written into outputFile at when, in one transaction. A
  // transaction recorded before keeps its first record: converting the same
  // statement twice counts its transactions once.
  bool Record(const std::vector<TEntry>& entries, const QString& outputFile, const QDateTime& when);
  bool Record(const std::vector<TKey>& keys, const QString& outputFile, const QDateTime& when);

  // Recording beside the writing: the entries go into the history on
  // another thread, in a transaction of their own, while the file is still
  // being built and written. Keep() commits them once the file is on disk;
  // a pending record dropped without Keep() (the write failed) rolls them
  // back, so only what is on disk is ever history. Nothing else may use
  // this history until the pending record is kept or dropped.
  class TPendingRecord {
   public:
    ~TPendingRecord();
    TPendingRecord(const TPendingRecord&) = delete;
    TPendingRecord& operator=(const TPendingRecord&) = delete;
    // False when the recording failed; the history's warnings say why.
    bool Keep();

   private:
    friend class TConversionHistory;
    struct TWork;
    TPendingRecord(TConversionHistory* history, std::unique_ptr<TWork> work);
    TConversionHistory* FHistory;
    std::unique_ptr<TWork> FWork;
  };
  std::unique_ptr<TPendingRecord> RecordAhead(std::vector<TEntry> entries, const QString& outputFile,
                                              const QDateTime& when);
  std::unique_ptr<TPendingRecord> RecordAhead(std::vector<TKey> keys, const QString& outputFile,
                                              const QDateTime& when);
  // The same, handed the entries the keys were made of as well, which the
  // recording's thread frees beside its work.
  std::unique_ptr<TPendingRecord> RecordAhead(std::vector<TKey> keys, std::vector<TEntry> made,
                                              const QString& outputFile, const QDateTime& when);

  std::optional<TAccountMemory> Recall(const QString& account);
  bool Remember(const QString& account, const TAccountMemory& memory);

  // The number of recorded transactions (for tests and benchmarks).
  qint64 Count();
  // False only when the history is open and certainly holds no
  // transaction: looking rows up in it would find nothing. A history that
  // cannot be asked (locked too long) may know them.
  bool MayKnowTransactions();

 private:
  enum class TOpenResult { Ok, Damaged, Failed };
  TOpenResult OpenDatabase();
  void CloseDatabase();
  // Renames the damaged file aside (reason in the warning) and opens a new one.
  bool SetAside(const QString& reason);
  // A statement failed: a damaged file is set aside, anything else stops
  // the recording for this run. what says what was being done (a Step
  // text).
  void Failed(TText what, int code, const QString& text);
  void StopRecording(const TMessage& why);
  // Copies the transactions of an earlier layout into the keyed table.
  bool MigrateRecorded(QString* error, int* code);
  std::vector<TMatch> LookupByText(const std::vector<TEntry>& entries);
  // Either entries or their keys (then entries are only to be freed).
  std::unique_ptr<TPendingRecord> RecordAhead(std::vector<TEntry> entries, std::vector<TKey> keys,
                                              const QString& outputFile, const QDateTime& when, bool keyed);
  // The table of recorded transactions in the layout being read.
  QString TransactionTable() const;

  QString FFileName;
  QString FConnection;
  bool FOpen = false;
  bool FWritable = false;
  bool FSetAside = false;  // at most once per run
  bool FStopped = false;   // recording stopped, and said so
  // The file holds only the earlier layout (read-only, or it could not be
  // brought up to date): transactions are found by their texts.
  bool FByText = false;
  TMessages FWarnings;
};
