// Loading a statement alone, as a conversion or --json loads it: the file
// is read, decoded and parsed into the session's transactions, and nothing
// after. Usage: load_bench FILE [RUNS] [--keep-text]
// Prints each run's wall and CPU time, then the fastest and the median.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "identity/MyApp.h"
#include "session/ConverterSession.h"
#include "support/ProcessState.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  ResetProcessState();
  InitMyApp();
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: load_bench FILE [RUNS] [--keep-text]\n");
    return 2;
  }
  const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;
  const bool keepText = args.contains(QStringLiteral("--keep-text"));
  std::vector<double> walls, cpus;
  for (int i = 0; i < runs; ++i) {
    TConverterSession session;
    session.KeepRawText = keepText;
    // As a conversion leaves them: freeing a large load would leave the
    // next one a heap to consolidate, which no real run meets.
    session.KeepRowsAtDestruction = true;
    QElapsedTimer timer;
    const double cpu = CpuSeconds();
    timer.start();
    const auto result = session.LoadFile(args[1]);
    const double wall = timer.nsecsElapsed() / 1e9;
    cpus.push_back(CpuSeconds() - cpu);
    walls.push_back(wall);
    std::printf("run %d: %d rows, %.4f s, cpu %.4f s\n", i + 1, result.Transactions, wall, cpus.back());
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  std::printf("min %.4f s, median %.4f s, median cpu %.4f s\n", walls.front(), walls[walls.size() / 2],
              cpus[cpus.size() / 2]);
  return 0;
}
