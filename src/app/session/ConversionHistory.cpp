#include "ConversionHistory.h"

#include <QAtomicInteger>
#include <QDeadlineTimer>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlDriver>
#include <QtEndian>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <sqlite3.h>

#include "support/Cores.h"

namespace {

// Bumped when the tables change. A file of a later layout is read as far
// as its tables are the ones known here, and never written. Layout 2 kept
// each transaction's account and identity as texts (table "recorded"); it
// is copied into the keyed table once and then left as it was.
constexpr int kSchemaVersion = 3;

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
    // the first file it went into is where it is. The key is the table's
    // own row number, the cheapest index SQLite has.
    "CREATE TABLE IF NOT EXISTS converted ("
    // The amount is empty only for a transaction of an earlier layout
    // whose text does not show it plainly.
    " key INTEGER PRIMARY KEY, amount INTEGER, conversion INTEGER NOT NULL)",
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

// The connection Qt's driver holds. The driver is built on the same SQLite
// library this program links, so its handle is one this code may use.
sqlite3* Handle(const QSqlDatabase& db) {
  if (!db.isValid() || !db.driver()) return nullptr;
  const QVariant v = db.driver()->handle();
  if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(v.constData());
}

// A prepared statement for as long as it is needed.
class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql) {
    if (db) sqlite3_prepare_v2(db, sql, -1, &FStmt, nullptr);
  }
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  explicit operator bool() const { return FStmt != nullptr; }
  sqlite3_stmt* operator*() const { return FStmt; }

 private:
  sqlite3_stmt* FStmt = nullptr;
};

// Runs a statement without results, waiting for another run's lock as
// ExecWaiting does.
bool RawExecWaiting(sqlite3* db, const char* sql) {
  if (!db) return false;
  const QDeadlineTimer deadline(kBusyTimeoutMs);
  for (;;) {
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) & 0xFF;
    if (code == SQLITE_OK) return true;
    if ((code != kSqliteBusy && code != kSqliteLocked) || deadline.hasExpired()) return false;
    QThread::msleep(20);
  }
}

int RawCode(sqlite3* db) { return db ? (sqlite3_extended_errcode(db) & 0xFF) : 0; }
QString RawText(sqlite3* db) {
  return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("the SQLite connection is not available");
}

QString ColumnText(sqlite3_stmt* st, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
  return QString::fromUtf8(text, sqlite3_column_bytes(st, column));
}

bool TableExists(sqlite3* db, const char* name) {
  TStatement st(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  if (!st) return false;
  sqlite3_bind_text(*st, 1, name, -1, SQLITE_STATIC);
  return sqlite3_step(*st) == SQLITE_ROW;
}

// Rows a statement takes or finds at once; SQLite allows 32,766 values.
constexpr size_t kKeysPerStatement = 128;

// head, then the item n times separated by commas, then tail.
std::string ListSql(const char* head, const char* item, const char* tail, size_t n) {
  std::string sql = head;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) sql += ',';
    sql += item;
  }
  return sql + tail;
}

uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

uint64_t ReadLE64(const unsigned char* p) { return qFromLittleEndian<quint64>(p); }

// The history's own fixed key for SipHash. Changing it would make every
// recorded transaction unknown.
constexpr quint64 kHashKey0 = 0x31656c6946786651ULL;
constexpr quint64 kHashKey1 = 0x79726f7473694851ULL;

// SipHash-2-4, fed in pieces (under the history's key unless told
// otherwise): the bytes HashOf hashes, without making them. An account's
// bytes come first in every key of its rows, so its state is worked out
// once and copied.
class TSipStream {
 public:
  explicit TSipStream(quint64 k0 = kHashKey0, quint64 k1 = kHashKey1)
      : V0(0x736f6d6570736575ULL ^ k0),
        V1(0x646f72616e646f6dULL ^ k1),
        V2(0x6c7967656e657261ULL ^ k0),
        V3(0x7465646279746573ULL ^ k1) {}

