// Measures the window on a large statement against the session alone:
// loading, sorting by every column (also with an accessibility client
// connected), "Change + / -", painting the grid at the top, middle and end,
// loading again once the history knows every row, and memory. Runs headless (offscreen platform).
//
//   window_bench STATEMENT            the timing table
//   window_bench --memory session|window STATEMENT
//                                     loads once, prints the peak resident size
//   window_bench --repeat session|window|known COUNT STATEMENT
//                                     only loads, COUNT times, for a profiler
//                                     (known: into a window that converted
//                                     the statement once)
//   window_bench --paint COUNT STATEMENT
//                                     loads once, then only paints the
//                                     grid's rows on screen, COUNT times,
//                                     for a profiler; prints the time of one
//   window_bench --large STATEMENT OUTPUT.qbo
//                                     a statement too large for the timing
//                                     table: loads it into the window, sorts
//                                     by every column once, converts every
//                                     row, and prints each time and the peak
//                                     resident size of the whole
//
// bench/window-compare runs both and prints the table BENCHMARKS.md keeps.
#include <sys/resource.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPixmap>
#include <QTableView>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "session/ConverterSession.h"
#include "MainWindow.h"
#include "identity/MyApp.h"
#include "support/ProcessState.h"
#include "support/Utils.h"
#include "writers/ParsedTransactionView.h"

