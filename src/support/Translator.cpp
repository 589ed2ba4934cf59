/*
 * Finds language files in a list of folders or among the built-in resources, splits them into
 * sections of "key=text" lines and hands the matching section to each registered window. A lookup
 * runs from language code to file name, decoded lines and sections, and it reads the file afresh.
 * Changing the language sends every registered window through that path again. The locale helpers
 * turn locale numbers into codes and native names, which feed the choice of the default language
 * and the lists offered to the user. One instance is shared and created on first use, so the
 * application name has to be set before that.
 */
#include "support/Translator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <memory>

#include "support/LocaleInfo.h"
#include "support/TextFile.h"
#include "support/TextUtils.h"
#include "support/Utils.h"

// The built-in language files live in a resource compiled into the core
// library; a static library's resources must be registered by hand. This
// stays outside any namespace because the macro declares a global function.
static void InitLanguageResources() { Q_INIT_RESOURCE(lang); }

namespace {

const char* const kResourceFolder = ":/lang/";
const char* const kFileExtension = ".lng";


// Private locale numbers for the system locales that have no Windows number
// in our table: the top bit set, the Qt language above, the territory below.
constexpr TLocaleID kPrivateLocaleFlag = 0x80000000u;

// The initialiser of the static runs once, so calling this before every look into the resource
// folder costs no more than a check. A look that came first would find no built-in languages.
void EnsureLanguageResources() {
  static const bool registered = [] {
    InitLanguageResources();
    return true;
  }();
  (void)registered;
}

using TextUtils::TrimControls;

// An empty folder stays empty, which lets AddFolder and AppendFolder reject it; adding a separator
// would turn it into "/", the root.
QString WithTrailingSeparator(const QString& folder) {
  if (folder.isEmpty() || folder.endsWith(u'/') || folder.endsWith(u'\\')) return folder;
  return folder + u'/';
}

// A folder that happens to carry the name of a language file does not count.
bool FileExists(const QString& fileName) { return !fileName.isEmpty() && QFileInfo(fileName).isFile(); }

// The resource path of a built-in language, or empty for a code that could
// only name something outside the language folder.
QString ResourcePath(const QString& resourceName) {
  if (resourceName.contains(u'/') || resourceName.contains(u'\\')) return QString();
  return QString::fromLatin1(kResourceFolder) + resourceName;
}

// Locales a locale number stands for, resolved to codes and a QLocale for
// the native names.
struct TResolvedLocale {
  QString Language;
  QString Country;
  QLocale Locale = QLocale::c();
  // True only when Locale really belongs to Language. Otherwise Qt fell back to something else,
  // and its native names must not be shown.
  bool HasLocale = false;
};

// Builds a name such as "de_AT" from "de" and "at". Qt may answer with a locale other than the one
// asked for, so ResolveLocale compares the language and NativeCountryName the territory.
QLocale LocaleForCodes(const QString& language, const QString& country) {
  QString name = language;
  if (!country.isEmpty()) name += u'_' + country.toUpper();
  return QLocale(name);
}

// Three kinds of number are told apart: the user and system defaults take their codes from
// LocaleInfo(), private numbers carry Qt's own language and territory, and the rest are looked up
// as codes. Private numbers return early because their QLocale is built directly from the enums;
// the other two share the construction from codes at the end.
TResolvedLocale ResolveLocale(TLocaleID id) {
  TResolvedLocale result;
  if (id == LOCALE_USER_DEFAULT || id == LOCALE_SYSTEM_DEFAULT) {
    result.Language = LocaleInfo().Language.toLower();
    result.Country = LocaleInfo().Country.toLower();
  } else if (id & kPrivateLocaleFlag) {
    // Undoes the packing of SystemLocaleIDs: bits 16 to 30 hold the language, the low 16 bits the
    // territory. 0x80050007 gives language 5 and territory 7.
    const int language = int((id >> 16) & 0x7FFF);
    const int territory = int(id & 0xFFFF);
    // Values outside Qt's enums name nothing, and C is no real language; such a number gives a
    // result with empty codes and no locale.
    if (language <= QLocale::C || language > QLocale::LastLanguage || territory > QLocale::LastTerritory) {
      return result;
    }
    result.Locale = QLocale(QLocale::Language(language), QLocale::Territory(territory));
    result.HasLocale = result.Locale.language() == QLocale::Language(language);
    result.Language = QLocale::languageToCode(QLocale::Language(language)).toLower();
    // A private locale without a territory keeps an empty Country, which later leaves the country
    // out of its code.
    if (territory != QLocale::AnyTerritory) {
      result.Country = QLocale::territoryToCode(QLocale::Territory(territory)).toLower();
    }
    return result;
  } else {
    result.Language = LocaleIDToLanguageCode(id, false);
    const QString code = LocaleIDToLanguageCode(id, true);
    // Everything after the first hyphen is taken as the country, so "de-at" gives "at"; a code
    // without a hyphen leaves Country empty.
    if (code.contains(u'-')) result.Country = code.section(u'-', 1);
  }
  if (!result.Language.isEmpty()) {
    result.Locale = LocaleForCodes(result.Language, result.Country);
    // Translating Qt's language back into a code shows whether Qt understood the code or put
    // another language in its place.
    result.HasLocale = result.Locale.language() != QLocale::C &&
                       QLocale::languageToCode(result.Locale.language()).toLower() == result.Language;
  }
  return result;
}

// Qt names some languages after the country ("American English",
// "Österreichisches Deutsch"); a menu wants the language's own plain name,
// which is the name most of its locales share.
QString PlainNativeLanguageName(QLocale::Language language) {
  // Built on the first call and kept, because it walks every locale Qt knows. For each language it
  // counts how many locales use each native name.
  static const QHash<int, QString> names = [] {
    QHash<int, QHash<QString, int>> counts;
    const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    for (const QLocale& locale : all) {
      const QString name = locale.nativeLanguageName();
      if (!name.isEmpty()) ++counts[int(locale.language())][name];
    }
    QHash<int, QString> result;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
      // On a tie the name of the language's default locale wins, so the
      // choice does not depend on hash order.
      const QString preferred = QLocale(QLocale::Language(it.key())).nativeLanguageName();
      QString best;
      int bestCount = 0;
      for (auto name = it->cbegin(); name != it->cend(); ++name) {
        // A higher count wins outright. Among equal counts the preferred name wins, and if it is
        // not one of them, the smallest name does: with "A" and "B" at 3 each and neither
        // preferred, "A" comes out whichever is visited first.
        const bool better = name.value() > bestCount ||
                            (name.value() == bestCount && (name.key() == preferred ||
                                                           (best != preferred && name.key() < best)));
        if (better) {
          best = name.key();
          bestCount = name.value();
        }
      }
      result.insert(it.key(), best);
    }
    return result;
  }();
  // A language without any native name gives an empty string, for which MyGetLocaleStr then puts
  // the caller's default.
  return names.value(int(language));
}