  void Bytes(const unsigned char* p, size_t n) {
    // An empty text may have no data at all; memcpy must not see its null.
    if (n == 0) return;
    FLength += n;
    if (FTailBytes > 0) {
      const size_t take = std::min(n, 8 - FTailBytes);
      std::memcpy(FTail + FTailBytes, p, take);
      FTailBytes += take;
      p += take;
      n -= take;
      if (FTailBytes < 8) return;
      Block(ReadLE64(FTail));
      FTailBytes = 0;
    }
    for (; n >= 8; p += 8, n -= 8) Block(ReadLE64(p));
    std::memcpy(FTail, p, n);
    FTailBytes = n;
  }
  // UTF-16 units, each as two bytes, low byte first.
  void Units(const char16_t* units, size_t n) {
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
      Bytes(reinterpret_cast<const unsigned char*>(units), 2 * n);
    } else {
      for (size_t i = 0; i < n; ++i) {
        unsigned char b[2];
        qToLittleEndian<quint16>(units[i], b);
        Bytes(b, 2);
      }
    }
  }
  void Units(QStringView text) { Units(text.utf16(), static_cast<size_t>(text.size())); }
  void Unit(char16_t u) { Units(&u, 1); }
  void Number(qint64 v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    char16_t units[24];
    size_t n = 0;
    for (const char* p = digits; p != end; ++p) units[n++] = static_cast<char16_t>(*p);
    Units(units, n);
  }
  void Account(QStringView account) {
    const auto n = static_cast<uint32_t>(account.size());
    unsigned char length[4];
    for (int i = 0; i < 4; ++i) length[i] = static_cast<unsigned char>((n >> (8 * i)) & 0xFF);
    Bytes(length, 4);
    Units(account);
  }
  quint64 Finish() {
    uint64_t last = static_cast<uint64_t>(FLength) << 56;
    for (size_t i = 0; i < FTailBytes; ++i) last |= static_cast<uint64_t>(FTail[i]) << (8 * i);
    Block(last);
    V2 ^= 0xff;
    Round();
    Round();
    Round();
    Round();
    return V0 ^ V1 ^ V2 ^ V3;
  }

 private:
  void Round() {
    V0 += V1;
    V1 = Rotl(V1, 13);
    V1 ^= V0;
    V0 = Rotl(V0, 32);
    V2 += V3;
    V3 = Rotl(V3, 16);
    V3 ^= V2;
    V0 += V3;
    V3 = Rotl(V3, 21);
    V3 ^= V0;
    V2 += V1;
    V1 = Rotl(V1, 17);
    V1 ^= V2;
    V2 = Rotl(V2, 32);
  }
  void Block(uint64_t m) {
    V3 ^= m;
    Round();
    Round();
    V0 ^= m;
  }
  uint64_t V0, V1, V2, V3;
  unsigned char FTail[8] = {};  // bytes not yet a whole block
  size_t FTailBytes = 0;
  size_t FLength = 0;
};

// The amount an identity text names: after the last separator of a
// reference's, the third field of a content one's; none when the text is
// not of either form.
std::optional<qint64> AmountOfIdentity(QStringView identity) {
  const QList<QStringView> fields = identity.split(u'\x1f');
  QStringView amount;
  if (identity.startsWith(u'r') && fields.size() >= 3)
    amount = fields.last();
  else if (identity.startsWith(u'c') && fields.size() >= 5)
    amount = fields[2];
  else
    return std::nullopt;
  bool ok = false;
  const qint64 v = amount.toLongLong(&ok);
  return ok ? std::optional<qint64>(v) : std::nullopt;
}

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

