/*
 * Feeds small semicolon-separated files to the main window and checks what arrives in the session,
 * the CSV table view and the messages. A layout the reading cannot settle opens the mapping dialog
 * from within LoadFiles, so WhenModal has to be set up before the load that may need it. The
 * dialog's answer decides what the session gets: OK brings the rows in, a rejected dialog leaves
 * them out. A profile saved there lives in the profiles folder and is matched against later files.
 * Where a dialog may not come, CancelPendingModalActions follows the load.
 */
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "MainWindow.h"
#include "TabularMapping.h"
#include "TabularPage.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "identity/MyApp.h"
#include "support/Translator.h"
#include "support/Utils.h"
#include "window/WindowTestSupport.h"

namespace {

class TabularWindowTest : public TWindowTest {
 protected:
  // EXPECT rather than ASSERT, because a gtest ASSERT can return only from a void function. A
  // failed write is still recorded against the test.
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = HomeFile(name);
    EXPECT_TRUE(WriteBytes(path, bytes));
    return path;
  }
  // Adds up the session's transactions, not the cells of the view, so a wrong column or a lost row
  // shows in the total. The test amounts are whole numbers, which doubles add exactly.
  static double Sum(TfmMain& w) {
    double sum = 0;
    for (const TParsedTransaction* T : w.Session().Transactions()) sum += T->Amount();
    return sum;
  }
};

// Whole-number amounts under names no list knows: the reading cannot tell
// the amount from a row number, so the window asks for the mapping.
const QByteArray kFirst = "No;When;Who;Sum\n1;13.01.2020;Shop;12\n2;14.01.2020;Boss;300\n3;15.01.2020;Cafe;4\n";
// Same separator and header as kFirst, so the saved profile fits. Rows and total differ on
// purpose: if the first file's rows stayed, there would be 5 rows and a sum of 332 instead of 2
// and 16.
const QByteArray kSecond = "No;When;Who;Sum\n1;16.01.2020;Bar;7\n2;17.01.2020;Inn;9\n";

TEST_F(TabularWindowTest, MappedByHandSavedAndAppliedToTheNextFileWithoutAsking) {
  auto w = Open();
  int readable = -1;
  WhenModal<TfmTabularMapping>([&](TfmTabularMapping* d) {
    EXPECT_FALSE(d->OkButton()->isEnabled());  // no amount column yet
    // Role boxes count from zero, so 3 is the fourth column, Sum.
    QComboBox* sum = d->RoleBox(3);
    ASSERT_NE(sum, nullptr);
    // The box lists the roles in the order of the enum, so the enum value serves as the item
    // index.
    sum->setCurrentIndex(static_cast<int>(Tabular::TRole::Amount));
    // Read while the dialog is still open and after the role is set; the load below checks it once
    // LoadFiles has returned.
    readable = d->ReadableCount();
    // The name has to be there before Save is clicked, and Save has to come before OK, which ends
    // the dialog.
    d->ProfileNameEdit()->setText(QStringLiteral("Hand made"));
    QTest::mouseClick(d->SaveButton(), Qt::LeftButton);
    QTest::mouseClick(d->OkButton(), Qt::LeftButton);
  });
  w->LoadFiles({Write(QStringLiteral("first.csv"), kFirst)});
  EXPECT_EQ(readable, 3);
  EXPECT_EQ(w->Session().RowCount(), 3);
  EXPECT_DOUBLE_EQ(Sum(*w), 316);
  EXPECT_TRUE(QFileInfo::exists(QDir(TTabularPage::ProfilesFolder()).filePath(QStringLiteral("Hand made.csvmap"))));
  auto* view = w->findChild<QTableView*>(QStringLiteral("CSVView"));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->model()->rowCount(), 4);  // the header and three rows

  // If the dialog does open, rejecting it keeps LoadFiles from waiting for a user, and the flag
  // reports it afterwards.
  bool asked = false;
  WhenModal<TfmTabularMapping>([&](TfmTabularMapping* d) {
    asked = true;
    d->reject();
  });
  w->LoadFiles({Write(QStringLiteral("second.csv"), kSecond)});
  // The awaited dialog should not have come, so the wait is withdrawn before its deadline can fail
  // the test.
  CancelPendingModalActions();
  EXPECT_FALSE(asked);
  EXPECT_EQ(w->Session().RowCount(), 2);
  EXPECT_DOUBLE_EQ(Sum(*w), 16);
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'\n').toStdString();
}

