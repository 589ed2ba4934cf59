#include <QAbstractButton>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>

#include "SelfTranslate.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "TlsTestServer.h"
#include "TrickleTlsServer.h"
#include "WindowTestSupport.h"
#include "identity/MyApp.h"
#include "support/Utils.h"

namespace {

// Sending a translation shows that it is under way and has a Cancel that
// works even while the server keeps the connection busy with a byte now
// and then.
class SubmissionCancelTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    if (!TTestCertificate::Get().IsValid()) GTEST_SKIP() << "openssl could not make a test certificate";
    ASSERT_TRUE(FTemp.isValid());
    FTrust = std::make_unique<TScopedTrust>(TTestCertificate::Get().Certificate);
    FServer = std::make_unique<TTrickleTlsServer>(TTestCertificate::Get().Certificate, TTestCertificate::Get().Key);
    ASSERT_TRUE(FServer->Start());
    FConfig = std::make_unique<TScopedEnv>("XDG_CONFIG_HOME", FTemp.filePath(QStringLiteral("config")));
    InitMyApp();
    SetMessageBoxHandler([this](const QString& text, int, const QString&) {
      FMessages << text;
      return IDOK;
    });
    FFile = FTemp.filePath(QStringLiteral("pt-br.lng"));
    ASSERT_TRUE(WriteBytes(FFile, "[TfmMain]\r\n10003 = Procurar\r\n"));
  }
  void TearDown() override {
    CancelPendingModalActions();
    SetMessageBoxHandler({});
    ResetMyApp();
    FServer.reset();
    FTrust.reset();
    FConfig.reset();
    QuillonTest::TearDown();
  }

  QTemporaryDir FTemp;
  std::unique_ptr<TScopedTrust> FTrust;
  std::unique_ptr<TTrickleTlsServer> FServer;
  std::unique_ptr<TScopedEnv> FConfig;
  QStringList FMessages;
  QString FFile;
};

TEST_F(SubmissionCancelTest, CancelEndsTheSubmission) {
  bool shown = false;
  WhenModal<QProgressDialog>([&shown](QProgressDialog* progress) {
    shown = true;
    // Once the server has started its slow answer, the user gives up.
    QTimer::singleShot(300, progress, [progress] {
      for (QAbstractButton* button : progress->findChildren<QAbstractButton*>()) button->click();
    });
  });
  // The deadline is far off: only the Cancel can end this in time.
  EXPECT_FALSE(TfmSelfTranslate::SendLanguageFile(QStringLiteral("pt-br"), FFile, QStringLiteral("Quillon"),
                                                  QStringLiteral("3.0.9.0"), FServer->HomeUrl(), 60000));
  EXPECT_TRUE(shown);
  EXPECT_EQ(FServer->Connections(), 1);
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'|').toStdString();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the progress window has gone";
}

TEST_F(SubmissionCancelTest, ADeadlineEndsItWithoutTheUser) {
  EXPECT_FALSE(TfmSelfTranslate::SendLanguageFile(QStringLiteral("pt-br"), FFile, QStringLiteral("Quillon"),
                                                  QStringLiteral("3.0.9.0"), FServer->HomeUrl(), 700));
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_TRUE(FMessages.first().startsWith(QStringLiteral("Unable to send the file."))) << FMessages.first().toStdString();
}

}  // namespace
