#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <map>

#include "TestSupport.h"
#include "support/Message.h"
#include "support/Translator.h"

// Every language file shipped in lang/ against the English reference: the
// same windows, every text present and filled, placeholders intact.

namespace {

struct TLanguageFileData {
  bool ValidUtf8 = false;
  QStringList SectionOrder;                           // as the headers name them, lower case
  std::map<QString, std::map<int, QString>> Texts;    // section (lower case) -> key -> text
  QStringList Problems;                               // junk lines, repeated keys and sections
};

QString LangFolder() { return QStringLiteral(QUILLON_SOURCE_DIR "/lang/"); }

TLanguageFileData ReadLanguageFile(const QString& fileName) {
  TLanguageFileData data;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    data.Problems.append(QStringLiteral("cannot be read"));
    return data;
  }
  const QByteArray bytes = file.readAll();
  // This decoding only serves to learn whether the bytes are valid. The call gives a lazy result,
  // so the conversion to QString is what runs the decoder; without it hasError would have nothing
  // to report on.
  QStringDecoder decoder(QStringDecoder::Utf8);
  (void)QString(decoder(bytes));
  data.ValidUtf8 = !decoder.hasError();

  const QStringList lines = TMarvaneTranslator::DecodeLanguageFile(bytes);
  for (const TTranslationSection& section : TMarvaneTranslator::ParseSections(lines)) {
    const QString name = section.Name.toLower();
    // The name is already in lower case, so TFMMAIN and TfmMain count as one section. A repeat is
    // dropped with all its lines, and the first one's texts stand.
    if (data.Texts.count(name)) {
      data.Problems.append(QStringLiteral("section repeated: ") + section.Name);
      continue;
    }
    data.SectionOrder.append(name);
    // Indexing creates the section even when it has no lines, so a later repeat is still noticed.
    std::map<int, QString>& texts = data.Texts[name];
    for (const QString& line : section.Lines) {
      int key = 0;
      QString text;
      TMarvaneTranslator::SplitEntry(line, key, text);
      // A key must lie in 1 to 65535. It starts at 0, so a line for which SplitEntry sets no key
      // ends up here, and the "=" test rejects a line that has a number but no separator.
      if (key <= 0 || key > 0xFFFF || !line.contains(u'=')) {
        data.Problems.append(QStringLiteral("not an entry: ") + line);
      } else if (texts.count(key)) {
        data.Problems.append(QStringLiteral("key repeated: ") + QString::number(key));
      } else {
        texts[key] = text;
      }
    }
  }
  return data;
}

// The placeholders a window fills in, in order: "%d", "%s", "%.2f", "%%".
QStringList Placeholders(const QString& text) {
  // The "%%" branch comes first, so "%%d" gives one item, "%%", and not a "%d" from its second
  // half. A blank is one of the flags, so "5 % de" yields "% d".
  static const QRegularExpression pattern(QStringLiteral("%(?:%|[-+ 0#]*\\d*(?:\\.\\d+)?[dsfguxXnmep])"));
  QStringList found;
  for (auto it = pattern.globalMatch(text); it.hasNext();) found.append(it.next().captured());
  return found;
}

QStringList LanguageFileNames() {
  return QDir(LangFolder()).entryList(QStringList{QStringLiteral("*.lng")}, QDir::Files, QDir::Name);
}

// Main-window keys the Canadian English file carries beyond the English one.
bool IsCanadianExtra(int key) { return key == 10024 || key == 10025; }

TEST(LanguageFiles, EnglishIsACompleteReference) {
  const TLanguageFileData en = ReadLanguageFile(LangFolder() + QStringLiteral("en.lng"));
  EXPECT_TRUE(en.ValidUtf8);
  EXPECT_EQ(en.Problems, QStringList());
  EXPECT_EQ(en.SectionOrder, (QStringList{QStringLiteral("credits"), QStringLiteral("tfmmain"),
                                          QStringLiteral("tfmselfupdate"), QStringLiteral("tfmselftranslate"),
                                          QStringLiteral("tfmtabularmapping")}));
  // Each window's keys lie in the range the window handles, so no text is
  // carried under a key nobody reads.
  struct Range {
    const char* section;
    int first;
    int last;
    size_t count;
  };
  const Range kRanges[] = {
      {"credits", 1, 2, 2},
      {"tfmmain", 10003, 10613, 214},
      {"tfmselfupdate", 31001, 31005, 5},
      {"tfmselftranslate", 32001, 32014, 12},
      {"tfmtabularmapping", 33001, 33038, 38},
  };
  for (const Range& r : kRanges) {
    SCOPED_TRACE(r.section);
    const auto it = en.Texts.find(QString::fromLatin1(r.section));
    ASSERT_NE(it, en.Texts.end());
    EXPECT_EQ(it->second.size(), r.count);
    for (const auto& [key, text] : it->second) {
      EXPECT_GE(key, r.first);
      EXPECT_LE(key, r.last);
      EXPECT_FALSE(text.isEmpty()) << key;
      EXPECT_FALSE(IsCanadianExtra(key)) << key;
    }
  }
  const auto& main = en.Texts.at(QStringLiteral("tfmmain"));
  EXPECT_EQ(main.at(10003), QStringLiteral("Browse"));
  EXPECT_EQ(main.at(10028), QStringLiteral("The file is loaded and %d bank and credit card transactions are found."));
  EXPECT_EQ(en.Texts.at(QStringLiteral("tfmselfupdate")).at(31002), QStringLiteral("New version %s is available!"));
}