namespace {

double PeakMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

template <typename F>
double Seconds(F&& f) {
  QElapsedTimer t;
  t.start();
  f();
  return t.nsecsElapsed() / 1e9;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall and CPU (user + system) time: on a shared machine the CPU time is the
// steadier figure.
struct TTimes {
  double Wall = 0;
  double Cpu = 0;
};

// The medians of five runs of f.
template <typename F>
TTimes Median5Times(F&& f) {
  std::vector<double> walls, cpus;
  for (int i = 0; i < 5; ++i) {
    const double cpu = CpuSeconds();
    walls.push_back(Seconds(f));
    cpus.push_back(CpuSeconds() - cpu);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  return {walls[2], cpus[2]};
}

QString Ratio(const TTimes& t, const TTimes& base) {
  return QStringLiteral("%1 s, CPU %2 s (%3 x, CPU %4 x)")
      .arg(t.Wall, 0, 'f', 3)
      .arg(t.Cpu, 0, 'f', 3)
      .arg(t.Wall / base.Wall, 0, 'f', 2)
      .arg(t.Cpu / base.Cpu, 0, 'f', 2);
}

// The median of three runs of f, each after prepare.
template <typename P, typename F>
double Median3(P&& prepare, F&& f) {
  std::vector<double> runs;
  for (int i = 0; i < 3; ++i) {
    prepare();
    runs.push_back(Seconds(f));
  }
  std::sort(runs.begin(), runs.end());
  return runs[1];
}

// The time to paint the grid's visible rows with the view scrolled to row.
double PaintAt(QTableView* grid, int row) {
  grid->scrollTo(grid->model()->index(row, 0), QAbstractItemView::PositionAtTop);
  QApplication::processEvents();
  QPixmap target(grid->viewport()->size());
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) runs.push_back(Seconds([&] { grid->viewport()->render(&target); }));
  std::sort(runs.begin(), runs.end());
  return runs[2];
}

// The window as the program opens it, without the dialogs of a first start.
std::unique_ptr<TfmMain> OpenWindow() {
  auto w = std::make_unique<TfmMain>();
  w->OpenDialogOverride = [] { return QStringList(); };
  w->FirstNoticeOverride = [] {};
  w->resize(1200, 800);
  w->show();
  QApplication::processEvents();
  return w;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ResetProcessState();
  InitMyApp();
  SetMessageBoxHandler([](const QString& text, int, const QString&) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return IDOK;
  });
  QStringList args = QCoreApplication::arguments();
  QTextStream out(stdout);
  if (args.size() == 4 && args[1] == u"--memory") {
    const QString file = args[3];
    if (args[2] == u"session") {
      TConverterSession session;
      session.KeepRawText = false;
      session.LoadFileIfSupported(file);
      out << "session " << session.RowCount() << " rows, peak " << PeakMB() << " MB\n";
    } else {
      auto w = OpenWindow();
      w->LoadFiles({file});
      QApplication::processEvents();
      out << "window " << w->Session().RowCount() << " rows, peak " << PeakMB() << " MB\n";
    }
    return 0;
  }
  if (args.size() == 5 && args[1] == u"--repeat") {
    // Nothing but COUNT loads, for a profiler to look at.
    const int count = args[3].toInt();
    const QString file = args[4];
    if (args[2] == u"session") {
      for (int i = 0; i < count; ++i) {
        TConverterSession session;
        session.KeepRawText = false;
        session.LoadFileIfSupported(file);
      }
    } else {
      auto w = OpenWindow();
      if (args[2] == u"known") {
        // Every row in the history first.
        w->SaveDialogOverride = [](const QString&) { return QDir::home().filePath(QStringLiteral("converted.qbo")); };
        if (auto* open = w->findChild<QAbstractButton*>(QStringLiteral("ckOpenAfterSave"))) open->setChecked(false);
        w->LoadFiles({file});
        QApplication::processEvents();
        w->findChild<QAbstractButton*>(QStringLiteral("btSave"))->click();
        QApplication::processEvents();
      }
      for (int i = 0; i < count; ++i) {
        w->LoadFiles({file});
        QApplication::processEvents();
      }
    }
    return 0;
  }
  if (args.size() == 4 && args[1] == u"--paint") {
    auto w = OpenWindow();
    w->LoadFiles({args[3]});
    QApplication::processEvents();
    auto* grid = w->findChild<QTableView*>(QStringLiteral("lvImport"));
    QPixmap target(grid->viewport()->size());
    const int count = std::max(1, args[2].toInt());
    const double s = Seconds([&] {
      for (int i = 0; i < count; ++i) grid->viewport()->render(&target);
    });
    out << QStringLiteral("paint: %1 ms\n").arg(s * 1e3 / count, 0, 'f', 3);
    return 0;
  }
  if (args.size() == 4 && args[1] == u"--large") {
    const QString output = args[3];
    auto w = OpenWindow();
    w->SaveDialogOverride = [output](const QString&) { return output; };
    if (auto* open = w->findChild<QAbstractButton*>(QStringLiteral("ckOpenAfterSave"))) open->setChecked(false);
    double cpu = CpuSeconds();
    const double load = Seconds([&] {
      w->LoadFiles({args[2]});
      QApplication::processEvents();
    });
    const double loadCpu = CpuSeconds() - cpu;
    const double loadPeak = PeakMB();
    auto* grid = w->findChild<QTableView*>(QStringLiteral("lvImport"));
    const int rows = grid->model()->rowCount();
    double worstSort = 0, worstSortCpu = 0;
    QString worstColumn;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
      cpu = CpuSeconds();
      const double s = Seconds([&] {
        grid->sortByColumn(c, Qt::DescendingOrder);
        QApplication::processEvents();
      });
      const double sortCpu = CpuSeconds() - cpu;
      if (sortCpu > worstSortCpu) {
        worstSort = s;
        worstSortCpu = sortCpu;
        worstColumn = grid->model()->headerData(c, Qt::Horizontal).toString();
      }
    }
    const double sortPeak = PeakMB();
    QFile::remove(output);
    auto* save = w->findChild<QAbstractButton*>(QStringLiteral("btSave"));
    cpu = CpuSeconds();
    const double convert = Seconds([&] {
      save->click();
      QApplication::processEvents();
    });
    const double convertCpu = CpuSeconds() - cpu;
    out << "rows: " << rows << "\n";
    out << QStringLiteral("load, window: %1 s, CPU %2 s\n").arg(load, 0, 'f', 3).arg(loadCpu, 0, 'f', 3);
    out << QStringLiteral("slowest sort: %1 s, CPU %2 s (%3)\n")
               .arg(worstSort, 0, 'f', 3)
               .arg(worstSortCpu, 0, 'f', 3)
               .arg(worstColumn);
    out << QStringLiteral("convert: %1 s, CPU %2 s (%3 MB written)\n")
               .arg(convert, 0, 'f', 3)
               .arg(convertCpu, 0, 'f', 3)
               .arg(QFileInfo(output).size() / 1048576.0, 0, 'f', 1);
    out << QStringLiteral("peak memory: %1 MB (after loading %2 MB, after sorting %3 MB)\n")
               .arg(PeakMB(), 0, 'f', 1)
               .arg(loadPeak, 0, 'f', 1)
               .arg(sortPeak, 0, 'f', 1);
    QFile::remove(output);
    return 0;
  }
  if (args.size() != 2) {
    std::fprintf(stderr,
                 "usage: window_bench STATEMENT | window_bench --memory session|window STATEMENT | "
                 "window_bench --repeat session|window|known COUNT STATEMENT | window_bench --paint COUNT STATEMENT | "
                 "window_bench --large STATEMENT OUTPUT.qbo\n");
    return 2;
  }
  const QString file = args[1];

