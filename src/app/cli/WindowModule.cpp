#include "WindowModule.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "BuildInfo.h"
#include "cli/CommandLine.h"

// Kernels before 6.3 know neither flag; every memory file is executable there.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace {

constexpr char kLibraryName[] = "quillon-window";

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The loader's reason, without the file name it starts with.
QString LoaderError(const QByteArray& loaded) {
  const QString error = QString::fromLocal8Bit(dlerror());
  const QString prefix = QFile::decodeName(loaded) + QStringLiteral(": ");
  return error.startsWith(prefix) ? error.mid(prefix.size()) : error;
}

bool WriteAll(int fd, const void* bytes, std::size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The library from an anonymous memory file: nothing on disk, nothing
// another process could swap.
void* LoadFromMemory(const void* image, std::size_t size, QString* reason) {
  if (qEnvironmentVariableIsSet(kWindowModuleNoMemoryFileForTests)) {
    *reason = SystemError(EACCES);
    return nullptr;
  }
  int fd = memfd_create(kLibraryName, MFD_CLOEXEC | MFD_EXEC);
  if (fd < 0 && errno == EINVAL) fd = memfd_create(kLibraryName, MFD_CLOEXEC);
  if (fd < 0) {
    *reason = SystemError(errno);
    return nullptr;
  }
  void* library = nullptr;
  if (!WriteAll(fd, image, size)) {
    *reason = SystemError(errno);
  } else {
    // The loader opens the file again by this name and keeps its own
    // mapping, so ours is closed right after.
    const QByteArray path = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
    library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) *reason = LoaderError(path);
  }
  close(fd);
  return library;
}

// Loading a file runs its code in this process, so the folder it is written
// to must be one nobody but this user and the system can change: the first
// of path and the folders above it that belongs to someone else, or that
// anyone may write to without the sticky bit that protects /tmp's entries,
// is returned.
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

// The library from a file in a fresh folder below base (mkdtemp makes it
// 0700), unlinked as soon as it is loaded or fails to load.
void* LoadFromFolder(const QString& base, const void* image, std::size_t size, QString* reason) {
  char* resolved = realpath(QFile::encodeName(base).constData(), nullptr);
  if (!resolved) {
    *reason = SystemError(errno);
    return nullptr;
  }
  const QByteArray real(resolved);
  std::free(resolved);
  const QByteArray changeable = ChangeableByOthers(real);
  if (!changeable.isEmpty()) {
    *reason = QStringLiteral("%1 can be changed by other users").arg(QFile::decodeName(changeable));
    return nullptr;
  }
  QByteArray folder = real + '/' + kLibraryName + "-XXXXXX";
  if (!mkdtemp(folder.data())) {
    *reason = SystemError(errno);
    return nullptr;
  }
  const QByteArray file = folder + '/' + kLibraryName + ".so";
  void* library = nullptr;
  const int fd = open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) {
    *reason = SystemError(errno);
  } else {
    const bool written = WriteAll(fd, image, size);
    const int writeError = errno;
    if (close(fd) != 0 || !written) {
      *reason = SystemError(written ? errno : writeError);
    } else {
      library = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
      if (!library) *reason = LoaderError(file);
    }
    unlink(file.constData());
  }
  rmdir(folder.constData());
  return library;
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

int RunWindowModule(int argc, char* argv[], unsigned flags, const void* image, std::size_t size) {
  // Nothing is loaded for a run that cannot show a window anyway.
  if (!WindowSystemAvailable()) return ReportNoWindowSystem();
  // Every symbol is bound at loading: a library that does not fit the
  // installed Qt fails there, with the loader's reason, and not in the
  // middle of a run.
  QString reason;
  void* library = LoadFromMemory(image, size, &reason);
  if (!library) {
    QStringList reasons{QStringLiteral("in memory: ") + reason};
    // The runtime folder is the user's own; the temporary folder is where
    // a system without one keeps such files.
    QStringList bases;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) bases << runtime;
    if (!bases.contains(QDir::tempPath())) bases << QDir::tempPath();
    for (const QString& base : bases) {
      library = LoadFromFolder(base, image, size, &reason);
      if (library) break;
      reasons << QStringLiteral("in %1: %2").arg(base, reason);
    }
    if (!library) {
      return CannotOpen(
          QStringLiteral("its built-in library could not be loaded (%1).").arg(reasons.join(QStringLiteral("; "))));
    }
  }
  const auto entry = reinterpret_cast<TWindowModuleEntry>(dlsym(library, kWindowModuleEntry));
  if (!entry) {
    return CannotOpen(QStringLiteral("its built-in library has no entry (%1).")
                          .arg(QString::fromLocal8Bit(dlerror())));
  }
  const TWindowModule* module = entry();
  const QLatin1StringView ours(QUILLON_FILE_VERSION);
  if (!module || !module->Version || ours != QLatin1StringView(module->Version) ||
      module->Interface != kWindowModuleInterface || !module->RunWindow) {
    const QString theirs = module && module->Version ? QString::fromLatin1(module->Version) : QStringLiteral("?");
    return CannotOpen(QStringLiteral("its built-in library belongs to version %1 (interface %2), not to this "
                                     "program's %3 (interface %4).")
                          .arg(theirs, QString::number(module ? module->Interface : 0), ours,
                               QString::number(kWindowModuleInterface)));
  }
  return module->RunWindow(argc, argv, flags);
}
