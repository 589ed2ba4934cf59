#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
#include <optional>

// A start sends one request: a 4-byte big-endian length, then that many bytes
// of UTF-8 JSON, {"files": ["/abs/a.ofx", ...]}. The window answers with the
// single byte 'K'; the start, still waiting, confirms with the byte 'A', and
// only then does the window load the files. A start that gave up waiting
// opens a window of its own with its files and never confirms, so a window
// that answers late does not load them a second time.

namespace {

constexpr char kTaken = 'K';
constexpr char kConfirmed = 'A';
// A start that connects but never finishes its request must not keep a
// connection open for the window's whole life.
constexpr int kRequestTimeoutMs = 10000;
// Long enough for a start that holds the lock to decide; short enough that
// a start never seems to hang when something went wrong with the lock.
constexpr int kLockWaitMs = 3000;
constexpr int kProbeTimeoutMs = 1000;

int Remaining(const QDeadlineTimer& deadline) {
  return static_cast<int>(qMax<qint64>(0, deadline.remainingTime()));
}

// The files of a request, or nothing when it is not one a start of ours sends.
std::optional<QStringList> ParseRequest(const QByteArray& body) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonValue list = doc.object().value(QLatin1String("files"));
  if (!list.isArray()) return std::nullopt;
  QStringList files;
  for (const QJsonValue& item : list.toArray()) {
    // A relative name would be read against this window's working folder,
    // which is not the folder the start meant.
    if (!item.isString() || !QDir::isAbsolutePath(item.toString())) return std::nullopt;
    files << item.toString();
  }
  return files;
}

}  // namespace

QString DisplayKey() {
  QStringList parts;
  QString x11 = qEnvironmentVariable("DISPLAY");
  // ":0" and ":0.0" are one display; the screen number does not matter.
  const qsizetype colon = x11.lastIndexOf(u':');
  const qsizetype dot = x11.lastIndexOf(u'.');
  if (colon >= 0 && dot > colon) x11.truncate(dot);
  if (!x11.isEmpty()) parts << QStringLiteral("x") + x11;
  const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (!wayland.isEmpty()) parts << QStringLiteral("w") + wayland;
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(u':', 0, 0);
  if (!platform.isEmpty() && platform != u"xcb" && !platform.startsWith(u"wayland"))
    parts << QStringLiteral("p") + platform;
  QString key = parts.join(u'-');
  for (QChar& c : key) {
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                       c == u'.' || c == u'-';
    if (!plain) c = u'_';
  }
  // A socket's name has little room; a long display name is stood for by
  // its digest.
  if (key.size() > 48)
    key = QStringLiteral("h") +
          QString::fromLatin1(QCryptographicHash::hash(parts.join(u'\n').toUtf8(), QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(24));
  return key;
}

QString SingleInstanceSocketName() {
  // Qt makes sure the runtime folder belongs to the user and is closed to
  // everyone else (mode 0700), and answers empty when it cannot.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return QString();
  // One window per display: a start on another screen or seat of the same
  // user opens its window there, instead of handing its files to a window
  // the user cannot see.
  const QString key = DisplayKey();
  return runtime + (key.isEmpty() ? QStringLiteral("/quillon.socket")
                                  : QStringLiteral("/quillon-") + key + QStringLiteral(".socket"));
}

QStringList FilesForHandOff(const QStringList& arguments) {
  QStringList files;
  // Missing files and folders go too: the window says it cannot find them,
  // rather than the start passing them over without a word.
  for (const QString& argument : arguments) {
    if (!argument.isEmpty()) files << QFileInfo(argument).absoluteFilePath();
  }
  return files;
}

THandOff HandFilesToRunningWindow(const QStringList& files, const QString& socketName, int timeoutMs) {
  if (socketName.isEmpty()) return THandOff::NoWindow;
  const QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  socket.connectToServer(socketName);
  if (!socket.waitForConnected(Remaining(deadline))) {
    const QLocalSocket::LocalSocketError error = socket.error();
    return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
               ? THandOff::NoWindow
               : THandOff::NoAnswer;
  }

  QJsonObject request;
  request.insert(QLatin1String("files"), QJsonArray::fromStringList(files));
  const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);
  if (body.size() > TSingleInstanceServer::kMaxRequestBytes) return THandOff::NoAnswer;
  QByteArray frame(4, '\0');
  qToBigEndian(static_cast<quint32>(body.size()), frame.data());
  frame += body;
  socket.write(frame);
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(Remaining(deadline))) return THandOff::NoAnswer;
  }
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(Remaining(deadline))) return THandOff::NoAnswer;
  }
  if (socket.read(1) != QByteArray(1, kTaken)) return THandOff::NoAnswer;
  // The window takes the files only on this confirmation: from here on
  // this start opens no window of its own.
  socket.write(QByteArray(1, kConfirmed));
  socket.waitForBytesWritten(qMax(Remaining(deadline), kProbeTimeoutMs));
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kProbeTimeoutMs);
  return THandOff::Delivered;
}

