/*
 * Gives the rest of the program its folders, version string, message boxes and document opening,
 * all resting on one state object kept for the life of the process. The setters change that state
 * and the public functions consult it on each call, falling back to a default where a field is
 * empty: the real program folder, standard error or xdg-open. Folder lookups go through Qt's
 * standard paths and then through two helpers that settle whether a trailing slash is present.
 * Nothing here locks the state, so setters must not run while another thread uses it.
 */
#include "support/Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

#include "BuildInfo.h"
#include "support/Codecs.h"

namespace {

// An empty string or empty function in a field means "use the default", so a freshly constructed
// object is the reset state.
struct TUtilsState {
  QString ProgramFolder;
  QString MessageCaption;
  TMessageBoxHandler MessageBoxHandler;
  TDocumentOpener DocumentOpener;
};

// The object is built on the first call, so code that runs during static initialisation of another
// source file can already use it.
TUtilsState& State() {
  static TUtilsState state;
  return state;
}

// Strips repeated slashes too, but never the last remaining character: "/home/u//" becomes
// "/home/u" and "/" stays "/".
QString WithoutTrailingSeparator(QString path) {
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}

// An empty path stays empty; adding a slash would turn "no folder" into the root folder.
QString WithTrailingSeparator(const QString& path) {
  if (path.isEmpty() || path.endsWith(u'/')) return path;
  return path + u'/';
}

// The folder of all users beside the per-user one: the first shared XDG
// data folder (usually /usr/local/share).
QString CommonAppDataFolder() {
  // The list includes the per-user folder as well, so that one is skipped by comparing values.
  // With no other folder listed the result is empty.
  const QStringList all = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
  const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  for (const QString& folder : all) {
    if (folder != own) return folder;
  }
  return QString();
}

// Works out the answer from the flags alone. MB_YESNOCANCEL | MB_DEFBUTTON2 is 0x0103: type 3
// picks the three-button row, and 0x0100 >> 8 gives index 1, which is IDNO.
int DefaultButton(int flags) {
  static const int kOk[] = {IDOK};
  static const int kOkCancel[] = {IDOK, IDCANCEL};
  static const int kYesNoCancel[] = {IDYES, IDNO, IDCANCEL};
  static const int kYesNo[] = {IDYES, IDNO};
  const int* buttons = kOk;
  int count = 1;
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
      buttons = kOkCancel;
      count = 2;
      break;
    case MB_YESNOCANCEL:
      buttons = kYesNoCancel;
      count = 3;
      break;
    case MB_YESNO:
      buttons = kYesNo;
      count = 2;
      break;
    default:
      break;
  }
  const int index = (flags & MB_DEFMASK) >> 8;
  // A default number beyond the box's buttons falls back to the first: MB_OK with MB_DEFBUTTON3
  // gives index 2 against a count of 1, so IDOK.
  return buttons[index < count ? index : 0];
}

int MessageToStandardError(const QString& text, int flags, const QString& caption) {
  std::fprintf(stderr, "%s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
  std::fflush(stderr);
  return DefaultButton(flags);
}

void OpenWithXdgOpen(const QString& target) {
  QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{target});
}

// The first line of origin.txt: only the head of the file is read, since
// only 50 characters of it count. A line break ends the line; a head cut in
// the middle of a UTF-8 sequence loses that sequence rather than making the
// whole head look like another code page.
QString ReadOriginTag(const QString& folder) {
  constexpr qint64 kHeadBytes = 4096;
  constexpr qsizetype kMaxTagLength = 50;
  QFile file(WithTrailingSeparator(folder) + QStringLiteral("origin.txt"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  QByteArray head = file.read(kHeadBytes);
  if (head.isEmpty()) return QString();

  int bomLength = 0;
  const Codecs::TBom bom = Codecs::DetectBom(head, &bomLength);
  QString text;
  // In UTF-16 a byte of 0x0A may be half of another character, such as U+010A, so here the line
  // break is looked for only after decoding. An odd last byte is half a unit and is dropped.
  if (bom == Codecs::TBom::Utf16LE || bom == Codecs::TBom::Utf16BE) {
    if (head.size() % 2 != 0) head.chop(1);
    text = Codecs::DecodeFileBytes(head, Codecs::CP_WESTERN);
  } else {
    const qsizetype lineEnd = [&] {
      for (qsizetype i = bomLength; i < head.size(); ++i) {
        if (head[i] == '\r' || head[i] == '\n') return i;
      }
      return qsizetype(-1);
    }();
    // Cutting at the line break before decoding keeps later lines from influencing how the first
    // one is decoded.
    if (lineEnd >= 0) {
      head.truncate(lineEnd);
    } else if (head.size() == kHeadBytes) {
      qsizetype cut = head.size();
      int back = 0;
      // Steps back over continuation bytes to the lead byte. If the head ends in E2 82, cut passes
      // 82, finds E2 and both go. A complete final sequence is dropped as well, which does not
      // matter 4096 bytes into a line that counts for 50 characters.
      while (cut > bomLength && back < 3 && (static_cast<unsigned char>(head[cut - 1]) & 0xC0) == 0x80) {
        --cut;
        ++back;
      }
      if (cut > bomLength && static_cast<unsigned char>(head[cut - 1]) >= 0xC0) head.truncate(cut - 1);
    }
    text = Codecs::DecodeFileBytes(head, Codecs::CP_WESTERN);
  }

  qsizetype lineEnd = text.size();
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      lineEnd = i;
      break;
    }
  }
  // The limit applies before trimming, so leading blanks use it up: 10 blanks and 45 letters leave
  // a tag of 40 letters.
  QString tag = text.left(qMin(lineEnd, kMaxTagLength));
  qsizetype begin = 0;
  qsizetype end = tag.size();
  while (begin < end && tag[begin].unicode() <= 0x20) ++begin;
  while (end > begin && tag[end - 1].unicode() <= 0x20) --end;
  return tag.mid(begin, end - begin);
}

