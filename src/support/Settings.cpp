#include "support/Settings.h"

#include <SimpleIni.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <string>

#include "support/Codecs.h"
#include "support/FloatText.h"
#include "support/LocaleInfo.h"
#include "support/TextFile.h"
#include "support/Utils.h"

namespace {

const char* const kMainSection = "main";

// A value is read back with at most this many characters, as it always was.
constexpr qsizetype kMaxValueLength = 2047;
// Beyond this a "settings file" is something else; it reads as empty rather
// than filling memory.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
// Bounds a list whose count a damaged file has made absurd.
constexpr int kMaxListItems = 100000;

std::string Utf8(const QString& s) { return s.toStdString(); }

QString ListSection(const QString& key) { return QStringLiteral("main_") + key; }

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

// What goes into the file for a value. Line breaks and NULs would end the
// line early and let the rest of the value pose as keys or sections, so they
// become blanks. A value that the reading rules would change (blanks at either
// end, or enclosed in quotes) is enclosed in quotes, which reading drops again.
QString ValueToken(const QString& value) {
  QString token = value;
  for (QChar& c : token) {
    if (c == u'\r' || c == u'\n' || c.unicode() == 0) c = u' ';
  }
  if (token.isEmpty()) return token;
  const bool outerBlank = IsBlank(token.front()) || IsBlank(token.back());
  const bool quoted = token.size() >= 2 && token.front() == u'"' && token.back() == u'"';
  if (outerBlank || quoted) token = u'"' + token + u'"';
  return token;
}

// The reading rules: blanks around the value and one pair of quotes enclosing
// it are dropped, and at most 2047 characters come back.
QString ReadToken(const QString& token) {
  qsizetype begin = 0;
  qsizetype end = token.size();
  while (begin < end && IsBlank(token[begin])) ++begin;
  while (end > begin && IsBlank(token[end - 1])) --end;
  if (end - begin >= 2 && token[begin] == u'"' && token[end - 1] == u'"') {
    ++begin;
    --end;
  }
  qsizetype length = qMin(end - begin, kMaxValueLength);
  // Never keep half of a surrogate pair.
  if (length > 0 && length < end - begin && token[begin + length - 1].isHighSurrogate()) --length;
  return token.mid(begin, length);
}

// The text of a stored value. QString::fromUtf8 would drop a U+FEFF that
// starts the value, taking it for a byte-order mark; here it is text.
QString StoredText(const char* raw) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  return decoder.decode(QByteArrayView(raw));
}

int HexDigit(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

// Decimal, or hexadecimal after "0x", "0X" or "$"; a hexadecimal value fills
// the 32 bits as they are, so 0xFFFFFFFF is -1.
bool TryStrToInt(QStringView s, int& value) {
  qsizetype i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  const QStringView rest = s.sliced(i);
  uint64_t magnitude = 0;
  if (rest.startsWith(u'$') || rest.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    const QStringView digits = rest.sliced(rest.startsWith(u'$') ? 1 : 2);
    if (digits.isEmpty() || digits.size() > 8) return false;
    for (const QChar c : digits) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      magnitude = magnitude * 16 + static_cast<uint64_t>(d);
    }
    const int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    value = negative ? static_cast<int>(0u - static_cast<uint32_t>(bits)) : bits;
    return true;
  }
  if (rest.isEmpty()) return false;
  for (const QChar c : rest) {
    if (c < u'0' || c > u'9') return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c.unicode() - u'0');
    if (magnitude > 0x80000000ull) return false;
  }
  if (!negative && magnitude > 0x7FFFFFFFull) return false;
  value = negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
  return true;
}

// The item index a key names, only in its plain decimal spelling ("01" is
// not item 1, since items are looked up by their exact name).
int ItemIndex(const char* key) {
  if (!key || !*key) return -1;
  if (key[0] == '0' && key[1] != 0) return -1;
  int64_t index = 0;
  for (const char* p = key; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    index = index * 10 + (*p - '0');
    if (index > kMaxListItems) return -1;
  }
  return static_cast<int>(index);
}

bool DateFormatHasTwoDigitYear(const QString& format) {
  return format.contains(QLatin1String("yy")) && !format.contains(QLatin1String("yyyy"));
}

}  // namespace

// The parsed file and whether it holds changes not yet written.
class TIniData {
 public:
  TIniData() {
    Ini.SetUnicode(true);
    // Duplicate names stay, so the first one can win as it always did.
    Ini.SetMultiKey(true);
    // Quotes and multi-line values follow our own reading rules.
    Ini.SetQuotes(false);
    Ini.SetMultiLine(false);
    Ini.SetSpaces(false);
  }

