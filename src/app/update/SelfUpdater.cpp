#include "SelfUpdater.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <optional>

#include "support/Utils.h"
#include "support/ZipArchive.h"

namespace {

// The information file is small: a server that sends nothing for this long
// is not going to.
constexpr int kInfoTimeoutMs = 15000;
// The archive may come slowly, but not stall.
constexpr int kArchiveTimeoutMs = 60000;
constexpr int kCopyAttempts = 4;
// How soon a "Later" click stops a download that receives nothing.
constexpr int kCancelPollMs = 100;

bool SDownloadContinues = false;

QString Tr(const char* text) { return QString::fromUtf8(text); }

// Only HTTPS: the archive becomes a program this user runs, so whoever
// could change it on the way could run code here.
bool IsSecureAddress(const QUrl& url) {
  return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

QString InsecureAddressText(const QString& address) {
  return Tr("The update address \"%1\" is not a secure (https) address.").arg(address);
}

QNetworkRequest MakeRequest(const QUrl& url, int timeoutMs) {
  QNetworkRequest request(url);
  request.setTransferTimeout(timeoutMs);
  // A mirror may redirect, but never from HTTPS to plain HTTP.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  return request;
}

// Runs the event loop until the reply is finished, so the window keeps
// painting and a "Later" click arrives while we wait. False when the wait
// was ended from outside (the application quitting): the reply is then
// aborted, and what came so far must not count as the answer.
bool WaitFor(QNetworkReply* reply) {
  if (!reply->isFinished()) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (reply->isFinished()) return true;
  reply->abort();
  return false;
}

// Qt reports its own transfer time-out as a cancelled operation; the user
// cancelled nothing.
QString ReplyErrorText(QNetworkReply* reply) {
  if (reply->error() == QNetworkReply::OperationCanceledError ||
      reply->error() == QNetworkReply::TimeoutError)
    return Tr("The server did not answer in time.");
  return reply->errorString();
}

std::optional<QList<quint64>> VersionParts(const QString& text) {
  QString core = text.trimmed();
  const qsizetype dash = core.indexOf(u'-');
  if (dash >= 0) core.truncate(dash);
  if (core.isEmpty()) return std::nullopt;
  QList<quint64> parts;
  for (const QString& part : core.split(u'.')) {
    if (part.isEmpty()) return std::nullopt;
    for (const QChar c : part)
      if (c < u'0' || c > u'9') return std::nullopt;
    bool ok = false;
    const quint64 n = part.toULongLong(&ok);
    if (!ok) return std::nullopt;
    parts << n;
  }
  return parts;
}

bool IsSha256Text(const QString& text) {
  if (text.size() != 64) return false;
  for (const QChar c : text)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
  return true;
}

QString FileSha256(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return QString();
  return QString::fromLatin1(hash.result().toHex());
}

// Copies from into a new file beside to and renames it over to, with the
// permissions of from: to is either its old self or a complete copy, never
// half written, and a running program file is replaced, not overwritten.
bool ReplaceWithCopy(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) return false;
  QSaveFile out(to);
  if (!out.open(QIODevice::WriteOnly)) return false;
  QByteArray buffer(64 * 1024, Qt::Uninitialized);
  for (;;) {
    const qint64 n = in.read(buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) break;
    if (out.write(buffer.constData(), n) != n) return false;
  }
  if (!out.setPermissions(in.permissions())) return false;
  return out.commit();
}

}  // namespace

int TSelfUpdater::RetryDelayMs = 1000;
int TSelfUpdater::StartDelayMs = 500;

QString UpdateNotVerifiedText() {
  return Tr("The download could not be verified, so nothing was installed.");
}

TUpdateInfo ParseUpdateInfo(const QByteArray& text) {
  TUpdateInfo info;
  bool hasVersion = false, hasDescription = false, hasSha256 = false;
  const QString decoded = QString::fromUtf8(text);
  for (QStringView line : QStringView(decoded).split(u'\n')) {
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0) continue;
    const QString name = line.left(eq).trimmed().toString().toLower();
    const QString value = line.mid(eq + 1).trimmed().toString();
    if (name == u"version" && !hasVersion) {
      info.Version = value;
      hasVersion = true;
    } else if (name == u"description" && !hasDescription) {
      info.Description = value;
      hasDescription = true;
    } else if (name == u"sha256" && !hasSha256) {
      info.Sha256 = value;
      hasSha256 = true;
    }
  }
  return info;
}

