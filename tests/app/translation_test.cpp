/*
 * Checks how a language file is edited in a grid, saved and sent to a server. The grid model pairs
 * the lines of one language with reference text from another and rewrites a line when its
 * translation is edited; the saved bytes then travel as the last part of a multipart form posted
 * over HTTPS. The fixtures share temporary program and user folders and a message handler that
 * collects what would be shown. The sending tests add a local HTTPS server and a trusted test
 * certificate, set up after the base fixture because their language file is written into its user
 * folder.
 */
#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "identity/MyApp.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "HttpsTestServer.h"
#include "translation/TranslationGrid.h"
#include "translation/TranslationSubmission.h"
#include "support/Translator.h"
#include "support/Utils.h"

namespace {

using TColumn = TTranslationGridModel::TColumn;

// One call of the message box handler, kept so that a test can check text and icon after the code
// under test has returned.
struct TShownMessage {
  QString Text;
  int Flags = 0;
};

// A translator whose program and per-user folders are temporary, and a
// message handler that records what the user would have seen.
class TranslationTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    ASSERT_TRUE(FTemp.isValid());
    FProgram = FTemp.path() + QStringLiteral("/program/");
    FUser = FTemp.path() + QStringLiteral("/user/");
    QDir().mkpath(FProgram);
    QDir().mkpath(FUser);
    SetProgramFolder(FProgram);
    FConfig = std::make_unique<TScopedEnv>("XDG_CONFIG_HOME", FTemp.path() + QStringLiteral("/config"));
    SetTranslatorAppName(QStringLiteral("Quillon"));
    // Tests write their .lng files into this folder and then load them by language code, so it
    // must be registered with the translator first.
    AddTranslationFolder(FUser);
    // The handler answers IDOK at once, so code that shows a message carries on without anyone to
    // click.
    SetMessageBoxHandler([this](const QString& text, int flags, const QString&) {
      FMessages.append(TShownMessage{text, flags});
      return IDOK;
    });
  }
  // The application object goes while XDG_CONFIG_HOME still points into the temporary folder; the
  // override ends after that, and the base fixture last.
  void TearDown() override {
    ResetMyApp();
    FConfig.reset();
    QuillonTest::TearDown();
  }

  // No role is passed to data(), so this reads the display text, not the edit text.
  static QString Cell(const TTranslationGridModel& model, int row, TColumn column) {
    return model.data(model.index(row, int(column))).toString();
  }
  // The row of the first line that starts with prefix, or -1.
  static int RowOf(const TTranslationGridModel& model, const QStringList& lines, const QString& prefix) {
    // The caller's lines must have at least rowCount() entries and be in the same order as the
    // rows, because the row number indexes both.
    for (int row = 0; row < model.rowCount(); ++row) {
      if (lines[row].startsWith(prefix)) return row;
    }
    return -1;
  }

  QTemporaryDir FTemp;
  QString FProgram;
  QString FUser;
  // Held by pointer so that TearDown can end the override at a chosen moment instead of when the
  // fixture is destroyed.
  std::unique_ptr<TScopedEnv> FConfig;
  QList<TShownMessage> FMessages;
};

// ---------------------------------------------------------------------------
// The grid

TEST_F(TranslationTest, NewTranslationStartsFromTheBaseLanguageInBothColumns) {
  TTranslationGridModel model;
  // The tester checks the model's indexes and signals for as long as it lives. In Warning mode a
  // breach is logged and the test goes on.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  // Japanese has neither a file nor a built-in translation.
  model.Load(Translator(), QStringLiteral("ja"), QStringLiteral("en"));
  QStringList english;
  Translator().GetLanguageFile(QStringLiteral("en"), english);
  ASSERT_FALSE(english.isEmpty());
  EXPECT_EQ(model.Lines(), english);
  ASSERT_EQ(model.rowCount(), english.size());

  // The blank after the number keeps a longer key such as 100031 from matching.
  const int browse = RowOf(model, english, QStringLiteral("10003 "));
  // A missing line gives -1, which would make invalid indexes below, so the test has to stop here.
  ASSERT_GE(browse, 0);
  EXPECT_EQ(Cell(model, browse, TColumn::Original), QStringLiteral("Browse"));
  EXPECT_EQ(Cell(model, browse, TColumn::Translation), QStringLiteral("Browse"));
  for (int row = 0; row < model.rowCount(); ++row) {
    // Headers show their text in the Original column and nothing in the other, so comparing the
    // two columns makes sense just for editable rows.
    if (!(model.flags(model.index(row, int(TColumn::Translation))) & Qt::ItemIsEditable)) continue;
    // Outer blanks of the translation are trimmed first, because the two columns may differ in
    // them without differing in text.
    EXPECT_EQ(Cell(model, row, TColumn::Original), Cell(model, row, TColumn::Translation).trimmed())
        << english[row].toStdString();
  }
  // Headers are rows of their own that cannot be edited.
  const int header = RowOf(model, english, QStringLiteral("[TfmMain]"));
  ASSERT_GE(header, 0);
  EXPECT_EQ(Cell(model, header, TColumn::Original), QStringLiteral("[TfmMain]"));
  EXPECT_FALSE(model.flags(model.index(header, int(TColumn::Translation))) & Qt::ItemIsEditable);
  EXPECT_FALSE(model.flags(model.index(browse, int(TColumn::Original))) & Qt::ItemIsEditable);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Original"));
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Translation"));
}