  CSimpleIniA Ini;
  bool Dirty = false;
};

EStorageError::EStorageError(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message) {}

TStorage::TStorage() = default;

TStorage::~TStorage() {
  try {
    ReleaseIni();
  } catch (const EStorageError&) {
    // Nothing is left to tell at destruction.
  }
}

void TStorage::AssignFile(const QString& aFileName) {
  ReleaseIni();
  FIniFileName = aFileName;
  Open();
  Flush();
}

void TStorage::Open() {
  FIni = std::make_unique<TIniData>();
  QFile file(FIniFileName);
  if (FIniFileName.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) return;
  // Read in pieces: asking for the whole limit at once would reserve it for
  // every settings file, however small.
  QByteArray bytes;
  while (bytes.size() <= kMaxFileBytes) {
    const QByteArray piece = file.read(64 * 1024);
    if (piece.isEmpty()) break;
    bytes += piece;
  }
  if (bytes.isEmpty() || bytes.size() > kMaxFileBytes) return;
  // Files of earlier versions are in the Windows code page; a NUL (a block a
  // crash left zeroed) only ends a line instead of the whole file.
  QString text = Codecs::DecodeFileBytes(bytes, Codecs::CP_WESTERN);
  text.replace(QChar(0), u'\n');
  const QByteArray utf8 = text.toUtf8();
  if (FIni->Ini.LoadData(utf8.constData(), static_cast<size_t>(utf8.size())) < 0) FIni->Ini.Reset();
}

void TStorage::ReleaseIni() {
  if (!FIni) return;
  Flush();
  FIni.reset();
}