int CompareVersions(const QString& a, const QString& b) {
  const auto pa = VersionParts(a);
  const auto pb = VersionParts(b);
  if (!pa || !pb) return int(pa.has_value()) - int(pb.has_value());
  const qsizetype n = qMax(pa->size(), pb->size());
  for (qsizetype i = 0; i < n; ++i) {
    const quint64 x = pa->value(i, 0);
    const quint64 y = pb->value(i, 0);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool IsNewerVersion(const QString& candidate, const QString& current) {
  return VersionParts(candidate).has_value() && CompareVersions(candidate, current) > 0;
}

int DownloadPosition(qint64 received, qint64 total) {
  if (total <= 0 || received < 0 || total < received) return 100;
  const qint64 scaled = received * 100;
  qint64 q = scaled / total;
  const qint64 r = scaled % total;
  if (2 * r > total || (2 * r == total && (q & 1))) ++q;
  return static_cast<int>(q);
}

TSelfUpdater::TSelfUpdater() = default;

TSelfUpdater::~TSelfUpdater() = default;

bool TSelfUpdater::DownloadContinues() { return SDownloadContinues; }

quint16 TSelfUpdater::DoUpdate(const QString& Version, const QString& VersionURL, const QString& SetupURL,
                                const QStringList& SpecialParams, const QString& SetupName,
                                const QString& ProductURL) {
  FSetupName = SetupName;
  FSetupURL = SetupURL;
  FParameters = SpecialParams;
  FErrorText.clear();

  const QUrl url(VersionURL);
  if (!IsSecureAddress(url)) {
    FErrorText = InsecureAddressText(VersionURL);
    return UpdateResult::NotUpdated;
  }
  QByteArray body;
  {
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(MakeRequest(url, kInfoTimeoutMs));
    if (!WaitFor(reply)) {
      FErrorText = Tr("The check was interrupted.");
      return UpdateResult::NotUpdated;
    }
    if (reply->error() != QNetworkReply::NoError) {
      FErrorText = ReplyErrorText(reply);
      return UpdateResult::NotUpdated;
    }
    body = reply->readAll();
  }

  const TUpdateInfo info = ParseUpdateInfo(body);
  if (!IsNewerVersion(info.Version, Version)) return UpdateResult::UpToDate;
  FExpectedSha256 = info.Sha256;
  if (!FOfferProc) return UpdateResult::NotUpdated;

  TUpdateOffer offer;
  offer.Version = info.Version;
  offer.Description = info.Description;
  offer.ProductURL = ProductURL;
  offer.CanInstall = CanReplaceFile(FProgramFile);
  const TUpdateProceedProc proceed = [this](TUpdateProgressProc p, TUpdateCancelProc c, TUpdateFailureProc f) {
    return Proceed(p, c, f);
  };
  switch (FOfferProc(offer, proceed)) {
    case TUpdateOfferResult::Ok: return UpdateResult::Started;
    case TUpdateOfferResult::Abort: return UpdateResult::Failed;
    case TUpdateOfferResult::Cancel: break;
  }
  return UpdateResult::NotUpdated;
}

bool TSelfUpdater::Proceed(const TUpdateProgressProc& aProgressProc, const TUpdateCancelProc& aCancelProc,
                           const TUpdateFailureProc& aFailureProc) {
  FProgressProc = aProgressProc;
  FCancelProc = aCancelProc;
  FFailureProc = aFailureProc;
  FErrorText.clear();
  FArchiveFileName.clear();

  bool started = false;
  if (!IsSha256Text(FExpectedSha256)) {
    // Without a digest there is nothing to check the archive against, so
    // it is not even fetched.
    FErrorText = UpdateNotVerifiedText();
  } else {
    FDownloadFolder = std::make_unique<QTemporaryDir>(GetTempFolder() + QStringLiteral("quillon-update-XXXXXX"));
    if (!FDownloadFolder->isValid()) {
      FErrorText = Tr("Cannot create a folder for the download: %1").arg(FDownloadFolder->errorString());
    } else {
      FArchiveFileName = FDownloadFolder->filePath(QFileInfo(FSetupName).fileName());
      started = Download(FProgressProc, FCancelProc) && StartDownloaded();
    }
    if (started) {
      // The new program runs from there and installs itself from there.
      FDownloadFolder->setAutoRemove(false);
    } else {
      // Takes the partial or refused archive, and anything taken out of it, away.
      FDownloadFolder.reset();
    }
  }
  if (started && FTerminateProc) FTerminateProc();
  if (FFailureProc) FFailureProc();
  return started;
}

bool TSelfUpdater::Download(const TUpdateProgressProc& progress, const TUpdateCancelProc& cancel) {
  const QUrl url(FSetupURL);
  if (!IsSecureAddress(url)) {
    FErrorText = InsecureAddressText(FSetupURL);
    return false;
  }
  QFile file(FArchiveFileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    FErrorText = Tr("Cannot save the download: %1").arg(file.errorString());
    return false;
  }
  bool writeFailed = false;
  qint64 received = 0;
  QNetworkAccessManager manager;
  QNetworkReply* reply = manager.get(MakeRequest(url, kArchiveTimeoutMs));
  SDownloadContinues = true;
  const auto askToStop = [&] {
    if (SDownloadContinues && cancel && cancel()) {
      SDownloadContinues = false;
      reply->abort();
    }
  };
  // Progress is counted here rather than taken from the reply's progress
  // signal, which Qt holds back for the first tenth of a second: a small or
  // stalled download would otherwise report nothing.
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
    if (!SDownloadContinues || writeFailed) return;
    const QByteArray chunk = reply->readAll();
    if (file.write(chunk) != chunk.size()) {
      writeFailed = true;
      reply->abort();
      return;
    }
    received += chunk.size();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (progress) progress(DownloadPosition(received, length.isValid() ? length.toLongLong() : -1));
    askToStop();
  });
  // A server that stops sending still has to let the user leave.
  QTimer cancelPoll;
  QObject::connect(&cancelPoll, &QTimer::timeout, reply, askToStop);
  cancelPoll.start(kCancelPollMs);
  const bool finished = WaitFor(reply);
  cancelPoll.stop();
  const bool cancelled = !SDownloadContinues;
  SDownloadContinues = false;

  if (!finished) {
    FErrorText = Tr("The download was interrupted.");
  } else if (cancelled) {
    FErrorText = Tr("The download was cancelled.");
  } else if (writeFailed) {
    FErrorText = Tr("Cannot save the download: %1").arg(file.errorString());
  } else if (reply->error() != QNetworkReply::NoError) {
    FErrorText = ReplyErrorText(reply);
  } else {
    const QByteArray rest = reply->readAll();
    if (file.write(rest) != rest.size() || !file.flush())
      FErrorText = Tr("Cannot save the download: %1").arg(file.errorString());
  }
  file.close();
  return FErrorText.isEmpty();
}

