/*
 * Times TOFXParser::ParseStrings on generated statements, once spread over many lines and once
 * with the whole document joined into one string. MakeStatement builds the text before the timed
 * loop starts, and Run then drives either shape and compares the returned count with the requested
 * size. Both are run at 10,000 and 100,000 transactions to fit a cost per transaction.
 */
#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include "model/ParsedTransaction.h"
#include "readers/OFXParser.h"

namespace {

// An OFX 1.02 SGML bank statement of n transactions, one element per line,
// as a bank would send it.
QStringList MakeStatement(int n) {
  QStringList lines{
      QStringLiteral("OFXHEADER:100"), QStringLiteral("DATA:OFXSGML"), QStringLiteral("VERSION:102"),
      QStringLiteral("SECURITY:NONE"), QStringLiteral("ENCODING:USASCII"), QStringLiteral("CHARSET:1252"),
      QStringLiteral("COMPRESSION:NONE"), QStringLiteral("OLDFILEUID:NONE"), QStringLiteral("NEWFILEUID:NONE"),
      QString(), QStringLiteral("<OFX>"), QStringLiteral("<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO</STATUS>"),
      QStringLiteral("<DTSERVER>20240131120000<LANGUAGE>ENG</SONRS></SIGNONMSGSRSV1>"),
      QStringLiteral("<BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS>"),
      QStringLiteral("<STMTRS><CURDEF>USD"),
      QStringLiteral("<BANKACCTFROM><BANKID>121000248<ACCTID>123456789<ACCTTYPE>CHECKING</BANKACCTFROM>"),
      QStringLiteral("<BANKTRANLIST><DTSTART>20240101<DTEND>20240131")};
  for (int i = 0; i < n; ++i) {
    // Days run from 1 to 28 and start over: i = 27 gives 28, i = 28 gives 1.
    const int day = 1 + i % 28;
    // Odd rows are debits with a minus sign, even rows credits without one: i = 1 gives -2.01, i =
    // 998 gives 2.98. The FITID is padded from i, so no two rows share one.
    lines << QStringLiteral("<STMTTRN>") << (i % 2 ? QStringLiteral("<TRNTYPE>DEBIT") : QStringLiteral("<TRNTYPE>CREDIT"))
          << QStringLiteral("<DTPOSTED>202401%1120000[-5:EST]").arg(day, 2, 10, QLatin1Char('0'))
          << QStringLiteral("<TRNAMT>%1%2.%3").arg(i % 2 ? u"-" : u"").arg(1 + i % 997).arg(i % 100, 2, 10, QLatin1Char('0'))
          << QStringLiteral("<FITID>2024%1").arg(i, 8, 10, QLatin1Char('0'))
          << QStringLiteral("<NAME>Merchant &amp; Co %1").arg(i % 500) << QStringLiteral("<MEMO>Card purchase %1").arg(i)
          << QStringLiteral("</STMTTRN>");
  }
  lines << QStringLiteral("</BANKTRANLIST>") << QStringLiteral("<LEDGERBAL><BALAMT>12345.67<DTASOF>20240131</LEDGERBAL>")
        << QStringLiteral("</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>");
  return lines;
}

// The lines must hold exactly state.range(0) transactions, since the parser's count is checked
// against that number.
void Run(benchmark::State& state, const QStringList& lines) {
  const int n = static_cast<int>(state.range(0));
  qint64 chars = 0;
  // The extra one per string stands for its line break.
  for (const QString& l : lines) chars += l.size() + 1;
  for (auto _ : state) {
    const int count = TOFXParser::ParseStrings(
        lines, QStringLiteral("bench.ofx"), [](int, int) { return true; }, [](TParsedTransaction*) {});
    if (count != n) state.SkipWithError("wrong transaction count");
    // Freeing the parsed accounts is kept off the clock, so the figure covers parsing alone.
    state.PauseTiming();
    FreeParsedAccounts();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  // A QString holds UTF-16, two bytes per character.
  state.SetBytesProcessed(state.iterations() * chars * 2);
  state.SetComplexityN(n);
}

void BM_ParseStrings(benchmark::State& state) { Run(state, MakeStatement(static_cast<int>(state.range(0)))); }

// The same statement with the whole document on one line, as some banks
// send it: the scanner walks one long buffer instead of many short ones.
void BM_ParseStringsOneLine(benchmark::State& state) {
  const QStringList lines = MakeStatement(static_cast<int>(state.range(0)));
  // The search matches a whole string, so it relies on <OFX> standing alone on its line. Nine
  // header lines and a blank one precede it, so the index is 10 and the joined list has 11
  // strings.
  const qsizetype ofx = lines.indexOf(QStringLiteral("<OFX>"));
  QStringList joined = lines.mid(0, ofx);
  joined << lines.mid(ofx).join(QString());
  Run(state, joined);
}

}  // namespace

BENCHMARK(BM_ParseStrings)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ParseStringsOneLine)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