// Canonical paths resolve symbolic links, so a link to the program counts as the program. They are
// empty for a missing file, hence the check that keeps two empty paths from matching.
bool IsRunningProgram(const QString& exeName) {
  if (!QCoreApplication::instance()) return false;
  const QString running = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  return !running.isEmpty() && QFileInfo(exeName).canonicalFilePath() == running;
}

}  // namespace

QString GetSpecialFolder(int csidl) {
  QString folder;
  switch (csidl) {
    case CSIDL_APPDATA:
      folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
      break;
    case CSIDL_LOCAL_APPDATA:
      folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
      break;
    case CSIDL_PERSONAL:
      folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
      break;
    case CSIDL_DESKTOPDIRECTORY:
      folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
      break;
    case CSIDL_PROFILE:
      folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
      break;
    case CSIDL_COMMON_APPDATA:
      folder = CommonAppDataFolder();
      break;
    default:
      break;
  }
  return WithoutTrailingSeparator(folder);
}

QString GetDocumentsFolder() { return GetSpecialFolder(CSIDL_PERSONAL); }

QString GetCommonAppDataFolder() { return GetSpecialFolder(CSIDL_COMMON_APPDATA); }

QString GetDownloadsFolder() {
  // The XDG downloads folder may carry a translated name, so ask for it
  // rather than appending "Downloads" to the home folder.
  const QString downloads =
      WithoutTrailingSeparator(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
  // The desktop may name a folder that was never created, so its existence is tested before it is
  // returned.
  if (!downloads.isEmpty() && QFileInfo(downloads).isDir()) return downloads;
  return GetDocumentsFolder();
}

QString GetTempFolder() { return WithTrailingSeparator(QDir::tempPath()); }

QString GetDataFolder(const QString& name, const QString& base) {
  const QString root = base.isEmpty() ? GetDocumentsFolder() : base;
  const QString folder = WithTrailingSeparator(WithTrailingSeparator(root) + name);
  QDir().mkpath(folder);
  return folder;
}

// Qt knows the program's folder only once an application object exists; before that, and with no
// folder set, the result is empty.
QString ProgramFolder() {
  if (!State().ProgramFolder.isEmpty()) return State().ProgramFolder;
  if (!QCoreApplication::instance()) return QString();
  return QCoreApplication::applicationDirPath();
}

void SetProgramFolder(const QString& folder) { State().ProgramFolder = folder; }

// For another program the version part stays empty, so an origin line "beta" there yields just
// "-beta", while the running program gets its version followed by "-beta".
QString GetAppVersionString(const QString& exeName) {
  QString version;
  QString folder;
  if (exeName.isEmpty() || IsRunningProgram(exeName)) {
    version = QStringLiteral(QUILLON_FILE_VERSION);
    folder = exeName.isEmpty() ? ProgramFolder() : QFileInfo(exeName).absolutePath();
  } else {
    folder = QFileInfo(exeName).absolutePath();
  }
  if (folder.isEmpty()) return version;
  const QString origin = ReadOriginTag(folder);
  if (!origin.isEmpty()) version += u'-' + origin;
  return version;
}

void SetMessageBoxHandler(TMessageBoxHandler handler) { State().MessageBoxHandler = std::move(handler); }

void SetMessageCaption(const QString& caption) { State().MessageCaption = caption; }

QString MessageCaption() { return State().MessageCaption; }

int ShowMessageBox(const QString& text, int flags, const QString& caption) {
  const QString shown = caption.isEmpty() ? State().MessageCaption : caption;
  if (State().MessageBoxHandler) return State().MessageBoxHandler(text, flags, shown);
  return MessageToStandardError(text, flags, shown);
}

void SetDocumentOpener(TDocumentOpener opener) { State().DocumentOpener = std::move(opener); }

void OpenDocument(const QString& target) {
  if (State().DocumentOpener) {
    State().DocumentOpener(target);
  } else {
    OpenWithXdgOpen(target);
  }
}

QString NormalizeSpaces(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    if (c.unicode() == 0x00A0 || c.unicode() == 0xC2A0) c = u' ';
  }
  return out;
}

// Assigning a whole new object also destroys the installed handlers, together with whatever they
// captured.
void ResetUtilsState() { State() = TUtilsState(); }
