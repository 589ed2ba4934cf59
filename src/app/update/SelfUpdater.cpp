#include "SelfUpdater.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>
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
// was ended from outside (the application quitting, or stop answering
// true): the reply is then aborted, and what came so far must not count as
// the answer.
bool WaitFor(QNetworkReply* reply, const std::function<bool()>& stop = {}) {
  bool stopped = false;
  if (!reply->isFinished()) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    if (stop) {
      QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (stop()) {
          stopped = true;
          loop.quit();
        }
      });
      poll.start(kCancelPollMs);
    }
    loop.exec();
  }
  if (reply->isFinished() && !stopped) return true;
  reply->abort();
  return false;
}

// What a chunk of an answer did not fit into the room left.
QString TooLargeText() {
  return Tr("The server sent more than an update can be; the download was stopped.");
}

QString NotUpdateInfoText() {
  return Tr("The server's answer is not update information (a network that asks to sign in first, perhaps).");
}

qint64 AnnouncedLength(QNetworkReply* reply) {
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  return length.isValid() ? length.toLongLong() : -1;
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

}  // namespace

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
    if (name == u"version" || name == u"description" || name == u"sha256") info.Recognized = true;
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
  // A markup page may well hold "name=value" somewhere; it is still a page.
  if (decoded.trimmed().startsWith(u'<') || text.contains('\0')) info.Recognized = false;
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
  FInterrupted = false;
  QByteArray body;
  {
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(MakeRequest(url, kInfoTimeoutMs));
    // Read as it arrives, and no further than the limit: an answer without
    // end must not grow in memory.
    bool tooLarge = false;
    const auto take = [&] {
      if (tooLarge) return;
      body += reply->read(FMaxInfoBytes + 1 - body.size());
      if (body.size() > FMaxInfoBytes || AnnouncedLength(reply) > FMaxInfoBytes) {
        tooLarge = true;
        reply->abort();
      }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
      if (AnnouncedLength(reply) > FMaxInfoBytes) {
        tooLarge = true;
        reply->abort();
      }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    if (!WaitFor(reply, FStopCheckProc)) {
      FInterrupted = true;
      FErrorText = Tr("The check was interrupted.");
      return UpdateResult::NotUpdated;
    }
    if (tooLarge) {
      FErrorText = NotUpdateInfoText();
      return UpdateResult::NotUpdated;
    }
    if (reply->error() != QNetworkReply::NoError) {
      FErrorText = ReplyErrorText(reply);
      return UpdateResult::NotUpdated;
    }
    take();
    if (tooLarge) {
      FErrorText = NotUpdateInfoText();
      return UpdateResult::NotUpdated;
    }
    // A sign-in page of the network answers in place of the server.
    if (reply->header(QNetworkRequest::ContentTypeHeader).toString().contains(u"html", Qt::CaseInsensitive)) {
      FErrorText = NotUpdateInfoText();
      return UpdateResult::NotUpdated;
    }
  }

  const TUpdateInfo info = ParseUpdateInfo(body);
  // Only an answer that is update information can say "up to date".
  if (!info.Recognized) {
    FErrorText = NotUpdateInfoText();
    return UpdateResult::NotUpdated;
  }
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
    FDownloadFolder = std::make_unique<QTemporaryDir>(GetTempFolder() + QLatin1String(kUpdateDownloadFolderPrefix) +
                                                      QStringLiteral("XXXXXX"));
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
  bool tooLarge = false;
  qint64 received = 0;
  // The digest grows with the download: the archive is never read back,
  // and no pause follows its last byte.
  QCryptographicHash hash(QCryptographicHash::Sha256);
  FReceivedSha256.clear();
  QNetworkAccessManager manager;
  QNetworkReply* reply = manager.get(MakeRequest(url, kArchiveTimeoutMs));
  SDownloadContinues = true;
  const auto askToStop = [&] {
    if (SDownloadContinues && cancel && cancel()) {
      SDownloadContinues = false;
      reply->abort();
    }
  };
  const auto take = [&]() -> bool {
    const QByteArray chunk = reply->read(FMaxArchiveBytes + 1 - received);
    if (chunk.isEmpty()) return true;
    if (received + chunk.size() > FMaxArchiveBytes) {
      tooLarge = true;
      reply->abort();
      return false;
    }
    if (file.write(chunk) != chunk.size()) {
      writeFailed = true;
      reply->abort();
      return false;
    }
    hash.addData(chunk);
    received += chunk.size();
    return true;
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
    if (AnnouncedLength(reply) > FMaxArchiveBytes) {
      tooLarge = true;
      reply->abort();
    }
  });
  // Progress is counted here rather than taken from the reply's progress
  // signal, which Qt holds back for the first tenth of a second: a small or
  // stalled download would otherwise report nothing.
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
    if (!SDownloadContinues || writeFailed || tooLarge) return;
    if (!take()) return;
    if (progress) progress(DownloadPosition(received, AnnouncedLength(reply)));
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
  } else if (tooLarge) {
    FErrorText = TooLargeText();
  } else if (cancelled) {
    FErrorText = Tr("The download was cancelled.");
  } else if (writeFailed) {
    FErrorText = Tr("Cannot save the download: %1").arg(file.errorString());
  } else if (reply->error() != QNetworkReply::NoError) {
    FErrorText = ReplyErrorText(reply);
  } else if (!take()) {
    FErrorText = tooLarge ? TooLargeText() : Tr("Cannot save the download: %1").arg(file.errorString());
  } else if (!file.flush()) {
    FErrorText = Tr("Cannot save the download: %1").arg(file.errorString());
  }
  file.close();
  if (FErrorText.isEmpty()) FReceivedSha256 = hash.result().toHex();
  return FErrorText.isEmpty();
}

bool TSelfUpdater::StartDownloaded() {
  // Checked before anything is taken out of the archive: a damaged or
  // swapped archive never reaches the unpacker, let alone the start.
  if (FReceivedSha256.isEmpty() ||
      QString::fromLatin1(FReceivedSha256).compare(FExpectedSha256, Qt::CaseInsensitive) != 0) {
    FErrorText = UpdateNotVerifiedText();
    return false;
  }
  const QString program = ExtractProgramFile(FArchiveFileName);
  // The program is out; the archive has served.
  QFile::remove(FArchiveFileName);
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