TEST_F(TabularWindowTest, ChangedLayoutOfASavedProfileIsTold) {
  auto w = Open();
  Tabular::TMapping m;
  // Rows count from zero: row 0 is the header and the data starts at row 1. Header and Roles run
  // in parallel, one entry for each column.
  m.Separator = u';';
  m.HeaderRow = 0;
  m.FirstRow = 1;
  m.Header = QStringList{"No", "When", "Who", "Sum"};
  m.Roles = {Tabular::TRole::None, Tabular::TRole::Date, Tabular::TRole::Payee, Tabular::TRole::Amount};
  ASSERT_TRUE(Tabular::SaveProfile(TTabularPage::ProfilesFolder(), QStringLiteral("Bank"), m));
  WhenModal<TfmTabularMapping>([&](TfmTabularMapping* d) { d->reject(); });
  // The file says Booked where the profile says When, and has a fifth column, Memo. The message
  // must name the profile, and the rejected dialog must leave the session empty.
  w->LoadFiles({Write(QStringLiteral("changed.csv"), "No;Booked;Who;Sum;Memo\n1;16.01.2020;Bar;7;x\n")});
  CancelPendingModalActions();
  EXPECT_TRUE(FMessages.join(u'\n').contains(QStringLiteral("\"Bank\""))) << FMessages.join(u'\n').toStdString();
  EXPECT_EQ(w->Session().RowCount(), 0);
}

TEST_F(TabularWindowTest, DetectedFileFillsTheTableViewAndTheGrid) {
  auto w = Open();
  w->LoadFiles({Write(QStringLiteral("bank.csv"),
                      "Buchungstag;Verwendungszweck;Betrag\n13.01.2020;Miete;-1.450,00\nbad;Gehalt;3.000,00\n")});
  // The second row has no readable date, so one transaction is left. The amount -1.450,00 must be
  // read with the dot as grouping and the comma as decimal sign, giving -1450 and not -1.45.
  EXPECT_EQ(w->Session().RowCount(), 1);
  EXPECT_DOUBLE_EQ(Sum(*w), -1450);
  auto* view = w->findChild<QTableView*>(QStringLiteral("CSVView"));
  ASSERT_NE(view, nullptr);
  // The view shows the file as it is: the header and both data rows, with the bad one among them.
  EXPECT_EQ(view->model()->rowCount(), 3);
  EXPECT_TRUE(view->model()->headerData(2, Qt::Horizontal).toString().contains(QStringLiteral("Amount")));
  auto* review = w->findChild<QPushButton*>(QStringLiteral("btReviewMapping"));
  ASSERT_NE(review, nullptr);
  EXPECT_TRUE(review->isEnabled());
  auto* issues = w->findChild<QWidget*>(QStringLiteral("lvIssues"));
  ASSERT_NE(issues, nullptr);
  auto* tabs = w->findChild<QTabWidget*>(QStringLiteral("pcMain"));
  ASSERT_NE(tabs, nullptr);
  // The row with the bad date is what brings the issues tab into view.
  EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(w->findChild<QWidget*>(QStringLiteral("tsIssues")))));
}

}  // namespace

namespace {

TEST_F(TabularWindowTest, RolesAreNamedInTheUsersLanguage) {
  auto w = Open();
  Translator().SetLanguage(QStringLiteral("de"));
  // The translator is shared by the whole process. The guard puts English back even when an ASSERT
  // leaves the test early.
  const auto english = qScopeGuard([] { Translator().SetLanguage(QStringLiteral("en")); });
  w->LoadFiles({Write(QStringLiteral("bank.csv"), "Buchungstag;Verwendungszweck;Betrag\n13.01.2020;Miete;-1.450,00\n")});
  auto* view = w->findChild<QTableView*>(QStringLiteral("CSVView"));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("3: Betrag"));

  QString roleItem, status, separator, boxName;
  // The texts are copied out while the dialog is open and compared after the load.
  WhenModal<TfmTabularMapping>([&](TfmTabularMapping* d) {
    roleItem = d->RoleBox(3)->itemText(static_cast<int>(Tabular::TRole::Amount));
    boxName = d->RoleBox(3)->accessibleName();
    status = d->findChild<QLabel*>(QStringLiteral("laStatus"))->text();
    separator = d->findChild<QComboBox*>(QStringLiteral("cbSeparator"))->itemText(2);
    d->reject();
  });
  w->LoadFiles({Write(QStringLiteral("first.csv"), kFirst)});
  CancelPendingModalActions();
  EXPECT_EQ(roleItem, QStringLiteral("Betrag"));
  EXPECT_EQ(boxName, QStringLiteral("Spalte 4"));
  EXPECT_TRUE(status.contains(QStringLiteral("Betrag"))) << status.toStdString();  // what is missing
  EXPECT_EQ(separator, QStringLiteral("Semikolon (;)"));

  // Nothing is loaded again here: the same view must give its caption in the new language when
  // asked.
  Translator().SetLanguage(QStringLiteral("en"));
  EXPECT_EQ(view->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("3: Amount"));
}

}  // namespace
