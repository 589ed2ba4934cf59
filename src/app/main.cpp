#include <QCoreApplication>
#include <QFileDevice>
#include <QFileInfo>
#include <QTextStream>
#include <csignal>
#include <cstdio>

#include "identity/AppVersion.h"
#include "cli/CommandLine.h"
#include "cli/JsonReport.h"
#include "identity/MyApp.h"
#include "cli/LargeRunHeap.h"
#include "cli/QuietRun.h"
#include "cli/WindowModule.h"
#include "update/SelfUpdater.h"
#include "recognize/DateHelper.h"
#include "support/LocaleInfo.h"

// The window's library, carried inside the program (WindowModuleImage.cpp).
extern "C" const unsigned char quillon_window_image[];
extern "C" const unsigned char quillon_window_image_end[];

namespace {

// A text stream on a C stream keeps what it wrote in its own file's
// buffer until that file is closed or flushed; a process that ends without
// destructors must hand it over first.
void FlushToSystem(QTextStream& stream) {
  stream.flush();
  if (auto* file = qobject_cast<QFileDevice*>(stream.device())) file->flush();
}

// While TZ is unset, the C library reads the zone file's status again for
// every local time Qt asks about: a file system call per date, a fifth of
// a large --json run. Naming the very file it would read lets it keep what
// it read. A TZ the user set (even empty, meaning UTC) stays as it is.
void NameTheLocalZoneOnce() {
#if defined(Q_OS_LINUX)
  constexpr char kZoneFile[] = "/etc/localtime";
  if (!qEnvironmentVariableIsSet("TZ") && QFileInfo::exists(QLatin1StringView(kZoneFile)))
    qputenv("TZ", QByteArray(":") + kZoneFile);
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
  // A write past the file-size limit should fail and be reported like a full
  // disk, not end the process before it can say what happened.
  std::signal(SIGXFSZ, SIG_IGN);
  // Decide the kind of run from the arguments alone, before any window
  // exists: a quiet conversion or an inspection must work without a display.
  TCommandLine cmd = ParseCommandLine(argc, argv);

  if (cmd.SetupRequested) {
    // A downloaded update installs itself over the program that fetched it
    // and starts the installed copy; the window waits for a failure.
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    switch (RunSetup(self, cmd.SetupTarget)) {
      case TSetupResult::Installed:
        // The installed copy runs; the download has served.
        TSelfUpdater::RemoveDownloadFolder(self);
        return 0;
      case TSetupResult::Refused:
        // Only ever this program is replaced; whatever else was named is
        // left byte for byte.
        QTextStream(stderr) << "quillon setup: " << cmd.SetupTarget
                            << " is not a copy of this program; it was left as it is.\n";
        return ExitCode::Usage;
      case TSetupResult::NotInstalled:
        cmd.SetupFailed = true;
        break;
    }
  }

  QTextStream out(stdout);
  QTextStream err(stderr);
  switch (cmd.Mode) {
    case TCommandLine::TMode::Help:
      out << cmd.HelpText;
      return 0;
    case TCommandLine::TMode::Version:
      out << ProductName() << ' ' << FileVersion() << '\n';
      return 0;
    case TCommandLine::TMode::UsageError:
      err << cmd.Error << "\n\n" << cmd.HelpText;
      return ExitCode::Usage;
    case TCommandLine::TMode::Quiet:
    case TCommandLine::TMode::Inspect: {
      NameTheLocalZoneOnce();
      QCoreApplication app(argc, argv);
      QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
      QCoreApplication::setOrganizationName(QStringLiteral("Corvella"));
      InitLocaleInfoFromSystem();
      TDateHelper::InitFromLocale();
      InitMyApp();
      PrepareHeapForInput(InputBytes(cmd.Arguments));
      const int code =
          cmd.Mode == TCommandLine::TMode::Quiet ? RunQuietConversion(cmd, err) : RunInspect(cmd, out, err);
      FlushToSystem(out);
      FlushToSystem(err);
      return EndRunProcess(code);
    }
    case TCommandLine::TMode::Window:
      break;
  }
  // The window's libraries are loaded only now, so no other run pays for
  // them.
  return RunWindowModule(argc, argv, cmd.SetupFailed ? kWindowRunSetupFailed : 0, quillon_window_image,
                         static_cast<std::size_t>(quillon_window_image_end - quillon_window_image));
}
