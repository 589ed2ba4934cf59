#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include "identity/MyApp.h"
#include "TestSupport.h"
#include "support/DateTime.h"
#include "support/Utils.h"
#include "window/About.h"
#include "window/FirstNotice.h"

namespace {

class GuidanceTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    InitMyApp();
    // Targets are appended in call order with repeats kept, so a comparison also catches an
    // address opened once too often.
    SetDocumentOpener([this](const QString& target) { FOpened << target; });
  }
  void TearDown() override {
    ResetMyApp();
    QuillonTest::TearDown();
  }
  QStringList FOpened;
};

// The modal window that is up now, once it is.
template <class T>
T* ActiveModal() {
  // Null when no modal window is up and also when the one that is up has another type, so callers
  // assert before using it.
  return qobject_cast<T*>(QApplication::activeModalWidget());
}

TEST_F(GuidanceTest, FirstNoticeSizeTextAndButtons) {
  QMainWindow main;
  main.resize(1000, 700);
  main.move(100, 50);
  main.show();

  TConverterFirstNotice over(&main);
  // The notice takes 7/10 of the parent's width and 8/10 of its height: 1000 by 700 gives 700 by
  // 560.
  EXPECT_EQ(over.size(), QSize(700, 560));
  EXPECT_EQ(over.windowTitle(), MyApp().Caption());
  // With no parent there is nothing to scale from, and a fixed size is expected.
  TConverterFirstNotice alone(nullptr);
  EXPECT_EQ(alone.size(), QSize(300, 200));

  // The text is rich text: the line-break tags break lines, and the stray
  // closing tag of one line is not shown.
  const auto* label = over.findChild<QLabel*>(QStringLiteral("laNotice"));
  ASSERT_NE(label, nullptr);
  QTextDocument document;
  // QLabel::text() returns the markup as it was set, so a document parses it to get the text a
  // reader sees.
  document.setHtml(label->text());
  const QString shown = document.toPlainText();
  EXPECT_FALSE(shown.contains(u'<'));
  EXPECT_TRUE(shown.startsWith(QStringLiteral("IMPORTANT! Please read below.\n\nBefore converting")));
  EXPECT_TRUE(shown.contains(QStringLiteral("need to set it\n- Backup your Quickbooks company file")));
  EXPECT_TRUE(label->wordWrap());

  // "Open guide" opens the help page and leaves the notice open; "Ok"
  // closes it.
  bool stillOpen = false;
  QTimer::singleShot(0, [&] {
    auto* notice = ActiveModal<TConverterFirstNotice>();
    ASSERT_NE(notice, nullptr);
    notice->findChild<QPushButton*>(QStringLiteral("btOpenGuide"))->click();
    // Read between the two clicks; after Ok the notice is hidden whatever "Open guide" did.
    stillOpen = notice->isVisible();
    auto* ok = notice->findChild<QPushButton*>(QStringLiteral("btOk"));
    EXPECT_TRUE(ok->isDefault());
    ok->click();
  });
  TConverterFirstNotice::Show(&main);
  EXPECT_TRUE(stillOpen);
  // Exactly one entry, so Ok opened nothing.
  EXPECT_EQ(FOpened, QStringList{QStringLiteral("https://www.ledgerly.example/quillon/help")});
}

TEST_F(GuidanceTest, CopyrightLine) {
  DateTime::SetNow(DateTime::EncodeDate(2026, 12, 14));
  // A start year before the current one gives a range; the same year gives a single number.
  EXPECT_EQ(TfmAbout::GetCopyright(2008), QStringLiteral("Copyright \u00A9 2008-2026 Corvella"));
  EXPECT_EQ(TfmAbout::GetCopyright(2026), QStringLiteral("Copyright \u00A9 2026 Corvella"));
  // Only the clock moves here: the start year 2026 that stood alone above now becomes 2026-2027.
  DateTime::SetNow(DateTime::EncodeDate(2027, 1, 1));
  EXPECT_EQ(TfmAbout::GetCopyright(2026), QStringLiteral("Copyright \u00A9 2026-2027 Corvella"));
}

TEST_F(GuidanceTest, AboutBoxShowsIdentityAndOpensLinks) {
  DateTime::SetNow(DateTime::EncodeDate(2026, 12, 14));
  // The version holds an ampersand, a space and a hash on purpose: the label must show them as
  // they are, the link must escape them.
  TfmAbout about(QStringLiteral("Quillon"), QStringLiteral("3.0.9.0-A&B #1"), ProductWebPageURL(), 2008);
  auto label = [&](const char* name) { return about.findChild<QLabel*>(QString::fromLatin1(name)); };
  auto button = [&](const char* name) { return about.findChild<QPushButton*>(QString::fromLatin1(name)); };
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(label("laProductName")->text(), QStringLiteral("Quillon"));
  EXPECT_EQ(label("laVersion")->text(), QStringLiteral("Version 3.0.9.0-A&B #1"));
  EXPECT_EQ(label("laCopyright")->text(), QStringLiteral("Copyright \u00A9 2008-2026 Corvella"));
  EXPECT_FALSE(label("Image1")->pixmap().isNull());
  // The caption is the bare address; the version query is seen only in the target that gets
  // opened.
  EXPECT_EQ(button("www")->text(), QStringLiteral("https://www.ledgerly.example/quillon/"));
  EXPECT_TRUE(button("OKButton")->isDefault());

  button("www")->click();
  button("wwwMaker")->click();
  QTest::mouseClick(label("laCopyright"), Qt::LeftButton);
  // The origin tag of the version cannot end the query or start a fragment.
  EXPECT_EQ(FOpened, (QStringList{QStringLiteral("https://www.ledgerly.example/quillon/?version=3.0.9.0-A%26B%20%231"),
                                  QStringLiteral("https://www.ledgerly.example"),
                                  QStringLiteral("https://www.ledgerly.example")}));

  // A link underlines while the mouse is over it.
  QEvent enter(QEvent::Enter);
  // Sent straight to the button, so the result does not depend on where the real pointer is.
  QApplication::sendEvent(button("www"), &enter);
  EXPECT_TRUE(button("www")->font().underline());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button("www"), &leave);
  EXPECT_FALSE(button("www")->font().underline());
}

TEST_F(GuidanceTest, AboutBoxClosesWithOk) {
  QTimer::singleShot(0, [] {
    auto* about = ActiveModal<TfmAbout>();
    ASSERT_NE(about, nullptr);
    about->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
  });
  // Returning from this call is the result: it happens once the timer's click has closed the box.
  TfmAbout::ShowForm(QStringLiteral("Quillon"), MyApp().Version, ProductWebPageURL(), 2008);
}

}  // namespace