// The messages of loads and conversions: the window shows the English
// file's wording, the command line the program's own, so the two must be
// the same text.
TEST(LanguageFiles, EnglishCarriesTheMessagesAsTheProgramWordsThem) {
  const TLanguageFileData en = ReadLanguageFile(LangFolder() + QStringLiteral("en.lng"));
  const std::map<int, QString>& main = en.Texts.at(QStringLiteral("tfmmain"));
  ASSERT_FALSE(TMessage::AllTexts().isEmpty());
  for (const TText text : TMessage::AllTexts()) {
    const int key = static_cast<int>(text);
    SCOPED_TRACE(key);
    EXPECT_TRUE(TMessage::IsMessageKey(static_cast<quint16>(key)));
    const auto it = main.find(key);
    ASSERT_NE(it, main.end());
    EXPECT_EQ(it->second, TMessage::EnglishWording(text));
  }
  // Every main-window key in the messages' range is a message.
  for (const auto& [key, text] : main) {
    if (!TMessage::IsMessageKey(static_cast<quint16>(key))) continue;
    EXPECT_TRUE(TMessage::AllTexts().contains(static_cast<TText>(key))) << key;
  }
}

TEST(LanguageFiles, EveryFileMatchesEnglish) {
  const TLanguageFileData en = ReadLanguageFile(LangFolder() + QStringLiteral("en.lng"));
  ASSERT_FALSE(en.Texts.empty());
  const QStringList names = LanguageFileNames();
  ASSERT_TRUE(names.contains(QStringLiteral("en-ca.lng")));
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QString code = name.chopped(4);
    const TLanguageFileData lang = ReadLanguageFile(LangFolder() + name);
    EXPECT_TRUE(lang.ValidUtf8);
    EXPECT_EQ(lang.Problems, QStringList());
    QStringList sections = lang.SectionOrder;
    QStringList reference = en.SectionOrder;
    sections.sort();
    reference.sort();
    EXPECT_EQ(sections, reference);

    int compared = 0;
    int same = 0;
    for (const auto& [section, englishTexts] : en.Texts) {
      SCOPED_TRACE(section.toStdString());
      const auto found = lang.Texts.find(section);
      if (found == lang.Texts.end()) continue;  // reported above
      const std::map<int, QString>& texts = found->second;
      for (const auto& [key, english] : englishTexts) {
        const auto text = texts.find(key);
        if (text == texts.end()) {
          ADD_FAILURE() << "missing key " << key;
          continue;
        }
        EXPECT_FALSE(text->second.isEmpty()) << "empty text, key " << key;
        // The lists are compared in order, so "%s %d" fails against "%d %s" though both hold the
        // same items.
        EXPECT_EQ(Placeholders(text->second), Placeholders(english)) << "key " << key;
        if (section != QStringLiteral("credits")) {
          ++compared;
          if (text->second == english) ++same;
        }
      }
      for (const auto& [key, text] : texts) {
        // The extra keys are accepted in the main window's section of whichever file has them, not
        // just en-ca.
        const bool allowed = englishTexts.count(key) || (section == QStringLiteral("tfmmain") && IsCanadianExtra(key));
        EXPECT_TRUE(allowed) << "key unknown to English: " << key;
        EXPECT_FALSE(text.isEmpty()) << "empty text, key " << key;
      }
    }
    // A translation that is mostly English was not translated.
    if (!code.startsWith(QStringLiteral("en"))) {
      // Fewer than 30 percent may equal the English text, written as products to avoid integer
      // division. With 207 texts compared, 62 pass (620 < 621) and 63 fail (630). With none
      // compared, 0 < 0 fails as well.
      EXPECT_LT(same * 10, compared * 3) << same << " of " << compared << " texts are English";
    }
  }
}

TEST(LanguageFiles, CanadianEnglish) {
  const TLanguageFileData en = ReadLanguageFile(LangFolder() + QStringLiteral("en.lng"));
  const TLanguageFileData ca = ReadLanguageFile(LangFolder() + QStringLiteral("en-ca.lng"));
  const auto& main = ca.Texts.at(QStringLiteral("tfmmain"));
  EXPECT_EQ(main.count(10024), 1u);
  EXPECT_EQ(main.count(10025), 1u);
  EXPECT_TRUE(main.at(10435).contains(QStringLiteral("cheque")));
  // Otherwise the same wording: only a few texts differ.
  int differing = 0;
  for (const auto& [key, text] : en.Texts.at(QStringLiteral("tfmmain"))) {
    // The loop walks the English keys, so the two extra ones are not counted. A key missing from
    // the Canadian file makes at() throw, which fails the test.
    if (main.at(key) != text) ++differing;
  }
  EXPECT_GT(differing, 0);
  EXPECT_LE(differing, 10);
}

TEST(LanguageFiles, EveryFileIsBuiltIn) {
  TMarvaneTranslator translator(QStringLiteral("Quillon"));
  for (const QString& name : LanguageFileNames()) {
    SCOPED_TRACE(name.toStdString());
    const QString code = name.chopped(4);
    ASSERT_TRUE(translator.IsResourceLanguageFileAvailable(code));
    // No folders: the built-in copy is what is read, and it is this file.
    QStringList builtIn;
    translator.GetLanguageFile(code, builtIn);
    QFile file(LangFolder() + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Decoded lines are compared, not raw bytes. A file edited in lang/ without its built-in copy
    // being renewed fails here.
    EXPECT_EQ(builtIn, TMarvaneTranslator::DecodeLanguageFile(file.readAll()));
  }
}

}  // namespace