QString NativeCountryName(const TResolvedLocale& resolved) {
  if (!resolved.HasLocale || resolved.Country.isEmpty()) return QString();
  // Qt may have settled on another territory for this language. Its name would label the wrong
  // country, so none is given and the caller's default is used.
  if (QLocale::territoryToCode(resolved.Locale.territory()).toLower() != resolved.Country) return QString();
  return resolved.Locale.nativeTerritoryName();
}

// Works from the country code alone, so unlike NativeCountryName it also answers when no QLocale
// was found for the language.
QString EnglishCountryName(const TResolvedLocale& resolved) {
  if (resolved.Country.isEmpty()) return QString();
  const QLocale::Territory territory = QLocale::codeToTerritory(resolved.Country.toUpper());
  return territory == QLocale::AnyTerritory ? QString() : QLocale::territoryToString(territory);
}

bool CaptionLess(const TLanguageChoice& a, const TLanguageChoice& b) {
  return a.Caption.compare(b.Caption, Qt::CaseInsensitive) < 0;
}

// The name is held apart from the instance because it must be known before the first Translator()
// call constructs one.
struct TSharedTranslator {
  QString AppName;
  std::unique_ptr<TMarvaneTranslator> Instance;
};

// A static inside the function is created on first use, so code that runs during start-up does not
// depend on the order in which source files are initialised.
TSharedTranslator& Shared() {
  static TSharedTranslator shared;
  return shared;
}

}  // namespace

