/*
 * Posts forms to a local HTTPS server whose reply trickles in, and checks that the wait ends by an
 * overall deadline or by a polled cancel callback. Each test first calls PostForm and reads the
 * result's flags, then calls SendLanguageFile and looks at the message texts the fixture has
 * collected and at the file on disk.
 */
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>

#include "TempEnv.h"
#include "TestSupport.h"
#include "HttpsTestServer.h"
#include "identity/MyApp.h"
#include "support/Translator.h"
#include "support/Utils.h"
#include "translation/TranslationSubmission.h"

namespace {

// A server that sends a byte every 50 ms keeps every transfer time-out
// happy; the submission still ends, by its deadline or the user's cancel.
class SubmissionDeadlineTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    // After a skip the test body does not run but TearDown does, with the pointers still null,
    // which reset() accepts.
    if (!TTestCertificate::Get().IsValid()) GTEST_SKIP() << "openssl could not make a test certificate";
    ASSERT_TRUE(FTemp.isValid());
    FTrust = std::make_unique<TTrustTestCertificate>(TTestCertificate::Get().Certificate);
    FServer = std::make_unique<THttpsTestServer>(TTestCertificate::Get());
    ASSERT_TRUE(FServer->Start());
    // 100000 bytes at one per 50 ms take 5000 s, far longer than the 800 ms and 60 s deadlines
    // used below, so the reply cannot complete first.
    THttpsTestServer::TResponse trickle{200, QByteArray(100000, '.')};
    trickle.TrickleMs = 50;
    FServer->Serve(QStringLiteral("/lib/translate.php"), trickle);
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
    // The handler captures this fixture, so it must not outlive it: a later message would be
    // appended to a destroyed FMessages.
    SetMessageBoxHandler({});
    ResetMyApp();
    FServer.reset();
    FTrust.reset();
    FConfig.reset();
    QuillonTest::TearDown();
  }

  QTemporaryDir FTemp;
  std::unique_ptr<TTrustTestCertificate> FTrust;
  std::unique_ptr<THttpsTestServer> FServer;
  std::unique_ptr<TScopedEnv> FConfig;
  QStringList FMessages;
  QString FFile;
};

TEST_F(SubmissionDeadlineTest, ATrickleOfBytesEndsAtTheDeadline) {
  // The transfer time-out alone (10 s between pieces) would wait for good.
  const TSubmissionResult result =
      PostForm(TranslationSubmissionUrl(FServer->HomeUrl()), TMultipartForm(), 10000, 800);
  // The request did arrive, so the error below comes from the wait and not from a failed
  // connection.
  EXPECT_EQ(FServer->Requests().size(), 1);
  EXPECT_FALSE(result.Answered);
  EXPECT_FALSE(result.Cancelled);
  EXPECT_TRUE(result.Error.contains(QStringLiteral("in time"))) << result.Error.toStdString();

  // Sending the file: the failure message, and the file stays.
  EXPECT_FALSE(SendLanguageFile(QStringLiteral("pt-br"), FFile, QStringLiteral("Quillon"), QStringLiteral("3.0.9.0"),
                                FServer->HomeUrl(), DefaultSubmissionTexts(), {}, 800));
  // Exactly one message also shows that the direct PostForm call above raised none.
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_TRUE(FMessages.first().startsWith(QStringLiteral("Unable to send the file."))) << FMessages.first().toStdString();
  EXPECT_EQ(ReadBytes(FFile), "[TfmMain]\r\n10003 = Procurar\r\n");
  EXPECT_GT(kSubmissionDeadlineMs, 0);
  EXPECT_LE(kSubmissionDeadlineMs, 5 * 60 * 1000);
}

TEST_F(SubmissionDeadlineTest, CancelStopsTheWaitAndSaysNothingMore) {
  int asked = 0;
  // Counts polls instead of time: the first two return false, the third and later ones true.
  const auto cancelAfterAFewLooks = [&asked] { return ++asked >= 3; };
  const TSubmissionResult result = PostForm(TranslationSubmissionUrl(FServer->HomeUrl()), TMultipartForm(), 10000,
                                            60000, cancelAfterAFewLooks);
  EXPECT_TRUE(result.Cancelled);
  EXPECT_FALSE(result.Answered);
  EXPECT_GE(asked, 3);

  // Without this reset the count would already be at 3 or more, and the next call would be
  // cancelled at its first poll.
  asked = 0;
  EXPECT_FALSE(SendLanguageFile(QStringLiteral("pt-br"), FFile, QStringLiteral("Quillon"), QStringLiteral("3.0.9.0"),
                                FServer->HomeUrl(), DefaultSubmissionTexts(), cancelAfterAFewLooks, 60000));
  EXPECT_TRUE(FMessages.isEmpty()) << "the user who cancelled needs no message: " << FMessages.join(u'|').toStdString();
  EXPECT_TRUE(QFileInfo::exists(FFile));
}

}  // namespace
