#pragma once

#include <QString>

// Locale numbers in the Windows numbering (LCID): the installer records the
// language the user chose as one of these, and the translator names the
// locales it works with by them. 1036 is French (France), 4105 English
// (Canada).
using TLocaleID = quint32;

// The user's own locale and the machine's; both stand for whatever the
// process-wide locale facts say.
constexpr TLocaleID LOCALE_USER_DEFAULT = 0x0400;
constexpr TLocaleID LOCALE_SYSTEM_DEFAULT = 0x0800;

// The lower-case language code of a Windows locale number ("fr"), and with
// addCountry its country too ("fr-fr"). A number the table lacks still gives
// the language when its primary language is known; otherwise the result is
// empty.
QString LocaleIDToLanguageCode(TLocaleID locale, bool addCountry);

// The Windows locale number of a language-country code ("fr-ca" gives 3084,
// letter case ignored); 0 when the table has none. A code of a language
// alone gives the locale of the language's home country ("fr" gives 1036).
TLocaleID LanguageCodeToLocaleID(const QString& code);

// The installer's record of the language it was run in: the value
// "Installer Language" (a decimal locale number) of the file "installer.ini"
// in the folder AppName below the per-user configuration folder. Stands in
// for the value the Windows installer leaves in the user's registry.
QString InstallerSettingsFileName(const QString& AppName);

// True and the number when the file exists and holds a numeric value; false
// when the file, the value or its number is missing, or AppName is empty.
bool ReadInstallerLanguage(const QString& AppName, TLocaleID& locale);

// What the installer does; creates the file and its folder. Throws
// EStorageError when the file cannot be written.
void WriteInstallerLanguage(const QString& AppName, TLocaleID locale);
