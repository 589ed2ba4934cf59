/*
 * Times the recognizers for dates, amounts and payees on short field texts, and those for dates
 * and payees also on long repetitive ones. Each benchmark fixes the locale, the current date and
 * the date helper's state before its loop, then feeds texts built outside the timing. Results are
 * kept from being optimized away but not checked, so a wrong reading would not show here.
 */
#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include "recognize/AmountHelper.h"
#include "recognize/DateHelper.h"
#include "recognize/ParserCommons.h"
#include "support/DateTime.h"
#include "support/LocaleInfo.h"

namespace {

// The same fixed facts as the tests, so figures do not depend on the machine.
void UseFixedFacts() {
  // This state is shared by the process, and a filter can select any subset of the benchmarks, so
  // each one sets it for itself instead of relying on an earlier one.
  SetLocaleInfo(TLocaleInfo::EnUS());
  DateTime::SetNow(DateTime::EncodeDate(2017, 6, 15));
  TDateHelper::Reset();
}

// Date fields as QIF and CSV statements write them.
const QStringList& DateTexts() {
  // The list is built on the first call, which the benchmark makes before its loop. The last text
  // is no date, so the cost of turning a field down is part of the average.
  static const QStringList texts{
      QStringLiteral("12/31/2017"),          QStringLiteral("01/02/2017"),
      QStringLiteral("1/5/17"),              QStringLiteral("31/12/2017"),
      QStringLiteral("2017-12-31"),          QStringLiteral("20171231"),
      QStringLiteral("31.12.2017"),          QStringLiteral("Dec 31, 2017"),
      QStringLiteral("15-Jan-2017"),         QStringLiteral("Wed 12/31/2017 10:30"),
      QStringLiteral("2017-12-31T10:30:00"), QStringLiteral("15 janvier 2017"),
      QStringLiteral("12/31"),               QStringLiteral("1st Dec 2017"),
      QStringLiteral("12/31'2017"),          QStringLiteral("AMAZON MKTPLACE"),
  };
  return texts;
}

// Amount fields in the notations statements use.
const QStringList& AmountTexts() {
  // Point and comma both appear as the decimal mark, and signs stand before, after or as
  // parentheses; "abc" has no digits at all.
  static const QStringList texts{
      QStringLiteral("1,234.56"),    QStringLiteral("-12.00"),      QStringLiteral("(12.00)"),
      QStringLiteral("1.234,56"),    QStringLiteral("$1,234.56"),   QStringLiteral("1 234,56"),
      QStringLiteral("12.00 DR"),    QStringLiteral("-0.99"),       QStringLiteral("100"),
      QStringLiteral("USD 2,500.00"), QStringLiteral("1'234.56"),   QStringLiteral("12.00-"),
      QStringLiteral("+45.10 CR"),   QStringLiteral("-1,000,000.00"), QStringLiteral("abc"),
      QStringLiteral("0.00"),
  };
  return texts;
}

// Bank description lines with the payee among dates, card or reference numbers and places; some,
// such as "CHECK # 1234", name no payee.
const QStringList& Descriptions() {
  static const QStringList texts{
      QStringLiteral("POS PURCHASE 12/31 STARBUCKS #1234"),
      QStringLiteral("ACH DEBIT NETFLIX.COM 866-579-7172 CA"),
      QStringLiteral("DEBIT CARD PURCHASE 12/30 10:15P AT WALMART SUPERCENTER #1234"),
      QStringLiteral("DIRECT DEBIT PAYMENT TO BRITISH GAS"),
      QStringLiteral("ONLINE TRANSFER TO SAVINGS XXXXXX1234 REF #IB0ABC"),
      QStringLiteral("PAYPAL TRANSFER 123456789"),
      QStringLiteral("CHECK # 1234"),
      QStringLiteral("AMAZON MKTP US*2K4LL1234 AMZN.COM/BILL WA"),
  };
  return texts;
}

// One call per iteration, cycling through the list: the reported time is the
// time per call.
void BM_ConvertDate(benchmark::State& state) {
  UseFixedFacts();
  const QStringList& texts = DateTexts();
  qsizetype i = 0;
  for (auto _ : state) {
    // A fresh d for each call keeps one text's result from reaching the next.
    TDateTime d = 0;
    benchmark::DoNotOptimize(TDateHelper::ConvertDate(texts[i], d, QString(), 0));
    benchmark::DoNotOptimize(d);
    // Wrapping by comparison adds no division to the timed call. With 16 texts, 160 iterations
    // time each text ten times.
    if (++i == texts.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertDate);

void BM_StrToAmount(benchmark::State& state) {
  UseFixedFacts();
  const QStringList& texts = AmountTexts();
  qsizetype i = 0;
  for (auto _ : state) {
    // The figure is an average over the whole mix, so adding or removing a text shifts it even if
    // StrToAmount is unchanged.
    benchmark::DoNotOptimize(StrToAmount(texts[i]));
    if (++i == texts.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrToAmount);

void BM_PayeeFromDescription(benchmark::State& state) {
  UseFixedFacts();
  const QStringList& texts = Descriptions();
  qsizetype i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PayeeFromDescription(texts[i]));
    if (++i == texts.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PayeeFromDescription);

// Growth with the length of a hostile field: the fitted complexity must
// come out linear.
void BM_ConvertDateLongText(benchmark::State& state) {
  UseFixedFacts();
  // The repeated piece is 6 characters long, so a range of 256 gives 42 copies, 252 characters.
  // The fit therefore uses text.size(), not the range.
  const QString text = QStringLiteral("JAN 1.").repeated(state.range(0) / 6);
  for (auto _ : state) {
    TDateTime d = 0;
    benchmark::DoNotOptimize(TDateHelper::ConvertDate(text, d, 0));
  }
  state.SetComplexityN(text.size());
}
// The sizes are 256, 1024, 4096, 16384 and 65536. Complexity() without an argument picks the
// best-fitting curve itself, so steeper growth is reported as such instead of being forced onto a
// line.
BENCHMARK(BM_ConvertDateLongText)->RangeMultiplier(4)->Range(1 << 8, 1 << 16)->Complexity();

void BM_PayeeFromDescriptionLongText(benchmark::State& state) {
  UseFixedFacts();
  // This piece has 23 characters: a range of 256 gives 11 copies, 253 characters.
  const QString text = QStringLiteral("POS PURCHASE 12/31 A-1 ").repeated(state.range(0) / 23);
  for (auto _ : state) benchmark::DoNotOptimize(PayeeFromDescription(text));
  state.SetComplexityN(text.size());
}
BENCHMARK(BM_PayeeFromDescriptionLongText)->RangeMultiplier(4)->Range(1 << 8, 1 << 16)->Complexity();

}  // namespace
