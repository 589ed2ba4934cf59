// The bank lookup with a bank list as large as the ones QuickBooks ships:
// loading it once, and refilling the dialog's list as the user types.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "banklist/BankList.h"
#include "window/FiDir.h"
#include "window/FiDirModel.h"

namespace {

constexpr int kBanks = 20000;

QByteArray MakeBankList() {
  QByteArray text = "FIID\tCODE\tX\tY\tNAME\tA\tB\tSTATUS\tC\tD\tE\tF\r\nheader 2\r\n";
  for (int i = 1; i <= kBanks; ++i) {
    const QByteArray name = (i % 10 == 0 ? "\"Bank of \"\"Town\"\" " : "\"Savings and Loan ") + QByteArray::number(i) + "\"";
    text += QByteArray::number(10000 + i) + "\t" + QByteArray::number(i) + "\tUS\t1\t" + name +
            "\thttps://bank.example/ofx\t" + QByteArray::number(i % 3) + "\t" + (i % 7 == 0 ? "INACTIVE" : "ACTIVE") +
            "\t\t2\t&WEB-CONNECT\t\r\n";
  }
  return text;
}

class TBankListFile {
 public:
  TBankListFile() : FName(FDir.filePath(QStringLiteral("fidir.txt"))) {
    QFile file(FName);
    if (file.open(QIODevice::WriteOnly)) file.write(MakeBankList());
  }
  const QString& Name() const { return FName; }

 private:
  QTemporaryDir FDir;
  QString FName;
};

const TBankListFile& File() {
  static const TBankListFile file;
  return file;
}

void BM_BankListLoad(benchmark::State& state) {
  TBankList list;
  for (auto _ : state) {
    list.LoadFromFile(File().Name());
    benchmark::DoNotOptimize(list.Count());
  }
  state.counters["banks"] = list.Count();
}
BENCHMARK(BM_BankListLoad)->Unit(benchmark::kMillisecond);

// One refill of the shown list: every bank against the filter, the model
// reset and the columns fitted. Arg 0: no filter (every active bank), 1: a
// filter that keeps a tenth, 2: one that keeps none.
void BM_BankListRefill(benchmark::State& state) {
  static const char* const kFilters[] = {"", "bank of", "no such bank"};
  const QString filter = QString::fromLatin1(kFilters[state.range(0)]);
  TfmFiDir* dialog = TfmFiDir::Instance();
  dialog->PopulateList(File().Name(), QString(), true);  // loads the file once
  for (auto _ : state) dialog->PopulateList(File().Name(), filter, true);
  state.counters["rows"] = dialog->Model()->rowCount();
}
BENCHMARK(BM_BankListRefill)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TfmFiDir::FreeInstance();
  return 0;
}