TEST_F(TranslationTest, ExistingTranslationShowsTheReferenceBesideItsText) {
  // A per-user file with a repeated key in two sections, an empty reference
  // text and a text holding "=".
  ASSERT_TRUE(WriteBytes(FUser + QStringLiteral("fr.lng"),
                         "\xEF\xBB\xBF[credits]\r\n1 = Moi\r\n\r\n[TfmMain]\r\n10003 = Parcourir\r\n"
                         "10500 = a = b\r\n[TfmSelfUpdate]\r\n10003 = Autre\r\n"));
  ASSERT_TRUE(WriteBytes(FUser + QStringLiteral("xx.lng"),
                         "[credits]\r\n1 = Me\r\n[TfmMain]\r\n10003 = Browse\r\n10500 =\r\n"
                         "[TfmSelfUpdate]\r\n10003 = Other\r\n"));
  TTranslationGridModel model;
  model.Load(Translator(), QStringLiteral("fr"), QStringLiteral("xx"));
  struct Case {
    int row;
    const char* original;
    const char* translation;
  };
  const Case cases[] = {
      {0, "[credits]", ""},
      {1, "Me", "Moi"},
      {2, "", ""},  // the blank line stays a row
      {4, "Browse", "Parcourir"},
      {5, "a = b", "a = b"},  // empty reference: the row's own text
      {7, "Other", "Autre"},  // same key, its own section's reference
  };
  // The French file has eight lines, each ended by CR LF; the last line end must not add a ninth
  // row.
  ASSERT_EQ(model.rowCount(), 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(Cell(model, c.row, TColumn::Original), QString::fromUtf8(c.original));
    EXPECT_EQ(Cell(model, c.row, TColumn::Translation), QString::fromUtf8(c.translation));
  }
}

