// The conversion history under load: a history of a million written
// transactions answering the lookups of a 10,000-row statement, and the
// recording of such a statement after its conversion; and a statement of
// 100,000 rows recorded into a new history, looked up, and recorded again.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

#include "session/ConversionHistory.h"

namespace {

constexpr int kStored = 1000000;
constexpr int kLoaded = 10000;

TConversionHistory::TEntry Entry(int i, bool generated) {
  // Twenty accounts, about thirty transactions a day.
  const QString account = QStringLiteral("id:021000021/%1").arg(100000 + i % 20);
  return {account, generated ? QString() : QStringLiteral("FIT%1").arg(i), QStringLiteral("FIT%1").arg(i), generated,
          45000 + i / 30,  TConversionHistory::AmountKey(-(i % 5000) / 100.0 - 1), QStringLiteral("PAYEE %1").arg(i % 997)};
}

// Qt finds its SQL driver plugins through the application object.
void NeedApplication() {
  static int argc = 1;
  static char name[] = "history_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

// One database for every benchmark of the run: filling it takes longer
// than any measurement.
const QString& FilledHistory() {
  NeedApplication();
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString file = dir.filePath(QStringLiteral("history.sqlite"));
    TConversionHistory history(file);
    constexpr int kBatch = 100000;
    for (int start = 0; start < kStored; start += kBatch) {
      std::vector<TConversionHistory::TEntry> entries;
      entries.reserve(kBatch);
      for (int i = start; i < start + kBatch; ++i) entries.push_back(Entry(i, i % 4 == 0));
      history.Record(entries, QStringLiteral("/tmp/out.qbo"), QDateTime::currentDateTime());
    }
    return file;
  }();
  return path;
}

// The lookups of one load: half the rows converted before (the overlap of
// two downloads), half new; a quarter by content, the rest by reference.
void BM_HistoryLookupTenThousandRows(benchmark::State& state) {
  TConversionHistory history(FilledHistory());
  std::vector<TConversionHistory::TEntry> load;
  for (int k = 0; k < kLoaded; ++k) {
    const int i = k < kLoaded / 2 ? kStored - kLoaded / 2 + k : kStored + k;
    load.push_back(Entry(i, i % 4 == 0));
  }
  size_t found = 0;
  for (auto _ : state) {
    const auto matches = history.Lookup(load);
    found = static_cast<size_t>(std::count_if(matches.begin(), matches.end(), [](const auto& m) { return m.Found; }));
    benchmark::DoNotOptimize(found);
  }
  state.counters["stored"] = static_cast<double>(history.Count());
  state.counters["found"] = static_cast<double>(found);
  state.SetItemsProcessed(state.iterations() * kLoaded);
}
BENCHMARK(BM_HistoryLookupTenThousandRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// Recording a converted 10,000-row statement into the large history.
void BM_HistoryRecordTenThousandRows(benchmark::State& state) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("copy.sqlite"));
  QFile::copy(FilledHistory(), file);
  TConversionHistory history(file);
  int round = 0;
  for (auto _ : state) {
    std::vector<TConversionHistory::TEntry> entries;
    for (int k = 0; k < kLoaded; ++k) entries.push_back(Entry(2 * kStored + round * kLoaded + k, k % 4 == 0));
    ++round;
    benchmark::DoNotOptimize(history.Record(entries, QStringLiteral("/tmp/next.qbo"), QDateTime::currentDateTime()));
  }
  state.SetItemsProcessed(state.iterations() * kLoaded);
}
BENCHMARK(BM_HistoryRecordTenThousandRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A statement of 100,000 rows, a quarter of them without a reference.
const std::vector<TConversionHistory::TEntry>& HundredThousand() {
  static const std::vector<TConversionHistory::TEntry> entries = [] {
    std::vector<TConversionHistory::TEntry> e;
    e.reserve(100000);
    for (int i = 0; i < 100000; ++i) e.push_back(Entry(3 * kStored + i, i % 4 == 0));
    return e;
  }();
  return entries;
}

// What a first conversion of the statement costs the history: opening a
// new one, recording every row, and (for a load with --skip-converted or
// the window) looking every row up.
void BM_HistoryNewRecordAndLookupHundredThousand(benchmark::State& state) {
  NeedApplication();
  const auto& entries = HundredThousand();
  const bool lookup = state.range(0) != 0;
  size_t found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("new.sqlite"));
    state.ResumeTiming();
    {
      TConversionHistory history(file);
      benchmark::DoNotOptimize(history.Record(entries, QStringLiteral("/tmp/out.qbo"), QDateTime::currentDateTime()));
      if (lookup) {
        const auto matches = history.Lookup(entries);
        found = static_cast<size_t>(std::count_if(matches.begin(), matches.end(), [](const auto& m) { return m.Found; }));
      }
    }
    state.PauseTiming();
    state.counters["file KB"] = static_cast<double>(QFileInfo(file).size()) / 1000.0;
    state.ResumeTiming();
  }
  if (lookup) state.counters["found"] = static_cast<double>(found);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}
BENCHMARK(BM_HistoryNewRecordAndLookupHundredThousand)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("lookup")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The same statement converted again and again: each conversion looks its
// rows up and records them; the history should stay as it was after the
// first.
void BM_HistoryRepeatedConversionsHundredThousand(benchmark::State& state) {
  NeedApplication();
  const auto& entries = HundredThousand();
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("repeat.sqlite"));
  {
    TConversionHistory history(file);
    history.Record(entries, QStringLiteral("/tmp/out.qbo"), QDateTime::currentDateTime());
  }
  const qint64 first = QFileInfo(file).size();
  for (auto _ : state) {
    TConversionHistory history(file);
    benchmark::DoNotOptimize(history.Lookup(entries));
    benchmark::DoNotOptimize(history.Record(entries, QStringLiteral("/tmp/out.qbo"), QDateTime::currentDateTime()));
  }
  state.counters["first KB"] = static_cast<double>(first) / 1000.0;
  state.counters["last KB"] = static_cast<double>(QFileInfo(file).size()) / 1000.0;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}
BENCHMARK(BM_HistoryRepeatedConversionsHundredThousand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
