#include "ConversionHistory.h"

#include <QAtomicInteger>
#include <QDeadlineTimer>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace {

// Bumped when the tables change. A file of a later layout is read as far
// as its tables are the ones known here, and never written.
constexpr int kSchemaVersion = 2;

// Another run holds the write lock only while it records one conversion;
// a large one takes a few seconds on a slow disk.
constexpr int kBusyTimeoutMs = 15000;

// SQLite's primary result codes that decide what to do with a failure.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteNotADatabase = 26;

const char* const kSchema[] = {
    // One row per file written; its transactions point to it.
    "CREATE TABLE IF NOT EXISTS conversions ("
    " id INTEGER PRIMARY KEY, output TEXT NOT NULL, written_at TEXT NOT NULL)",
    // One row per transaction ever written, whatever the number of times:
    // the first file it went into is where it is.
    "CREATE TABLE IF NOT EXISTS recorded ("
    " account TEXT NOT NULL, identity TEXT NOT NULL, written_reference TEXT NOT NULL,"
    " conversion INTEGER NOT NULL, PRIMARY KEY (account, identity)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS accounts ("
    " account TEXT PRIMARY KEY, intubid TEXT, account_type TEXT, account_number TEXT,"
    " bank_id TEXT, branch_id TEXT, currency TEXT, updated_at TEXT)",
};

QString NextConnectionName() {
  static QAtomicInteger<int> counter;
  return QStringLiteral("quillon-history-%1").arg(counter.fetchAndAddRelaxed(1));
}

// SQLite stores a null QString as NULL, which the tables refuse; an empty
// text is what is meant.
QString Text(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

QString Describe(const QSqlError& e) {
  const QString text = e.text().trimmed();
  return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

int PrimaryCode(const QSqlError& e) {
  bool ok = false;
  const int code = e.nativeErrorCode().toInt(&ok);
  return ok ? (code & 0xFF) : 0;
}

bool IsDamage(int code) { return code == kSqliteCorrupt || code == kSqliteNotADatabase; }

// Runs a statement that takes a lock, waiting for another run's lock as
// long as the busy timeout allows. SQLite's own waiting does not cover every
// case: a change of journal mode, or a run that opens the file while
// another makes it, answers "locked" at once.
bool ExecWaiting(QSqlQuery& q, const QString& sql) {
  const QDeadlineTimer deadline(kBusyTimeoutMs);
  for (;;) {
    if (q.exec(sql)) return true;
    const int code = PrimaryCode(q.lastError());
    if ((code != kSqliteBusy && code != kSqliteLocked) || deadline.hasExpired()) return false;
    QThread::msleep(20);
  }
}

}  // namespace

QString TConversionHistory::DefaultPath() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(QStringLiteral("history.sqlite"));
}

qint64 TConversionHistory::AmountKey(double amount) {
  return std::isfinite(amount) ? std::llround(amount * 10000.0) : 0;
}

QString TConversionHistory::Identity(const TEntry& e) {
  if (!e.Generated) return QStringLiteral("r\x1f%1\x1f%2").arg(e.Reference).arg(e.Amount);
  return QStringLiteral("c\x1f%1\x1f%2\x1f%3\x1f%4").arg(e.Day).arg(e.Amount).arg(e.Payee).arg(e.Occurrence);
}

TConversionHistory::TConversionHistory(const QString& fileName) : FFileName(fileName) {
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
    FWarnings << QStringLiteral("The conversion history cannot be kept: the SQLite driver of Qt is not installed.");
    return;
  }
  if (OpenDatabase() == TOpenResult::Damaged) SetAside(FWarnings.isEmpty() ? QString() : FWarnings.takeLast());
}

TConversionHistory::~TConversionHistory() { CloseDatabase(); }

QStringList TConversionHistory::TakeWarnings() { return std::exchange(FWarnings, {}); }

void TConversionHistory::StopRecording(const QString& why) {
  FWritable = false;
  if (FStopped) return;
  FStopped = true;
  FWarnings << QStringLiteral("The conversion history %1 %2; this run records nothing in it, and the files "
                              "written are complete.")
                   .arg(QDir::toNativeSeparators(FFileName), why);
}

