/*
 * Checks that ParseCommandLine picks the window, a quiet conversion or a usage error from the
 * arguments alone. The first test feeds it hand-written lists. The second reads the packaged
 * desktop entry from the source tree, expands its command the way a launcher would, and expects
 * the window with the chosen files intact.
 */
#include <QFile>
#include <QRegularExpression>

#include "cli/CommandLine.h"
#include "TestSupport.h"

namespace {

QStringList Args(std::initializer_list<const char*> list) {
  // The program name takes the first place, as it does in the command the desktop entry gives, so
  // both tests pass lists of the same shape.
  QStringList args{QStringLiteral("quillon")};
  for (const char* a : list) args << QString::fromUtf8(a);
  return args;
}

struct TModeCase {
  const char* what;
  QStringList args;
  TCommandLine::TMode mode;
};

TEST(WindowOption, OpensTheWindowWhateverTheLastFileIs) {
  using M = TCommandLine::TMode;
  const TModeCase cases[] = {
      {"a QBO statement last", Args({"--window", "/d/a.ofx", "/d/b.qbo"}), M::Window},
      {"no files", Args({"--window"}), M::Window},
      {"without the option the last .qbo is the output", Args({"/d/a.ofx", "/d/b.qbo"}), M::Quiet},
      {"with --json", Args({"--window", "--json", "/d/a.ofx"}), M::UsageError},
      {"with --output", Args({"--window", "--output", "/d/x.qbo", "/d/a.ofx"}), M::UsageError},
  };
  for (const TModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TCommandLine cmd = ParseCommandLine(c.args);
    EXPECT_EQ(cmd.Mode, c.mode) << cmd.Error.toStdString();
    if (c.mode == M::Window) {
      // Everything after the option must come back in order: with --window at index 1, mid(2)
      // leaves the two files, or an empty list when none were given.
      EXPECT_EQ(cmd.Arguments, c.args.mid(c.args.indexOf(QStringLiteral("--window")) + 1));
    }
  }
}

// The file manager runs the menu entry's command with the chosen files in
// place of %F, in whatever order; a QBO statement among them is read, never
// overwritten by a quiet conversion.
TEST(DesktopEntry, FilesFromTheFileManagerOpenTheWindow) {
  QFile entry(QStringLiteral(QUILLON_SOURCE_DIR "/packaging/example.ledgerly.Quillon.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
  const QString text = QString::fromUtf8(entry.readAll());
  // Without the multiline option ^ and $ would match only at the ends of the whole text, and the
  // Exec line inside it would be missed.
  const QRegularExpressionMatch exec = QRegularExpression(QStringLiteral("^Exec=(.*)$"),
                                                          QRegularExpression::MultilineOption)
                                           .match(text);
  ASSERT_TRUE(exec.hasMatch());
  const QStringList command = exec.captured(1).split(u' ', Qt::SkipEmptyParts);
  ASSERT_EQ(command.value(0), QStringLiteral("quillon"));
  ASSERT_EQ(command.count(QStringLiteral("%F")), 1);

  // The second name holds a space. The command is split before the files go in, so each path stays
  // one argument.
  const QStringList chosen = {QStringLiteral("/home/ana/Downloads/checking.ofx"),
                              QStringLiteral("/home/ana/Downloads/card statement.qbo")};
  QStringList args;
  for (const QString& part : command) {
    if (part == u"%F")
      args << chosen;
    else
      args << part;
  }
  const TCommandLine cmd = ParseCommandLine(args);
  EXPECT_EQ(cmd.Mode, TCommandLine::TMode::Window);
  EXPECT_EQ(cmd.Arguments, chosen);
}

}  // namespace
