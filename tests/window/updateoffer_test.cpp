#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

#include "HttpsTestServer.h"
#include "SelfUpdateForm.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "UpdateCheck.h"
#include "identity/MyApp.h"
#include "support/Utils.h"
#include "update/SelfUpdater.h"
#include "window/WindowTestSupport.h"

namespace {

// What the server says is shown as the characters it is: a version with
// markup must not become a heading, a link or a picture of a local file.
TEST(UpdateOfferText, TheServersVersionIsPlainText) {
  const QString hostile = QStringLiteral("<h1>9.9</h1><a href=\"file:///etc/passwd\">x</a><img src=\"/tmp/a.png\">");
  TfmSelfUpdate form;
  form.SetOffer(hostile, QStringLiteral("<b>bold?</b>"), {}, QStringLiteral("https://www.ledgerly.example/d"),
                QStringLiteral("https://www.ledgerly.example/d"), true);
  form.show();
  auto* version = form.findChild<QLabel*>(QStringLiteral("laVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->textFormat(), Qt::PlainText);
  EXPECT_EQ(version->text(), QStringLiteral("New version %1 is available!").arg(hostile));
  EXPECT_FALSE(version->openExternalLinks());
  auto* description = form.findChild<QPlainTextEdit*>(QStringLiteral("meDescription"));
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->toPlainText(), QStringLiteral("<b>bold?</b>"));
}

// A check whose window closes before the server answers ends at once and
// says nothing: no message box may appear after the window has gone.
class UpdateCheckClosingTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    if (!TTestCertificate::Get().IsValid()) GTEST_SKIP() << "openssl is needed to make the test certificate";
    ASSERT_TRUE(FTemp.isValid());
    ASSERT_TRUE(FServer.Start());
    FTrust.emplace(TTestCertificate::Get().Certificate);
    SetMessageBoxHandler([this](const QString& text, int, const QString&) {
      FMessages << text;
      return IDOK;
    });
    SetProgramFolder(FTemp.filePath(QStringLiteral("install")));
    InitMyApp();
    MyApp().SetUpdateServer(FServer.BaseUrl());
  }
  void TearDown() override {
    SetMessageBoxHandler({});
    ResetMyApp();
    FTrust.reset();
    QuillonTest::TearDown();
  }

  // The information file never comes: the server sends its headers and
  // then nothing, as a stalled connection does. The check is asked from
  // window.
  void StallTheServer(QWidget& window) {
    THttpsTestServer::TResponse stalled{200, "version=3.0.10.0\r\n"};
    stalled.StallAfter = 0;
    FServer.Serve(QStringLiteral("/quillon.inf"), stalled);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
  }

  QTemporaryDir FTemp;
  THttpsTestServer FServer{TTestCertificate::Get()};
  std::optional<TTrustTestCertificate> FTrust;
  QStringList FMessages;
};

TEST_F(UpdateCheckClosingTest, NoMessageAfterTheWindowHasClosed) {
  QWidget window;
  ASSERT_NO_FATAL_FAILURE(StallTheServer(window));
  // The user closes the window while the check waits.
  QTimer::singleShot(300, &window, [&window] { window.close(); });
  EXPECT_EQ(RunUpdateCheck(false), UpdateResult::NotUpdated);
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'|').toStdString();
}

TEST_F(UpdateCheckClosingTest, AWaitingCheckShowsItselfAndCanBeCancelled) {
  QWidget window;
  ASSERT_NO_FATAL_FAILURE(StallTheServer(window));
  QString shown;
  WhenModal<QProgressDialog>([&shown](QProgressDialog* progress) {
    shown = progress->labelText();
    for (QAbstractButton* button : progress->findChildren<QAbstractButton*>()) button->click();
  });
  EXPECT_EQ(RunUpdateCheck(false, &window, QStringLiteral("Suche nach Updates...")), UpdateResult::NotUpdated);
  EXPECT_EQ(shown, QStringLiteral("Suche nach Updates..."));
  EXPECT_TRUE(window.isVisible());
  // Giving up needs no answer.
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'|').toStdString();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(UpdateCheckClosingTest, ASignInPageIsNotUpToDate) {
  FServer.Serve(QStringLiteral("/quillon.inf"),
                {200, "<html><body><form>Please sign in to use the network</form></body></html>\r\n"});
  EXPECT_EQ(RunUpdateCheck(false), UpdateResult::NotUpdated);
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_TRUE(FMessages.first().startsWith(QStringLiteral("Could not check for updates.")))
      << FMessages.first().toStdString();
}

}  // namespace