TEST_F(TranslationTest, EditsChangeOnlyTheirLineAndKeepTheFileLayout) {
  // A mix of layouts that an edit must leave alone: an entry before any header, text after a
  // header, an indented header, a line without an equals sign, uneven blanks and a second equals
  // sign.
  const QStringList lines = {
      QStringLiteral("loose=before any header"), QStringLiteral("[credits] trailing"),
      QStringLiteral("1=Name"),                  QStringLiteral("no equals sign"),
      QStringLiteral(""),                        QStringLiteral("  [TfmMain]"),
      QStringLiteral("10003   =   Browse"),      QStringLiteral("10004 ="),
      QStringLiteral("junk = x = y"),
  };
  TTranslationGridModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  QSignalSpy edited(&model, &TTranslationGridModel::TextEdited);
  // The spy is attached before this call to prove that filling the model does not count as an
  // edit.
  model.SetLines(lines, {});
  EXPECT_EQ(model.Lines(), lines);
  EXPECT_EQ(edited.count(), 0);

  const auto cell = [&model](int row) { return model.index(row, int(TColumn::Translation)); };
  EXPECT_TRUE(model.setData(cell(6), QStringLiteral("Parcourir")));
  EXPECT_TRUE(model.setData(cell(7), QStringLiteral("Nouveau")));
  // A line break would split the entry into two lines.
  EXPECT_TRUE(model.setData(cell(8), QStringLiteral("one\r\ntwo\nthree\rfour")));
  // Any line with "[" reads as a section header: such a text would take its
  // entry out of its window's section.
  EXPECT_FALSE(model.setData(cell(7), QStringLiteral("a [b]")));
  // Header rows and the Original column refuse changes. Refused calls must not signal either, so
  // the count below is 3, for the accepted edits of rows 6, 7 and 8.
  EXPECT_FALSE(model.setData(cell(5), QStringLiteral("header")));
  EXPECT_FALSE(model.setData(model.index(6, int(TColumn::Original)), QStringLiteral("key")));
  EXPECT_EQ(edited.count(), 3);
  // Setting the same text again is no edit.
  EXPECT_TRUE(model.setData(cell(6), QStringLiteral("Parcourir")));
  EXPECT_EQ(edited.count(), 3);

  QStringList expected = lines;
  // The blanks around the equals sign belong to the layout and survive the edit.
  expected[6] = QStringLiteral("10003   =   Parcourir");
  // This line ended right after its equals sign, so a blank is put in before the new text.
  expected[7] = QStringLiteral("10004 = Nouveau");
  // An entry is split at its first equals sign, so the old text was "x = y" and is replaced whole.
  // CR LF turns into one blank, not two, just like a lone CR or LF.
  expected[8] = QStringLiteral("junk = one two three four");
  EXPECT_EQ(model.Lines(), expected);
  // The saved text reads back as the same lines.
  EXPECT_EQ(TMarvaneTranslator::DecodeLanguageFile(EncodeLanguageFile(expected)), expected);
}

TEST_F(TranslationTest, SavedFileHasByteOrderMarkAndCrLf) {
  const QString fileName = FUser + QStringLiteral("de-at.lng");
  ASSERT_TRUE(SaveLanguageFile(fileName, {QStringLiteral("[credits]"), QStringLiteral("1 = Jörg")}));
  // The last line gets its CR LF too, and the o with umlaut is written as the two UTF-8 bytes C3
  // B6.
  EXPECT_EQ(ReadBytes(fileName), QByteArray("\xEF\xBB\xBF[credits]\r\n1 = J\xC3\xB6rg\r\n"));

  QString error;
  // Nothing to write is an error, not an empty file: no file may appear and the caller gets a
  // reason.
  EXPECT_FALSE(SaveLanguageFile(FUser + QStringLiteral("empty.lng"), {}, &error));
  EXPECT_FALSE(QFile::exists(FUser + QStringLiteral("empty.lng")));
  EXPECT_FALSE(error.isEmpty());
  // A path below a plain file cannot be written, whoever runs the test.
  ASSERT_TRUE(WriteBytes(FTemp.path() + QStringLiteral("/plain"), "x"));
  EXPECT_FALSE(SaveLanguageFile(FTemp.path() + QStringLiteral("/plain/fr.lng"), {QStringLiteral("1=a")}, &error));
}

// ---------------------------------------------------------------------------
// The form

TEST(TranslationForm, FieldsInOrderWithTheFileLast) {
  const QByteArray content = Bytes("\xEF\xBB\xBF[credits]\r\n1 = Moi\r\n");
  const TMultipartForm form = BuildTranslationForm(QStringLiteral("Quillon"), QStringLiteral("3.0.9.0-ABC"),
                                                   QStringLiteral("fr-ca"), QStringLiteral("/tmp/x/fr-ca.lng"),
                                                   content);
  EXPECT_EQ(form.ContentType(), "multipart/form-data; boundary=" + form.Boundary());
  const QByteArray body = form.Body();
  // The closing boundary differs from those between parts by the two extra hyphens at its end.
  EXPECT_TRUE(body.endsWith("--" + form.Boundary() + "--\r\n"));
  const QList<TFormPart> parts = SplitFormBody(body, form.Boundary());
  ASSERT_EQ(parts.size(), 4);
  EXPECT_EQ(parts[0].Headers, "Content-Disposition: form-data; name=\"type\"");
  EXPECT_EQ(parts[0].Content, "Quillon");
  EXPECT_EQ(parts[1].Headers, "Content-Disposition: form-data; name=\"version\"");
  EXPECT_EQ(parts[1].Content, "3.0.9.0-ABC");
  EXPECT_EQ(parts[2].Headers, "Content-Disposition: form-data; name=\"language\"");
  EXPECT_EQ(parts[2].Content, "fr-ca");
  // The folder of the given path is left out, so the server sees the bare file name and nothing of
  // the sender's disk layout.
  EXPECT_EQ(parts[3].Headers,
            "Content-Disposition: form-data; name=\"file\"; filename=\"fr-ca.lng\"\r\n"
            "Content-Type: application/octet-stream");
  EXPECT_EQ(parts[3].Content, content);
}