// Orders items by a signed 64-bit key, as SQLite orders its row numbers,
// keeping equal keys in the order given. Hashes are as good as random, so
// a comparison sort guesses wrong at every other step; a large list is
// sorted by the key's digits instead, eleven bits at a time.
template <class T, class TKeyOf>
void SortBySignedKey(std::vector<T>& items, TKeyOf keyOf) {
  const auto bits = [&](const T& item) { return static_cast<uint64_t>(keyOf(item)) ^ (uint64_t{1} << 63); };
  if (items.size() < 4096) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return bits(a) < bits(b); });
    return;
  }
  constexpr int kDigit = 11, kPasses = 6;
  constexpr size_t kBuckets = size_t{1} << kDigit;
  std::vector<uint32_t> counts(kBuckets * kPasses, 0);
  for (const T& item : items) {
    const uint64_t b = bits(item);
    for (int p = 0; p < kPasses; ++p) ++counts[p * kBuckets + ((b >> (p * kDigit)) & (kBuckets - 1))];
  }
  std::vector<T> other(items.size());
  for (int p = 0; p < kPasses; ++p) {
    uint32_t* count = counts.data() + p * kBuckets;
    // A digit every key shares moves nothing.
    if (std::any_of(count, count + kBuckets, [&](uint32_t c) { return c == items.size(); })) continue;
    uint32_t at = 0;
    for (size_t d = 0; d < kBuckets; ++d) at += std::exchange(count[d], at);
    for (const T& item : items) other[count[(bits(item) >> (p * kDigit)) & (kBuckets - 1)]++] = item;
    items.swap(other);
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

quint64 TConversionHistory::SipHash24(QByteArrayView bytes, quint64 k0, quint64 k1) {
  TSipStream sip(k0, k1);
  sip.Bytes(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<size_t>(bytes.size()));
  return sip.Finish();
}

quint64 TConversionHistory::HashOf(QStringView account, QStringView identity) {
  TSipStream sip;
  sip.Account(account);
  sip.Units(identity);
  return sip.Finish();
}

namespace {

// The key of an entry known by its reference (which holds no '%'), its
// account's bytes fed already into sip, fed unit by unit.
TConversionHistory::TKey ReferenceKeyAfterAccount(TSipStream sip, const QString& reference, qint64 amount) {
  const char16_t head[] = {u'r', u'\x1f'};
  sip.Units(head, 2);
  sip.Units(reference);
  sip.Unit(u'\x1f');
  sip.Number(amount);
  return {sip.Finish(), amount};
}

// The key of e, its account's bytes fed already into sip: the bytes of
// Identity(e), made without the text. A '%' in a text would be read by
// Identity's formatting as it always has been, so such an entry takes
// Identity itself.
TConversionHistory::TKey KeyAfterAccount(TSipStream sip, const TConversionHistory::TEntry& e) {
  const QString& text = e.Generated ? e.Payee : e.Reference;
  if (text.contains(u'%')) {
    sip.Units(TConversionHistory::Identity(e));
  } else if (constexpr qsizetype kRoom = 192; text.size() <= kRoom - 80) {
    // Put together in place and fed at once: the numbers take at most 20
    // units each.
    char16_t units[kRoom];
    size_t n = 0;
    const auto unit = [&](char16_t u) { units[n++] = u; };
    const auto number = [&](qint64 v) {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
      for (const char* p = digits; p != end; ++p) units[n++] = static_cast<char16_t>(*p);
    };
    const auto textUnits = [&](const QString& t) {
      if (t.isEmpty()) return;
      std::memcpy(units + n, t.utf16(), 2 * static_cast<size_t>(t.size()));
      n += static_cast<size_t>(t.size());
    };
    if (!e.Generated) {
      unit(u'r');
      unit(u'\x1f');
      textUnits(e.Reference);
      unit(u'\x1f');
      number(e.Amount);
    } else {
      unit(u'c');
      unit(u'\x1f');
      number(e.Day);
      unit(u'\x1f');
      number(e.Amount);
      unit(u'\x1f');
      textUnits(e.Payee);
      unit(u'\x1f');
      number(e.Occurrence);
    }
    sip.Units(units, n);
  } else if (!e.Generated) {
    return ReferenceKeyAfterAccount(sip, e.Reference, e.Amount);
  } else {
    const char16_t head[] = {u'c', u'\x1f'};
    sip.Units(head, 2);
    sip.Number(e.Day);
    sip.Unit(u'\x1f');
    sip.Number(e.Amount);
    sip.Unit(u'\x1f');
    sip.Units(e.Payee);
    sip.Unit(u'\x1f');
    sip.Number(e.Occurrence);
  }
  return {sip.Finish(), e.Amount};
}

}  // namespace

TConversionHistory::TKey TConversionHistory::KeyOf(const TEntry& e) {
  TSipStream sip;
  sip.Account(e.Account);
  return KeyAfterAccount(sip, e);
}

namespace {

// The keys of entries [first, last) into keys.
void KeysInto(const TConversionHistory::TEntry* first, const TConversionHistory::TEntry* last,
              TConversionHistory::TKey* keys) {
  // Rows of an account share its text, and mostly come together.
  QString account;
  TSipStream afterAccount;
  bool started = false;
  for (const TConversionHistory::TEntry* e = first; e != last; ++e) {
    if (!started || e->Account.constData() != account.constData() || e->Account.size() != account.size()) {
      if (!started || e->Account != account) {
        afterAccount = TSipStream();
        afterAccount.Account(e->Account);
      }
      account = e->Account;
      started = true;
    }
    *keys++ = KeyAfterAccount(afterAccount, *e);
  }
}

}  // namespace

struct TConversionHistory::TKeyMaker::TState {
  QString Account;
  TSipStream AfterAccount;
  bool Started = false;
};

TConversionHistory::TKeyMaker::TKeyMaker() : F(std::make_unique<TState>()) {}
TConversionHistory::TKeyMaker::~TKeyMaker() = default;

void TConversionHistory::TKeyMaker::SetAccount(const QString& account) {
  // As KeysInto goes from one entry to the next.
  if (!F->Started || account.constData() != F->Account.constData() || account.size() != F->Account.size()) {
    if (!F->Started || account != F->Account) {
      F->AfterAccount = TSipStream();
      F->AfterAccount.Account(account);
    }
    F->Account = account;
    F->Started = true;
  }
}

TConversionHistory::TKey TConversionHistory::TKeyMaker::Of(const TEntry& e) {
  SetAccount(e.Account);
  return KeyAfterAccount(F->AfterAccount, e);
}

TConversionHistory::TKey TConversionHistory::TKeyMaker::OfReference(const QString& account, const QString& reference,
                                                                     qint64 amount) {
  SetAccount(account);
  if (reference.contains(u'%')) {
    TEntry e;
    e.Account = account;
    e.Reference = reference;
    e.Amount = amount;
    return KeyAfterAccount(F->AfterAccount, e);
  }
  return ReferenceKeyAfterAccount(F->AfterAccount, reference, amount);
}

std::vector<TConversionHistory::TKey> TConversionHistory::KeysOf(const std::vector<TEntry>& entries) {
  std::vector<TKey> keys(entries.size());
  // A large load is keyed in a few pieces at once: the lookup after a load
  // waits for its keys. Each piece only reads its entries and writes its
  // keys; a thread that cannot be started leaves its piece to this one.
  constexpr size_t kPerPiece = 25000;
  constexpr size_t kMostPieces = 4;
  const size_t pieces = std::clamp<size_t>(entries.size() / kPerPiece, 1,
                                           std::min<size_t>(kMostPieces, static_cast<size_t>(UsableCores())));
  const size_t per = (entries.size() + pieces - 1) / std::max<size_t>(pieces, 1);
  std::vector<std::thread> helpers;
  std::vector<size_t> left;  // pieces no thread took
  for (size_t p = 1; p < pieces; ++p) {
    const size_t from = std::min(entries.size(), p * per), to = std::min(entries.size(), from + per);
    try {
      helpers.emplace_back([&entries, &keys, from, to] { KeysInto(entries.data() + from, entries.data() + to, keys.data() + from); });
    } catch (const std::system_error&) {
      left.push_back(p);
    }
  }
  KeysInto(entries.data(), entries.data() + std::min(entries.size(), per), keys.data());
  for (const size_t p : left) {
    const size_t from = std::min(entries.size(), p * per), to = std::min(entries.size(), from + per);
    KeysInto(entries.data() + from, entries.data() + to, keys.data() + from);
  }
  for (std::thread& t : helpers) t.join();
  return keys;
}

TConversionHistory::TConversionHistory(const QString& fileName) : FFileName(fileName) {
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
    FWarnings << TMessage(TText::HistoryNoDriver);
    return;
  }
  if (OpenDatabase() == TOpenResult::Damaged) SetAside(FWarnings.isEmpty() ? QString() : FWarnings.takeLast().English());
}