// ---------------------------------------------------------------------------
// The file format

const QString& TMarvaneTranslator::DefaultSectionName() {
  static const QString name = QStringLiteral("---default---");
  return name;
}

// Bytes that are not valid UTF-8 become replacement characters; decoding itself does not fail.
QStringList TMarvaneTranslator::DecodeLanguageFile(const QByteArray& bytes) {
  QByteArrayView view(bytes);
  if (view.startsWith("\xEF\xBB\xBF")) view = view.sliced(3);
  return TextFile::SplitLines(QString::fromUtf8(view));
}

// A "[" anywhere in the line is enough, so the text of an entry cannot contain one: "12=Save [F2]"
// opens a section named "F2".
bool TMarvaneTranslator::IsSectionHeader(QStringView line) { return line.contains(u'['); }

// "[Main]" and the unclosed "[Main" both give "Main"; a "]" ahead of the first "[" gives an empty
// name.
QString TMarvaneTranslator::SectionName(QStringView line) {
  const qsizetype open = line.indexOf(u'[');
  if (open < 0) return QString();
  const qsizetype close = line.indexOf(u']');
  if (close < 0) return line.sliced(open + 1).toString();
  if (close < open) return QString();
  return line.sliced(open + 1, close - open - 1).toString();
}

// Only the first "=" separates, so a text may hold more of them: " 12 = a=b " gives key 12 and
// text "a=b".
void TMarvaneTranslator::SplitEntry(QStringView line, int& key, QString& text) {
  const qsizetype equals = line.indexOf(u'=');
  const QStringView keyPart = TrimControls(equals < 0 ? line : line.first(equals));
  text = equals < 0 ? QString() : TrimControls(line.sliced(equals + 1)).toString();
  bool ok = false;
  key = keyPart.toInt(&ok, 10);
  if (!ok) key = 0;
}

std::vector<TTranslationSection> TMarvaneTranslator::ParseSections(const QStringList& lines) {
  std::vector<TTranslationSection> sections;
  QString current = DefaultSectionName();
  // The section a line goes to is created by its first entry, so a header
  // with nothing below it leaves no trace.
  bool open = false;
  for (const QString& line : lines) {
    // Only lines of length zero are dropped. A line of blanks is kept as an entry and later splits
    // into key 0 with no text.
    if (line.isEmpty()) continue;
    if (IsSectionHeader(line)) {
      current = SectionName(line);
      // Reset even when the name was seen before, so two headers of the same name give two
      // sections, of which GetTranslateStrings finds the first.
      open = false;
      continue;
    }
    if (!open) {
      sections.push_back(TTranslationSection{current, QStringList()});
      open = true;
    }
    sections.back().Lines.append(line);
  }
  return sections;
}

// ---------------------------------------------------------------------------
// TMarvaneTranslator

TMarvaneTranslator::TMarvaneTranslator(const QString& AppName)
    : FLanguage(QStringLiteral("default")), FCurrentLocale(LOCALE_USER_DEFAULT), FAppName(AppName) {}

TMarvaneTranslator::~TMarvaneTranslator() = default;

QString TMarvaneTranslator::LanguageOrCurrent(const QString& aLanguage) const {
  return aLanguage.isEmpty() ? FLanguage : aLanguage;
}

bool TMarvaneTranslator::Translate(ITranslatable* O) {
  if (!O) return true;
  const QString sectionName = O->GetTranslateSectionName();
  // A copy: a window may ask the translator something while it applies a
  // text, and every lookup rebuilds the sections.
  QStringList lines;
  // Without a matching section lines stays empty. The window is still registered below, so a later
  // language change reaches it.
  if (const QStringList* section = GetTranslateStrings(sectionName)) lines = *section;
  for (const QString& line : std::as_const(lines)) {
    int key = 0;
    QString text;
    SplitEntry(line, key, text);
    // Only the low 16 bits reach the window: 75539 acts as 10003.
    O->Translate(quint16(key), text);
  }
  O->PostTranslate();
  // SetLanguage calls this method while it walks the same list. Without the check each step would
  // append one more entry and the walk would not end.
  if (!FTranslatedForms.contains(O)) FTranslatedForms.append(O);
  return true;
}