TConversionHistory::TOpenResult TConversionHistory::OpenDatabase() {
  FOpen = false;
  FWritable = false;
  const QFileInfo info(FFileName);
  QDir().mkpath(info.absolutePath());
  // A file the user may not write is still worth reading.
  const bool readOnly = info.exists() ? !info.isWritable() : !QFileInfo(info.absolutePath()).isWritable();
  FConnection = NextConnectionName();
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
  db.setDatabaseName(FFileName);
  QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
  if (readOnly) options += QStringLiteral(";QSQLITE_OPEN_READONLY");
  db.setConnectOptions(options);
  if (!db.open()) {
    FWarnings << QStringLiteral("The conversion history %1 cannot be opened (%2); nothing is remembered in this run.")
                     .arg(QDir::toNativeSeparators(FFileName), Describe(db.lastError()));
    return TOpenResult::Failed;
  }
  QSqlQuery q(db);
  // Opening is lazy: the first statement is what finds a file that is not a
  // database at all.
  if (!ExecWaiting(q, QStringLiteral("PRAGMA user_version")) || !q.next()) {
    const QSqlError e = q.lastError();
    if (IsDamage(PrimaryCode(e))) {
      FWarnings << Describe(e);
      return TOpenResult::Damaged;
    }
    FWarnings << QStringLiteral("The conversion history %1 cannot be read (%2); nothing is remembered in this run.")
                     .arg(QDir::toNativeSeparators(FFileName), Describe(e));
    return TOpenResult::Failed;
  }
  const int version = q.value(0).toInt();
  q.finish();
  FOpen = true;
  if (readOnly) {
    StopRecording(QStringLiteral("cannot be written"));
    return TOpenResult::Ok;
  }
  if (version > kSchemaVersion) {
    StopRecording(QStringLiteral("was written by a newer version of the program"));
    return TOpenResult::Ok;
  }
  // Readers never wait for a writer, and a writer waits its turn.
  if (!ExecWaiting(q, QStringLiteral("PRAGMA journal_mode = WAL"))) {
    const QSqlError e = q.lastError();
    if (IsDamage(PrimaryCode(e))) {
      FOpen = false;
      FWarnings << Describe(e);
      return TOpenResult::Damaged;
    }
    StopRecording(QStringLiteral("cannot be written (%1)").arg(Describe(e)));
    return TOpenResult::Ok;
  }
  q.finish();
  // The tables are made in one transaction, so two runs starting at once
  // both find them whole.
  bool ok = ExecWaiting(q, QStringLiteral("BEGIN IMMEDIATE"));
  for (const char* statement : kSchema)
    if (ok) ok = q.exec(QString::fromLatin1(statement));
  if (ok && version < kSchemaVersion) ok = q.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
  if (ok) ok = q.exec(QStringLiteral("COMMIT"));
  if (!ok) {
    const QSqlError e = q.lastError();
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    if (IsDamage(PrimaryCode(e))) {
      FOpen = false;
      FWarnings << Describe(e);
      return TOpenResult::Damaged;
    }
    StopRecording(QStringLiteral("cannot be written (%1)").arg(Describe(e)));
    return TOpenResult::Ok;
  }
  // A large history's index pages stay in memory for the length of a load
  // and its conversion, instead of the two megabytes SQLite keeps by default.
  q.exec(QStringLiteral("PRAGMA cache_size = -32768"));
  FWritable = true;
  return TOpenResult::Ok;
}

void TConversionHistory::CloseDatabase() {
  FOpen = false;
  FWritable = false;
  if (FConnection.isEmpty()) return;
  {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    if (db.isValid()) db.close();
  }
  QSqlDatabase::removeDatabase(FConnection);
  FConnection.clear();
}

bool TConversionHistory::SetAside(const QString& reason) {
  CloseDatabase();
  if (FSetAside) return false;
  FSetAside = true;
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString aside = FFileName + QStringLiteral(".damaged-") + stamp;
  for (int n = 2; QFileInfo::exists(aside); ++n) aside = FFileName + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
  // Only the damaged file itself moves. Its write-ahead log and shared
  // memory file may be in use by another run, which must find them where
  // they were; SQLite ignores a log that does not belong to the new file.
  const bool moved = !QFileInfo::exists(FFileName) || QFile::rename(FFileName, aside);
  const QString why = reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason);
  if (!moved) {
    FWarnings << QStringLiteral(
                     "The conversion history %1 is damaged%2 and could not be set aside; nothing is "
                     "remembered in this run.")
                     .arg(QDir::toNativeSeparators(FFileName), why);
    return false;
  }
  FWarnings << QStringLiteral("The conversion history %1 is damaged%2; it was set aside as %3 and a new one "
                              "was started.")
                   .arg(QDir::toNativeSeparators(FFileName), why, QDir::toNativeSeparators(aside));
  if (OpenDatabase() == TOpenResult::Ok) return FOpen;
  FWarnings << QStringLiteral(
      "A new conversion history could not be started either; nothing is remembered in "
      "this run.");
  CloseDatabase();
  return false;
}

void TConversionHistory::Failed(const QString& what, int code, const QString& text) {
  if (IsDamage(code)) {
    SetAside(text);
    return;
  }
  if (code == kSqliteFull)
    StopRecording(QStringLiteral("could not %1: the disk is full").arg(what));
  else
    StopRecording(QStringLiteral("could not %1 (%2)").arg(what, text));
}