  const TTimes quietLoad = Median5Times([&] {
    TConverterSession session;
    session.KeepRawText = false;
    session.LoadFileIfSupported(file);
  });

  auto w = OpenWindow();
  const TTimes windowLoad = Median5Times([&] {
    w->LoadFiles({file});
    QApplication::processEvents();
  });
  auto* grid = w->findChild<QTableView*>(QStringLiteral("lvImport"));
  const int rows = grid->model()->rowCount();

  out << "rows: " << rows << "\n";
  out << QStringLiteral("load, quiet session: %1 s, CPU %2 s\n").arg(quietLoad.Wall, 0, 'f', 3).arg(quietLoad.Cpu, 0, 'f', 3);
  out << QStringLiteral("load, window: %1\n").arg(Ratio(windowLoad, quietLoad));

  double worstSort = 0;
  QString worstColumn;
  for (int c = 0; c < grid->model()->columnCount(); ++c) {
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
      const double s = Seconds([&] {
        grid->sortByColumn(c, order);
        QApplication::processEvents();
      });
      if (qEnvironmentVariableIsSet("WINDOW_BENCH_VERBOSE"))
        out << grid->model()->headerData(c, Qt::Horizontal).toString() << ' ' << s << '\n';
      if (s > worstSort) {
        worstSort = s;
        worstColumn = grid->model()->headerData(c, Qt::Horizontal).toString();
      }
    }
  }
  grid->sortByColumn(0, Qt::AscendingOrder);
  out << QStringLiteral("slowest sort: %1 s (%2)\n").arg(worstSort, 0, 'f', 3).arg(worstColumn);

  {
    // A screen reader connected: the accessibility layer keeps an
    // interface, and with it a persistent index, for every cell it was told
    // about. A reader that walked the grid leaves one per row, and one per
    // cell of the rows it read out (here the first 5,000).
    QAccessible::setActive(true);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
    if (table && table->tableInterface()) {
      const int columns = grid->model()->columnCount();
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < (r < 5000 ? columns : 1); ++c) table->tableInterface()->cellAt(r, c);
    }
    grid->selectRow(rows / 2);
    QApplication::processEvents();
    double worst = 0;
    for (const int c : {2, 1, 0}) {
      worst = std::max(worst, Seconds([&] {
        grid->sortByColumn(c, c == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
        QApplication::processEvents();
      }));
    }
    out << QStringLiteral("sort, accessibility client connected: %1 s\n").arg(worst, 0, 'f', 3);
    QAccessible::setActive(false);
  }

  auto* change = w->findChild<QWidget*>(QStringLiteral("btChangeAmountSign"));
  const double flip = Median3([] {}, [&] {
    QMetaObject::invokeMethod(change, "click");
    QApplication::processEvents();
  });
  out << QStringLiteral("Change + / -: %1 s\n").arg(flip, 0, 'f', 3);
  // Three flips: a fourth gives the rows their own signs back.
  QMetaObject::invokeMethod(change, "click");
  QApplication::processEvents();

  out << QStringLiteral("paint at top, middle, end: %1, %2, %3 ms\n")
             .arg(PaintAt(grid, 0) * 1e3, 0, 'f', 2)
             .arg(PaintAt(grid, rows / 2) * 1e3, 0, 'f', 2)
             .arg(PaintAt(grid, std::max(0, rows - 1)) * 1e3, 0, 'f', 2);

  // The same statement once the history knows every row: each load then
  // looks its rows up and marks them converted before. (A history with no
  // rows is not asked.)
  w->SaveDialogOverride = [](const QString&) { return QDir::home().filePath(QStringLiteral("converted.qbo")); };
  if (auto* open = w->findChild<QAbstractButton*>(QStringLiteral("ckOpenAfterSave"))) open->setChecked(false);
  grid->sortByColumn(0, Qt::AscendingOrder);
  w->findChild<QAbstractButton*>(QStringLiteral("btSave"))->click();
  QApplication::processEvents();
  const TTimes knownLoad = Median5Times([&] {
    w->LoadFiles({file});
    QApplication::processEvents();
  });
  out << QStringLiteral("load, window, every row in the history: %1, %2 rows marked\n")
             .arg(Ratio(knownLoad, quietLoad))
             .arg(w->Session().ConvertedCount());
  return 0;
}
