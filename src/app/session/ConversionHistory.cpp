#include "ConversionHistory.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace {

// Bumped when the tables change; a file of a later layout is set aside
// rather than misread.
constexpr int kSchemaVersion = 1;

const char* const kSchema[] = {
    // One row per file written; its transactions point to it.
    "CREATE TABLE IF NOT EXISTS conversions ("
    " id INTEGER PRIMARY KEY, output TEXT NOT NULL, written_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS written ("
    " account TEXT NOT NULL, reference TEXT NOT NULL, written_reference TEXT NOT NULL,"
    " generated INTEGER NOT NULL, day INTEGER NOT NULL, amount INTEGER NOT NULL,"
    " payee TEXT NOT NULL, conversion INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS written_by_reference ON written(account, reference, amount)",
    "CREATE INDEX IF NOT EXISTS written_by_content ON written(account, day, amount, payee)",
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

}  // namespace

QString TConversionHistory::DefaultPath() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(QStringLiteral("history.sqlite"));
}

qint64 TConversionHistory::AmountKey(double amount) {
  return std::isfinite(amount) ? std::llround(amount * 10000.0) : 0;
}

TConversionHistory::TConversionHistory(const QString& fileName) : FFileName(fileName) {
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
    FWarnings << QStringLiteral("The conversion history cannot be kept: the SQLite driver of Qt is not installed.");
    return;
  }
  if (!OpenDatabase()) SetAside(FWarnings.isEmpty() ? QString() : FWarnings.takeLast());
}

TConversionHistory::~TConversionHistory() { CloseDatabase(); }

QStringList TConversionHistory::TakeWarnings() { return std::exchange(FWarnings, {}); }

bool TConversionHistory::OpenDatabase() {
  FOpen = false;
  QDir().mkpath(QFileInfo(FFileName).absolutePath());
  FConnection = NextConnectionName();
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
  db.setDatabaseName(FFileName);
  // Another running copy holds the lock only while it writes; waiting a
  // little longer than that, and no more, keeps a conversion from hanging
  // on a database that stays locked.
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
  if (!db.open()) {
    FWarnings << Describe(db.lastError());
    return false;
  }
  QSqlQuery q(db);
  // Opening is lazy: the first statement is what finds a file that is not a
  // database at all, or a locked one.
  if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
    FWarnings << Describe(q.lastError());
    return false;
  }
  const int version = q.value(0).toInt();
  if (version > kSchemaVersion) {
    FWarnings << QStringLiteral("it was written by a newer version of the program");
    return false;
  }
  for (const char* statement : kSchema) {
    if (!q.exec(QString::fromLatin1(statement))) {
      FWarnings << Describe(q.lastError());
      return false;
    }
  }
  if (version != kSchemaVersion && !q.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion))) {
    FWarnings << Describe(q.lastError());
    return false;
  }
  // A large history's index pages stay in memory for the length of a load
  // and its conversion, instead of the two megabytes SQLite keeps by default.
  q.exec(QStringLiteral("PRAGMA cache_size = -32768"));
  FOpen = true;
  return true;
}

void TConversionHistory::CloseDatabase() {
  FOpen = false;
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
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString aside = FFileName + QStringLiteral(".damaged-") + stamp;
  for (int n = 2; QFileInfo::exists(aside); ++n) aside = FFileName + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
  bool moved = !QFileInfo::exists(FFileName) || QFile::rename(FFileName, aside);
  // A journal left beside the old file would be replayed into the new one.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const QString companion = FFileName + QLatin1StringView(suffix);
    if (QFileInfo::exists(companion) && !QFile::rename(companion, aside + QLatin1StringView(suffix)))
      QFile::remove(companion);
  }
  const QString why = reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason);
  if (moved)
    FWarnings << QStringLiteral(
                     "The conversion history %1 could not be used%2; it was set aside as %3 and a new one "
                     "was started.")
                     .arg(QDir::toNativeSeparators(FFileName), why, QDir::toNativeSeparators(aside));
  else
    FWarnings << QStringLiteral(
                     "The conversion history %1 could not be used%2 and could not be set aside; "
                     "nothing is remembered in this run.")
                     .arg(QDir::toNativeSeparators(FFileName), why);
  if (!moved) return false;
  if (OpenDatabase()) return true;
  FWarnings << QStringLiteral(
      "A new conversion history could not be started either; nothing is remembered in "
      "this run.");
  CloseDatabase();
  return false;
}

