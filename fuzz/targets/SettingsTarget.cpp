// The settings store over any file: a damaged or foreign ini file reads as
// defaults and values, never as a crash, and what is written afterwards
// reads back unchanged.

#include <QFile>
#include <string>

#include "session/ConverterSession.h"
#include "FuzzSupport.h"
#include "support/Settings.h"

namespace {

// A value the store keeps exactly: one line, at most the 2047 characters a
// read returns, no NUL, no lone surrogate (the file is UTF-8).
bool Storable(const QString& s) {
  if (s.size() > 2047) return false;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c == u'\r' || c == u'\n' || c.unicode() == 0) return false;
    if (c.isHighSurrogate()) {
      if (i + 1 >= s.size() || !s[i + 1].isLowSurrogate()) return false;
      ++i;
    } else if (c.isLowSurrogate()) {
      return false;
    }
  }
  return true;
}

std::string Quote(const QString& s) { return '"' + s.left(200).toStdString() + '"'; }

}  // namespace

namespace FuzzTargets {

void Settings(const uint8_t* data, size_t size) {
  Fuzz::ResetProcessState();
  const QString fileName = Fuzz::WorkFolder() + QStringLiteral("/Quillon.ini");
  {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) Fuzz::Fail("cannot write the settings file");
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }

  TStorage storage;
  storage.AssignFile(fileName);
  // Every key the window keeps, then each name the file itself holds read
  // as every type.
  TConverterSession session;
  session.ReadSettings(storage);
  const QStringList lines = Fuzz::InputText(data, size).split(u'\n');
  int names = 0;
  for (const QString& line : lines) {
    const qsizetype equals = line.indexOf(u'=');
    if (equals <= 0) continue;
    if (++names > 16) break;
    const QString key = line.left(equals).trimmed();
    storage.ReadString(key, QString());
    storage.ReadInteger(key, 0);
    storage.ReadBoolean(key, false);
    storage.ReadDate(key, 0);
    storage.ReadFloat(key, 0);
    QStringList list;
    storage.ReadStringList(key, list);
    storage.ValueStored(key);
  }

  // Writes over the damaged file, then read back from disk.
  const QString text = lines.value(0).left(2047);
  QStringList items;
  for (qsizetype i = 1; i < lines.size() && items.size() < 8; ++i) {
    QString item = lines[i];
    item.remove(u'\r');
    if (Storable(item)) items << item;
  }
  try {
    session.WriteSettings(storage);
    storage.WriteString(QStringLiteral("fuzzvalue"), text);
    storage.WriteStringList(QStringLiteral("fuzzlist"), items);
    storage.WriteInteger(QStringLiteral("fuzzcount"), static_cast<int>(size) - 1000);
    storage.Reload();
  } catch (const EStorageError& e) {
    Fuzz::Fail(std::string("settings write failed: ") + e.what());
    return;
  }
  if (Storable(text)) {
    const QString back = storage.ReadString(QStringLiteral("fuzzvalue"), QStringLiteral("(absent)"));
    Fuzz::Check(back == text, "value " + Quote(text) + " read back as " + Quote(back));
  }
  QStringList back;
  storage.ReadStringList(QStringLiteral("fuzzlist"), back);
  if (back.size() != items.size()) {
    Fuzz::Fail("a list of " + std::to_string(items.size()) + " items read back as " + std::to_string(back.size()));
  } else {
    for (qsizetype i = 0; i < items.size(); ++i)
      Fuzz::Check(back[i] == items[i], "list item " + Quote(items[i]) + " read back as " + Quote(back[i]));
  }
  Fuzz::Check(storage.ReadInteger(QStringLiteral("fuzzcount"), 0) == static_cast<int>(size) - 1000,
              "an integer did not read back");
  TConverterSession again;
  again.ReadSettings(storage);
  Fuzz::Check(again.Settings.PayeeMapping == session.Settings.PayeeMapping, "the payee mapping did not read back");
}

}  // namespace FuzzTargets
