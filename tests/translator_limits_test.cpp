/*
 * Checks that an oversized language file is refused as a whole and that the user is told once. The
 * test writes files on either side of the limits into a user folder, selects each as the language,
 * and looks at three places: the texts a window receives, the lines the translation editor gets,
 * and the messages caught by a replaced message box handler.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>

#include "TempEnv.h"
#include "TestSupport.h"
#include "support/Translator.h"
#include "support/Utils.h"

namespace {

class TTextsWindow : public ITranslatable {
 public:
  void Translate(quint16 iKey, const QString& value) override { Texts[iKey] = value; }
  QString GetTranslateSectionName() override { return QStringLiteral("TfmMain"); }
  void PostTranslate() override { ++PostTranslateCount; }
  std::map<quint16, QString> Texts;
  int PostTranslateCount = 0;
};

// A user's language file can hold anything; one far beyond any translation
// is refused whole, with a message naming it, before a window sees a text.
class TranslatorLimitsTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    ASSERT_TRUE(FTemp.isValid());
    FUser = FTemp.path() + QStringLiteral("/user/");
    QDir().mkpath(FUser);
    SetProgramFolder(FTemp.path() + QStringLiteral("/program/"));
    FConfig = std::make_unique<TScopedEnv>("XDG_CONFIG_HOME", FTemp.path() + QStringLiteral("/config"));
    SetTranslatorAppName(QStringLiteral("Quillon"));
    AddTranslationFolder(FUser);
    // Collects the messages and answers at once, so no box waits for a click.
    SetMessageBoxHandler([this](const QString& text, int, const QString&) {
      FMessages << text;
      return IDOK;
    });
  }
  void TearDown() override {
    // The handler captures this fixture, so it has to go before the fixture does.
    SetMessageBoxHandler({});
    FConfig.reset();
    QuillonTest::TearDown();
  }

  QTemporaryDir FTemp;
  QString FUser;
  std::unique_ptr<TScopedEnv> FConfig;
  QStringList FMessages;
};

TEST_F(TranslatorLimitsTest, HugeTextsAndFilesAreRefusedWithAMessageNamingTheFile) {
  const qsizetype longest = TMarvaneTranslator::kMaxLanguageTextChars;
  // "10003 = " takes 8 characters, so a text of longest - 8 makes a line exactly as long as
  // allowed and longest - 7 is one too many. The filler line is 16 bytes with its line end, so
  // dividing the file limit by 16 and adding one passes it. Good entries next to the bad ones show
  // that nothing is salvaged.
  const struct {
    const char* name;
    QByteArray content;
    bool used;
  } kCases[] = {
      {"a text as long as allowed",
       "[TfmMain]\r\n10003 = " + QByteArray(longest - 8, 'a') + "\r\n10004 = Next\r\n", true},
      {"a text of a million characters",
       "[TfmMain]\r\n10003 = " + QByteArray(1000 * 1000, 'b') + "\r\n10004 = Next\r\n", false},
      {"a line just over the limit",
       "[TfmMain]\r\n10004 = Next\r\n10003 = " + QByteArray(longest - 7, 'c') + "\r\n", false},
      {"a file of many short lines beyond the size limit",
       "[TfmMain]\r\n10004 = Next\r\n" +
           QByteArray("10005 = filler\r\n").repeated(TMarvaneTranslator::kMaxLanguageFileBytes / 16 + 1),
       false},
  };
  int language = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FMessages.clear();
    // A language of its own each time: nothing is remembered across files.
    const QString code = QStringLiteral("x%1").arg(++language);
    const QString file = FUser + code + QStringLiteral(".lng");
    ASSERT_TRUE(WriteBytes(file, c.content));
    Translator().SetLanguage(code);
    TTextsWindow window;
    EXPECT_TRUE(Translator().Translate(&window));
    EXPECT_EQ(window.PostTranslateCount, 1);
    // The window ends with this pass of the loop, so it is unregistered before the next
    // SetLanguage.
    Translator().RemoveForm(&window);
    QStringList editorLines;
    // Asks for the same file a second time, which must not bring a second message.
    Translator().GetLanguageFile(code, editorLines);
    if (c.used) {
      EXPECT_EQ(window.Texts[10004], QStringLiteral("Next"));
      EXPECT_EQ(window.Texts[10003].size(), longest - 8);
      EXPECT_FALSE(editorLines.isEmpty());
      EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'|').toStdString();
      continue;
    }
    EXPECT_TRUE(window.Texts.empty()) << "not one text of a refused file reaches a window";
    EXPECT_TRUE(editorLines.isEmpty()) << "nor the translation editor";
    ASSERT_EQ(FMessages.size(), 1) << "told once, however many windows are translated";
    EXPECT_TRUE(FMessages.first().contains(QDir::toNativeSeparators(file))) << FMessages.first().toStdString();
    EXPECT_TRUE(FMessages.first().contains(QStringLiteral("was not used"))) << FMessages.first().toStdString();
  }
}

}  // namespace
