#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "model/ParsedTransaction.h"
#include "support/Message.h"

// The reader of tabular statements: delimited text (CSV, semicolon, tab and
// pipe separated), spreadsheets (.xlsx, first sheet) and HTML tables that
// banks hand out under a .xls or .csv name. It needs no set-up: the encoding,
// separator, header row and the meaning of every column are found from the
// file itself, by header names in many languages and by what the columns
// hold. A mapping found once may be kept as a profile and applied to later
// files with the same header.
namespace Tabular {

// What a column means. Kept in profiles by RoleKey, so the order may change
// but the keys may not.
enum class TRole : uint8_t {
  None,
  Date,       // the booking date; preferred
  ValueDate,  // used when there is no booking date
  Payee,
  Memo,  // several memo columns are joined
  Amount,
  Debit,      // money out, unsigned or signed
  Credit,     // money in
  Direction,  // "Af"/"Bij", "D"/"C", "debit"/"credit" beside an unsigned amount
  Balance,
  CheckNum,
  Reference,
  Currency,
  Category,
  Count
};
QString RoleKey(TRole role);
TRole RoleFromKey(QStringView key);
// The English name shown in the mapping dialog and in messages.
QString RoleCaption(TRole role);

enum class TDateOrder : uint8_t { Auto, DMY, MDY, YMD };

// A table as read: rows of cells, in file order, blank rows left out.
struct TTable {
  QList<QStringList> Rows;
  QList<int> Lines;  // the file's line number (1-based) of each row
  int Columns = 0;   // the widest row
};

// How a table is read. Every field left at its "detect" value is found from
// the file; a profile or the mapping dialog fixes some or all of them.
struct TMapping {
  static constexpr int kDetect = -2;
  static constexpr int kNone = -1;

  QChar Separator;   // null: detect
  QString Encoding;  // empty: detect
  int HeaderRow = kDetect;  // row index, kNone for no header
  int FirstRow = kDetect;   // first and last data row (inclusive)
  int LastRow = kDetect;
  QList<TRole> Roles;  // one per column; empty: detect
  TDateOrder DateOrder = TDateOrder::Auto;
  QChar DecimalMark;  // null: decided per column from its values
  bool Negate = false;  // money out was written positive (card exports)
  QString ProfileName;  // the profile this mapping came from, if any
  QStringList Header;   // the header cells the profile was made for

  bool HasRole(TRole role) const { return Roles.contains(role); }
};

// Decodes file bytes: a byte-order mark decides; else valid UTF-8 is UTF-8,
// text with every other byte zero is UTF-16, and anything else is given to
// ICU's charset detector, limited to the single-byte code pages banks use.
// encoding (an ICU converter name) forces one. used tells what was taken.
QString DecodeText(const QByteArray& bytes, const QString& encoding = QString(), QString* used = nullptr);

// The separator that splits the most lines into the same number of fields
// (comma, semicolon, tab or pipe).
QChar DetectSeparator(QStringView text);

// Splits delimited text into rows. Quoted fields may hold separators,
// doubled quotes and line breaks; a quote that is never closed is taken as
// a plain character. Rows beyond maxRows (when >= 0) are not read.
TTable SplitTable(QStringView text, QChar separator, qsizetype maxRows = -1);

// Fills every "detect" field of hints from the table.
TMapping Detect(const TTable& table, const TMapping& hints = TMapping());

// The roles a mapping still lacks to be read: a date and some amount
// column. Each is named by its caption where a message needs words.
QList<TRole> MissingRoles(const TMapping& mapping);

// Date and amount cells as the reader takes them.
bool ParseDate(QStringView cell, TDateOrder order, TDateTime& date);
bool ParseAmount(QStringView cell, QChar decimalMark, double& value);
// The header text made comparable: lower case, accents and punctuation gone.
QString NormalizeHeader(const QString& cell);

struct TReadOutcome {
  int Transactions = 0;
  TMessages Issues;  // rows left out and why, one line each
  bool Stopped = false;
};

// Turns the data rows into one account's transactions, handed to ViewCallback
// in file order. LoadCallback hears mode 0, then 1 with the row number every
// few rows (false stops), then 2.
TReadOutcome ReadTransactions(const TTable& table, const TMapping& mapping, const QString& fileName,
                              const QString& currency, const TImportItemCallback& ViewCallback,
                              const TLoadCallback& LoadCallback);

// Spreadsheet and HTML content read into a table. False when the bytes are
// not such a file.
bool ReadXlsx(const QByteArray& bytes, TTable& table, TMessage* error = nullptr);
bool ReadHtmlTable(QStringView text, TTable& table);

// Whether bytes are a tabular statement rather than OFX or QIF text.
bool LooksTabular(const QByteArray& bytes);

// Profiles: "<name>.csvmap" files in a folder.
bool SaveProfile(const QString& folder, const QString& name, const TMapping& mapping, QString* error = nullptr);
bool LoadProfile(const QString& fileName, TMapping& mapping);
QStringList ProfileNames(const QString& folder);

struct TLoadOptions {
  QString ProfilesFolder;  // where profiles are looked for
  QString ProfileName;     // a profile to apply, whatever the header
  std::optional<TMapping> Mapping;  // a mapping to apply (the dialog's)
  QString Currency;        // for files without a currency column
  bool KeepTable = false;  // keep the table for the window's Table View
};

struct TLoadOutcome {
  bool Recognised = false;
  TMessage Error;       // why not recognised
  TMessages Issues;     // rows left out
  TMessages Notes;      // the profile used, a changed layout
  TTable Table;         // when kept
  TMapping Mapping;     // as applied
  QString Encoding;
  int Transactions = 0;
};

// The whole path from file bytes to transactions.
TLoadOutcome LoadTabular(const QByteArray& bytes, const QString& fileName, const TLoadOptions& options,
                         const TImportItemCallback& ViewCallback, const TLoadCallback& LoadCallback);

// Reads only as far as the mapping: the table and what detection (or a
// profile) makes of it, without transactions. For the mapping dialog.
TLoadOutcome PreviewTabular(const QByteArray& bytes, const QString& fileName, const TLoadOptions& options);

}  // namespace Tabular
