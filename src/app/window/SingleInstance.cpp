#include "SingleInstance.h"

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
// single byte 'K' once it has taken the files, and closes the connection.

namespace {

constexpr char kTaken = 'K';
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

QString SingleInstanceSocketName() {
  // Qt makes sure the runtime folder belongs to the user and is closed to
  // everyone else (mode 0700), and answers empty when it cannot.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return QString();
  return runtime + QStringLiteral("/quillon.socket");
}

QStringList FilesForHandOff(const QStringList& arguments) {
  QStringList files;
  for (const QString& argument : arguments) {
    const QFileInfo info(argument);
    if (!argument.isEmpty() && info.isFile()) files << info.absoluteFilePath();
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
  return socket.read(1) == QByteArray(1, kTaken) ? THandOff::Delivered : THandOff::NoAnswer;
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
  socket->disconnectFromServer();
  // Loading may show message boxes and run the event loop; the start has
  // its answer by then, and this connection is out of the way.
  QMetaObject::invokeMethod(this, [this, files = *files] { emit FilesRequested(files); }, Qt::QueuedConnection);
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