QString TStorage::StorageFolder() const {
  if (FIniFileName.isEmpty()) return QString();
  QString folder = QFileInfo(FIniFileName).path();
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

bool TStorage::RawValue(const QString& section, const QString& key, QString& value) const {
  if (!FIni) return false;
  const char* raw = FIni->Ini.GetValue(Utf8(section).c_str(), Utf8(key).c_str(), nullptr);
  if (!raw) return false;
  value = ReadToken(StoredText(raw));
  return true;
}

void TStorage::SetValue(const QString& section, const QString& key, const QString& value) {
  // Replacing drops any later duplicates of the name, which could only hide.
  FIni->Ini.SetValue(Utf8(section).c_str(), Utf8(key).c_str(), Utf8(ValueToken(value)).c_str(), nullptr, true);
  FIni->Dirty = true;
}

QString TStorage::ReadString(const QString& key, const QString& value) const {
  QString stored;
  return RawValue(QString::fromLatin1(kMainSection), key, stored) ? stored : value;
}

void TStorage::WriteString(const QString& key, const QString& value) {
  if (!FIni) return;
  SetValue(QString::fromLatin1(kMainSection), key, value);
  Flush();
}

int TStorage::ReadInteger(const QString& key, int value) const {
  QString stored;
  int result = 0;
  if (!RawValue(QString::fromLatin1(kMainSection), key, stored) || !TryStrToInt(stored, result)) return value;
  return result;
}

void TStorage::WriteInteger(const QString& key, int value) { WriteString(key, QString::number(value)); }

bool TStorage::ReadBoolean(const QString& key, bool value) const { return ReadInteger(key, value ? 1 : 0) != 0; }

void TStorage::WriteBoolean(const QString& key, bool value) {
  WriteString(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

TDateTime TStorage::ReadDate(const QString& key, TDateTime value) const {
  QString stored;
  if (!RawValue(QString::fromLatin1(kMainSection), key, stored)) return value;
  const QString& format = LocaleInfo().ShortDateFormat;
  QDate date = QDate::fromString(stored, format);
  if (!date.isValid()) return value;
  if (DateFormatHasTwoDigitYear(format)) {
    // Two-digit years fall within fifty years either side of this one.
    const int windowStart = DateTime::CurrentYear() - 50;
    int year = date.year() % 100 + windowStart / 100 * 100;
    if (year < windowStart) year += 100;
    date = QDate(year, date.month(), date.day());
    if (!date.isValid()) return value;
  }
  return DateTime::FromQDate(date);
}

void TStorage::WriteDate(const QString& key, TDateTime value) {
  WriteString(key, DateTime::ToQDate(value).toString(LocaleInfo().ShortDateFormat));
}

double TStorage::ReadFloat(const QString& key, double value) const {
  QString stored;
  double result = 0;
  if (!RawValue(QString::fromLatin1(kMainSection), key, stored) ||
      !FloatText::TryStrToFloat(stored, LocaleInfo().DecimalSeparator, result)) {
    return value;
  }
  return result;
}

void TStorage::WriteFloat(const QString& key, double value) {
  WriteString(key, FloatText::FloatToStr(value, LocaleInfo().DecimalSeparator));
}

void TStorage::ReadStringList(const QString& key, QStringList& value) const {
  if (!FIni) return;
  value.clear();
  const int count = ReadInteger(key, 0);
  if (count <= 0) return;
  const std::string section = Utf8(ListSection(key));
  // A missing item in the middle reads as an empty line, but a count beyond
  // the last stored item (a damaged or hand-edited file) is not honoured.
  CSimpleIniA::TNamesDepend keys;
  FIni->Ini.GetAllKeys(section.c_str(), keys);
  int last = -1;
  for (const auto& entry : keys) {
    const int index = ItemIndex(entry.pItem);
    if (index >= 0 && index < count && index > last) last = index;
  }
  const int items = qMin(last + 1, kMaxListItems);
  value.reserve(items);
  for (int i = 0; i < items; ++i) {
    const char* raw = FIni->Ini.GetValue(section.c_str(), std::to_string(i).c_str(), nullptr);
    value << (raw ? ReadToken(StoredText(raw)) : QString());
  }
}

void TStorage::WriteStringList(const QString& key, const QStringList& value) {
  if (!FIni) return;
  const std::string keyName = Utf8(key);
  if (value.isEmpty()) {
    FIni->Ini.Delete(kMainSection, keyName.c_str());
  } else {
    SetValue(QString::fromLatin1(kMainSection), key, QString::number(value.size()));
  }
  const std::string section = Utf8(ListSection(key));
  FIni->Ini.Delete(section.c_str(), nullptr);
  for (qsizetype i = 0; i < value.size(); ++i) {
    FIni->Ini.SetValue(section.c_str(), std::to_string(i).c_str(), Utf8(ValueToken(value[i])).c_str(), nullptr,
                       true);
  }
  FIni->Dirty = true;
  Flush();
}

void TStorage::DeleteValue(const QString& key) {
  if (!FIni) return;
  if (FIni->Ini.Delete(kMainSection, Utf8(key).c_str())) FIni->Dirty = true;
  Flush();
}

bool TStorage::ValueStored(const QString& key) const {
  return FIni && FIni->Ini.GetValue(kMainSection, Utf8(key).c_str(), nullptr) != nullptr;
}

void TStorage::Flush() {
  if (!FIni || !FIni->Dirty) return;
  std::string text;
  if (FIni->Ini.Save(text, false) < 0 ||
      !TextFile::WriteAtomically(FIniFileName, QByteArray::fromStdString(text))) {
    throw EStorageError(QStringLiteral("Unable to write to %1").arg(FIniFileName));
  }
  FIni->Dirty = false;
}

void TStorage::Reload() {
  ReleaseIni();
  Open();
}

namespace {

std::unique_ptr<TStorage>& AppStorageSlot() {
  static std::unique_ptr<TStorage> storage;
  return storage;
}

std::unique_ptr<TStorage>& CompanyStorageSlot() {
  static std::unique_ptr<TStorage> storage;
  return storage;
}

TStorage& Storage(std::unique_ptr<TStorage>& slot) {
  if (!slot) slot = std::make_unique<TStorage>();
  return *slot;
}

// name directly in base when an earlier version left it there, otherwise in
// the maker's folder below base.
QString LocateIniFile(const QString& base, const QString& name) {
  if (QFileInfo::exists(base + name)) return base + name;
  const QString folder = base + QStringLiteral("Corvella/");
  QDir().mkpath(folder);
  return folder + name;
}

}  // namespace

TStorage& AppStorage() { return Storage(AppStorageSlot()); }

TStorage& CompanyStorage() { return Storage(CompanyStorageSlot()); }

void InitStorages(const QString& AppName) {
  QString base = GetSpecialFolder(CSIDL_APPDATA);
  // Without an application-data folder the files go to the root, as they
  // always did.
  if (!base.endsWith(u'/')) base += u'/';
  AppStorage().AssignFile(LocateIniFile(base, AppName + QStringLiteral(".ini")));
  CompanyStorage().AssignFile(LocateIniFile(base, QStringLiteral("corvella.ini")));
}

void FreeStorages() {
  for (std::unique_ptr<TStorage>* slot : {&AppStorageSlot(), &CompanyStorageSlot()}) {
    try {
      if (*slot) (*slot)->Flush();
    } catch (const EStorageError&) {
      // At program end there is no one left to tell.
    }
    slot->reset();
  }
}
