/*
 * Exercises the translation editor: choosing a target and a base language, editing texts in the
 * grid, saving the result as a .lng file and sending it to a server. Some tests build the form and
 * press its controls directly; others go through ShowSelfTranslate, which blocks until the form
 * closes, so the actions for the form are queued with WhenModal beforehand. The form finds and
 * saves languages through the shared Translator(), which the fixture points at temporary folders,
 * and message boxes end up in FMessages with FAnswer as the reply to yes/no questions.
 */
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "identity/MyApp.h"
#include "SelfTranslate.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "HttpsTestServer.h"
#include "WindowTestSupport.h"
#include "support/Translator.h"
#include "support/Utils.h"

namespace {

using TColumn = TTranslationGridModel::TColumn;

struct TShownMessage {
  QString Text;
  int Flags = 0;
};

// The editor over temporary program and per-user folders (the user's locale
// is en-US: English is the current language, "en-us" the default one), with
// message boxes recorded and answered from a script.
class SelfTranslateTest : public QuillonTest {
 protected:
  // The base class goes first, and the folders exist before the translator is told of them. Both
  // paths end in a slash because file names are appended to them directly, as in FUser +
  // "en-us.lng".
  void SetUp() override {
    QuillonTest::SetUp();
    // With Qt's own file dialog the tests can reach its name box as a child widget, which a native
    // dialog would not offer.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    ASSERT_TRUE(FTemp.isValid());
    FProgram = FTemp.path() + QStringLiteral("/program/");
    FUser = FTemp.path() + QStringLiteral("/user/");
    QDir().mkpath(FProgram);
    QDir().mkpath(FUser);
    SetProgramFolder(FProgram);
    FConfig = std::make_unique<TScopedEnv>("XDG_CONFIG_HOME", FTemp.path() + QStringLiteral("/config"));
    SetTranslatorAppName(QStringLiteral("Quillon"));
    AddTranslationFolder(FUser);
    ASSERT_EQ(Translator().Language(), QStringLiteral("en"));
    // The mask drops the icon bits, so MB_YESNO | MB_ICONQUESTION still counts as a yes/no
    // question. FAnswer is read when the box appears, so a test may set it at any point before
    // that; other boxes get IDOK.
    SetMessageBoxHandler([this](const QString& text, int flags, const QString&) {
      FMessages.append(TShownMessage{text, flags});
      return (flags & MB_TYPEMASK) == MB_YESNO ? FAnswer : IDOK;
    });
  }
  void TearDown() override {
    CancelPendingModalActions();
    ResetMyApp();
    FConfig.reset();
    QuillonTest::TearDown();
  }

  // Searches the whole widget tree below form by type and object name. A missing control fails the
  // test with its name but does not stop it, and null is returned.
  template <typename T>
  static T* Control(QWidget* form, const char* name) {
    T* control = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  // Chooses by the locale code stored as item data, so the visible names do not matter. A failed
  // ASSERT returns from this helper, not from the calling test.
  static void Select(QWidget* form, const char* list, const char* code) {
    auto* cb = Control<QComboBox>(form, list);
    const int index = cb->findData(QString::fromLatin1(code));
    ASSERT_GE(index, 0) << code;
    cb->setCurrentIndex(index);
  }
  // Tests use the returned model again after a Load, so the form has to refill it and not replace
  // it.
  static QAbstractItemModel* Grid(QWidget* form) { return Control<QTableView>(form, "listTranslation")->model(); }
  // The line of the entry with this key, or -1.
  static int RowOfKey(const QStringList& lines, const QString& key) {
    for (int row = 0; row < lines.size(); ++row) {
      // Section headers have no '=' and are passed over. The key is the part before the first '=',
      // so "10003 = Browse" gives "10003" and a text with its own '=' does no harm.
      if (lines[row].contains(u'=') && lines[row].section(u'=', 0, 0).trimmed() == key) return row;
    }
    return -1;
  }
  // The grid row of the entry with this key (the grid tells a row's key in
  // its tool tip), or -1.
  static int RowOfKey(QAbstractItemModel* grid, const QString& key) {
    for (int row = 0; row < grid->rowCount(); ++row) {
      if (grid->data(grid->index(row, 0), Qt::ToolTipRole).toString() == key) return row;
    }
    return -1;
  }
  static QString Cell(QAbstractItemModel* grid, int row, TColumn column) {
    return grid->data(grid->index(row, int(column))).toString();
  }
  // Types text into a cell of the grid the way a user does.
  static void EditCell(QWidget* form, int row, const QString& text) {
    auto* view = Control<QTableView>(form, "listTranslation");
    const QModelIndex index = view->model()->index(row, int(TColumn::Translation));
    view->setCurrentIndex(index);
    view->edit(index);
    // The line edit is looked up as the index's widget first and then among the viewport's
    // children, where item views place their editors.
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(index));
    if (!editor) editor = view->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits an edit finished with Return through a queued call.
    QCoreApplication::processEvents();
  }
  static QStringList EnglishLines() {
    QStringList lines;
    Translator().GetLanguageFile(QStringLiteral("en"), lines);
    return lines;
  }
  QStringList Shown() const {
    QStringList texts;
    for (const TShownMessage& m : FMessages) texts.append(m.Text);
    return texts;
  }

