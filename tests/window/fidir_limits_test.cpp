/*
 * Feeds the bank lookup dialog a list file with lines far over TBankList::kMaxLineChars and checks
 * that the listed entries fit the limit, that the columns stay within MaxColumnWidth and that
 * searching still works. A second test loads such a line into TBankList directly, without the
 * dialog.
 */
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>

#include "TempEnv.h"
#include "TestSupport.h"
#include "banklist/BankList.h"
#include "window/FiDir.h"
#include "window/FiDirModel.h"

namespace {

// A bank list with one giant line among ordinary ones: the giant is cut, and
// the lookup's columns stay as wide as a long bank name at most.
class FiDirLimitsTest : public QuillonTest {
 protected:
  // Instance returns one shared dialog, so it is freed here for the next test to start with a new
  // one.
  void TearDown() override {
    TfmFiDir::FreeInstance();
    QuillonTest::TearDown();
  }
  QTemporaryDir FTemp;
};

TEST_F(FiDirLimitsTest, GiantLinesAreCutAndColumnsKeepASaneWidth) {
  ASSERT_TRUE(FTemp.isValid());
  const QString file = FTemp.filePath(QStringLiteral("fidir.txt"));
  QByteArray text = "FIID\tCODE\tX\tY\tNAME\tA\tB\tSTATUS\r\nheader 2\r\n";
  text += "10001\t1\t2\t3\tFirst Savings\t5\t6\tACTIVE\t&WEB-CONNECT\r\n";
  text += "10002\t1\t2\t3\t" + QByteArray(500 * 1000, 'D') + "\t5\t6\tACTIVE\r\n";
  text += QByteArray(300 * 1000, 'I') + "\t1\t2\t3\tGiant identifier bank\r\n";
  text += "10003\t1\t2\t3\tLast Credit Union\t5\t6\tACTIVE\t&WEB-CONNECT\r\n";
  ASSERT_TRUE(WriteBytes(file, text));

  TfmFiDir* dialog = TfmFiDir::Instance();
  dialog->PopulateList(file, QString(), true);
  dialog->show();
  TFiDirModel* model = dialog->Model();
  ASSERT_EQ(model->rowCount(), 4);
  for (int row = 0; row < model->rowCount(); ++row) {
    const TBankListEntry* entry = model->EntryAt(row);
    SCOPED_TRACE(entry->BankID.left(20).toStdString());
    EXPECT_LE(entry->BankID.size() + entry->Description.size() + entry->Supports.size(), TBankList::kMaxLineChars);
  }
  EXPECT_EQ(model->EntryAt(0)->Description, QStringLiteral("First Savings"));
  EXPECT_EQ(model->EntryAt(3)->Description, QStringLiteral("Last Credit Union"));
  // The 12 characters before the name, 10002 and 1, 2, 3 with their tabs, count towards the limit,
  // which leaves kMaxLineChars - 12 of the D's. The status is cut off with the rest, and the bank
  // is still listed.
  EXPECT_EQ(model->EntryAt(1)->Description, QString(TBankList::kMaxLineChars - 12, u'D'));

  auto* list = dialog->findChild<QTreeView*>(QStringLiteral("ListView1"));
  ASSERT_NE(list, nullptr);
  ASSERT_GT(dialog->MaxColumnWidth(), 0);
  for (int column = 0; column < model->columnCount(); ++column) {
    SCOPED_TRACE(column);
    EXPECT_LE(list->columnWidth(column), dialog->MaxColumnWidth());
    EXPECT_GT(list->columnWidth(column), 0);
  }
  // The lookup still searches the cut lines.
  dialog->PopulateList(file, QStringLiteral("credit"), false);
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->EntryAt(0)->BankID, QStringLiteral("10003"));
}

TEST(BankListLines, LongLinesAreCutBeforeTheyAreSplit) {
  // The first field survives because a cut keeps the start of the line. h1 and h2 stand for the
  // two header lines and give no entries, so Count is 1.
  const QString giant = QStringLiteral("7\t1\t2\t3\t") + QString(TBankList::kMaxLineChars * 3, u'"');
  TBankList list;
  list.LoadFromLines({QStringLiteral("h1"), QStringLiteral("h2"), giant});
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Entry(0).BankID, QStringLiteral("7"));
  EXPECT_LE(list.Entry(0).Description.size(), TBankList::kMaxLineChars);
}

}  // namespace
