#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

#include "support/DateTime.h"

class TIniData;

// A write the file system refused; what() and Message() read
// "Unable to write to <file>". The store stays attached and keeps the change,
// so a later write or Flush tries again.
class EStorageError : public std::runtime_error {
 public:
  explicit EStorageError(const QString& message);
  QString Message() const { return FMessage; }

 private:
  QString FMessage;
};

// A typed key-value store over one ini file. Every value lives in section
// "main"; a string list keeps its count there and its items, under "0", "1",
// ..., in a section "main_" + key. Names compare without regard to ASCII
// letter case; the first of several equal names counts.
//
// The file is written in UTF-8 (an older file that is not valid UTF-8 is read
// as Windows-1252), and every write replaces it as a whole through a
// temporary file, so a crash or a full disk never leaves half of it.
class TStorage {
 public:
  TStorage();
  ~TStorage();
  TStorage(const TStorage&) = delete;
  TStorage& operator=(const TStorage&) = delete;

  // Attaches the store to aFileName. A missing file is created by the first
  // write; an unreadable or damaged one reads as empty.
  void AssignFile(const QString& aFileName);
  QString FileName() const { return FIniFileName; }
  // The folder of the file with a trailing separator; empty when unattached.
  QString StorageFolder() const;

  // Reads give the default when the key is absent, its value does not read
  // as the type, or no file is attached. Writes reach the file at once and
  // throw EStorageError when it cannot be written; unattached, they do
  // nothing.
  QString ReadString(const QString& key, const QString& value) const;
  void WriteString(const QString& key, const QString& value);
  int ReadInteger(const QString& key, int value) const;  // "0x1F" reads as 31
  void WriteInteger(const QString& key, int value);
  bool ReadBoolean(const QString& key, bool value) const;  // any integer but 0 is true
  void WriteBoolean(const QString& key, bool value);
  // In the locale's short-date form; only the day is kept.
  TDateTime ReadDate(const QString& key, TDateTime value) const;
  void WriteDate(const QString& key, TDateTime value);
  // In the locale's decimal separator.
  double ReadFloat(const QString& key, double value) const;
  void WriteFloat(const QString& key, double value);
  // Replaces value with the stored list; unattached, value is left alone.
  void ReadStringList(const QString& key, QStringList& value) const;
  // An empty list removes both the count and the item section.
  void WriteStringList(const QString& key, const QStringList& value);
  void DeleteValue(const QString& key);
  // True when "main" holds the key, even with an empty value.
  bool ValueStored(const QString& key) const;

  // Writes pending changes; nothing to do when there are none.
  void Flush();
  // Reads the file again, after writing pending changes.
  void Reload();

 private:
  void ReleaseIni();
  void Open();
  void SetValue(const QString& section, const QString& key, const QString& value);
  bool RawValue(const QString& section, const QString& key, QString& value) const;

  QString FIniFileName;
  std::unique_ptr<TIniData> FIni;
};

// The per-application and the maker-wide store, created unattached on first
// use.
TStorage& AppStorage();
TStorage& CompanyStorage();

// Attaches both stores: AppName + ".ini" and "corvella.ini" are used directly
// in the per-user application-data folder when they exist there (as earlier
// versions left them), and otherwise live in its "Corvella" subfolder, which
// is created.
void InitStorages(const QString& AppName);

// Writes what is pending and frees both stores (per-application first);
// the next use creates them afresh, unattached. Write failures are dropped:
// this runs at program end and between tests.
void FreeStorages();
