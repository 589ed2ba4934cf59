#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>

#include "support/ZipArchive.h"

class QTemporaryDir;

// Fetching and installing a newer version of the program from the download
// server. Everything travels over HTTPS with the system's certificate
// checks, the archive is checked against the SHA-256 digest the information
// file announces before anything is taken out of it, and nothing runs with
// more rights than the user has: an installation the user cannot write to is
// pointed at the download page instead.

// The name every download folder starts with; the setup run removes only a
// folder named so.
inline constexpr char kUpdateDownloadFolderPrefix[] = "quillon-update-";

// What the information file on the server says. One "name=value" pair a
// line, names in any letter case, the first line of a name counting.
struct TUpdateInfo {
  QString Version;
  QString Description;
  QString Sha256;  // the archive's digest in hexadecimal, as written
  // Whether the text reads as an information file at all: at least one
  // line names one of the values above, and it is no markup page (the
  // sign-in page of a hotel's network answers any address).
  bool Recognized = false;
};
TUpdateInfo ParseUpdateInfo(const QByteArray& text);

// Compares two version texts part by part as numbers ("3.0.10.0" is after
// "3.0.9.0"); missing parts count as 0 and a suffix after "-" (the origin
// tag) is left out. Negative, zero or positive as strcmp; a text that is
// not made of numbers sorts before every version.
int CompareVersions(const QString& a, const QString& b);
// Whether candidate names a later version than current. A candidate that is
// empty or not made of numbers is never newer.
bool IsNewerVersion(const QString& candidate, const QString& current);

// The download position (0 to 100) after received bytes of total; a total
// that is unknown (not positive) or smaller than what arrived gives 100.
// Halves round to the even neighbour.
int DownloadPosition(qint64 received, qint64 total);

using TUpdateProgressProc = std::function<void(int position)>;
using TUpdateCancelProc = std::function<bool()>;
using TUpdateFailureProc = std::function<void()>;
// Runs the download and start; true when the new program was started.
using TUpdateProceedProc =
    std::function<bool(TUpdateProgressProc aProgressProc, TUpdateCancelProc aCancelProc,
                       TUpdateFailureProc aFailureProc)>;

// How the offer window closed: the new program started, the download or
// unpacking failed, or the user left without updating.
enum class TUpdateOfferResult { Ok, Abort, Cancel };

// What the offer window shows.
struct TUpdateOffer {
  QString Version;
  QString Description;
  QString ProductURL;  // the download page
  // False when this installation cannot replace its own program file (a
  // system package): the offer then points to the download page.
  bool CanInstall = true;
};
using TUpdateOfferProc =
    std::function<TUpdateOfferResult(const TUpdateOffer& offer, const TUpdateProceedProc& proceed)>;

// Results of DoUpdate.
namespace UpdateResult {
constexpr quint16 UpToDate = 0;
constexpr quint16 Started = 1;      // the new program runs; this instance ends
constexpr quint16 Failed = 2;       // accepted, but the download, check or start failed
constexpr quint16 NotUpdated = 3;   // the check failed, or the user left the offer
}  // namespace UpdateResult

// Why an update was refused: the archive did not match the digest the
// information file announced, or the file announced none.
QString UpdateNotVerifiedText();

class TSelfUpdater {
 public:
  TSelfUpdater();
  ~TSelfUpdater();
  TSelfUpdater(const TSelfUpdater&) = delete;
  TSelfUpdater& operator=(const TSelfUpdater&) = delete;

  // Asks the server whether a newer version exists and, when it does, shows
  // the offer through FOfferProc. SpecialParams are the arguments the new
  // program is started with. See UpdateResult; ErrorText() says why a
  // check or an accepted update failed.
  quint16 DoUpdate(const QString& Version, const QString& VersionURL, const QString& SetupURL,
                   const QStringList& SpecialParams, const QString& SetupName, const QString& ProductURL);
  // Downloads the archive, checks its digest, takes the program out and
  // starts it. The failure callback is called last in every case, so the
  // offer closes as failed unless true comes back.
  bool Proceed(const TUpdateProgressProc& aProgressProc, const TUpdateCancelProc& aCancelProc,
               const TUpdateFailureProc& aFailureProc);