TEST(TranslationForm, HostileNamesAndContentCannotBreakTheForm) {
  TMultipartForm form;
  const QByteArray first = form.Boundary();
  // Content that holds the boundary forces a new one.
  const QByteArray content = "x\r\n--" + first + "\r\ny";
  // A raw quote or line break in the name would end the header value early and let the rest pass
  // as a header of its own. Written as %22, %0D and %0A they keep "X-Evil" inside the quoted name.
  form.AddFile(QStringLiteral("file"), QStringLiteral("a\"b\r\nX-Evil: 1.lng"), QStringLiteral("text/plain"),
               content);
  EXPECT_NE(form.Boundary(), first);
  // The boundary can change when a part is added, so it must be read after the last one; splitting
  // by the value in first would cut the content in two.
  const QList<TFormPart> parts = SplitFormBody(form.Body(), form.Boundary());
  ASSERT_EQ(parts.size(), 1);
  EXPECT_EQ(parts[0].Headers,
            "Content-Disposition: form-data; name=\"file\"; filename=\"a%22b%0D%0AX-Evil: 1.lng\"\r\n"
            "Content-Type: text/plain");
  EXPECT_EQ(parts[0].Content, content);
}

TEST(TranslationForm, ContentTypeByExtension) {
  EXPECT_EQ(ContentTypeForFile(QStringLiteral("fr.lng")), QStringLiteral("application/octet-stream"));
  EXPECT_EQ(ContentTypeForFile(QStringLiteral("noextension")), QStringLiteral("application/octet-stream"));
  EXPECT_EQ(ContentTypeForFile(QStringLiteral("notes.txt")), QStringLiteral("text/plain"));
}

// ---------------------------------------------------------------------------
// Sending

TEST_F(TranslationTest, OnlyHttpsAddressesAreUsed) {
  // Two other schemes, an empty address and an https address without a host: all must come back as
  // unanswered, with an error text.
  for (const char* home : {"http://127.0.0.1:1/", "ftp://127.0.0.1/", "", "https:///"}) {
    SCOPED_TRACE(home);
    const TSubmissionResult result =
        PostForm(TranslationSubmissionUrl(QString::fromLatin1(home)), TMultipartForm(), 2000);
    EXPECT_FALSE(result.Answered);
    EXPECT_FALSE(result.Error.isEmpty());
  }
}

// Adds what a real submission needs: a local HTTPS server, trust in its certificate and a language
// file on disk.
class TranslationSendTest : public TranslationTest {
 protected:
  void SetUp() override {
    TranslationTest::SetUp();
    // A skip leaves this function early with the pointers below still null. TearDown runs all the
    // same and copes, since resetting a null unique_ptr does nothing.
    if (!TTestCertificate::Get().IsValid()) GTEST_SKIP() << "openssl could not make a test certificate";
    FTrust = std::make_unique<TTrustTestCertificate>(TTestCertificate::Get().Certificate);
    FServer = std::make_unique<THttpsTestServer>(TTestCertificate::Get());
    ASSERT_TRUE(FServer->Start());
    // Undone by ResetMyApp() in the base TearDown.
    InitMyApp();
    FFile = FUser + QStringLiteral("pt-br.lng");
    ASSERT_TRUE(WriteBytes(FFile, FBytes));
  }
  void TearDown() override {
    FServer.reset();
    FTrust.reset();
    TranslationTest::TearDown();
  }

  bool Send(const QString& home) {
    return SendLanguageFile(QStringLiteral("pt-br"), FFile, QStringLiteral("Quillon"), QStringLiteral("3.0.9.0"),
                            home, DefaultSubmissionTexts());
  }

  // Kept as a constant so that tests can compare it both with what the server received and with
  // the file after a failed send.
  const QByteArray FBytes = "\xEF\xBB\xBF[credits]\r\n1 = Eu\r\n[TfmMain]\r\n10003 = Procurar\r\n";
  std::unique_ptr<TTrustTestCertificate> FTrust;
  std::unique_ptr<THttpsTestServer> FServer;
  QString FFile;
};

