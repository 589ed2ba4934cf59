#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <vector>

#include "support/InstallerLanguage.h"

// What every translated window offers the translator. The translator keeps
// plain pointers and never owns a window: a window passes itself to
// RemoveForm while it is being destroyed.
class ITranslatable {
 public:
  virtual ~ITranslatable() = default;
  // One text of the window's section; keys the window does not know,
  // key 0 among them, are ignored.
  virtual void Translate(quint16 iKey, const QString& value) = 0;
  virtual QString GetTranslateSectionName() = 0;
  // Runs after the texts were applied, also when the file had none.
  virtual void PostTranslate() = 0;
};

enum TTranlationLanguageFileType { tlftFile, tlftResource, tlftNotAvailable };

// One locale of the system, described for menus and lists.
struct TMyLocaleInfo {
  TLocaleID LocaleID = 0;
  QString Language;         // "de"
  QString Country;          // "at"
  QString CountryLanguage;  // "de-at", or "de" without the country
  QString Caption;          // "de - Deutsch (Österreich)", or "de - Deutsch"
};

// Locale-information types in the Windows numbering, for MyGetLocaleStr.
constexpr int LOCALE_SNATIVELANGNAME = 0x0004;
constexpr int LOCALE_SNATIVECTRYNAME = 0x0008;
constexpr int LOCALE_SISO639LANGNAME = 0x0059;
constexpr int LOCALE_SISO3166CTRYNAME = 0x005A;
constexpr int LOCALE_SENGLANGUAGE = 0x1001;
constexpr int LOCALE_SENGCOUNTRY = 0x1002;

// One section of a language file: its name as the header wrote it and its
// entry lines in file order.
struct TTranslationSection {
  QString Name;
  QStringList Lines;
};

// A language offered for choice: the caption to show and the code it stands
// for.
struct TLanguageChoice {
  QString Caption;
  QString Code;
};

// Finds the language files, reads them and pushes their texts into every
// window that registered. One shared instance, reached through Translator().
class TMarvaneTranslator {
 public:
  explicit TMarvaneTranslator(const QString& AppName);
  ~TMarvaneTranslator();
  TMarvaneTranslator(const TMarvaneTranslator&) = delete;
  TMarvaneTranslator& operator=(const TMarvaneTranslator&) = delete;

  // Where a language argument below is empty, the current language is meant.

  // Applies the current language's section for O and registers O; always
  // true.
  bool Translate(ITranslatable* O);
  void RemoveForm(ITranslatable* O);
  void LoadLanguageFile();
  // Replaces list with the lines of aLanguage's file, or of its built-in
  // file when there is no file; leaves list alone when neither exists.
  void GetLanguageFile(const QString& aLanguage, QStringList& list);
  bool IsTranslationAvailable(const QString& aLanguage);
  TTranlationLanguageFileType GetTranslationType(const QString& aLanguage);
  QString GetResourceLanguageFileName(const QString& aLang);
  bool IsResourceLanguageFileAvailable(const QString& aLang);
  // Reloads the file, then gives the section Name (letter case ignored, the
  // first of equal names), else the lines before the first header, else
  // nothing. Valid until the next load.
  const QStringList* GetTranslateStrings(const QString& Name);
  QString GetDefaultLanguage();
  QString GetDefaultCountry();
  TLocaleID GetInstallerLocale();
  QString GetLanguageForLocale(TLocaleID Locale, bool AddCountry);
  QString GetDefaultAvailableLanguage();
  TMyLocaleInfo GetMyLocaleInfo(TLocaleID LocaleID, bool CaptionCountry);
  // With aPath: aPath + aLang + ".lng", unchecked. Without: the first
  // existing file along PathList, else the name in the last folder; empty
  // when PathList is empty.
  QString GetFileName(const QString& aLang = QString(), const QString& aPath = QString());
  QString GetPathToWrite() const;
  QString MyGetLocaleStr(TLocaleID Locale, int LocaleType, const QString& Default);
  // "en-ca" gives "EN_CA".
  static QString GetResourceLanguageName(const QString& aLang);

  // The entries of the Language menu: every system locale whose language
  // (with its country, else alone) has a translation, once per caption,
  // sorted by caption.
  QList<TLanguageChoice> GetLanguageMenuChoices();
  // The translation editor's lists: every system locale without and with
  // its country, once per caption, sorted by caption; with onlyAvailable,
  // just the codes that have a translation.
  QList<TLanguageChoice> GetLanguageListChoices(bool onlyAvailable);

  QString Language() const { return FLanguage; }
  // Sets the code as given, whether or not a translation exists, and
  // translates every registered window again, in registration order.
  void SetLanguage(const QString& value);
  const QStringList& PathList() const { return FPathList; }
  // Inserts folder at the front unless it is there already; a missing
  // trailing separator is added.
  void AddFolder(const QString& folder);
  // Appends folder at the end unless it is there already.
  void AppendFolder(const QString& folder);

  // The largest language file and the longest line read. The built-in
  // files hold about 10 KB, their longest line some 450 characters; a file
  // or a text beyond these is refused whole, with a message naming it.
  static constexpr qint64 kMaxLanguageFileBytes = 1024 * 1024;
  static constexpr qsizetype kMaxLanguageTextChars = 4096;

  // The file format, usable without a translator.
  static const QString& DefaultSectionName();  // "---default---"
  // UTF-8 with an optional byte-order mark; CR LF, CR or LF end a line.
  static QStringList DecodeLanguageFile(const QByteArray& bytes);
  static bool IsSectionHeader(QStringView line);
  static QString SectionName(QStringView line);
  // Key and text of an entry line; a key that is no 32-bit decimal number
  // gives 0, a line without "=" gives an empty text.
  static void SplitEntry(QStringView line, int& key, QString& text);
  static std::vector<TTranslationSection> ParseSections(const QStringList& lines);

 private:
  bool ReadLanguageLines(const QString& aLanguage, QStringList& lines);
  QString LanguageOrCurrent(const QString& aLanguage) const;
  std::function<bool(const QString&)> AvailabilityLookup();

  QString FLanguage;
  TLocaleID FCurrentLocale;
  QString FAppName;
  QList<ITranslatable*> FTranslatedForms;
  std::vector<TTranslationSection> FLanguageFileContent;
  QStringList FPathList;
  // The refused files the user has been told about (name, size and time),
  // so that translating every window does not repeat the message.
  QSet<QString> FRefusedFiles;
};

// The name the shared translator is created with ("Quillon"): it locates the
// installer's record of its language.
void SetTranslatorAppName(const QString& name);
// The shared translator; the first call creates it with the program folder
// as its only folder and chooses the default language.
TMarvaneTranslator& Translator();
// Puts folder first in the shared translator's search order.
TMarvaneTranslator& AddTranslationFolder(const QString& folder);
// Frees the shared translator and forgets the application name. For tests.
void ResetTranslator();

// The locales the system supports, in a stable order: Windows numbers for
// those the locale table knows, private numbers for the rest, each once.
QList<TLocaleID> SystemLocaleIDs();
