#include "WindowModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "BuildInfo.h"
#include "cli/CommandLine.h"

namespace {

// The folder of the running program's file, links resolved; empty when the
// system does not say.
QString ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return QString();
  return QFileInfo(QFile::decodeName(QByteArray(path, n))).absolutePath();
}

// The loader's reason, without the file name it starts with.
QString LoaderError(const QByteArray& loaded) {
  const QString error = QString::fromLocal8Bit(dlerror());
  const QString prefix = QFile::decodeName(loaded) + QStringLiteral(": ");
  return error.startsWith(prefix) ? error.mid(prefix.size()) : error;
}

// Loading a library runs its code in this process, so only a file that
// nobody but this user and the system can change or swap is loaded: the
// first of path (links resolved) and the folders above it that belongs to
// someone else, or that anyone may write to without the sticky bit that
// protects /tmp's entries, is returned. A copy of the program started from
// a shared folder (an update runs from the temporary folder) must never take
// a library someone else put beside it.
QByteArray ChangeableByOthers(const QByteArray& path) {
  const uid_t self = geteuid();
  QByteArray at = path;
  for (;;) {
    struct stat info;
    if (lstat(at.constData(), &info) != 0) return at;
    const bool foreign = info.st_uid != 0 && info.st_uid != self;
    const bool open = (info.st_mode & S_IWOTH) && !(S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX));
    if (foreign || open) return at;
    if (at == "/") return QByteArray();
    const qsizetype slash = at.lastIndexOf('/');
    at = slash <= 0 ? QByteArray("/") : at.left(slash);
  }
}

int CannotOpen(const QString& reason) {
  QTextStream(stderr) << "The window cannot open: " << reason << '\n';
  return ExitCode::Usage;
}

}  // namespace

bool WindowSystemAvailable() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) return true;
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int ReportNoWindowSystem() {
  QTextStream(stderr) << "The window needs a display, and none was found (DISPLAY is not set). To convert "
                         "without a window, name the statements and an output file: quillon statement.ofx "
                         "out.qbo (quillon --help tells more).\n";
  return ExitCode::Usage;
}

QString WindowModuleFile() {
  return QDir::cleanPath(ProgramFolder() + QLatin1Char('/') + QLatin1StringView(QUILLON_WINDOW_MODULE_FILE));
}

int RunWindowModule(int argc, char* argv[], unsigned flags) {
  // Nothing is loaded for a run that cannot show a window anyway.
  if (!WindowSystemAvailable()) return ReportNoWindowSystem();
  const QString file = WindowModuleFile();
  // The file checked is the file loaded: the resolved path, so that no link
  // on the way can be turned elsewhere in between.
  char* resolved = realpath(QFile::encodeName(file).constData(), nullptr);
  if (!resolved) {
    return CannotOpen(QStringLiteral("its library %1 could not be loaded (%2).")
                          .arg(file, QString::fromLocal8Bit(std::strerror(errno))));
  }
  const QByteArray loaded(resolved);
  std::free(resolved);
  const QByteArray changeable = ChangeableByOthers(loaded);
  if (!changeable.isEmpty()) {
    return CannotOpen(QStringLiteral("its library %1 was not loaded: %2 can be changed by other users.")
                          .arg(file, QFile::decodeName(changeable)));
  }
  // Every symbol is bound now: a library that does not fit the installed
  // Qt fails here, with the loader's reason, and not in the middle of a run.
  void* library = dlopen(loaded.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    return CannotOpen(QStringLiteral("its library %1 could not be loaded (%2).").arg(file, LoaderError(loaded)));
  }
  const auto entry = reinterpret_cast<TWindowModuleEntry>(dlsym(library, kWindowModuleEntry));
  if (!entry) {
    return CannotOpen(QStringLiteral("%1 is not the window's library (%2).").arg(file, LoaderError(loaded)));
  }
  const TWindowModule* module = entry();
  const QLatin1StringView ours(QUILLON_FILE_VERSION);
  if (!module || !module->Version || ours != QLatin1StringView(module->Version) ||
      module->Interface != kWindowModuleInterface || !module->RunWindow) {
    const QString theirs = module && module->Version ? QString::fromLatin1(module->Version) : QStringLiteral("?");
    return CannotOpen(QStringLiteral("its library %1 belongs to version %2 (interface %3), not to this "
                                     "program's %4 (interface %5); install both from one build.")
                          .arg(file, theirs, QString::number(module ? module->Interface : 0), ours,
                               QString::number(kWindowModuleInterface)));
  }
  return module->RunWindow(argc, argv, flags);
}