std::vector<TConversionHistory::TMatch> TConversionHistory::Lookup(const std::vector<TEntry>& entries) {
  std::vector<TMatch> matches(entries.size());
  if (!FOpen || entries.empty()) return matches;
  bool ok = true;
  QSqlError error;
  {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    // One read transaction for the whole load: each statement would otherwise
    // take and drop the file lock by itself.
    db.transaction();
    QSqlQuery byReference(db), byContent(db);
    byReference.setForwardOnly(true);
    byContent.setForwardOnly(true);
    ok = byReference.prepare(
             QStringLiteral("SELECT c.output, c.written_at FROM written w JOIN conversions c ON c.id = w.conversion "
                            "WHERE w.account = ? AND w.reference = ? AND w.amount = ? AND w.generated = 0 LIMIT 1")) &&
         byContent.prepare(
             QStringLiteral("SELECT c.output, c.written_at FROM written w JOIN conversions c ON c.id = w.conversion "
                            "WHERE w.account = ? AND w.day = ? AND w.amount = ? AND w.payee = ? LIMIT 1 OFFSET ?"));
    // Two equal purchases on one day are two transactions: the n-th such row
    // of a load is found only when at least n were written before.
    QHash<QString, int> occurrences;
    for (size_t i = 0; ok && i < entries.size(); ++i) {
      const TEntry& e = entries[i];
      QSqlQuery& q = e.Generated ? byContent : byReference;
      q.bindValue(0, Text(e.Account));
      if (e.Generated) {
        q.bindValue(1, e.Day);
        q.bindValue(2, e.Amount);
        q.bindValue(3, Text(e.Payee));
        q.bindValue(4, occurrences[e.Account + u'\x1f' + QString::number(e.Day) + u'\x1f' + QString::number(e.Amount) +
                                   u'\x1f' + e.Payee]++);
      } else {
        q.bindValue(1, Text(e.Reference));
        q.bindValue(2, e.Amount);
      }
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
    if (!ok) error = byReference.lastError().isValid() ? byReference.lastError() : byContent.lastError();
    byReference = QSqlQuery();
    byContent = QSqlQuery();
    db.commit();
  }
  if (!ok) {
    // What a damaged file says only when a page is read.
    SetAside(Describe(error));
    return std::vector<TMatch>(entries.size());
  }
  return matches;
}

bool TConversionHistory::Record(const std::vector<TEntry>& entries, const QString& outputFile, const QDateTime& when) {
  if (entries.empty()) return true;
  // Many rows per statement: a statement of a hundred thousand transactions
  // would otherwise spend most of its time in a hundred thousand calls.
  constexpr size_t kRowsPerStatement = 200;
  const auto statement = [](size_t rows) {
    QString sql = QStringLiteral(
        "INSERT INTO written (account, reference, written_reference, generated, day, amount, payee, conversion) "
        "VALUES ");
    for (size_t r = 0; r < rows; ++r)
      sql += r == 0 ? QStringLiteral("(?,?,?,?,?,?,?,?)") : QStringLiteral(",(?,?,?,?,?,?,?,?)");
    return sql;
  };
  const QString output = QFileInfo(outputFile).absoluteFilePath();
  const QString stamp = when.toUTC().toString(Qt::ISODate);
  // A failed attempt sets the file aside; the entries then go into the new
  // one, so the conversion just made is not forgotten.
  for (int attempt = 0; attempt < 2 && FOpen; ++attempt) {
    QSqlError error;
    // The connection's handle must be gone before the file can be set aside.
    const bool written = [&] {
      QSqlDatabase db = QSqlDatabase::database(FConnection, false);
      bool ok = db.transaction();
      if (!ok) error = db.lastError();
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
        QSqlQuery full(db), rest(db);
        const size_t remainder = entries.size() % kRowsPerStatement;
        ok = (entries.size() < kRowsPerStatement || full.prepare(statement(kRowsPerStatement))) &&
             (remainder == 0 || rest.prepare(statement(remainder)));
        if (!ok) error = full.lastError().isValid() ? full.lastError() : rest.lastError();
        for (size_t first = 0; ok && first < entries.size(); first += kRowsPerStatement) {
          const size_t count = std::min(kRowsPerStatement, entries.size() - first);
          QSqlQuery& q = count == kRowsPerStatement ? full : rest;
          for (size_t k = 0; k < count; ++k) {
            const TEntry& e = entries[first + k];
            const int at = static_cast<int>(k * 8);
            q.bindValue(at + 0, Text(e.Account));
            q.bindValue(at + 1, Text(e.Reference));
            q.bindValue(at + 2, Text(e.WrittenReference));
            q.bindValue(at + 3, e.Generated ? 1 : 0);
            q.bindValue(at + 4, e.Day);
            q.bindValue(at + 5, e.Amount);
            q.bindValue(at + 6, Text(e.Payee));
            q.bindValue(at + 7, conversion);
          }
          ok = q.exec();
          if (!ok) error = q.lastError();
        }
        full = QSqlQuery();
        rest = QSqlQuery();
        if (ok) {
          ok = db.commit();
          if (!ok) error = db.lastError();
        }
      }
      if (!ok) db.rollback();
      return ok;
    }();
    if (written) return true;
    if (!SetAside(Describe(error))) return false;
  }
  return false;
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
  SetAside(Describe(error));
  return std::nullopt;
}

bool TConversionHistory::Remember(const QString& account, const TAccountMemory& m) {
  for (int attempt = 0; attempt < 2 && FOpen; ++attempt) {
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
    if (!SetAside(Describe(error))) return false;
  }
  return false;
}

qint64 TConversionHistory::Count() {
  if (!FOpen) return 0;
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  if (!q.exec(QStringLiteral("SELECT count(*) FROM written")) || !q.next()) return 0;
  return q.value(0).toLongLong();
}
