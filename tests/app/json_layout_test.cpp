// The inspect mode writes its rows one at a time; the text must still be
// exactly the document Qt would write for the whole report.

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <ctime>

#include "cli/JsonReport.h"
#include "ProgramRunTest.h"
#include "support/DateTime.h"

namespace {

class InspectLayoutTest : public TProgramRunTest {
 protected:
  QByteArray Inspect(const QStringList& files) { return Run(QStringList{QStringLiteral("--json")} + files).Out; }
};

TEST_F(InspectLayoutTest, RowsWrittenOneByOneMakeQtsOwnDocument) {
  // Quotes, backslashes, tabs, a control character, accents, characters of
  // three and four bytes in UTF-8, splits, and a payee longer than a line.
  const QString qif = Write("tricky.qif",
                            "!Type:Bank\r\nD01/02/2025\r\nT-1,234.50\r\nP\"Quoted\" back\\slash\ttab\r\n"
                            "MCaf\xC3\xA9 \x01 bell\r\nLGroceries\r\nSFood\r\nEpart\r\n$-1000.25\r\nSHome\r\n$-234.25\r\n^\r\n"
                            "D01/03/2025\r\nT12\r\nPPlain \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF\r\n^\r\n"
                            "D01/04/2025\r\nT-3\r\nP" + QByteArray(300, 'x') + "\r\nSEmpty memo\r\n$-3\r\n^\r\n");
  const QString ofx = QStringLiteral(QUILLON_EXAMPLES_DIR "/checking-2025-12.ofx");
  const struct {
    const char* name;
    QStringList files;
    int rows;
  } kCases[] = {
      {"two files", {qif, ofx}, 8},
      {"one row", {Write("one.qif", "!Type:Bank\nD01/02/2025\nT5\nPOne\n^\n")}, 1},
      {"no rows", {home.filePath(QStringLiteral("missing.ofx"))}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const QByteArray out = Inspect(c.files);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << out.left(2000).toStdString();
    EXPECT_EQ(doc.object()[u"transactions"].toArray().size(), c.rows);
    EXPECT_EQ(doc.toJson(QJsonDocument::Indented), out);
  }
}

TEST_F(InspectLayoutTest, DatesAsQtWritesThem) {
  // Zones whose clocks skip an hour (at 2:00, at 3:00, at midnight), so that
  // local times which do not exist are written as Qt moves them.
  const QByteArray original = qgetenv("TZ");
  const bool hadZone = qEnvironmentVariableIsSet("TZ");
  QList<TDateTime> values = {
      1,
      -1.25,
      0.999999999,
      DateTime::EncodeDateTime(2025, 3, 9, 2, 30, 0),    // skipped in New York
      DateTime::EncodeDateTime(2025, 9, 28, 2, 15, 0),   // skipped in Auckland
      DateTime::EncodeDateTime(2018, 11, 4, 0, 30, 0),   // skipped in Brasilia
      DateTime::EncodeDateTime(2025, 11, 2, 1, 30, 0),   // twice in New York
      DateTime::EncodeDateTime(1, 1, 1, 0, 0, 0),
      DateTime::EncodeDateTime(999, 12, 31, 23, 59, 59, 999),
      DateTime::EncodeDateTime(9999, 12, 31, 23, 59, 59, 999),
      DateTime::EncodeDate(9999, 12, 31) + 1,
      -700000,
      3.1e6,
  };
  QRandomGenerator random(1122025);
  for (int i = 0; i < 3000; ++i) values << 40000 + random.bounded(15000) + random.bounded(86400000) / 86400000.0;
  for (int i = 0; i < 500; ++i) values << (random.generateDouble() * 2 - 0.5) * 3.0e6;
  for (const char* zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "NZST-12NZDT,M9.5.0,M4.1.0/3",
                           "BRT3BRST,M11.1.0/0,M2.3.0/0"}) {
    SCOPED_TRACE(zone);
    qputenv("TZ", zone);
    tzset();
    for (const TDateTime d : values) {
      const QString expected = DateTime::ToQDateTime(d).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
      if (InspectDateText(d) != expected) {
        ADD_FAILURE() << QString::number(d, 'g', 17).toStdString() << ": " << InspectDateText(d).toStdString()
                      << " instead of " << expected.toStdString();
        break;
      }
    }
  }
  if (hadZone)
    qputenv("TZ", original);
  else
    qunsetenv("TZ");
  tzset();
}

}  // namespace