// Compares pointers without touching the object, so it works while the window is being destroyed;
// for a window that never registered it does nothing.
void TMarvaneTranslator::RemoveForm(ITranslatable* O) { FTranslatedForms.removeAll(O); }

// Returns false, with lines untouched, when there is neither a file nor a built-in language. A
// file that is unreadable or refused still returns true, with lines empty, so the built-in texts
// do not step in for it.
bool TMarvaneTranslator::ReadLanguageLines(const QString& aLanguage, QStringList& lines) {
  const QString language = LanguageOrCurrent(aLanguage);
  const QString fileName = GetFileName(language);
  QString source;
  if (FileExists(fileName)) {
    source = fileName;
  } else if (IsResourceLanguageFileAvailable(language)) {
    source = ResourcePath(GetResourceLanguageFileName(language));
  } else {
    return false;
  }
  // A file that exists but cannot be read gives no texts; the windows keep
  // what they show.
  QFile file(source);
  if (!file.open(QIODevice::ReadOnly)) {
    lines.clear();
    return true;
  }
  // A file or a text far beyond any translation would only exhaust the
  // window that shows it: the whole file is refused, and the user is told
  // which one, once.
  QString refusal;
  if (file.size() > kMaxLanguageFileBytes) {
    refusal = QStringLiteral("it is larger than %1 KB").arg(kMaxLanguageFileBytes / 1024);
  } else {
    // The read is bounded too, in case the file grows after its size was taken.
    lines = DecodeLanguageFile(file.read(kMaxLanguageFileBytes + 1));
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (lines.at(i).size() > kMaxLanguageTextChars) {
        refusal = QStringLiteral("line %1 is longer than %2 characters").arg(i + 1).arg(kMaxLanguageTextChars);
        break;
      }
    }
  }
  if (refusal.isEmpty()) return true;
  // Drops what was already decoded, so that no part of a refused file is applied.
  lines.clear();
  const QFileInfo info(source);
  // Path, size and modification time together identify one state of the file. After an edit the
  // key differs, so a file that is still refused is reported again.
  const QString seen = info.absoluteFilePath() + u'|' + QString::number(info.size()) + u'|' +
                       QString::number(info.lastModified().toMSecsSinceEpoch());
  if (!FRefusedFiles.contains(seen)) {
    // Recorded before the box opens, so a lookup made while it is showing does not raise a second
    // one for the same file.
    FRefusedFiles.insert(seen);
    ShowMessageBox(QStringLiteral("The language file %1 was not used: %2.")
                       .arg(QDir::toNativeSeparators(info.absoluteFilePath()), refusal),
                   MB_OK | MB_ICONWARNING);
  }
  return true;
}

// Every GetTranslateStrings call comes through here, so an edited file takes effect at the next
// translation without a restart. The result of ReadLanguageLines can be ignored: whenever it has
// no texts, lines is empty and no section arises.
void TMarvaneTranslator::LoadLanguageFile() {
  FLanguageFileContent.clear();
  QStringList lines;
  ReadLanguageLines(QString(), lines);
  FLanguageFileContent = ParseSections(lines);
}

void TMarvaneTranslator::GetLanguageFile(const QString& aLanguage, QStringList& list) {
  QStringList lines;
  // An unreadable or refused file counts as found, so it empties the caller's list.
  if (ReadLanguageLines(aLanguage, lines)) list = lines;
}

bool TMarvaneTranslator::IsTranslationAvailable(const QString& aLanguage) {
  return GetTranslationType(aLanguage) != tlftNotAvailable;
}

// Names the source ReadLanguageLines would use, and both must test in the same order: a file in a
// folder goes before the built-in language. Nothing is opened, so a file that cannot be read still
// counts as available.
TTranlationLanguageFileType TMarvaneTranslator::GetTranslationType(const QString& aLanguage) {
  if (FileExists(GetFileName(aLanguage))) return tlftFile;
  if (IsResourceLanguageFileAvailable(aLanguage)) return tlftResource;
  return tlftNotAvailable;
}

// "de-at" gives "LNG_DE_AT".
QString TMarvaneTranslator::GetResourceLanguageFileName(const QString& aLang) {
  return QStringLiteral("LNG_") + GetResourceLanguageName(LanguageOrCurrent(aLang));
}

