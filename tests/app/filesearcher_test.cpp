/*
 * Covers the search for a bank list file: which folder patterns are tried, in what order, and how
 * the walk through folders ends. BankListSearchPatterns builds its patterns from environment
 * variables, which the first test points into a temporary folder. The other tests build small
 * trees there and hand TMyFileSearcher patterns or a start folder. After a search its counter and
 * last folder show how far the walk went, and its limits can be changed between searches.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "banklist/FileSearcher.h"
#include "TempEnv.h"
#include "TestSupport.h"

namespace {

class FileSearcherTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    ASSERT_TRUE(FTemp.isValid());
  }
  QString Path(const QString& relative) const { return FTemp.path() + u'/' + relative; }
  // Tests pass paths whose folders do not exist yet, so this relies on WriteBytes creating them. A
  // failed assertion here leaves only this helper; the calling test goes on.
  void Touch(const QString& relative) { ASSERT_TRUE(WriteBytes(Path(relative), "h1\nh2\n")); }
  void MakeDir(const QString& relative) { ASSERT_TRUE(QDir().mkpath(Path(relative))); }
  // Both names are relative to the temporary folder, but the link stores the full target path. The
  // folder that holds the link must already exist.
  void Link(const QString& target, const QString& link) {
    ASSERT_TRUE(QFile::link(Path(target), Path(link))) << link.toStdString();
  }

  QTemporaryDir FTemp;
};

TEST_F(FileSearcherTest, PatternsPutEveryQuickBooksFolderBeforeAnyQuickenFolder) {
  const TScopedEnv home("HOME", Path(QStringLiteral("home")));
  // This folder is set, yet no expected pattern comes from it.
  const TScopedEnv dataHome("XDG_DATA_HOME", Path(QStringLiteral("home/.local/share")));
  const TScopedEnv dataDirs("XDG_DATA_DIRS", Path(QStringLiteral("sys1")) + u':' + Path(QStringLiteral("sys2")));
  const TScopedEnv prefix("WINEPREFIX", Path(QStringLiteral("prefix")));
  // The order within each product family is system data folders, then the chosen prefix, then the
  // default one under home. The second family starts only after the first is complete.
  const QStringList expected = {
      Path(QStringLiteral("sys1/Intuit/QuickBook*")),
      Path(QStringLiteral("sys2/Intuit/QuickBook*")),
      Path(QStringLiteral("prefix/drive_c/ProgramData/Intuit/QuickBook*")),
      Path(QStringLiteral("home/.wine/drive_c/ProgramData/Intuit/QuickBook*")),
      Path(QStringLiteral("sys1/Intuit/Quicken*")),
      Path(QStringLiteral("sys2/Intuit/Quicken*")),
      Path(QStringLiteral("prefix/drive_c/ProgramData/Intuit/Quicken*")),
      Path(QStringLiteral("home/.wine/drive_c/ProgramData/Intuit/Quicken*")),
  };
  EXPECT_EQ(BankListSearchPatterns(), expected);

  // The default prefix named twice is searched once.
  const TScopedEnv samePrefix("WINEPREFIX", Path(QStringLiteral("home/.wine/")));
  // One pattern per product family is left for the shared prefix. Four would mean the trailing
  // slash made it look like a second folder.
  EXPECT_EQ(BankListSearchPatterns().filter(QStringLiteral("wine")).size(), 2);
}

TEST_F(FileSearcherTest, QuickBooksWinsOverQuickenAndTheFirstFolderByName) {
  Touch(QStringLiteral("sys/Intuit/Quicken 2022/fidir.txt"));
  // The 2021 folder is made first and its file lies less deep, so neither creation order nor depth
  // can explain the 2019 result.
  Touch(QStringLiteral("wine/Intuit/QuickBooks 2021/Components/fidir.txt"));
  Touch(QStringLiteral("wine/Intuit/QuickBooks 2019/Components/OLB/branding/fidir.txt"));
  Touch(QStringLiteral("wine/Intuit/Unrelated/fidir.txt"));
  const QStringList patterns = {
      Path(QStringLiteral("sys/Intuit/QuickBook*")),
      Path(QStringLiteral("wine/Intuit/quickbook*")),  // letter case ignored, as on Windows
      Path(QStringLiteral("sys/Intuit/Quicken*")),
      Path(QStringLiteral("wine/Intuit/Quicken*")),
  };
  TMyFileSearcher searcher;
  EXPECT_EQ(searcher.SearchForFile(patterns, QStringLiteral("fidir.txt")),
            Path(QStringLiteral("wine/Intuit/QuickBooks 2019/Components/OLB/branding/fidir.txt")));
  EXPECT_EQ(searcher.LastEnteredDirectory(), Path(QStringLiteral("wine/Intuit/QuickBooks 2019/Components/OLB/branding")));

  // Without any QuickBooks folder the Quicken one is found; with nothing at
  // all, nothing.
  EXPECT_EQ(searcher.SearchForFile(patterns.mid(2), QStringLiteral("fidir.txt")),
            Path(QStringLiteral("sys/Intuit/Quicken 2022/fidir.txt")));
  EXPECT_EQ(searcher.SearchForFile({Path(QStringLiteral("none/Intuit/QuickBook*"))}, QStringLiteral("fidir.txt")),
            QString());
}

TEST_F(FileSearcherTest, LinkLoopsEnd) {
  // Links back to the tree's own folders, one of them ahead of the file in
  // name order.
  MakeDir(QStringLiteral("tree/a/b"));
  Link(QStringLiteral("tree"), QStringLiteral("tree/a/b/aaa-up"));
  Link(QStringLiteral("tree/a"), QStringLiteral("tree/a/b/aab-parent"));
  Link(QStringLiteral("tree/a/b"), QStringLiteral("tree/a/b/aac-self"));
  TMyFileSearcher searcher;
  EXPECT_EQ(searcher.SearchForFileInDirectory(Path(QStringLiteral("tree")), QStringLiteral("fidir.txt")), QString());
  // The start folder counts too: tree, a and b are entered once each, and the three links add
  // nothing.
  EXPECT_EQ(searcher.DirectoriesEntered(), 3);

  // The same searcher runs again, so folders seen in the previous search must not be skipped in
  // this one.
  Touch(QStringLiteral("tree/a/b/zz/fidir.txt"));
  EXPECT_EQ(searcher.SearchForFileInDirectory(Path(QStringLiteral("tree")), QStringLiteral("fidir.txt")),
            Path(QStringLiteral("tree/a/b/zz/fidir.txt")));
}

TEST_F(FileSearcherTest, SearchIsBounded) {
  QString deep = QStringLiteral("deep");
  // The file ends up 20 levels below the start folder, beyond the default depth limit but within
  // the 25 set later.
  for (int i = 0; i < 20; ++i) deep += QStringLiteral("/d");
  Touch(deep + QStringLiteral("/fidir.txt"));
  // Zero padding makes name order follow the numbers, which puts w39, the only folder with the
  // file, last.
  for (int i = 0; i < 40; ++i) MakeDir(QStringLiteral("wide/w%1").arg(i, 2, 10, QLatin1Char('0')));
  Touch(QStringLiteral("wide/w39/fidir.txt"));

  TMyFileSearcher searcher;
  EXPECT_EQ(searcher.SearchForFileInDirectory(Path(QStringLiteral("deep")), QStringLiteral("fidir.txt")),
            QString());
  // The start folder is depth 0, so a limit of n on this single chain lets n + 1 folders be
  // entered.
  EXPECT_EQ(searcher.DirectoriesEntered(), searcher.MaxDepth + 1);
  searcher.MaxDepth = 25;
  EXPECT_EQ(searcher.SearchForFileInDirectory(Path(QStringLiteral("deep")), QStringLiteral("fidir.txt")),
            Path(deep + QStringLiteral("/fidir.txt")));

  // The limit includes the start folder, so the search stops after wide and nine of its
  // subfolders, well before w39.
  searcher.MaxDirectories = 10;
  EXPECT_EQ(searcher.SearchForFileInDirectory(Path(QStringLiteral("wide")), QStringLiteral("fidir.txt")),
            QString());
  EXPECT_EQ(searcher.DirectoriesEntered(), 10);
}

}  // namespace
