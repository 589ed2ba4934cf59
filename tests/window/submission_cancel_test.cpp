#include <QAbstractButton>
#include <QProgressDialog>
#include <QTimer>
#include <optional>

#include "HttpsTestServer.h"
#include "SelfTranslate.h"
#include "TempEnv.h"
#include "window/WindowTestSupport.h"

namespace {

// Sending a translation shows that it is under way and has a Cancel that
// works even while the server keeps the connection busy with a byte now
// and then.
class SubmissionCancelTest : public TWindowTest {
 protected:
  void SetUp() override {
    TWindowTest::SetUp();
    if (!TTestCertificate::Get().IsValid()) GTEST_SKIP() << "openssl could not make a test certificate";
    FTrust.emplace(TTestCertificate::Get().Certificate);
    ASSERT_TRUE(FServer.Start());
    THttpsTestServer::TResponse trickle{200, QByteArray(100000, '.')};
    trickle.TrickleMs = 50;
    FServer.Serve(QStringLiteral("/lib/translate.php"), trickle);
    FFile = HomeFile(QStringLiteral("pt-br.lng"));
    ASSERT_TRUE(WriteBytes(FFile, "[TfmMain]\r\n10003 = Procurar\r\n"));
  }
  void TearDown() override {
    FTrust.reset();
    TWindowTest::TearDown();
  }

  bool Send(int deadlineMs) {
    return TfmSelfTranslate::SendLanguageFile(QStringLiteral("pt-br"), FFile, QStringLiteral("Quillon"),
                                              QStringLiteral("3.0.9.0"), FServer.HomeUrl(), deadlineMs);
  }

  THttpsTestServer FServer{TTestCertificate::Get()};
  std::optional<TTrustTestCertificate> FTrust;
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
  EXPECT_FALSE(Send(60000));
  EXPECT_TRUE(shown);
  EXPECT_EQ(FServer.Requests().size(), 1);
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'|').toStdString();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the progress window has gone";
  EXPECT_TRUE(QFileInfo::exists(FFile));
}

TEST_F(SubmissionCancelTest, ADeadlineEndsItWithoutTheUser) {
  EXPECT_FALSE(Send(700));
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_TRUE(FMessages.first().startsWith(QStringLiteral("Unable to send the file."))) << FMessages.first().toStdString();
}

}  // namespace
