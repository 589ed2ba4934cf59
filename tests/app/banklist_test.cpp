/*
 * Checks the reading of a tab-separated bank list from the bottom up: splitting a line into
 * fields, turning the fields into an entry or rejecting the bank, then loading and filtering a
 * whole list. Each layer relies on the one before, so a failure in the splitting tests can explain
 * failures further down. Fields are counted from 0, with the identifier in field 0 and the name in
 * field 4.
 */
#include <QStringList>
#include <QTemporaryDir>

#include "banklist/BankList.h"
#include "TempEnv.h"
#include "TestSupport.h"

namespace {

// Builds a bank list line from its fields; "\t" inside a field stays in it.
QString Line(std::initializer_list<const char*> fields) {
  QStringList parts;
  for (const char* f : fields) parts << QString::fromUtf8(f);
  // Nothing is quoted here, so a row whose field holds a tab has to bring its own quotes; without
  // them the splitter would see two fields.
  return parts.join(u'\t');
}

// An empty line gives no fields at all, whereas a lone tab after "a" gives two, so a caller can't
// count on field 0 being there.
TEST(SplitBankListLine, Fields) {
  const struct {
    const char* line;
    QStringList fields;
  } cases[] = {
      {"a\tb", {"a", "b"}},
      {"a\t\tb", {"a", "", "b"}},             // consecutive tabs: an empty field
      {"a\t", {"a", ""}},                     // a final tab: a final empty field
      {" a b \tc", {" a b ", "c"}},           // blanks stay
      {"\"x\"\"y\"\tz", {"x\"y", "z"}},       // a doubled quote is one
      {"\"tab\there\"\tz", {"tab\there", "z"}},  // a tab inside quotes is text
      {"\"\"\tz", {"", "z"}},                 // an empty quoted field
      {"\"open\tend", {"open\tend"}},         // an unclosed quote runs to the end
      {"\"q\"tail\tz", {"qtail", "z"}},       // text after the closing quote stays
      {"mid\"quote\"\tz", {"mid\"quote\"", "z"}},  // quotes only count at the start
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SplitBankListLine(QString::fromUtf8(c.line)), c.fields);
  }
}