  // The installing half, run by the new program: keeps a copy of dest under
  // the backup name (unless a file there is no program of ours: it is not
  // ours to overwrite) and replaces dest with source, trying up to four times
  // a retry delay apart (the old program may still be ending). dest is
  // written beside and renamed over, so an interrupted copy leaves the old
  // program whole.
  static bool CopyMe(const QString& source, const QString& dest);
  // Starts the installed program without arguments after a short wait;
  // false when it is missing or cannot be started.
  static bool StartMe(const QString& location);
  // "Quillon.exe" gives "Quillon_previous.exe", "quillon" "quillon_previous".
  static QString BackupName(const QString& dest);
  // Whether a setup run of self may put itself at target: target carries
  // self's file name (letter case aside: the archive names the download
  // "Quillon", the installed file is "quillon") and, when it exists, is an
  // executable of ours (an ELF file). A statement, a folder or any other
  // program handed over by mistake must never be turned into this one. A
  // missing target destroys nothing and is created.
  static bool IsProgramToReplace(const QString& self, const QString& target);
  // Whether fileName starts as an ELF executable does.
  static bool IsElfFile(const QString& fileName);
  // Whether the user may put a new program file beside fileName: the one
  // test that tells a private copy from a system package.
  static bool CanReplaceFile(const QString& fileName);

  // Set while a download runs; a cancel request clears it.
  static bool DownloadContinues();

  // The most the information file may hold: it is a few short lines, and a
  // server sending without end must not fill memory.
  static constexpr qint64 kDefaultMaxInfoBytes = 64 * 1024;
  // The most the archive may hold: no version of this program comes near
  // the largest program file the unpacker takes out, and a server sending
  // without end must not fill the disk.
  static constexpr qint64 kDefaultMaxArchiveBytes = kMaxProgramFileSize;
  qint64 FMaxInfoBytes = kDefaultMaxInfoBytes;
  qint64 FMaxArchiveBytes = kDefaultMaxArchiveBytes;

  // The setup run, once installed: removes the download folder it ran from
  // (the program and anything else the download left in it). Only a folder
  // of the name the download gives, right in the temporary folder, is
  // touched.
  static void RemoveDownloadFolder(const QString& self);

  // Pauses of the installing half, in milliseconds: before each copy
  // attempt and before the start. Tests shorten them.
  static int RetryDelayMs;
  static int StartDelayMs;

  // Why the last check or update failed, for the user; empty when nothing
  // failed (an up-to-date answer or a closed offer is no failure).
  QString ErrorText() const { return FErrorText; }
  // Where the archive is downloaded to; valid from the start of Proceed.
  QString ArchiveFileName() const { return FArchiveFileName; }

  QString FSetupName;
  QString FSetupURL;
  QStringList FParameters;
  // The installed program an update replaces.
  QString FProgramFile;
  TUpdateOfferProc FOfferProc;
  // Asked while the information file is awaited; true ends the check
  // without an answer (the window it was asked from has closed).
  std::function<bool()> FStopCheckProc;
  // Whether the last check was ended from outside before the server
  // answered: nobody is waiting for its outcome any more.
  bool Interrupted() const { return FInterrupted; }
  // Asks the application to end once the new program runs. Unset, the
  // caller ends it on UpdateResult::Started, after the offer has closed;
  // quitting from inside the offer would find its window still open.
  std::function<void()> FTerminateProc;

 private:
  bool Download(const TUpdateProgressProc& progress, const TUpdateCancelProc& cancel);
  bool StartDownloaded();

  TUpdateProgressProc FProgressProc;
  TUpdateCancelProc FCancelProc;
  TUpdateFailureProc FFailureProc;
  QString FExpectedSha256;
  // The digest of the archive, computed as its bytes arrived.
  QByteArray FReceivedSha256;
  QString FErrorText;
  bool FInterrupted = false;
  QString FArchiveFileName;
  // A folder only this user can enter, so nobody else can swap the program
  // between its check and its start.
  std::unique_ptr<QTemporaryDir> FDownloadFolder;
};

// What became of a "setup" run.
enum class TSetupResult {
  Installed,     // target now holds self and was started
  Refused,       // target is not a copy of this program: left as it was
  NotInstalled,  // copying or starting failed; the run goes on as an ordinary start
};

// The "setup" run of a freshly downloaded program: when target is a copy of
// this program, CopyMe from self over target, then StartMe on target.
TSetupResult RunSetup(const QString& self, const QString& target);
