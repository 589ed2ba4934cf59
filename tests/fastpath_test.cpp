// The quick paths that large statements take must answer exactly what the
// general rules answer. Each test sets a quick path against the general rule
// on texts chosen to sit on its edges.

#include <QDateTime>
#include <QRandomGenerator>
#include <ctime>
#include <QStringList>
#include <iterator>

#include "TestSupport.h"
#include "recognize/AmountHelper.h"
#include "recognize/DateHelper.h"
#include "recognize/MatchHelper.h"
#include "support/Codecs.h"
#include "support/DateTime.h"
#include "support/FloatText.h"
#include "support/LocaleInfo.h"
#include "support/TextFile.h"
#include "support/TextUtils.h"

namespace {

class FastPathTest : public QuillonTest {};

// The subject normalisation spelled out rule by rule.
QString NormalizedByTheRules(const QString& s) {
  static const QString kIgnored = QStringLiteral("():/$\u20AC\u00A3\u00A5\u00C2\u2122\u00AE*&\\|.=#");
  QString t;
  for (const QChar c : s) {
    if (!kIgnored.contains(c)) t += c;
  }
  t.replace(QStringLiteral("payment s"), QStringLiteral("payment_s"), Qt::CaseInsensitive);
  t.remove(u' ');
  return t.toUpper();
}

TEST_F(FastPathTest, SubjectNormalisation) {
  const char* const kSubjects[] = {
      "",
      "Payment s",
      "PAYMENT S",
      "pay.ment s",          // the rule looks at the text without its dots
      "Pay(ment) s",
      "payment s.",
      "payment spayment s",  // twice, back to back
      "paymentpayment s",
      "payment  s",          // two blanks: not the phrase
      "payment\ts",          // a tab is no blank
      "xpayment sx",
      "paymen",
      "p",
      "(a)b:c/d$e*f&g\\h|i.j=k#l",
      "  Debit  Card   Purchase ",
      "~`!@%^_+-[]{};'\"<>,?",
  };
  for (const char* raw : kSubjects) {
    for (const QString& s : {QString::fromUtf8(raw), QString::fromUtf8(raw) + QStringLiteral(" Caf\u00E9"),
                             QStringLiteral("\u20AC ") + QString::fromUtf8(raw)}) {
      SCOPED_TRACE(s.toStdString());
      EXPECT_EQ(TMatchHelper::NormalizeSubject(s), NormalizedByTheRules(s));
    }
  }
  // Random texts of pieces of "payment s" among the ignored characters,
  // Latin-1 letters whose upper case is special (sharp s, micro sign, y with
  // diaeresis) and letters beyond Latin-1 (a long s folds to s).
  const char16_t* const kPieces[] = {u"pay",    u"PAY",    u"ment",   u"Ment",   u"payment", u" s",     u" S",
                                     u"s",      u" ",      u".",      u"#",      u"\u00A3",  u"\u00C2", u"\u00E2",
                                     u"\u00E9", u"\u00DF", u"\u00B5", u"\u00FF", u"\u00A0",  u"\u20AC", u"\u2122",
                                     u"\u0100", u"\u017F", u"\u00AE", u"\u00D7", u"x"};
  QRandomGenerator random(20241215);
  for (int k = 0; k < 5000; ++k) {
    QString s;
    const int length = static_cast<int>(random.bounded(8));
    for (int i = 0; i < length; ++i) s += QStringView(kPieces[random.bounded(static_cast<int>(std::size(kPieces)))]);
    SCOPED_TRACE(s.toUtf8().toHex().toStdString());
    ASSERT_EQ(TMatchHelper::NormalizeSubject(s), NormalizedByTheRules(s));
  }
}

// Results are remembered per text: a text that changes, texts that do not
// own their characters, and more texts than are remembered must all still
// be normalised afresh.
TEST_F(FastPathTest, SubjectNormalisationFollowsChangedTexts) {
  QString shared = QStringLiteral("Payment s");
  EXPECT_EQ(TMatchHelper::NormalizeSubject(shared), QStringLiteral("PAYMENT_S"));
  shared[0] = u'x';  // the same object, now "xayment s"
  EXPECT_EQ(TMatchHelper::NormalizeSubject(shared), QStringLiteral("XAYMENTS"));
  shared.truncate(3);
  EXPECT_EQ(TMatchHelper::NormalizeSubject(shared), QStringLiteral("XAY"));

  // Characters owned by the caller change under the same address.
  char16_t buffer[] = u"card 1";
  const QString raw = QString::fromRawData(reinterpret_cast<const QChar*>(buffer), 6);
  EXPECT_EQ(TMatchHelper::NormalizeSubject(raw), QStringLiteral("CARD1"));
  buffer[5] = u'2';
  EXPECT_EQ(TMatchHelper::NormalizeSubject(raw), QStringLiteral("CARD2"));

  // Many texts, each asked about several times in turn.
  QStringList texts;
  for (int k = 0; k < 1000; ++k) texts << QStringLiteral("shop.%1 payment s").arg(k);
  for (int round = 0; round < 3; ++round) {
    for (const QString& text : texts) {
      SCOPED_TRACE(text.toStdString());
      ASSERT_EQ(TMatchHelper::NormalizeSubject(text), NormalizedByTheRules(text));
    }
  }
}

TEST_F(FastPathTest, KeywordListsAreReadAfreshWhenTheirTextChanges) {
  // More lists than are kept, each asked about several times in turn, and
  // lists of equal length that differ only in their text.
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 40; ++k) {
      const QString list = QStringLiteral("\"ITEM%1\",\"OTHER\"").arg(k, 2, 10, QLatin1Char('0'));
      SCOPED_TRACE(list.toStdString());
      EXPECT_TRUE(TMatchHelper::Match(QStringLiteral("item%1").arg(k, 2, 10, QLatin1Char('0')), list, true, false));
      EXPECT_FALSE(TMatchHelper::Match(QStringLiteral("item%1").arg((k + 1) % 40, 2, 10, QLatin1Char('0')), list,
                                       true, false));
    }
  }
  QString list = QStringLiteral("\"ABC\"");
  EXPECT_TRUE(TMatchHelper::Match(QStringLiteral("abc"), list, true, false));
  list[2] = u'X';  // the same object, now "AXC"
  EXPECT_FALSE(TMatchHelper::Match(QStringLiteral("abc"), list, true, false));
  EXPECT_TRUE(TMatchHelper::Match(QStringLiteral("axc"), list, true, false));
  // The extra value joins a list that is otherwise kept as it was read.
  EXPECT_TRUE(TMatchHelper::Match(QStringLiteral("zz"), list, true, false, QStringLiteral("zz")));
  EXPECT_FALSE(TMatchHelper::Match(QStringLiteral("zz"), list, true, false));
}