TEST_F(TranslationSendTest, ServerReceivesTheFormAndItsAnswerIsShownAsText) {
  // Markup from the network is shown as the characters it is.
  const QByteArray answer = "<a href=\"https://evil.example\">Thank you</a> \xC3\xA9";
  FServer->SetAnswer(200, answer);
  EXPECT_TRUE(Send(FServer->HomeUrl()));

  ASSERT_EQ(FServer->Requests().size(), 1);
  const TReceivedRequest& request = FServer->Requests().first();
  EXPECT_EQ(request.Method, "POST");
  EXPECT_EQ(request.Path, "/lib/translate.php");
  const QByteArray contentType = request.Header("content-type");
  ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary="));
  EXPECT_EQ(request.Header("content-length").toLongLong(), request.Body.size());
  // The check above makes the first equals sign the one after "boundary", so everything behind it
  // is the boundary.
  const QList<TFormPart> parts = SplitFormBody(request.Body, contentType.sliced(contentType.indexOf('=') + 1));
  ASSERT_EQ(parts.size(), 4);
  const char* const names[] = {"name=\"type\"", "name=\"version\"", "name=\"language\"", "name=\"file\""};
  const char* const values[] = {"Quillon", "3.0.9.0", "pt-br"};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(parts[i].Headers.contains(names[i])) << parts[i].Headers.toStdString();
  // One value fewer than names: the fourth part is the file, compared with the full bytes below.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(parts[i].Content, values[i]);
  EXPECT_TRUE(parts[3].Headers.contains("filename=\"pt-br.lng\""));
  EXPECT_EQ(parts[3].Content, FBytes);

  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_EQ(FMessages[0].Text, QStringLiteral("Received response:\n") + QString::fromUtf8(answer));
  EXPECT_EQ(FMessages[0].Flags, MB_OK | MB_ICONINFORMATION);
}

TEST_F(TranslationSendTest, FailuresShowTheSupportAddressAndKeepTheFile) {
  // A port nobody listens on: the connection is refused.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  // The port must be read before close(), because a server that is not listening reports port 0.
  const QString refused = QStringLiteral("https://127.0.0.1:%1/").arg(closed.serverPort());
  closed.close();

  const auto failed = [this](const QString& home) {
    // Emptied for each attempt, so that the one message counted below belongs to this attempt. A
    // failed ASSERT leaves the lambda, not the test, and the next block still runs.
    FMessages.clear();
    EXPECT_FALSE(Send(home));
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_EQ(FMessages[0].Text,
              QStringLiteral("Unable to send the file.\nPlease send it by e-mail to support@ledgerly.example"));
    EXPECT_EQ(ReadBytes(FFile), FBytes);
  };
  {
    SCOPED_TRACE("refused");
    failed(refused);
  }
  {
    SCOPED_TRACE("server error");
    // The server does answer here, but status 500 still counts as a failure and its body is not
    // shown.
    FServer->SetAnswer(500, "internal error");
    failed(FServer->HomeUrl());
  }
  {
    // A certificate nobody vouches for is a failure, not an answer.
    SCOPED_TRACE("untrusted");
    // This block has to come last, because the trust is not put back afterwards. The reset() in
    // TearDown then finds nothing left to release.
    FTrust.reset();
    FServer->SetAnswer(200, "OK");
    failed(FServer->HomeUrl());
  }
}

TEST_F(TranslationTest, MessagesFollowTheCurrentLanguage) {
  InitMyApp();
  EXPECT_EQ(DefaultSubmissionTexts().SendFailed,
            QStringLiteral("Unable to send the file.\nPlease send it by e-mail to support@ledgerly.example"));
  ASSERT_TRUE(WriteBytes(FUser + QStringLiteral("zz.lng"),
                         "[TfmSelfTranslate]\r\n32012 = Antwort:\r\n32013 = Fehler\r\n"));
  // The file has to be on disk before the switch, or there would be nothing to load for zz.
  Translator().SetLanguage(QStringLiteral("zz"));
  const TSubmissionTexts texts = CurrentSubmissionTexts(Translator());
  EXPECT_EQ(texts.ResponseHeading, QStringLiteral("Antwort:"));
  EXPECT_EQ(texts.SendFailed, QStringLiteral("Fehler"));
}

}  // namespace