TConversionHistory::~TConversionHistory() { CloseDatabase(); }

TMessages TConversionHistory::TakeWarnings() { return std::exchange(FWarnings, {}); }

void TConversionHistory::StopRecording(const TMessage& why) {
  FWritable = false;
  if (FStopped) return;
  FStopped = true;
  FWarnings << TMessage(TText::HistoryStopped, {QDir::toNativeSeparators(FFileName), why});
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
    FWarnings << TMessage(TText::HistoryCannotOpen, {QDir::toNativeSeparators(FFileName), Describe(db.lastError())});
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
    FWarnings << TMessage(TText::HistoryCannotRead, {QDir::toNativeSeparators(FFileName), Describe(e)});
    return TOpenResult::Failed;
  }
  const int version = q.value(0).toInt();
  q.finish();
  FOpen = true;
  // A file this run may not bring up to date is read in its own layout.
  FByText = !TableExists(Handle(db), "converted") && TableExists(Handle(db), "recorded");
  if (readOnly) {
    StopRecording(TText::WhyCannotBeWritten);
    return TOpenResult::Ok;
  }
  if (version > kSchemaVersion) {
    StopRecording(TText::WhyNewerVersion);
    return TOpenResult::Ok;
  }
  // A new file takes pages of 16 KB: recording a large conversion then
  // writes a quarter as many pages into the log, and copies a quarter as
  // many from it when the history is closed. A file made before keeps
  // the pages it has (the size of an existing file's pages is not changed
  // by this).
  q.exec(QStringLiteral("PRAGMA page_size = 16384"));
  q.finish();
  // Readers never wait for a writer, and a writer waits its turn.
  if (!ExecWaiting(q, QStringLiteral("PRAGMA journal_mode = WAL"))) {
    const QSqlError e = q.lastError();
    if (IsDamage(PrimaryCode(e))) {
      FOpen = false;
      FWarnings << Describe(e);
      return TOpenResult::Damaged;
    }
    StopRecording(TMessage(TText::WhyCannotBeWrittenBecause, {Describe(e)}));
    return TOpenResult::Ok;
  }
  q.finish();
  FByText = false;
  // The tables are made in one transaction, so two runs starting at once
  // both find them whole.
  bool ok = ExecWaiting(q, QStringLiteral("BEGIN IMMEDIATE"));
  for (const char* statement : kSchema)
    if (ok) ok = q.exec(QString::fromLatin1(statement));
  QSqlError e = q.lastError();
  // An earlier layout's transactions join the keyed table in the same
  // transaction that marks the file as of this layout: a run that stops
  // half way leaves the file as it was.
  QString migrationError;
  int migrationCode = 0;
  if (ok && version < kSchemaVersion) {
    ok = MigrateRecorded(&migrationError, &migrationCode);
    if (ok) {
      ok = q.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
      e = q.lastError();
    }
  }
  if (ok) {
    ok = q.exec(QStringLiteral("COMMIT"));
    e = q.lastError();
  }
  if (!ok) {
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    const int code = migrationError.isEmpty() ? PrimaryCode(e) : migrationCode;
    const QString text = migrationError.isEmpty() ? Describe(e) : migrationError;
    if (IsDamage(code)) {
      FOpen = false;
      FWarnings << text;
      return TOpenResult::Damaged;
    }
    FByText = !TableExists(Handle(db), "converted") && TableExists(Handle(db), "recorded");
    StopRecording(TMessage(TText::WhyCannotBeWrittenBecause, {text}));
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
    FWarnings << TMessage(TText::HistoryDamagedKept, {QDir::toNativeSeparators(FFileName), why});
    return false;
  }
  FWarnings << TMessage(TText::HistoryDamagedSetAside,
                        {QDir::toNativeSeparators(FFileName), why, QDir::toNativeSeparators(aside)});
  if (OpenDatabase() == TOpenResult::Ok) return FOpen;
  FWarnings << TMessage(TText::HistoryNoNewOne);
  CloseDatabase();
  return false;
}