  QTemporaryDir FTemp;
  QString FProgram;
  QString FUser;
  std::unique_ptr<TScopedEnv> FConfig;
  QList<TShownMessage> FMessages;
  // No by default, so a saved translation is not sent unless a test asks for it.
  int FAnswer = IDNO;
};

TEST_F(SelfTranslateTest, NewTranslationCopiesTheBaseLanguageIntoBothColumns) {
  TfmSelfTranslate form;
  // A new translation for the user's own locale, based on the current
  // language.
  EXPECT_TRUE(Control<QRadioButton>(&form, "rbCreateNewTranslation")->isChecked());
  EXPECT_EQ(form.TargetLanguage(), QStringLiteral("en-us"));
  EXPECT_EQ(form.BaseLanguage(), QStringLiteral("en"));
  // Every locale is offered for a new translation; only translated ones as
  // the base.
  EXPECT_GE(Control<QComboBox>(&form, "cbLanguageLocale")->findData(QStringLiteral("ja")), 0);
  // findData returns -1 for a code that is not in the list: ja has no translation to start from,
  // fr has.
  EXPECT_LT(Control<QComboBox>(&form, "cbExistingLanguageLocale")->findData(QStringLiteral("ja")), 0);
  EXPECT_GE(Control<QComboBox>(&form, "cbExistingLanguageLocale")->findData(QStringLiteral("fr")), 0);

  Select(&form, "cbLanguageLocale", "ja");
  Select(&form, "cbExistingLanguageLocale", "fr");
  QStringList french;
  Translator().GetLanguageFile(QStringLiteral("fr"), french);
  QAbstractItemModel* grid = Grid(&form);
  ASSERT_EQ(grid->rowCount(), french.size());
  const int browse = RowOfKey(grid, QStringLiteral("10003"));
  ASSERT_GE(browse, 0);
  // Both columns start with the base text, so a Japanese translation based on French shows
  // "Parcourir" until it is translated, and filling the grid does not count as an edit.
  EXPECT_EQ(Cell(grid, browse, TColumn::Original), QStringLiteral("Parcourir"));
  EXPECT_EQ(Cell(grid, browse, TColumn::Translation), QStringLiteral("Parcourir"));
  EXPECT_EQ(grid->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Original"));
  EXPECT_FALSE(form.IsDirty());
}

TEST_F(SelfTranslateTest, EditingAnExistingTranslationShowsTheSameTextsInBothColumns) {
  TfmSelfTranslate form;
  Control<QRadioButton>(&form, "rbEditExistingTranslation")->click();
  // isHidden reports the control's own state; isVisible would be false for these controls anyway,
  // because this form is not shown.
  EXPECT_TRUE(Control<QComboBox>(&form, "cbLanguageLocale")->isHidden());
  EXPECT_TRUE(Control<QLabel>(&form, "laBasedOn")->isHidden());
  // With the "Based on:" label hidden, the list needs another accessible name; switching back to a
  // new translation restores the label's wording.
  EXPECT_EQ(Control<QComboBox>(&form, "cbExistingLanguageLocale")->accessibleName(),
            QStringLiteral("Edit Existing Translation"));
  // While editing, the target is what the existing-language list holds, here en, and no longer the
  // en-us of the hidden list.
  EXPECT_EQ(form.TargetLanguage(), QStringLiteral("en"));
  const QStringList english = EnglishLines();
  QAbstractItemModel* grid = Grid(&form);
  ASSERT_EQ(grid->rowCount(), english.size());
  const int save = RowOfKey(grid, QStringLiteral("32010"));
  EXPECT_EQ(Cell(grid, save, TColumn::Original), QStringLiteral("Save"));
  EXPECT_EQ(Cell(grid, save, TColumn::Translation), QStringLiteral("Save"));

  Control<QRadioButton>(&form, "rbCreateNewTranslation")->click();
  EXPECT_FALSE(Control<QLabel>(&form, "laBasedOn")->isHidden());
  EXPECT_EQ(Control<QComboBox>(&form, "cbExistingLanguageLocale")->accessibleName(), QStringLiteral("Based on:"));
}

TEST_F(SelfTranslateTest, OpenedOnTheUsersOwnLanguageItEditsItAndClosingKeepsTheLanguage) {
  ASSERT_TRUE(WriteBytes(FUser + QStringLiteral("en-us.lng"), "[TfmMain]\r\n10003 = Browse for it\r\n"));
  Translator().SetLanguage(QStringLiteral("en-us"));
  bool editing = false;
  QString target;
  QString text;
  // The values are copied out because the form is inspected while ShowSelfTranslate is still
  // running; reject then lets that call return.
  WhenModal<TfmSelfTranslate>([&](TfmSelfTranslate* form) {
    editing = Control<QRadioButton>(form, "rbEditExistingTranslation")->isChecked();
    target = form->TargetLanguage();
    text = Cell(Grid(form), 1, TColumn::Translation);
    form->reject();
  });
  EXPECT_EQ(TfmSelfTranslate::ShowSelfTranslate(QStringLiteral("en-us"), QStringLiteral("Quillon"),
                                                QStringLiteral("3.0.9.0"), QStringLiteral("https://127.0.0.1:1/")),
            QStringLiteral("en-us"));
  EXPECT_TRUE(editing);
  EXPECT_EQ(target, QStringLiteral("en-us"));
  EXPECT_EQ(text, QStringLiteral("Browse for it"));
  EXPECT_TRUE(FMessages.isEmpty());
}

TEST_F(SelfTranslateTest, EditsSurviveListChangesAndLoadDiscardsThem) {
  TfmSelfTranslate form;
  form.show();
  Select(&form, "cbLanguageLocale", "pt-br");
  QAbstractItemModel* grid = Grid(&form);
  const int browse = RowOfKey(grid, QStringLiteral("10003"));
  ASSERT_GE(browse, 0);
  // "[" cannot be typed: the line would read as a section header.
  EditCell(&form, browse, QStringLiteral("Pro[cu]rar"));
  EXPECT_EQ(Cell(grid, browse, TColumn::Translation), QStringLiteral("Procu]rar"));
  EditCell(&form, browse, QStringLiteral("Procurar"));
  EXPECT_EQ(Cell(grid, browse, TColumn::Translation), QStringLiteral("Procurar"));
  EXPECT_TRUE(form.IsDirty());

  // Neither list throws the edit away; the target follows the new choice.
  Select(&form, "cbLanguageLocale", "pt-pt");
  Select(&form, "cbExistingLanguageLocale", "fr");
  EXPECT_EQ(Cell(grid, browse, TColumn::Translation), QStringLiteral("Procurar"));
  EXPECT_EQ(form.TargetLanguage(), QStringLiteral("pt-pt"));

  // Load does, and starts from the chosen base.
  Control<QPushButton>(&form, "btLoad")->click();
  // The row is looked up again, since another base language may place the key on a different line.
  EXPECT_EQ(Cell(grid, RowOfKey(grid, QStringLiteral("10003")), TColumn::Translation), QStringLiteral("Parcourir"));
  EXPECT_FALSE(form.IsDirty());
  // With nothing edited, a list change loads again.
  Select(&form, "cbExistingLanguageLocale", "de");
  EXPECT_EQ(Cell(grid, RowOfKey(grid, QStringLiteral("10003")), TColumn::Translation),
            QStringLiteral("Durchsuchen"));
}

TEST_F(SelfTranslateTest, SavedFileHasByteOrderMarkAndKeepsSectionsAndCredits) {
  const QStringList english = EnglishLines();
  QString result;
  WhenModal<TfmSelfTranslate>([&](TfmSelfTranslate* form) {
    Select(form, "cbLanguageLocale", "pt-br");
    EditCell(form, RowOfKey(Grid(form), QStringLiteral("10003")), QStringLiteral("Procurar"));
    Control<QPushButton>(form, "btSave")->click();
  });
  result = TfmSelfTranslate::ShowSelfTranslate(QStringLiteral("en"), QStringLiteral("Quillon"),
                                               QStringLiteral("3.0.9.0"), QStringLiteral("https://127.0.0.1:1/"));
  EXPECT_EQ(result, QStringLiteral("pt-br"));

  const QByteArray bytes = ReadBytes(FUser + QStringLiteral("pt-br.lng"));
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF[credits]\r\n1 = "));
  // The result should be the English file with one line replaced, so comparing whole lists also
  // covers order, headers and untouched entries.
  QStringList expected = english;
  expected[RowOfKey(english, QStringLiteral("10003"))] =
      QStringLiteral("10003 = Procurar");
  EXPECT_EQ(TMarvaneTranslator::DecodeLanguageFile(bytes), expected);
  // Equal counts of CRLF and LF mean no bare LF, and matching the number of lines means the last
  // line is terminated too.
  EXPECT_EQ(bytes.count("\r\n"), english.size());
  EXPECT_EQ(bytes.count('\n'), english.size());
  for (const char* header : {"[credits]\r\n", "[TfmMain]\r\n", "[TfmSelfUpdate]\r\n", "[TfmSelfTranslate]\r\n"}) {
    EXPECT_TRUE(bytes.contains(header)) << header;
  }
  // Saved, then asked about sending (declined).
  EXPECT_EQ(Shown(), QStringList{QStringLiteral(
                         "Would you like to send the language file to us to be included on the official release?")});
  EXPECT_EQ(FMessages.value(0).Flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(Translator().GetTranslationType(QStringLiteral("pt-br")), tlftFile);
}

TEST_F(SelfTranslateTest, UnwritableUserFolderOffersTheSaveDialogUntilSavedOrCancelled) {
  // The per-user folder made read-only; a path below a plain file stands in
  // where permissions do not stop the user running the tests (root).
  QString readOnly = FTemp.path() + QStringLiteral("/readonly/");
  QDir().mkpath(readOnly);
  QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  // If the probe can be written, permissions do not hold here. "plain" is a file, so no folder can
  // be made below it, whoever runs the test.
  if (WriteBytes(readOnly + QStringLiteral("probe"), "x")) {
    QFile::remove(readOnly + QStringLiteral("probe"));
    ASSERT_TRUE(WriteBytes(FTemp.path() + QStringLiteral("/plain"), "x"));
    readOnly = FTemp.path() + QStringLiteral("/plain/Quillon/");
  }
  AddTranslationFolder(readOnly);
  // The folder added last is the one written to, so this replaces FUser for the save.
  ASSERT_EQ(Translator().GetPathToWrite(), readOnly);
  const QString chosen = FTemp.path() + QStringLiteral("/elsewhere/ja.lng");
  QDir().mkpath(FTemp.path() + QStringLiteral("/elsewhere"));

  TfmSelfTranslate form;
  form.show();
  Select(&form, "cbLanguageLocale", "ja");
  const QString error = QStringLiteral("Could not save the language file. Please select another location");

  // Cancelled: nothing saved, the editor stays open.
  QString offeredTitle;
  QString offeredName;
  // Registered before the click, which does not return until the file dialog has closed; the
  // captured title and name are ready after it.
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    offeredTitle = dialog->windowTitle();
    offeredName = dialog->selectedFiles().value(0);
    dialog->reject();
  });
  Control<QPushButton>(&form, "btSave")->click();
  EXPECT_EQ(Shown(), QStringList{error});
  EXPECT_EQ(FMessages.value(0).Flags, MB_OK | MB_ICONERROR);
  EXPECT_EQ(offeredTitle, QStringLiteral("Save the language file"));
  EXPECT_EQ(QFileInfo(offeredName).fileName(), QStringLiteral("ja.lng"));
  EXPECT_TRUE(form.isVisible());
  EXPECT_NE(form.result(), QDialog::Accepted);

  // A place that can be written: saved there, then the question.
  FMessages.clear();
  // done is called through QDialog because QFileDialog makes it protected; being virtual, it still
  // runs the file dialog's version.
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    // Typed into the name box as a user does: selectFile leaves that box
    // alone while it has the focus, which it has or not depending on which
    // window the tests before left active.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(chosen);
    EXPECT_EQ(dialog->selectedFiles().value(0), chosen);
    // The Save button's own checks ask the dialog's file system model, which
    // lists the folder on a thread of its own; close the dialog as the button
    // does once the choice is in, without racing that thread.
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  });
  Control<QPushButton>(&form, "btSave")->click();
  ASSERT_EQ(FMessages.size(), 2);
  EXPECT_EQ(FMessages[0].Text, error);
  EXPECT_EQ(FMessages[1].Flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_TRUE(ReadBytes(chosen).startsWith("\xEF\xBB\xBF[credits]\r\n"));
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // Spelled out again because readOnly may by now name the path below "plain". Writing is allowed
  // again before FTemp deletes the tree.
  QFile::setPermissions(FTemp.path() + QStringLiteral("/readonly/"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(SelfTranslateTest, CreatedTranslationIsSentAsTheFormAndTheAnswerShown) {
  if (!TTestCertificate::Get().IsValid()) GTEST_SKIP() << "openssl could not make a test certificate";
  // Declared before the server, so the certificate stays trusted until the server has been
  // destroyed.
  const TTrustTestCertificate trust(TTestCertificate::Get().Certificate);
  THttpsTestServer server(TTestCertificate::Get());
  ASSERT_TRUE(server.Start());
  // Markup in the answer shows whether the reply is passed on as received; the last check expects
  // the tags in the message text.
  server.SetAnswer(200, "<b>Thanks</b>");
  FAnswer = IDYES;

  WhenModal<TfmSelfTranslate>([&](TfmSelfTranslate* form) {
    Select(form, "cbLanguageLocale", "pt-br");
    EditCell(form, RowOfKey(Grid(form), QStringLiteral("10003")), QStringLiteral("Procurar"));
    Control<QPushButton>(form, "btSave")->click();
  });
  const QString result = TfmSelfTranslate::ShowSelfTranslate(QStringLiteral("en"), QStringLiteral("Quillon"),
                                                             QStringLiteral("3.0.9.0"), server.HomeUrl());
  EXPECT_EQ(result, QStringLiteral("pt-br"));

  ASSERT_EQ(server.Requests().size(), 1);
  const TReceivedRequest& request = server.Requests().first();
  EXPECT_EQ(request.Path, "/lib/translate.php");
  const QByteArray contentType = request.Header("content-type");
  // The boundary is what follows the first '=': "multipart/form-data; boundary=abc" gives "abc".
  // The four parts come in a fixed order: program name, version, language code, file.
  const QList<TFormPart> parts = SplitFormBody(request.Body, contentType.sliced(contentType.indexOf('=') + 1));
  ASSERT_EQ(parts.size(), 4);
  EXPECT_EQ(parts[0].Content, "Quillon");
  EXPECT_EQ(parts[1].Content, "3.0.9.0");
  EXPECT_EQ(parts[2].Content, "pt-br");
  EXPECT_TRUE(parts[3].Headers.contains("name=\"file\"; filename=\"pt-br.lng\""));
  EXPECT_EQ(parts[3].Content, ReadBytes(FUser + QStringLiteral("pt-br.lng")));
  EXPECT_TRUE(parts[3].Content.contains("10003 = Procurar\r\n"));
  ASSERT_EQ(FMessages.size(), 2);
  EXPECT_EQ(FMessages[1].Text, QStringLiteral("Received response:\n<b>Thanks</b>"));
}

TEST_F(SelfTranslateTest, TextsFollowTheLanguage) {
  ASSERT_TRUE(WriteBytes(FUser + QStringLiteral("zz.lng"),
                         "[TfmSelfTranslate]\r\n32001 = Selbst\r\n32005 = Text:\r\n32008 = Vorlage\r\n"
                         "32010 = Sichern\r\n32011 = Fehler\r\n"));
  // The form exists before the language changes, so its texts must be refreshed in place, not just
  // read at construction.
  TfmSelfTranslate form;
  Translator().SetLanguage(QStringLiteral("zz"));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Selbst"));
  EXPECT_EQ(Control<QPushButton>(&form, "btSave")->text(), QStringLiteral("Sichern"));
  EXPECT_EQ(Grid(&form)->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Vorlage"));
  // zz.lng has no entry for this header, so the English text remains.
  EXPECT_EQ(Grid(&form)->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Translation"));
  EXPECT_EQ(Control<QTableView>(&form, "listTranslation")->accessibleName(), QStringLiteral("Text:"));
}

}  // namespace
