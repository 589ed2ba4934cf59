/*
 * Checks the identity that the whole process shares: its name, version, captions and web
 * addresses. InitMyApp fills it, adding a tag from origin.txt in the program folder to the
 * version, and InitStorage then takes the settings stores and builds the update addresses from the
 * server stored there. Because MyApp() hands out the same object on each call, whatever one test
 * fills in would reach the next. The fixture therefore resets it before and after each test and
 * points the program folder at a temporary one.
 */
#include <QTemporaryDir>

#include "BuildInfo.h"
#include "identity/MyApp.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "support/Settings.h"
#include "support/Utils.h"

namespace {

class MyAppTest : public QuillonTest {
 protected:
  // The program folder must be set before a test calls InitMyApp, which looks for origin.txt
  // there.
  void SetUp() override {
    QuillonTest::SetUp();
    ResetMyApp();
    ASSERT_TRUE(FProgram.isValid());
    SetProgramFolder(FProgram.path());
  }
  void TearDown() override {
    ResetMyApp();
    QuillonTest::TearDown();
  }
  // The tag is picked up by the next InitMyApp, so a test writes the file first and fills the
  // identity afterwards.
  void WriteOrigin(const QByteArray& text) {
    ASSERT_TRUE(WriteBytes(FProgram.path() + QStringLiteral("/origin.txt"), text));
  }
  QTemporaryDir FProgram;
};

// InitMyApp is deliberately not called here: the fields must be empty and both store pointers null
// after the reset alone.
TEST_F(MyAppTest, EmptyUntilFilled) {
  const TMyApp& app = MyApp();
  EXPECT_EQ(&MyApp(), &app);
  for (const QString* field : {&app.Name, &app.Version, &app.Language, &app.ManualURL, &app.VersionURL,
                               &app.DownloadURL, &app.DownloadWebURL, &app.SupportURL, &app.SetupFileName,
                               &app.HomeURL}) {
    EXPECT_TRUE(field->isEmpty());
  }
  EXPECT_EQ(app.FAppStorage, nullptr);
  EXPECT_EQ(app.FCompanyStorage, nullptr);
}

// The temporary folder is new for this test and has no origin.txt, so the version carries no tag.
TEST_F(MyAppTest, IdentityWithoutOrigin) {
  InitMyApp();
  const TMyApp& app = MyApp();
  EXPECT_EQ(app.Name, QStringLiteral("Quillon"));
  EXPECT_EQ(app.Version, QStringLiteral("3.0.9.0"));
  EXPECT_EQ(app.Caption(), QStringLiteral("Quillon (3.0.9.0)"));
  EXPECT_EQ(app.ManualURL, QStringLiteral("https://www.ledgerly.example/quillon/help"));
  EXPECT_EQ(app.DownloadWebURL, QStringLiteral("https://www.ledgerly.example/quillon/download"));
  EXPECT_EQ(app.VersionURL, QStringLiteral("https://download.ledgerly.example/quillon.inf?version=3.0.9.0"));
  EXPECT_EQ(app.DownloadURL, QStringLiteral("https://download.ledgerly.example/quillon.zip?version=3.0.9.0"));
  EXPECT_EQ(app.SetupFileName, QStringLiteral("Quillon.zip"));
  // The translation editor asks users to mail a file here when sending fails.
  EXPECT_EQ(app.SupportURL, QStringLiteral("mailto:support@ledgerly.example"));
  EXPECT_EQ(app.HomeURL, QStringLiteral("https://www.ledgerly.example/quillon/"));
  EXPECT_TRUE(app.Language.isEmpty());
  EXPECT_EQ(MessageCaption(), QStringLiteral("Quillon"));
}

// The tag appears as written in the version and caption but percent-encoded in the addresses. In
// "partner 7&x=1#top" the space becomes %20, & %26, = %3D and # %23; left raw, & would begin a
// second parameter and # would cut off the rest as a fragment. Only the first line of the file
// counts, so ABC on the second line adds nothing.
TEST_F(MyAppTest, OriginTagReachesCaptionAndUpdateAddresses) {
  const struct {
    const char* origin;
    const char* version;
    const char* query;  // the version as the update addresses carry it
  } kCases[] = {
      {"ABC", "3.0.9.0-ABC", "3.0.9.0-ABC"},
      {"", "3.0.9.0", "3.0.9.0"},
      {"\r\nABC", "3.0.9.0", "3.0.9.0"},
      {"partner 7&x=1#top", "3.0.9.0-partner 7&x=1#top", "3.0.9.0-partner%207%26x%3D1%23top"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.origin);
    WriteOrigin(c.origin);
    // Each case starts from an emptied identity, so a tag from the case before cannot satisfy this
    // one.
    ResetMyApp();
    InitMyApp();
    const TMyApp& app = MyApp();
    EXPECT_EQ(app.Version, QString::fromLatin1(c.version));
    EXPECT_EQ(app.Caption(), QStringLiteral("Quillon (%1)").arg(QString::fromLatin1(c.version)));
    EXPECT_EQ(app.VersionURL, QStringLiteral("https://download.ledgerly.example/quillon.inf?version=") +
                                  QString::fromLatin1(c.query));
    EXPECT_EQ(app.DownloadURL, QStringLiteral("https://download.ledgerly.example/quillon.zip?version=") +
                                   QString::fromLatin1(c.query));
  }
}

// Addresses are compared, not contents: the identity must point at the very stores it was given.
TEST_F(MyAppTest, KeepsTheStoresItIsGiven) {
  TMyApp& app = MyApp();
  app.InitStorage(&AppStorage(), &CompanyStorage());
  EXPECT_EQ(app.FAppStorage, &AppStorage());
  EXPECT_EQ(app.FCompanyStorage, &CompanyStorage());
  ResetMyApp();  // the stores outlive the identity
  EXPECT_EQ(AppStorage().FileName(), QString());
}

TEST_F(MyAppTest, UpdateServerComesFromTheStore) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  InitMyApp();
  // The store writes to a temporary file from here on, so the test's servers do not land in real
  // settings.
  AppStorage().AssignFile(config.filePath(QStringLiteral("Quillon.ini")));
  const struct {
    const char* stored;  // null: nothing stored
    const char* server;
  } kCases[] = {
      {nullptr, "https://download.ledgerly.example"},
      {"https://127.0.0.1:8443/", "https://127.0.0.1:8443"},
      {"  https://mirror.corp.example/updates//  ", "https://mirror.corp.example/updates"},
      {"", "https://download.ledgerly.example"},
      // Kept as given: the updater refuses it and says why.
      {"http://mirror.corp.example", "http://mirror.corp.example"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    if (c.stored)
      AppStorage().WriteString(QStringLiteral("updateserver"), QString::fromLatin1(c.stored));
    else
      AppStorage().DeleteValue(QStringLiteral("updateserver"));
    // A changed setting reaches the addresses through this call, with no reset or second InitMyApp
    // between cases.
    MyApp().InitStorage(&AppStorage(), &CompanyStorage());
    const QString server = QString::fromLatin1(c.server);
    EXPECT_EQ(MyApp().VersionURL, server + QStringLiteral("/quillon.inf?version=3.0.9.0"));
    EXPECT_EQ(MyApp().DownloadURL, server + QStringLiteral("/quillon.zip?version=3.0.9.0"));
  }
}

}  // namespace