bool TMarvaneTranslator::IsResourceLanguageFileAvailable(const QString& aLang) {
  EnsureLanguageResources();
  const QString path = ResourcePath(GetResourceLanguageFileName(aLang));
  return !path.isEmpty() && QFileInfo(path).isFile();
}

const QStringList* TMarvaneTranslator::GetTranslateStrings(const QString& Name) {
  LoadLanguageFile();
  for (const TTranslationSection& section : FLanguageFileContent) {
    if (section.Name.compare(Name, Qt::CaseInsensitive) == 0) return &section.Lines;
  }
  // This needs a pass of its own. Lines before the first header form the first section, so a
  // single loop accepting either name would stop there before reaching the named one.
  for (const TTranslationSection& section : FLanguageFileContent) {
    if (section.Name.compare(DefaultSectionName(), Qt::CaseInsensitive) == 0) return &section.Lines;
  }
  return nullptr;
}

// FCurrentLocale keeps the user default given by the constructor, so this describes the user's
// system, such as "de-at", whatever SetLanguage has chosen since.
QString TMarvaneTranslator::GetDefaultLanguage() { return GetLanguageForLocale(FCurrentLocale, true); }

QString TMarvaneTranslator::GetDefaultCountry() {
  return MyGetLocaleStr(FCurrentLocale, LOCALE_SISO3166CTRYNAME, QString()).toLower();
}

TLocaleID TMarvaneTranslator::GetInstallerLocale() {
  TLocaleID locale = FCurrentLocale;
  // The member is returned rather than the local variable, so whatever a failed call may have left
  // in it is not used.
  if (!ReadInstallerLanguage(FAppName, locale)) return FCurrentLocale;
  return locale;
}

QString TMarvaneTranslator::GetLanguageForLocale(TLocaleID Locale, bool AddCountry) {
  const QString language = MyGetLocaleStr(Locale, LOCALE_SISO639LANGNAME, QString()).toLower();
  // Without a language the code is empty even if a country is known; a bare "-at" would name
  // nothing.
  if (!AddCountry || language.isEmpty()) return language;
  const QString country = MyGetLocaleStr(Locale, LOCALE_SISO3166CTRYNAME, QString()).toLower();
  return country.isEmpty() ? language : language + u'-' + country;
}

// Tries the installer's locale before the user's, and for each the code with country before the
// language alone. If the installer's locale is "de-at" and only "de" has a translation, the result
// is "de". The final "default" is returned without checking that such a file exists.
QString TMarvaneTranslator::GetDefaultAvailableLanguage() {
  const auto firstAvailable = [this](TLocaleID locale) -> QString {
    for (const bool withCountry : {true, false}) {
      const QString code = GetLanguageForLocale(locale, withCountry);
      // An unknown locale has no code, and an empty code would mean the
      // current language rather than none.
      if (!code.isEmpty() && IsTranslationAvailable(code)) return code;
    }
    return QString();
  };
  QString language = firstAvailable(GetInstallerLocale());
  if (language.isEmpty()) language = firstAvailable(FCurrentLocale);
  return language.isEmpty() ? QStringLiteral("default") : language;
}

TMyLocaleInfo TMarvaneTranslator::GetMyLocaleInfo(TLocaleID LocaleID, bool CaptionCountry) {
  TMyLocaleInfo info;
  info.LocaleID = LocaleID;
  info.Language = MyGetLocaleStr(LocaleID, LOCALE_SISO639LANGNAME, QString()).toLower();
  info.Country = MyGetLocaleStr(LocaleID, LOCALE_SISO3166CTRYNAME, QString()).toLower();
  // Where Qt has no native name the code takes its place, so the caption of such a language "xx"
  // reads "xx - xx".
  const QString nativeLanguage = MyGetLocaleStr(LocaleID, LOCALE_SNATIVELANGNAME, info.Language);
  if (CaptionCountry) {
    // A locale without a country (only the user's own can lack one) would
    // otherwise give a code ending in "-".
    info.CountryLanguage = info.Country.isEmpty() ? info.Language : info.Language + u'-' + info.Country;
    const QString nativeCountry = MyGetLocaleStr(LocaleID, LOCALE_SNATIVECTRYNAME, info.Country);
    info.Caption = QStringLiteral("%1 - %2 (%3)").arg(info.Language, nativeLanguage, nativeCountry);
  } else {
    info.CountryLanguage = info.Language;
    info.Caption = QStringLiteral("%1 - %2").arg(info.Language, nativeLanguage);
  }
  return info;
}