// The status moves between fields 7, 8 and 9 in these rows, and the support text is looked for
// only after it. Without a status the search starts at field 11, so the same text in field 10 is
// ignored. Only a bank named inactive is left out; short lines are still listed, with empty texts
// for the fields they lack.
TEST(ReadBankListLine, StatusSupportsAndShortLines) {
  const struct {
    const char* why;
    QString line;
    bool listed;
    const char* bankID;
    const char* description;
    const char* supports;
  } cases[] = {
      {"active in field 7, support in 11",
       Line({"1001", "1", "2", "3", "First Bank", "5", "6", "ACTIVE", "8", "9", "10", "&WEB-CONNECT"}), true, "1001",
       "First Bank", "&WEB-CONNECT"},
      {"inactive in field 7",
       Line({"1002", "1", "2", "3", "Closed Bank", "5", "6", "INACTIVE", "8", "9", "10", "&WEB-CONNECT"}), false, "",
       "", ""},
      {"mixed-case Active in field 8", Line({"1003", "1", "2", "3", "Mixed Bank", "5", "6", "x", "Active", "9"}),
       true, "1003", "Mixed Bank", ""},
      {"padded status in field 9, support trimmed and upper-cased",
       Line({"1004", "1", "2", "3", "Padded", "5", "6", "x", "y", " active ", " &Web-Connect "}), true, "1004",
       "Padded", "&WEB-CONNECT"},
      {"the first field naming ACTIVE decides: INACTIVE before ACTIVE",
       Line({"1005", "1", "2", "3", "Gone", "5", "6", "x", "Inactive", "ACTIVE"}), false, "", "", ""},
      {"support before the status field does not count",
       Line({"1006", "1", "2", "3", "Early", "&WEB-CONNECT", "6", "ACTIVE"}), true, "1006", "Early", ""},
      {"no status field: listed, support only from field 11",
       Line({"1007", "1", "2", "3", "No Status", "5", "6", "7", "8", "9", "&WEB-CONNECT", "x"}), true, "1007",
       "No Status", ""},
      {"no status field, support in field 11",
       Line({"1008", "1", "2", "3", "No Status", "5", "6", "7", "8", "9", "10", "&web-connect"}), true, "1008",
       "No Status", "&WEB-CONNECT"},
      {"exactly four fields: empty description", Line({"1009", "1", "2", "3"}), true, "1009", "", ""},
      {"one field", Line({"1010"}), true, "1010", "", ""},
      {"quoted identifier and name with doubled quotes",
       Line({"\"10\"\"11\"", "1", "2", "3", "\"Bank \"\"Q\"\" of X\"", "5", "6", "ACTIVE"}), true, "10\"11",
       "Bank \"Q\" of X", ""},
      {"a tab inside a quoted name keeps the later fields in place",
       Line({"1012", "1", "2", "3", "\"Tab\tBank\"", "5", "6", "INACTIVE"}), false, "", "", ""},
      {"a tab inside a quoted name, active",
       Line({"1013", "1", "2", "3", "\"Tab\tBank\"", "5", "6", "ACTIVE", "&WEB-CONNECT"}), true, "1013", "Tab\tBank",
       "&WEB-CONNECT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TBankListEntry entry;
    // A wrong answer ends the test here, because the entry's texts mean nothing when the line was
    // judged wrongly.
    ASSERT_EQ(ReadBankListLine(c.line, entry), c.listed);
    // The empty texts in the rows of unlisted banks are placeholders; what the reader leaves in
    // the entry after a refusal is not checked.
    if (!c.listed) continue;
    EXPECT_EQ(entry.BankID, QString::fromUtf8(c.bankID));
    EXPECT_EQ(entry.Description, QString::fromUtf8(c.description));
    EXPECT_EQ(entry.Supports, QString::fromUtf8(c.supports));
  }
}

TEST(TBankList, SkipsHeadersAndInactiveAndFiltersOnIdAndName) {
  // The first header is a well-formed active bank on purpose: it can only be dropped for its
  // position, not for its content.
  const QStringList lines = {
      Line({"1", "", "", "", "Header Bank", "", "", "ACTIVE"}),  // two header lines, whatever they hold
      QStringLiteral("header two"),
      Line({"5001", "", "", "", "Bank of Springfield", "", "", "ACTIVE"}),
      Line({"5002", "", "", "", "Shelbyville Credit Union", "", "", "INACTIVE"}),
      Line({"BANKOF9", "", "", "", "Capital Savings", "", "", "ACTIVE"}),
      QString(),
      Line({"5004", "", "", "", "First bank of Ogdenville", "", "", "ACTIVE"}),
  };
  TBankList list;
  list.LoadFromLines(lines);
  // Of seven lines, two headers, one inactive bank and one empty line drop out, which leaves 3.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Entry(0).BankID, QStringLiteral("5001"));
  // Entries keep the order of the lines and are numbered without gaps, so the last bank has index
  // 2 although lines before it were skipped.
  EXPECT_EQ(list.Entry(2).BankID, QStringLiteral("5004"));

  const struct {
    const char* filter;  // already upper case, as the lookup passes it
    QStringList ids;
  } cases[] = {
      {"", {"5001", "BANKOF9", "5004"}},
      {"BANK OF", {"5001", "5004"}},  // names, letter case ignored
      {"BANKOF", {"BANKOF9"}},        // the identifier too
      {"500", {"5001", "5004"}},
      {"CREDIT UNION", {}},           // inactive banks are never listed
  };
  // A match may start anywhere: "BANK OF" is found in the middle of "First bank of Ogdenville".
  // The blank counts, so "BANKOF" finds only the identifier BANKOF9, and "500" misses 5002 because
  // that bank was never loaded.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    QStringList ids;
    for (int i = 0; i < list.Count(); ++i) {
      if (list.Matches(i, QString::fromUtf8(c.filter))) ids << list.Entry(i).BankID;
    }
    EXPECT_EQ(ids, c.ids);
  }
}

TEST(TBankList, ReadsFilesInTheirEncoding) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ansi = dir.filePath(QStringLiteral("ansi.txt"));
  const QString utf16 = dir.filePath(QStringLiteral("utf16.txt"));
  // This path is never written; it stands for a list file that isn't there.
  const QString missing = dir.filePath(QStringLiteral("missing.txt"));
  // Windows-1252 without a byte-order mark, CR LF line ends.
  ASSERT_TRUE(WriteBytes(ansi, Bytes("h1\r\nh2\r\n7001\t\t\t\tBanque R\xe9gionale\t\t\tACTIVE\r\n")));
  // UTF-16 little-endian with its mark.
  const QString text = QStringLiteral("h1\r\nh2\r\n7002\t\t\t\tBanque R\u00e9gionale\t\t\tACTIVE\r\n");
  QByteArray bytes("\xff\xfe", 2);
  // The size counts UTF-16 units of two bytes each. The units are copied in the machine's own byte
  // order, so they fit the little-endian mark only on a little-endian machine.
  bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  ASSERT_TRUE(WriteBytes(utf16, bytes));

  // One list serves all the loads: a count of 1 after the second file shows that loading replaces
  // the old entries and doesn't add to them.
  TBankList list;
  for (const QString& file : {ansi, utf16}) {
    SCOPED_TRACE(file.toStdString());
    list.LoadFromFile(file);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Entry(0).Description, QStringLiteral("Banque R\u00e9gionale"));
  }
  // The list still holds the bank from the UTF-16 file here, so being empty afterwards means a
  // failed load clears it too.
  list.LoadFromFile(missing);
  EXPECT_TRUE(list.IsEmpty());
}

}  // namespace
