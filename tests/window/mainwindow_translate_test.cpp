#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "MainWindow.h"
#include "identity/MyApp.h"
#include "SelfTranslate.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "HttpsTestServer.h"
#include "WindowTestSupport.h"
#include "support/Settings.h"
#include "support/Translator.h"
#include "support/Utils.h"

namespace {

// The main window's translation items against a local HTTPS server that
// stands in for our submission page: the identity's product page points at
// it, and the test's TLS configuration trusts its certificate.
class MainWindowTranslationTest : public TWindowTest {
 protected:
  void SetUp() override {
    TWindowTest::SetUp();
    FYesNoAnswer = IDYES;
    if (!TTestCertificate::Get().IsValid()) GTEST_SKIP() << "openssl could not make a test certificate";
    FTrust = std::make_unique<TTrustTestCertificate>(TTestCertificate::Get().Certificate);
    FServer = std::make_unique<THttpsTestServer>(TTestCertificate::Get());
    ASSERT_TRUE(FServer->Start());
    FServer->SetAnswer(200, "Thank you!");
    MyApp().HomeURL = FServer->HomeUrl();
  }
  void TearDown() override {
    FServer.reset();
    FTrust.reset();
    TWindowTest::TearDown();
  }

  // The language in the form's "language" field of a received request.
  QByteArray SentLanguage(int request) const {
    const TReceivedRequest& r = FServer->Requests().at(request);
    const QByteArray type = r.Header("content-type");
    const QList<TFormPart> parts = SplitFormBody(r.Body, type.sliced(type.indexOf('=') + 1));
    return parts.size() == 4 ? parts[2].Content : QByteArray();
  }
  QByteArray SentFile(int request) const {
    const TReceivedRequest& r = FServer->Requests().at(request);
    const QByteArray type = r.Header("content-type");
    const QList<TFormPart> parts = SplitFormBody(r.Body, type.sliced(type.indexOf('=') + 1));
    return parts.size() == 4 ? parts[3].Content : QByteArray();
  }

  std::unique_ptr<TTrustTestCertificate> FTrust;
  std::unique_ptr<THttpsTestServer> FServer;
};

TEST_F(MainWindowTranslationTest, NewTranslationIsSavedAppliedAtOnceAndSubmitted) {
  auto w = Open();
  auto* add = Child<QAction>(*w, "mnAddEditTranslation");
  auto* submit = Child<QAction>(*w, "Submitselectedtranslation1");
  EXPECT_TRUE(add->isVisible());
  EXPECT_TRUE(submit->isVisible());
  // English is built in: there is no file of ours to send.
  ASSERT_EQ(Translator().Language(), QStringLiteral("en"));
  EXPECT_FALSE(submit->isEnabled());
  const QString storedLanguage = AppStorage().ReadString(QStringLiteral("language"), QStringLiteral("(none)"));

  WhenModal<TfmSelfTranslate>([](TfmSelfTranslate* form) {
    auto* list = Child<QComboBox>(*form, "cbLanguageLocale");
    list->setCurrentIndex(list->findData(QStringLiteral("pt-br")));
    auto* view = Child<QTableView>(*form, "listTranslation");
    QAbstractItemModel* grid = view->model();
    for (int row = 0; row < grid->rowCount(); ++row) {
      if (grid->index(row, 0).data(Qt::ToolTipRole).toString() == u"10003") {
        grid->setData(grid->index(row, 1), QStringLiteral("Procurar"));
      }
    }
    Child<QPushButton>(*form, "btSave")->click();
  });
  EXPECT_TRUE(add->isEnabled());
  add->trigger();

  // Saved in the per-user folder, and the window speaks it at once.
  const QString file = Translator().GetPathToWrite() + QStringLiteral("pt-br.lng");
  const QByteArray bytes = ReadBytes(file);
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF[credits]\r\n"));
  EXPECT_TRUE(bytes.contains("\r\n10003 = Procurar\r\n"));
  EXPECT_EQ(Translator().Language(), QStringLiteral("pt-br"));
  EXPECT_EQ(MyApp().Language, QStringLiteral("pt-br"));
  EXPECT_EQ(Child<QPushButton>(*w, "btReadFile")->text(), QStringLiteral("Procurar"));
  EXPECT_TRUE(submit->isEnabled());
  // Trying a translation is not choosing it for the next start.
  EXPECT_EQ(AppStorage().ReadString(QStringLiteral("language"), QStringLiteral("(none)")), storedLanguage);

  // Sent when saved (the user said yes), and again from the menu.
  ASSERT_EQ(FServer->Requests().size(), 1);
  EXPECT_EQ(SentLanguage(0), "pt-br");
  EXPECT_EQ(SentFile(0), bytes);
  FMessages.clear();
  submit->trigger();
  ASSERT_EQ(FServer->Requests().size(), 2);
  EXPECT_EQ(FServer->Requests()[1].Path, "/lib/translate.php");
  EXPECT_EQ(SentLanguage(1), "pt-br");
  EXPECT_EQ(SentFile(1), bytes);
  EXPECT_EQ(FMessages, QStringList{QStringLiteral("Received response:\nThank you!")});

  // Back to a built-in language: nothing to submit.
  Translator().SetLanguage(QStringLiteral("fr"));
  emit Child<QMenu>(*w, "mnLanguage")->aboutToShow();
  EXPECT_FALSE(submit->isEnabled());
}

}  // namespace