QString TMarvaneTranslator::GetFileName(const QString& aLang, const QString& aPath) {
  const QString name = LanguageOrCurrent(aLang) + QString::fromLatin1(kFileExtension);
  // Nothing is put between path and name, so aPath must already end in a separator.
  if (!aPath.isEmpty()) return aPath + name;
  if (FPathList.isEmpty()) return QString();
  // The first match wins, so a file in a folder put in front by AddFolder hides one of the same
  // name further back.
  for (const QString& folder : FPathList) {
    if (FileExists(folder + name)) return folder + name;
  }
  return FPathList.last() + name;
}

// The folder searched first, so a language file written there is the one the next lookup finds.
QString TMarvaneTranslator::GetPathToWrite() const { return FPathList.isEmpty() ? QString() : FPathList.first(); }

// Default answers both for a type not listed here and for a locale that yields no value. Callers
// that pass an empty Default can therefore read an empty result as "unknown".
QString TMarvaneTranslator::MyGetLocaleStr(TLocaleID Locale, int LocaleType, const QString& Default) {
  const TResolvedLocale resolved = ResolveLocale(Locale);
  QString value;
  switch (LocaleType) {
    case LOCALE_SISO639LANGNAME:
      value = resolved.Language;
      break;
    case LOCALE_SISO3166CTRYNAME:
      value = resolved.Country;
      break;
    case LOCALE_SNATIVELANGNAME:
      if (resolved.HasLocale) value = PlainNativeLanguageName(resolved.Locale.language());
      break;
    case LOCALE_SNATIVECTRYNAME:
      value = NativeCountryName(resolved);
      break;
    case LOCALE_SENGLANGUAGE:
      if (resolved.HasLocale) value = QLocale::languageToString(resolved.Locale.language());
      break;
    case LOCALE_SENGCOUNTRY:
      value = EnglishCountryName(resolved);
      break;
    default:
      break;
  }
  return value.isEmpty() ? Default : value;
}

QString TMarvaneTranslator::GetResourceLanguageName(const QString& aLang) {
  QString name = aLang.toUpper();
  name.replace(u'-', u'_');
  return name;
}

std::function<bool(const QString&)> TMarvaneTranslator::AvailabilityLookup() {
  // Hundreds of locales share a few dozen codes; each code is looked up once
  // per listing, since every look-up searches the language folders.
  return [this, available = QHash<QString, bool>()](const QString& code) mutable {
    if (code.isEmpty()) return false;
    auto it = available.constFind(code);
    if (it == available.cend()) it = available.insert(code, IsTranslationAvailable(code));
    return it.value();
  };
}

QList<TLanguageChoice> TMarvaneTranslator::GetLanguageMenuChoices() {
  auto isAvailable = AvailabilityLookup();
  QList<TLanguageChoice> choices;
  QSet<QString> captions;
  for (const TLocaleID locale : SystemLocaleIDs()) {
    TMyLocaleInfo info = GetMyLocaleInfo(locale, true);
    if (!isAvailable(info.CountryLanguage)) {
      // With no translation for "de-at" the plain "de" is tried, captioned without a country.
      // Every German locale that ends here gets the same caption, and the check below keeps just
      // one entry.
      info = GetMyLocaleInfo(locale, false);
      if (!isAvailable(info.CountryLanguage)) continue;
    }
    if (captions.contains(info.Caption)) continue;
    captions.insert(info.Caption);
    choices.append(TLanguageChoice{info.Caption, info.CountryLanguage});
  }
  // Captions that differ only in letter case compare as equal; the stable sort leaves them in the
  // order of SystemLocaleIDs.
  std::stable_sort(choices.begin(), choices.end(), CaptionLess);
  return choices;
}