bool TSelfUpdater::StartDownloaded() {
  // Checked before anything is taken out of the archive: a damaged or
  // swapped archive never reaches the unpacker, let alone the start.
  if (FileSha256(FArchiveFileName).compare(FExpectedSha256, Qt::CaseInsensitive) != 0) {
    FErrorText = UpdateNotVerifiedText();
    return false;
  }
  const QString program = ExtractProgramFile(FArchiveFileName);
  if (program.isEmpty()) {
    FErrorText = Tr("The downloaded archive does not hold a usable program.");
    return false;
  }
  // Started directly, without a shell, and with this user's rights only.
  if (!QProcess::startDetached(program, FParameters, QFileInfo(program).absolutePath())) {
    FErrorText = Tr("The new version could not be started.");
    return false;
  }
  return true;
}

QString TSelfUpdater::BackupName(const QString& dest) {
  const QFileInfo info(dest);
  const QString fileName = info.fileName();
  const qsizetype dot = fileName.lastIndexOf(u'.');
  const qsizetype folderLength = dest.size() - fileName.size();
  if (dot <= 0) return dest + QStringLiteral("_previous");
  return dest.left(folderLength + dot) + QStringLiteral("_previous") + fileName.mid(dot);
}

bool TSelfUpdater::CanReplaceFile(const QString& fileName) {
  if (fileName.isEmpty()) return false;
  // A file actually made there is the only sure answer: permission bits do
  // not tell about read-only mounts, and root passes every access check.
  QTemporaryFile probe(QFileInfo(fileName).absolutePath() + QStringLiteral("/.quillon-probe-XXXXXX"));
  return probe.open();
}

bool TSelfUpdater::CopyMe(const QString& source, const QString& dest) {
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    // The old program may still be ending.
    QThread::msleep(static_cast<unsigned long>(RetryDelayMs));
    // The backup is a courtesy: without it the update still goes ahead.
    if (QFileInfo::exists(dest)) ReplaceWithCopy(dest, BackupName(dest));
    if (ReplaceWithCopy(source, dest)) return true;
  }
  return false;
}

bool TSelfUpdater::StartMe(const QString& location) {
  QThread::msleep(static_cast<unsigned long>(StartDelayMs));
  if (!QFileInfo(location).isFile()) return false;
  return QProcess::startDetached(location, QStringList());
}

bool RunSetup(const QString& self, const QString& target) {
  return TSelfUpdater::CopyMe(self, target) && TSelfUpdater::StartMe(target);
}