TSingleInstanceServer::TSingleInstanceServer(QObject* parent)
    : QObject(parent), FServer(new QLocalServer(this)) {
  connect(FServer, &QLocalServer::newConnection, this, &TSingleInstanceServer::AcceptConnections);
}

TSingleInstanceServer::~TSingleInstanceServer() = default;

bool TSingleInstanceServer::Listen(const QString& socketName) {
  if (socketName.isEmpty() || FServer->isListening()) return false;
  const QFileInfo existing(socketName);
  if (existing.exists() || existing.isSymLink()) {
    // A live window answers on its socket; a crashed one left only the file,
    // and nobody answers there.
    QLocalSocket probe;
    probe.connectToServer(socketName);
    if (probe.waitForConnected(kProbeTimeoutMs)) {
      probe.abort();
      return false;
    }
    if (probe.error() != QLocalSocket::ConnectionRefusedError) return false;
    QLocalServer::removeServer(socketName);
  }
  return FServer->listen(socketName);
}

bool TSingleInstanceServer::IsListening() const { return FServer->isListening(); }

void TSingleInstanceServer::AcceptConnections() {
  while (QLocalSocket* socket = FServer->nextPendingConnection()) {
    socket->setReadBufferSize(kMaxRequestBytes + 4);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
    QTimer::singleShot(kRequestTimeoutMs, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    // Bytes may have arrived before the connection was taken.
    if (socket->bytesAvailable() > 0) ReadRequest(socket);
  }
}

void TSingleInstanceServer::ReadRequest(QLocalSocket* socket) {
  if (socket->bytesAvailable() < 4) return;
  const quint32 size = qFromBigEndian<quint32>(socket->peek(4).constData());
  if (size > kMaxRequestBytes) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  if (socket->bytesAvailable() < 4 + static_cast<qint64>(size)) return;
  socket->skip(4);
  const std::optional<QStringList> files = ParseRequest(socket->read(size));
  // One request per connection: whatever follows is not read.
  disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
  if (!files) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  socket->write(QByteArray(1, kTaken));
  // The files are loaded once the start confirms that it is still waiting
  // for this answer; a start that has given up sends nothing and closes.
  const auto confirmed = [this, socket, files = *files] {
    if (socket->bytesAvailable() < 1) return;
    const bool ok = socket->read(1) == QByteArray(1, kConfirmed);
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->disconnectFromServer();
    if (!ok) return;
    // Loading may show message boxes and run the event loop; the start has
    // its answer by then, and this connection is out of the way.
    QMetaObject::invokeMethod(this, [this, files] { emit FilesRequested(files); }, Qt::QueuedConnection);
  };
  connect(socket, &QLocalSocket::readyRead, this, confirmed);
  // The confirmation may already be here.
  confirmed();
}

TInstanceRole ClaimSingleInstance(TSingleInstanceServer& server, const QStringList& files,
                                  const QString& socketName) {
  if (socketName.isEmpty()) return TInstanceRole::Alone;
  QLockFile lock(socketName + QStringLiteral(".lock"));
  // Decided without the lock when it cannot be had: a start must never hang,
  // and the worst outcome is a second window.
  lock.tryLock(kLockWaitMs);
  switch (HandFilesToRunningWindow(files, socketName)) {
    case THandOff::Delivered:
      return TInstanceRole::HandedOff;
    case THandOff::NoAnswer:
      // A window holds the name but is stuck; its socket must not be taken.
      return TInstanceRole::Alone;
    case THandOff::NoWindow:
      break;
  }
  return server.Listen(socketName) ? TInstanceRole::Primary : TInstanceRole::Alone;
}