void TConversionHistory::Failed(TText what, int code, const QString& text) {
  if (IsDamage(code)) {
    SetAside(text);
    return;
  }
  if (code == kSqliteFull)
    StopRecording(TMessage(TText::WhyDiskFull, {TMessage(what)}));
  else
    StopRecording(TMessage(TText::WhyCouldNot, {TMessage(what), text}));
}

bool TConversionHistory::MigrateRecorded(QString* error, int* code) {
  sqlite3* db = Handle(QSqlDatabase::database(FConnection, false));
  if (!db) {
    *error = RawText(db);
    return false;
  }
  if (!TableExists(db, "recorded")) return true;
  TStatement read(db, "SELECT account, identity, conversion FROM recorded");
  TStatement write(db, "INSERT OR IGNORE INTO converted (key, amount, conversion) VALUES (?, ?, ?)");
  bool ok = read && write;
  int step = SQLITE_DONE;
  while (ok && (step = sqlite3_step(*read)) == SQLITE_ROW) {
    const QString account = ColumnText(*read, 0);
    const QString identity = ColumnText(*read, 1);
    // A reference or payee with a '%' in it could make Identity's text
    // hide the amount; such a row is kept by its key alone.
    const std::optional<qint64> amount = AmountOfIdentity(identity);
    sqlite3_bind_int64(*write, 1, static_cast<sqlite3_int64>(HashOf(account, identity)));
    if (amount)
      sqlite3_bind_int64(*write, 2, *amount);
    else
      sqlite3_bind_null(*write, 2);
    sqlite3_bind_int64(*write, 3, sqlite3_column_int64(*read, 2));
    ok = sqlite3_step(*write) == SQLITE_DONE;
    sqlite3_reset(*write);
  }
  if (ok && step != SQLITE_DONE) ok = false;
  if (!ok) {
    *code = RawCode(db);
    *error = RawText(db);
  }
  return ok;
}