std::vector<TConversionHistory::TMatch> TConversionHistory::Lookup(const std::vector<TEntry>& entries) {
  std::vector<TMatch> matches(entries.size());
  if (!FOpen || entries.empty()) return matches;
  bool ok = true;
  QSqlError error;
  {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    // One read transaction for the whole load: one snapshot, and the file
    // is not locked and unlocked for every row.
    QSqlQuery control(db);
    const bool inTransaction = control.exec(QStringLiteral("BEGIN"));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    ok = q.prepare(
        QStringLiteral("SELECT c.output, c.written_at FROM recorded r JOIN conversions c ON c.id = r.conversion "
                       "WHERE r.account = ? AND r.identity = ?"));
    for (size_t i = 0; ok && i < entries.size(); ++i) {
      const TEntry& e = entries[i];
      q.bindValue(0, Text(e.Account));
      q.bindValue(1, Identity(e));
      if (!q.exec()) {
        ok = false;
        break;
      }
      if (q.next()) {
        matches[i].Found = true;
        matches[i].OutputFile = q.value(0).toString();
        matches[i].When = QDateTime::fromString(q.value(1).toString(), Qt::ISODate);
      }
      q.finish();
    }
    if (!ok) error = q.lastError();
    q = QSqlQuery();
    if (inTransaction) control.exec(QStringLiteral("COMMIT"));
  }
  if (!ok) {
    // A history that cannot answer finds nothing; what a damaged file says
    // only shows when a page is read.
    Failed(QStringLiteral("be read"), PrimaryCode(error), Describe(error));
    return std::vector<TMatch>(entries.size());
  }
  return matches;
}

bool TConversionHistory::Record(const std::vector<TEntry>& entries, const QString& outputFile, const QDateTime& when) {
  if (entries.empty()) return true;
  if (!IsWritable()) return false;
  const QString output = QFileInfo(outputFile).absoluteFilePath();
  const QString stamp = when.toUTC().toString(Qt::ISODate);
  QSqlError error;
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    QSqlQuery control(db);
    // The write lock is taken (or waited for) at once: a transaction that
    // only later asks to write could not wait for it.
    ok = ExecWaiting(control, QStringLiteral("BEGIN IMMEDIATE"));
    if (!ok) error = control.lastError();
    QVariant conversion;
    if (ok) {
      QSqlQuery q(db);
      ok = q.prepare(QStringLiteral("INSERT INTO conversions (output, written_at) VALUES (?, ?)"));
      if (ok) {
        q.bindValue(0, output);
        q.bindValue(1, stamp);
        ok = q.exec();
      }
      if (ok) conversion = q.lastInsertId();
      ok = ok && conversion.isValid();
      if (!ok) error = q.lastError();
    }
    if (ok) {
      // One prepared statement for every row; a transaction recorded
      // before keeps its first record.
      QSqlQuery q(db);
      ok = q.prepare(QStringLiteral("INSERT OR IGNORE INTO recorded (account, identity, written_reference, "
                                    "conversion) VALUES (?, ?, ?, ?)"));
      for (size_t i = 0; ok && i < entries.size(); ++i) {
        const TEntry& e = entries[i];
        q.bindValue(0, Text(e.Account));
        q.bindValue(1, Identity(e));
        q.bindValue(2, Text(e.WrittenReference));
        q.bindValue(3, conversion);
        ok = q.exec();
      }
      if (!ok) error = q.lastError();
    }
    if (ok) {
      ok = control.exec(QStringLiteral("COMMIT"));
      if (!ok) error = control.lastError();
    }
    if (!ok) QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
  }
  if (!ok) Failed(QStringLiteral("record this conversion"), PrimaryCode(error), Describe(error));
  return ok;
}

std::optional<TConversionHistory::TAccountMemory> TConversionHistory::Recall(const QString& account) {
  if (!FOpen) return std::nullopt;
  QSqlError error;
  {
    QSqlQuery q(QSqlDatabase::database(FConnection, false));
    if (q.prepare(QStringLiteral("SELECT intubid, account_type, account_number, bank_id, branch_id, currency "
                                 "FROM accounts WHERE account = ?"))) {
      q.bindValue(0, Text(account));
      if (q.exec()) {
        if (!q.next()) return std::nullopt;
        return TAccountMemory{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                              q.value(3).toString(), q.value(4).toString(), q.value(5).toString()};
      }
    }
    error = q.lastError();
  }
  Failed(QStringLiteral("be read"), PrimaryCode(error), Describe(error));
  return std::nullopt;
}

bool TConversionHistory::Remember(const QString& account, const TAccountMemory& m) {
  if (!IsWritable()) return false;
  QSqlError error;
  {
    QSqlQuery q(QSqlDatabase::database(FConnection, false));
    const bool ok =
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO accounts (account, intubid, account_type, account_number, "
                                 "bank_id, branch_id, currency, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")) &&
        [&] {
          const QStringList values{account,  m.INTUBID,  m.AccountType, m.AccountNumber,
                                   m.BankID, m.BranchID, m.Currency};
          for (int i = 0; i < values.size(); ++i) q.bindValue(i, Text(values[i]));
          q.bindValue(7, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
          return q.exec();
        }();
    if (ok) return true;
    error = q.lastError();
  }
  Failed(QStringLiteral("remember the account's settings"), PrimaryCode(error), Describe(error));
  return false;
}

qint64 TConversionHistory::Count() {
  if (!FOpen) return 0;
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  if (!q.exec(QStringLiteral("SELECT count(*) FROM recorded")) || !q.next()) return 0;
  return q.value(0).toLongLong();
}