QList<TLanguageChoice> TMarvaneTranslator::GetLanguageListChoices(bool onlyAvailable) {
  auto isAvailable = AvailabilityLookup();
  QList<TLanguageChoice> choices;
  QSet<QString> captions;
  for (const TLocaleID locale : SystemLocaleIDs()) {
    // Unlike the menu, which takes one form per locale, this list offers both "de" and "de-at".
    for (const bool withCountry : {false, true}) {
      const TMyLocaleInfo info = GetMyLocaleInfo(locale, withCountry);
      // Leaves out locales without a language code, and the second form of a locale without a
      // country, whose caption would end in "()".
      if (info.Language.isEmpty() || (withCountry && info.Country.isEmpty())) continue;
      if (onlyAvailable && !isAvailable(info.CountryLanguage)) continue;
      if (captions.contains(info.Caption)) continue;
      captions.insert(info.Caption);
      choices.append(TLanguageChoice{info.Caption, info.CountryLanguage});
    }
  }
  std::stable_sort(choices.begin(), choices.end(), CaptionLess);
  return choices;
}

void TMarvaneTranslator::SetLanguage(const QString& value) {
  // Set before the loop, because each Translate below loads the file of the language found here.
  FLanguage = value;
  // By index over the live list: a window that goes away while the others
  // are translated has already left it through RemoveForm.
  for (qsizetype i = 0; i < FTranslatedForms.size(); ++i) Translate(FTranslatedForms[i]);
}

void TMarvaneTranslator::AddFolder(const QString& folder) {
  const QString path = WithTrailingSeparator(folder);
  // Folders are compared as text after the separator is added: "x" and "x/" are one folder, "x/"
  // and "X/" are two. A folder already listed keeps its place and does not move to the front.
  if (path.isEmpty() || FPathList.contains(path)) return;
  FPathList.prepend(path);
}

void TMarvaneTranslator::AppendFolder(const QString& folder) {
  const QString path = WithTrailingSeparator(folder);
  if (path.isEmpty() || FPathList.contains(path)) return;
  FPathList.append(path);
}

// ---------------------------------------------------------------------------
// The shared translator

void SetTranslatorAppName(const QString& name) { Shared().AppName = name; }

TMarvaneTranslator& Translator() {
  TSharedTranslator& shared = Shared();
  if (!shared.Instance) {
    // The order matters: the name is fixed at construction, and the program folder must be listed
    // before the default language is looked for, or only built-in languages would be found. No
    // window is registered yet, so SetLanguage merely stores the code.
    shared.Instance = std::make_unique<TMarvaneTranslator>(shared.AppName);
    shared.Instance->AppendFolder(ProgramFolder());
    shared.Instance->SetLanguage(shared.Instance->GetDefaultAvailableLanguage());
  }
  return *shared.Instance;
}

// The language chosen at creation stays, and windows already translated keep their texts until
// they are translated again; later lookups search the new folder first.
TMarvaneTranslator& AddTranslationFolder(const QString& folder) {
  TMarvaneTranslator& translator = Translator();
  translator.AddFolder(folder);
  return translator;
}

// References obtained from Translator() dangle after this, and the registered windows and folders
// are forgotten with the instance. The next call builds a new one, with an empty name unless
// SetTranslatorAppName comes first.
void ResetTranslator() {
  Shared().Instance.reset();
  Shared().AppName.clear();
}

QList<TLocaleID> SystemLocaleIDs() {
  static const QList<TLocaleID> ids = [] {
    QList<TLocaleID> result;
    QSet<TLocaleID> seen;
    const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    for (const QLocale& locale : all) {
      if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) continue;
      const QString language = QLocale::languageToCode(locale.language()).toLower();
      const QString country = QLocale::territoryToCode(locale.territory()).toLower();
      TLocaleID id = 0;
      if (!country.isEmpty()) {
        id = LanguageCodeToLocaleID(language + u'-' + country);
      }
      // Zero means that the locale has no country or that no Windows number was found. The private
      // number packs Qt's two enum values, and ResolveLocale must unpack them the same way.
      if (id == 0) {
        id = kPrivateLocaleFlag | (TLocaleID(locale.language()) << 16) | TLocaleID(locale.territory());
      }
      // Script plays no part in the number, so Serbian in Cyrillic and in Latin script for the
      // same country fall together and the first one stays.
      if (seen.contains(id)) continue;
      seen.insert(id);
      result.append(id);
    }
    return result;
  }();
  return ids;
}