std::vector<TConversionHistory::TMatch> TConversionHistory::Lookup(const std::vector<TEntry>& entries,
                                                                   const std::vector<TKey>* keys) {
  std::vector<TMatch> matches(entries.size());
  if (!FOpen || entries.empty()) return matches;
  if (FByText) return LookupByText(entries);
  // In key order, each lookup finds its page next to the last one's. The
  // keys are ordered as SQLite orders them, signed, and carry what the
  // matching needs, so that the walk beside the table reads them in turn.
  struct TSortedKey {
    qint64 Key;
    qint64 Amount;
    uint32_t Entry;
  };
  std::vector<TKey> made;
  if (!keys || keys->size() != entries.size()) {
    made = KeysOf(entries);
    keys = &made;
  }
  std::vector<TSortedKey> order;
  order.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    order.push_back({static_cast<qint64>((*keys)[i].Hash), (*keys)[i].Amount, static_cast<uint32_t>(i)});
  SortBySignedKey(order, [](const TSortedKey& k) { return k.Key; });
  sqlite3* db = Handle(QSqlDatabase::database(FConnection, false));
  std::vector<sqlite3_int64> conversionOf(entries.size(), 0);
  std::vector<bool> found(entries.size(), false);
  QHash<sqlite3_int64, std::pair<QString, QDateTime>> files;
  bool ok = db != nullptr;
  // One read transaction for the whole load: one snapshot, and the file
  // is not locked and unlocked for every row.
  const bool inTransaction = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  {
    // A key found: every loaded copy of it with the recorded amount (the
    // same transaction may be loaded twice).
    sqlite3_int64 lastFile = 0;
    using TIt = std::vector<TSortedKey>::const_iterator;
    const auto take = [&](TIt it, TIt last, sqlite3_stmt* row) {
      const qint64 hash = sqlite3_column_int64(row, 0);
      const bool anyAmount = sqlite3_column_type(row, 1) == SQLITE_NULL;
      const qint64 amount = sqlite3_column_int64(row, 1);
      const sqlite3_int64 conversion = sqlite3_column_int64(row, 2);
      for (; it != last && it->Key == hash; ++it) {
        if (!anyAmount && it->Amount != amount) continue;
        found[it->Entry] = true;
        conversionOf[it->Entry] = conversion;
        if (conversion != lastFile || files.isEmpty()) {
          files.insert(conversion, {});
          lastFile = conversion;
        }
      }
    };
    // A history not much larger than the load is read whole, in key order,
    // beside the sorted keys; a large one is asked for the keys. The file's
    // page count bounds the table's size.
    qint64 pages = 0;
    {
      TStatement count(db, "PRAGMA page_count");
      if (count && sqlite3_step(*count) == SQLITE_ROW) pages = sqlite3_column_int64(*count, 0);
    }
    constexpr qint64 kKeysPerPage = 150;
    const bool scan = pages * kKeysPerPage <= 4 * static_cast<qint64>(order.size());
    if (ok && scan) {
      TStatement all(db, "SELECT key, amount, conversion FROM converted ORDER BY key");
      ok = static_cast<bool>(all);
      auto it = order.cbegin();
      int step = SQLITE_DONE;
      while (ok && it != order.cend() && (step = sqlite3_step(*all)) == SQLITE_ROW) {
        const qint64 hash = sqlite3_column_int64(*all, 0);
        while (it != order.cend() && it->Key < hash) ++it;
        take(it, order.cend(), *all);
      }
      if (ok && step != SQLITE_ROW && step != SQLITE_DONE) ok = false;
    }
    // Many keys a statement: a statement run for every row would cost more
    // than the finding.
    TStatement full(db, ListSql("SELECT key, amount, conversion FROM converted WHERE key IN (", "?", ")",
                                kKeysPerStatement)
                            .c_str());
    ok = ok && full;
    for (size_t at = 0; ok && !scan && at < order.size(); at += kKeysPerStatement) {
      const size_t n = std::min(kKeysPerStatement, order.size() - at);
      std::optional<TStatement> rest;
      if (n < kKeysPerStatement) {
        rest.emplace(db, ListSql("SELECT key, amount, conversion FROM converted WHERE key IN (", "?", ")", n).c_str());
        ok = static_cast<bool>(*rest);
        if (!ok) break;
      }
      sqlite3_stmt* find = rest ? **rest : *full;
      for (size_t j = 0; j < n; ++j)
        sqlite3_bind_int64(find, static_cast<int>(j + 1), order[at + j].Key);
      const auto first = order.cbegin() + static_cast<std::ptrdiff_t>(at);
      const auto last = first + static_cast<std::ptrdiff_t>(n);
      int step;
      while ((step = sqlite3_step(find)) == SQLITE_ROW) {
        const qint64 hash = sqlite3_column_int64(find, 0);
        take(std::lower_bound(first, last, hash, [](const TSortedKey& k, qint64 h) { return k.Key < h; }), last, find);
      }
      if (step != SQLITE_DONE) ok = false;
      sqlite3_reset(find);
    }
    // The files are few: each is read once.
    TStatement file(db, "SELECT output, written_at FROM conversions WHERE id = ?");
    ok = ok && file;
    for (auto it = files.begin(); ok && it != files.end(); ++it) {
      sqlite3_bind_int64(*file, 1, it.key());
      const int step = sqlite3_step(*file);
      if (step == SQLITE_ROW)
        *it = {ColumnText(*file, 0), QDateTime::fromString(ColumnText(*file, 1), Qt::ISODate)};
      else if (step != SQLITE_DONE)
        ok = false;
      sqlite3_reset(*file);
    }
  }
  const int code = ok ? 0 : RawCode(db);
  const QString text = ok ? QString() : RawText(db);
  if (inTransaction) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (!ok) {
    // A history that cannot answer finds nothing; what a damaged file says
    // only shows when a page is read.
    Failed(TText::StepRead, code, text);
    return std::vector<TMatch>(entries.size());
  }
  // Rows of one file mostly come together.
  auto it = files.constEnd();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!found[i]) continue;
    if (it == files.constEnd() || it.key() != conversionOf[i]) it = files.constFind(conversionOf[i]);
    matches[i].Found = true;
    matches[i].OutputFile = it->first;
    matches[i].When = it->second;
  }
  return matches;
}

// The earlier layout, for a file this run cannot bring up to date.
std::vector<TConversionHistory::TMatch> TConversionHistory::LookupByText(const std::vector<TEntry>& entries) {
  std::vector<TMatch> matches(entries.size());
  bool ok = true;
  QSqlError error;
  {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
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
    Failed(TText::StepRead, PrimaryCode(error), Describe(error));
    return std::vector<TMatch>(entries.size());
  }
  return matches;
}

bool TConversionHistory::Record(const std::vector<TEntry>& entries, const QString& outputFile, const QDateTime& when) {
  if (entries.empty()) return true;
  if (!IsWritable()) return false;
  return Record(KeysOf(entries), outputFile, when);
}