TEST_F(FastPathTest, RemoveChars) {
  struct Case {
    const char* text;
    const char* chars;
    const char* result;
  };
  const Case kCases[] = {
      {"a<b>c", "<>", "abc"},
      {"", "<>", ""},
      {"abc", "", "abc"},
      {"5 \u20AC, 3 \u00A3 and \u00E9", "\u20AC\u00A3", "5 , 3  and \u00E9"},  // members beyond ASCII
      {"\u00E9t\u00E9", "e", "\u00E9t\u00E9"},
      {"\x7f\x01z", "\x7f", "\x01z"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextUtils::RemoveChars(QString::fromUtf8(c.text), QString::fromUtf8(c.chars)),
              QString::fromUtf8(c.result));
  }
}

// Splits as the reading rules say, one character at a time.
QStringList LinesByTheRules(const QString& text) {
  QStringList lines;
  QString line;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      lines << line;
      line.clear();
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      line += text[i];
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

TEST_F(FastPathTest, SplitLinesOnEveryKindOfBreak) {
  // Breaks at every offset of the blocks the splitter tests at once, among
  // characters just above CR, control characters below it and characters
  // far outside ASCII.
  const char16_t kAlphabet[] = {u'a', u'\r', u'\n', u'\t', 0x0B, 0x0E, 0x00, u'\u00E9', u'\u8C46', u'\uFF0D'};
  QRandomGenerator random(20240601);
  for (int k = 0; k < 2000; ++k) {
    QString text;
    const int length = static_cast<int>(random.bounded(40));
    for (int i = 0; i < length; ++i) text += QChar(kAlphabet[random.bounded(static_cast<int>(std::size(kAlphabet)))]);
    SCOPED_TRACE(text.toUtf8().toHex().toStdString());
    const QStringList expected = LinesByTheRules(text);
    ASSERT_EQ(TextFile::SplitLines(text), expected);
    // The readers walk a text, or a list of lines, through a line source;
    // its look-ahead must show the line it then hands out.
    TextFile::TLineSource fromText(text);
    TextFile::TLineSource fromList(expected);
    for (const QString& line : expected) {
      ASSERT_FALSE(fromText.AtEnd());
      ASSERT_FALSE(fromList.AtEnd());
      ASSERT_EQ(fromText.Peek(), line);
      ASSERT_EQ(fromText.Next(), line);
      ASSERT_EQ(fromList.Peek(), line);
      ASSERT_EQ(fromList.Next(), line);
    }
    ASSERT_TRUE(fromText.AtEnd());
    ASSERT_TRUE(fromList.AtEnd());
    ASSERT_TRUE(fromText.Next().isEmpty());
  }
}

// Dates of digits and separators alone skip the clean-ups. A blank after
// the text sends the same date through all of them; both must read it
// alike and confirm the same layout.
TEST_F(FastPathTest, PlainDatesReadAsTheGeneralRulesRead) {
  const char* const kFixed[] = {"03/07/2024", "13/07/2024", "2024/07/13", "2024-07-13", "7/13'24", "13-7'2024",
                                "1/2/3",      "00/00/0000", "31/12/99",   "//",         "1//2",    "29/2/2023",
                                "2/29/2024",  "0/13/2024",  "12345678",   "3/4/5/6",    "3'4'5",   "99/99/99"};
  QStringList texts;
  for (const char* t : kFixed) texts << QString::fromLatin1(t);
  const char16_t kAlphabet[] = {u'0', u'1', u'2', u'3', u'9', u'/', u'-', u'\''};
  QRandomGenerator random(20241214);
  for (int k = 0; k < 3000; ++k) {
    QString text;
    const int length = 1 + static_cast<int>(random.bounded(11));
    for (int i = 0; i < length; ++i) text += QChar(kAlphabet[random.bounded(static_cast<int>(std::size(kAlphabet)))]);
    texts << text;
  }
  DateTime::SetNow(DateTime::EncodeDate(2024, 6, 1));
  for (const char* preferred : {"M/D/Y", "D/M/Y", "Y/M/D"}) {
    for (const QString& text : std::as_const(texts)) {
      SCOPED_TRACE(std::string(preferred) + " " + text.toStdString());
      TDateHelper::SetPreferredDateFormat(QString::fromLatin1(preferred));
      TDateTime plain = -1;
      const bool plainOk = TDateHelper::ConvertDate(text, plain, QString(), 0);
      const QString plainConfirmed = TDateHelper::ConfirmedDateFormat();
      TDateHelper::SetPreferredDateFormat(QString::fromLatin1(preferred));
      TDateTime general = -1;
      const bool generalOk = TDateHelper::ConvertDate(text + u' ', general, QString(), 0);
      ASSERT_EQ(plainOk, generalOk);
      ASSERT_EQ(plain, general);
      ASSERT_EQ(plainConfirmed, TDateHelper::ConfirmedDateFormat());
    }
  }
}

TEST_F(FastPathTest, PlainAmountsReadAsTheGeneralRulesRead) {
  struct Case {
    const char* text;
    double value;
    bool ok;
  };
  const Case kCases[] = {
      {"-1234.56", -1234.56, true},
      {"12", 12, true},
      {".5", 0.5, true},
      {"-.5", -0.5, true},
      {"0012.30", 12.3, true},
      {" \t-7.25\r", -7.25, true},
      {"1.234", 1.234, true},  // three decimals stay decimals after a dot
      {"999999999999.99", 999999999999.99, true},
      {"1000000000000", 0, false},  // above the largest amount
      {"-0", 0, true},
      {"12.", 12, true},      // not plain: the general rules decide
      {"1.2.3", 0, false},
      {"-", 0, false},
      {"--5", 5, true},
  };
  for (const QChar separator : {QChar(u'.'), QChar(u',')}) {
    LocaleInfo().DecimalSeparator = separator;
    for (const Case& c : kCases) {
      SCOPED_TRACE(QStringLiteral("%1 with %2").arg(QString::fromUtf8(c.text), separator).toStdString());
      double value = -99;
      EXPECT_EQ(TryStrToAmount(QString::fromUtf8(c.text), value), c.ok);
      if (c.ok) {
        EXPECT_DOUBLE_EQ(value, c.value);
      }
    }
  }
  // Short plain numbers are worked out without the text conversion; they
  // must come out bit for bit as it reads them, sign of a zero included.
  LocaleInfo().DecimalSeparator = u'.';
  QRandomGenerator random(20241217);
  for (int k = 0; k < 20000; ++k) {
    QString text = random.bounded(2) ? QStringLiteral("-") : QString();
    const int digits = 1 + static_cast<int>(random.bounded(17));
    const int dot = static_cast<int>(random.bounded(digits + 2)) - 1;  // -1: none
    for (int i = 0; i < digits; ++i) {
      if (i == dot) text += u'.';
      // Runs of nines carry when rounded.
      text += random.bounded(3) ? QChar(u'0' + static_cast<char16_t>(random.bounded(10))) : QChar(u'9');
    }
    SCOPED_TRACE(text.toStdString());
    double expected = 0;
    double value = 0;
    const bool converted = FloatText::TryStrToFloat(text, u'.', expected);
    ASSERT_EQ(TryStrToAmount(text, value), converted && expected <= MaxAmount);
    if (converted && expected <= MaxAmount) {
      ASSERT_EQ(value, expected);
      ASSERT_EQ(std::signbit(value), std::signbit(expected));
    }
  }
}

TEST_F(FastPathTest, SingleByteCodePagesDecodeByteByByte) {
  struct Case {
    int codePage;
    QByteArray bytes;
    const char* text;
  };
  const Case kCases[] = {
      {1252, QByteArray("caf\xE9 \x80 \x9F", 8), "caf\u00E9 \u20AC \u0178"},
      {1252, QByteArray("a\x81z", 3), "a\uFFFDz"},  // undefined in 1252
      {1252, QByteArray("a\0b", 3), nullptr},       // a NUL stays a character
      {1250, QByteArray("\x8A\xE8", 2), "\u0160\u010D"},
      {1251, QByteArray("\xC0\xFF", 2), "\u0410\u044F"},
      {437, QByteArray("\x82\xDB", 2), "\u00E9\u2588"},
      {28591, QByteArray("\x80\xFF", 2), "\u0080\u00FF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.codePage);
    const QString expected = c.text ? QString::fromUtf8(c.text) : QStringView(u"a\0b", 3).toString();
    EXPECT_EQ(Codecs::Decode(c.bytes, c.codePage), expected);
  }
  // Long texts pass over runs of ASCII a word at a time; they must read as
  // their bytes read one by one.
  QRandomGenerator random(20241216);
  for (const int codePage : {1252, 1250, 437, 28591}) {
    for (int k = 0; k < 200; ++k) {
      QByteArray bytes;
      QString byteByByte;
      const int length = static_cast<int>(random.bounded(40));
      for (int i = 0; i < length; ++i) {
        const char b = random.bounded(4) == 0 ? static_cast<char>(0x80 + random.bounded(128))
                                              : static_cast<char>(random.bounded(128));
        bytes += b;
        byteByByte += Codecs::Decode(QByteArray(1, b), codePage);
      }
      SCOPED_TRACE(bytes.toHex().toStdString());
      ASSERT_EQ(Codecs::Decode(bytes, codePage), byteByByte);
    }
  }
  // A short piece is valid UTF-8 or not whatever runs of ASCII surround it.
  const char kPieceBytes[] = {'a', '\x7F', '\xC3', '\xA9', '\xE2', '\x82', '\xAC', '\xF0', '\x9F', '\xC0', '\xED', '\xBF'};
  for (int k = 0; k < 3000; ++k) {
    QByteArray piece;
    const int length = 1 + static_cast<int>(random.bounded(4));
    for (int i = 0; i < length; ++i) piece += kPieceBytes[random.bounded(static_cast<int>(std::size(kPieceBytes)))];
    const QByteArray padded = QByteArray(static_cast<qsizetype>(random.bounded(20)), 'x') + piece +
                              QByteArray(static_cast<qsizetype>(random.bounded(20)), 'y');
    SCOPED_TRACE(padded.toHex().toStdString());
    ASSERT_EQ(Codecs::IsValidUtf8(padded), Codecs::IsValidUtf8(piece));
  }
}

TEST_F(FastPathTest, RoundTripAndLineEncodingAgreeWithEncodingWholeTexts) {
  const QStringList kTexts = {
      QString(),
      QStringLiteral("plain ASCII"),
      QStringLiteral("Caf\u00E9 \u00D6lfabrik \u00C5ngstr\u00F6m \u2013 \u201Cquoted\u201D"),
      QStringLiteral("\u05E9\u05C1\u05DC\u05D5\u05DD \u00E9"),     // Hebrew with a point
      QStringLiteral("\u65E5\u672C \uFF76\uFF85 \u00A5"),         // Japanese
      QStringLiteral("smile \U0001F600 and a lone ") + QChar(0xD800),  // surrogates
      QStringLiteral("\u0080\u009F control"),
  };
  // Every Latin-1 character, in code pages that keep some of them and drop
  // or change others, twice: what one code page remembers of a character
  // must not answer for another.
  QString latin1;
  for (char16_t c = 1; c < 256; ++c) latin1 += QChar(c);
  for (int round = 0; round < 2; ++round) {
    for (const int codePage : {1252, 1250, 1251, 437, 28591}) {
      SCOPED_TRACE(codePage);
      EXPECT_EQ(Codecs::RoundTrip(latin1, codePage), Codecs::Decode(Codecs::Encode(latin1, codePage), codePage));
    }
  }
  // Lines of every length up to past a few blocks of eight, plain or with one
  // character beyond ASCII (or beyond Latin-1) at each place.
  for (const int codePage : {1252, Codecs::CP_UTF8}) {
    for (int length = 0; length <= 35; ++length) {
      for (int at = -1; at < length; ++at) {
        for (const char16_t other : {u'\u00E9', u'\u20AC'}) {
          QString line(length, u'a');
          for (int i = 0; i < length; ++i) line[i] = QChar(u'!' + (i * 7) % 90);
          if (at >= 0) line[at] = other;
          const QStringList lines = {QStringLiteral("<OFX>"), line, QStringLiteral("end")};
          SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(codePage).arg(length).arg(at).toStdString());
          QByteArray bytes;
          Codecs::EncodeLines(bytes, lines, QLatin1StringView("\r\n"), codePage);
          ASSERT_EQ(bytes, Codecs::Encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), codePage));
        }
      }
    }
  }
  for (const int codePage : {1252, 1250, 1255, 932, Codecs::CP_UTF8}) {
    for (const QString& text : kTexts) {
      SCOPED_TRACE(QStringLiteral("%1: %2").arg(codePage).arg(text).toStdString());
      EXPECT_EQ(Codecs::RoundTrip(text, codePage), Codecs::Decode(Codecs::Encode(text, codePage), codePage));
    }
    // The same text twice: characters met before are answered from memory.
    EXPECT_EQ(Codecs::RoundTrip(kTexts[2], codePage),
              Codecs::Decode(Codecs::Encode(kTexts[2], codePage), codePage));

    const QList<QStringList> kDocuments = {
        {},
        {QStringLiteral("OFXHEADER:100"), QString(), QStringLiteral("<OFX>")},
        {QStringLiteral("<NAME>plain"), kTexts[2], QStringLiteral("<MEMO>after"), kTexts[4], kTexts[5]},
        {kTexts[3], QStringLiteral("last")},
    };
    for (const QStringList& lines : kDocuments) {
      SCOPED_TRACE(lines.join(u'|').toStdString());
      QByteArray bytes("prefix");
      Codecs::EncodeLines(bytes, lines, QLatin1StringView("\r\n"), codePage);
      QString joined;
      for (const QString& line : lines) joined += line + QStringLiteral("\r\n");
      EXPECT_EQ(bytes, QByteArray("prefix") + Codecs::Encode(joined, codePage));
    }
  }
}

TEST_F(FastPathTest, ClockFollowsTheZone) {
  // The zone is looked up once a minute; a change of zone (here by the
  // environment, with the clock reset as the tests do) must still show.
  const QByteArray original = qgetenv("TZ");
  const bool hadZone = qEnvironmentVariableIsSet("TZ");
  for (const char* zone : {"UTC0", "IST-5:30", "EST5EDT", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
    SCOPED_TRACE(zone);
    qputenv("TZ", zone);
    tzset();
    DateTime::ResetClock();
    const QDateTime before = QDateTime::currentDateTime();
    const TDateTime now = DateTime::Now();
    const int offset = DateTime::UtcOffsetMinutes();
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_GE(now, DateTime::FromQDateTime(before));
    EXPECT_LE(now, DateTime::FromQDateTime(after));
    EXPECT_EQ(offset, after.offsetFromUtc() / 60);
    EXPECT_EQ(DateTime::Today(), std::trunc(now));
  }
  if (hadZone)
    qputenv("TZ", original);
  else
    qunsetenv("TZ");
  tzset();
  DateTime::ResetClock();
}

}  // namespace
