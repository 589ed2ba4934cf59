#include "support/InstallerLanguage.h"

#include <QDir>
#include <QFileInfo>

#include "support/Settings.h"
#include "support/Utils.h"

namespace {

struct TLocaleEntry {
  TLocaleID ID;
  const char* Code;
};

// Where one language-country code has several numbers (Spanish of Spain
// with the modern and the traditional sort), the one listed first is the
// one a code gives back. Each language's home country comes first among its
// entries, because a language without a country is looked up by its
// primary-language bits and finds the first entry.
const TLocaleEntry kLocales[] = {
    // The built-in languages and their common countries.
    {0x0407, "de-de"}, {0x0C07, "de-at"}, {0x0807, "de-ch"}, {0x1007, "de-lu"}, {0x1407, "de-li"},
    {0x0409, "en-us"}, {0x0809, "en-gb"}, {0x1009, "en-ca"}, {0x0C09, "en-au"}, {0x1409, "en-nz"},
    {0x1809, "en-ie"}, {0x1C09, "en-za"}, {0x2009, "en-jm"}, {0x2809, "en-bz"}, {0x2C09, "en-tt"},
    {0x3009, "en-zw"}, {0x3409, "en-ph"}, {0x4009, "en-in"}, {0x4409, "en-my"}, {0x4809, "en-sg"},
    {0x0C0A, "es-es"}, {0x040A, "es-es"}, {0x080A, "es-mx"}, {0x100A, "es-gt"}, {0x140A, "es-cr"},
    {0x180A, "es-pa"}, {0x1C0A, "es-do"}, {0x200A, "es-ve"}, {0x240A, "es-co"}, {0x280A, "es-pe"},
    {0x2C0A, "es-ar"}, {0x300A, "es-ec"}, {0x340A, "es-cl"}, {0x380A, "es-uy"}, {0x3C0A, "es-py"},
    {0x400A, "es-bo"}, {0x440A, "es-sv"}, {0x480A, "es-hn"}, {0x4C0A, "es-ni"}, {0x500A, "es-pr"},
    {0x540A, "es-us"},
    {0x040C, "fr-fr"}, {0x080C, "fr-be"}, {0x0C0C, "fr-ca"}, {0x100C, "fr-ch"}, {0x140C, "fr-lu"},
    {0x180C, "fr-mc"},
    {0x0410, "it-it"}, {0x0810, "it-ch"},
    {0x0415, "pl-pl"},
    {0x0816, "pt-pt"}, {0x0416, "pt-br"},
    {0x0419, "ru-ru"}, {0x0819, "ru-md"},
    {0x0422, "uk-ua"},
    // Other languages a user may add a translation for.
    {0x0401, "ar-sa"}, {0x0402, "bg-bg"}, {0x0403, "ca-es"}, {0x0404, "zh-tw"}, {0x0804, "zh-cn"},
    {0x0C04, "zh-hk"}, {0x1004, "zh-sg"}, {0x0405, "cs-cz"}, {0x0406, "da-dk"}, {0x0408, "el-gr"},
    {0x040B, "fi-fi"}, {0x040D, "he-il"}, {0x040E, "hu-hu"}, {0x040F, "is-is"}, {0x0411, "ja-jp"},
    {0x0412, "ko-kr"}, {0x0413, "nl-nl"}, {0x0813, "nl-be"}, {0x0414, "nb-no"}, {0x0814, "nn-no"},
    {0x0418, "ro-ro"}, {0x041A, "hr-hr"}, {0x041B, "sk-sk"}, {0x041C, "sq-al"}, {0x041D, "sv-se"},
    {0x081D, "sv-fi"}, {0x041E, "th-th"}, {0x041F, "tr-tr"}, {0x0420, "ur-pk"}, {0x0421, "id-id"},
    {0x0423, "be-by"}, {0x0424, "sl-si"}, {0x0425, "et-ee"}, {0x0426, "lv-lv"}, {0x0427, "lt-lt"},
    {0x0429, "fa-ir"}, {0x042A, "vi-vn"}, {0x042B, "hy-am"}, {0x042D, "eu-es"}, {0x042F, "mk-mk"},
    {0x0436, "af-za"}, {0x0437, "ka-ge"}, {0x0439, "hi-in"}, {0x043E, "ms-my"}, {0x043F, "kk-kz"},
    {0x0441, "sw-ke"}, {0x0456, "gl-es"}, {0x0445, "bn-in"}, {0x0449, "ta-in"}, {0x0464, "fil-ph"},
};

// The low ten bits of a Windows locale number name its language.
constexpr TLocaleID kPrimaryLanguageMask = 0x03FF;

const TLocaleEntry* FindLocale(TLocaleID locale) {
  for (const TLocaleEntry& entry : kLocales) {
    if (entry.ID == locale) return &entry;
  }
  return nullptr;
}

const TLocaleEntry* FindPrimaryLanguage(TLocaleID locale) {
  const TLocaleID primary = locale & kPrimaryLanguageMask;
  for (const TLocaleEntry& entry : kLocales) {
    if ((entry.ID & kPrimaryLanguageMask) == primary) return &entry;
  }
  return nullptr;
}

QString LanguagePart(const char* code) {
  const QString text = QString::fromLatin1(code);
  return text.section(u'-', 0, 0);
}

const QString& InstallerValueName() {
  static const QString name = QStringLiteral("Installer Language");
  return name;
}

}  // namespace

QString LocaleIDToLanguageCode(TLocaleID locale, bool addCountry) {
  if (const TLocaleEntry* entry = FindLocale(locale)) {
    return addCountry ? QString::fromLatin1(entry->Code) : LanguagePart(entry->Code);
  }
  // Sub-language bits we do not know still name a known language; the
  // user defaults carry no language bits and must not match anything here.
  if ((locale & kPrimaryLanguageMask) == 0 || locale > 0xFFFFF) return QString();
  if (const TLocaleEntry* entry = FindPrimaryLanguage(locale)) return LanguagePart(entry->Code);
  return QString();
}

TLocaleID LanguageCodeToLocaleID(const QString& code) {
  const QString wanted = code.toLower();
  const bool withCountry = wanted.contains(u'-');
  for (const TLocaleEntry& entry : kLocales) {
    const QString entryCode = QString::fromLatin1(entry.Code);
    if (withCountry ? entryCode == wanted : LanguagePart(entry.Code) == wanted) return entry.ID;
  }
  return 0;
}

QString InstallerSettingsFileName(const QString& AppName) {
  if (AppName.isEmpty()) return QString();
  const QString config = GetSpecialFolder(CSIDL_APPDATA);
  if (config.isEmpty()) return QString();
  return config + u'/' + AppName + QStringLiteral("/installer.ini");
}

bool ReadInstallerLanguage(const QString& AppName, TLocaleID& locale) {
  const QString fileName = InstallerSettingsFileName(AppName);
  if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) return false;
  TStorage store;
  store.AssignFile(fileName);
  const QString value = store.ReadString(InstallerValueName(), QString()).trimmed();
  bool ok = false;
  const qulonglong number = value.toULongLong(&ok, 10);
  if (!ok || number > 0xFFFFFFFFull) return false;
  locale = TLocaleID(number);
  return true;
}

void WriteInstallerLanguage(const QString& AppName, TLocaleID locale) {
  const QString fileName = InstallerSettingsFileName(AppName);
  if (fileName.isEmpty()) return;
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  TStorage store;
  store.AssignFile(fileName);
  store.WriteString(InstallerValueName(), QString::number(locale));
}