namespace {

// What a recording's statements came to, for the thread that reports it.
struct TInsertOutcome {
  bool Ok = true;
  int Code = 0;
  QString Text;
};

// Puts one written file and its transactions into the history, in a
// transaction this leaves open on success (the caller commits it) and
// rolls back on failure. It uses only the SQLite handle, so it may run on
// another thread while nothing else uses the connection.
// stop (when given) ends the work early, as a failure, once it is set.
TInsertOutcome InsertConversion(sqlite3* db, std::vector<TConversionHistory::TKey> keys, const QByteArray& output,
                                const QByteArray& stamp, const std::atomic<bool>* stop = nullptr) {
  // In key order (as the table orders them: signed) the rows go into the
  // table's pages one after another.
  SortBySignedKey(keys, [](const TConversionHistory::TKey& k) { return static_cast<qint64>(k.Hash); });
  // The write lock is taken (or waited for) at once: a transaction that
  // only later asks to write could not wait for it.
  TInsertOutcome result;
  result.Ok = RawExecWaiting(db, "BEGIN IMMEDIATE");
  if (!result.Ok) {
    result.Code = RawCode(db);
    result.Text = RawText(db);
    return result;
  }
  bool ok = true;
  sqlite3_int64 conversion = 0;
  {
    TStatement add(db, "INSERT INTO conversions (output, written_at) VALUES (?, ?)");
    ok = add &&
         sqlite3_bind_text(*add, 1, output.constData(), static_cast<int>(output.size()), SQLITE_STATIC) == SQLITE_OK &&
         sqlite3_bind_text(*add, 2, stamp.constData(), static_cast<int>(stamp.size()), SQLITE_STATIC) == SQLITE_OK &&
         sqlite3_step(*add) == SQLITE_DONE;
    if (ok) conversion = sqlite3_last_insert_rowid(db);
  }
  // A few rows a statement; a transaction recorded before keeps its first
  // record.
  int added = 0;
  if (ok) {
    const int before = sqlite3_total_changes(db);
    // Every row points to the one file: its number is part of the
    // statement (a number SQLite made, never a text from outside) rather
    // than a value bound a hundred thousand times.
    const std::string row = "(?, ?, " + std::to_string(conversion) + ")";
    TStatement full(
        db, ListSql("INSERT OR IGNORE INTO converted (key, amount, conversion) VALUES ", row.c_str(), "", kKeysPerStatement)
                .c_str());
    ok = static_cast<bool>(full);
    for (size_t at = 0; ok && at < keys.size(); at += kKeysPerStatement) {
      if (stop && stop->load(std::memory_order_relaxed)) {
        ok = false;
        break;
      }
      const size_t n = std::min(kKeysPerStatement, keys.size() - at);
      std::optional<TStatement> rest;
      if (n < kKeysPerStatement) {
        rest.emplace(db,
                     ListSql("INSERT OR IGNORE INTO converted (key, amount, conversion) VALUES ", row.c_str(), "", n)
                         .c_str());
        ok = static_cast<bool>(*rest);
        if (!ok) break;
      }
      sqlite3_stmt* insert = rest ? **rest : *full;
      for (size_t j = 0; j < n; ++j) {
        const int p = static_cast<int>(2 * j);
        sqlite3_bind_int64(insert, p + 1, static_cast<sqlite3_int64>(keys[at + j].Hash));
        sqlite3_bind_int64(insert, p + 2, keys[at + j].Amount);
      }
      ok = sqlite3_step(insert) == SQLITE_DONE;
      sqlite3_reset(insert);
    }
    added = sqlite3_total_changes(db) - before;
  }
  // A file that brought nothing new leaves no trace: converting the same
  // statement again leaves the history as it was.
  if (ok && added == 0) {
    TStatement drop(db, "DELETE FROM conversions WHERE id = ?");
    ok = drop && sqlite3_bind_int64(*drop, 1, conversion) == SQLITE_OK && sqlite3_step(*drop) == SQLITE_DONE;
  }
  if (!ok) {
    result = {false, RawCode(db), RawText(db)};
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return result;
}

// Commits what InsertConversion left open, or says why it cannot.
TInsertOutcome CommitConversion(sqlite3* db) {
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return {};
  TInsertOutcome result{false, RawCode(db), RawText(db)};
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return result;
}

QByteArray OutputText(const QString& outputFile) { return QFileInfo(outputFile).absoluteFilePath().toUtf8(); }
QByteArray StampText(const QDateTime& when) { return when.toUTC().toString(Qt::ISODate).toUtf8(); }

}  // namespace

bool TConversionHistory::Record(const std::vector<TKey>& given, const QString& outputFile, const QDateTime& when) {
  if (given.empty()) return true;
  if (!IsWritable()) return false;
  sqlite3* db = Handle(QSqlDatabase::database(FConnection, false));
  TInsertOutcome outcome = InsertConversion(db, given, OutputText(outputFile), StampText(when));
  if (outcome.Ok) outcome = CommitConversion(db);
  if (!outcome.Ok) Failed(TText::StepRecord, outcome.Code, outcome.Text);
  return outcome.Ok;
}

// What records ahead: a worker thread, or (where SQLite or the system
// allows no thread) nothing until the file is kept.
struct TConversionHistory::TPendingRecord::TWork {
  sqlite3* Db = nullptr;
  std::vector<TEntry> Entries;  // or, made already:
  std::vector<TKey> Keys;
  bool Keyed = false;  // Keys are given; Entries are only to be freed
  std::atomic<bool> Dropped{false};  // the record is dropped: stop early
  QByteArray Output;
  QByteArray Stamp;
  std::thread Thread;
  TInsertOutcome Outcome;
  void Run() {
    // Entries of keys made already go on another thread: freeing a large
    // load's texts would hold up the recording.
    std::thread freeing;
    if (Keyed && !Entries.empty()) {
      try {
        freeing = std::thread([made = std::exchange(Entries, {})]() mutable { made = {}; });
      } catch (const std::system_error&) {
      }
    }
    if (!Keyed && !Entries.empty()) Keys = KeysOf(Entries);
    Entries = {};
    Outcome = InsertConversion(Db, std::exchange(Keys, {}), Output, Stamp, &Dropped);
    // The rows' pages go into the log now, while the file is still being
    // written, rather than in the commit that waits for the file: the
    // commit then only ends the transaction and waits for the disk.
    if (Outcome.Ok) sqlite3_db_cacheflush(Db);
    if (freeing.joinable()) freeing.join();
  }
};

TConversionHistory::TPendingRecord::TPendingRecord(TConversionHistory* history, std::unique_ptr<TWork> work)
    : FHistory(history), FWork(std::move(work)) {}

TConversionHistory::TPendingRecord::~TPendingRecord() {
  if (!FWork || !FWork->Thread.joinable()) return;
  // Nothing of it is to be kept: the thread stops where it is.
  FWork->Dropped = true;
  FWork->Thread.join();
  // The file never got to the disk: nothing of it is history.
  if (FWork->Outcome.Ok) sqlite3_exec(FWork->Db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool TConversionHistory::TPendingRecord::Keep() {
  if (!FWork) return true;
  const std::unique_ptr<TWork> work = std::move(FWork);
  if (work->Thread.joinable())
    work->Thread.join();
  else
    work->Run();
  TInsertOutcome outcome = std::move(work->Outcome);
  if (outcome.Ok) outcome = CommitConversion(work->Db);
  if (!outcome.Ok) FHistory->Failed(TText::StepRecord, outcome.Code, outcome.Text);
  return outcome.Ok;
}

std::unique_ptr<TConversionHistory::TPendingRecord> TConversionHistory::RecordAhead(std::vector<TEntry> entries,
                                                                                     const QString& outputFile,
                                                                                     const QDateTime& when) {
  return RecordAhead(std::move(entries), {}, outputFile, when, false);
}

std::unique_ptr<TConversionHistory::TPendingRecord> TConversionHistory::RecordAhead(std::vector<TKey> keys,
                                                                                     const QString& outputFile,
                                                                                     const QDateTime& when) {
  return RecordAhead({}, std::move(keys), outputFile, when, true);
}

std::unique_ptr<TConversionHistory::TPendingRecord> TConversionHistory::RecordAhead(std::vector<TKey> keys,
                                                                                     std::vector<TEntry> made,
                                                                                     const QString& outputFile,
                                                                                     const QDateTime& when) {
  return RecordAhead(std::move(made), std::move(keys), outputFile, when, true);
}

std::unique_ptr<TConversionHistory::TPendingRecord> TConversionHistory::RecordAhead(std::vector<TEntry> entries,
                                                                                     std::vector<TKey> keys,
                                                                                     const QString& outputFile,
                                                                                     const QDateTime& when,
                                                                                     bool keyed) {
  std::unique_ptr<TPendingRecord::TWork> work;
  if ((keyed ? !keys.empty() : !entries.empty()) && IsWritable()) {
    work = std::make_unique<TPendingRecord::TWork>();
    work->Db = Handle(QSqlDatabase::database(FConnection, false));
    work->Entries = std::move(entries);
    work->Keys = std::move(keys);
    work->Keyed = keyed;
    work->Output = OutputText(outputFile);
    work->Stamp = StampText(when);
    // A SQLite built without threads keeps its connection to one thread;
    // then the rows go in when the file is kept.
    if (work->Db && sqlite3_threadsafe() != 0) {
      try {
        work->Thread = std::thread([w = work.get()] { w->Run(); });
      } catch (const std::system_error&) {
      }
    }
  }
  return std::unique_ptr<TPendingRecord>(new TPendingRecord(this, std::move(work)));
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
  Failed(TText::StepRead, PrimaryCode(error), Describe(error));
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
  Failed(TText::StepRemember, PrimaryCode(error), Describe(error));
  return false;
}

QString TConversionHistory::TransactionTable() const {
  return FByText ? QStringLiteral("recorded") : QStringLiteral("converted");
}

bool TConversionHistory::MayKnowTransactions() {
  if (!FOpen) return true;
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  // One row is enough to know; counting them all would read the table.
  if (!q.exec(QStringLiteral("SELECT 1 FROM ") + TransactionTable() + QStringLiteral(" LIMIT 1"))) return true;
  return q.next();
}

qint64 TConversionHistory::Count() {
  if (!FOpen) return 0;
  QSqlQuery q(QSqlDatabase::database(FConnection, false));
  if (!q.exec(QStringLiteral("SELECT count(*) FROM ") + TransactionTable()) || !q.next()) return 0;
  return q.value(0).toLongLong();
}
