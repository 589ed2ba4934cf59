#pragma once

// A small HTTPS server on 127.0.0.1 for the update tests, with a certificate
// made for the test run. The client trusts it only through the default TLS
// configuration a test installs for itself (TTrustTestCertificate); the
// program's own code never ignores a certificate error.

#include <zlib.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtEndian>
#include <memory>

// A certificate for 127.0.0.1 and its key, made once per test program by
// openssl; invalid when openssl is missing.
struct TTestCertificate {
  QSslCertificate Certificate;
  QSslKey Key;
  bool IsValid() const { return !Certificate.isNull() && !Key.isNull(); }

  static const TTestCertificate& Get() {
    static const TTestCertificate made = Make();
    return made;
  }

 private:
  static TTestCertificate Make() {
    TTestCertificate result;
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    QTemporaryDir dir;
    if (openssl.isEmpty() || !dir.isValid()) return result;
    QProcess p;
    p.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                      QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                      dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                      dir.filePath(QStringLiteral("cert.pem")), QStringLiteral("-subj"),
                      QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                      QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-days"), QStringLiteral("2")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return result;
    QFile cert(dir.filePath(QStringLiteral("cert.pem")));
    QFile key(dir.filePath(QStringLiteral("key.pem")));
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) return result;
    result.Certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
    result.Key = QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem);
    return result;
  }
};

// Trusts the test certificate for the lifetime of the object, through the
// process's default TLS configuration, then puts the old one back.
class TTrustTestCertificate {
 public:
  explicit TTrustTestCertificate(const QSslCertificate& certificate) : FOld(QSslConfiguration::defaultConfiguration()) {
    QSslConfiguration config = FOld;
    config.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(config);
  }
  ~TTrustTestCertificate() { QSslConfiguration::setDefaultConfiguration(FOld); }
  TTrustTestCertificate(const TTrustTestCertificate&) = delete;
  TTrustTestCertificate& operator=(const TTrustTestCertificate&) = delete;

 private:
  QSslConfiguration FOld;
};

class THttpsTestServer : public QTcpServer {
 public:
  struct TResponse {
    int Status = 200;
    QByteArray Body;
    bool SendContentLength = true;
    // When not negative: only this many bytes of the body are sent, then the
    // connection stays open without another byte (a stalled download).
    qsizetype StallAfter = -1;
  };

  explicit THttpsTestServer(const TTestCertificate& certificate) : FCertificate(certificate) {}

  bool Start() { return listen(QHostAddress::LocalHost, 0); }
  QString BaseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }

  // Answers for a path (the query is not looked at); other paths get 404.
  void Serve(const QString& path, const TResponse& response) { FRoutes.insert(path, response); }
  // The request targets received, path and query, in order.
  const QStringList& Requests() const { return FRequests; }

 protected:
  void incomingConnection(qintptr handle) override {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
      delete socket;
      return;
    }
    socket->setLocalCertificate(FCertificate.Certificate);
    socket->setPrivateKey(FCertificate.Key);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0 || socket->property("answered").toBool()) return;
      socket->setProperty("answered", true);
      Answer(socket, buffer->left(end));
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
  }

 private:
  void Answer(QSslSocket* socket, const QByteArray& head) {
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QString target = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString();
    FRequests << target;
    TResponse response;
    const auto route = FRoutes.constFind(target.section(u'?', 0, 0));
    if (route != FRoutes.constEnd()) {
      response = *route;
    } else {
      response.Status = 404;
      response.Body = "not here";
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.Status) +
                     (response.Status == 200 ? " OK\r\n" : " Error\r\n");
    if (response.SendContentLength) out += "Content-Length: " + QByteArray::number(response.Body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (response.StallAfter >= 0) {
      socket->write(out + response.Body.left(response.StallAfter));
      return;
    }
    socket->write(out + response.Body);
    socket->disconnectFromHost();
  }

  const TTestCertificate& FCertificate;
  QHash<QString, TResponse> FRoutes;
  QStringList FRequests;
};

// A ZIP archive holding one stored entry.
inline QByteArray StoredZip(const QByteArray& name, const QByteArray& content) {
  const auto put16 = [](QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
  };
  const auto put32 = [](QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
  };
  const quint32 crc =
      static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(content.constData()), uInt(content.size())));
  const auto size = static_cast<quint32>(content.size());
  QByteArray zip;
  put32(zip, 0x04034b50);
  put16(zip, 20);
  put16(zip, 0);
  put16(zip, 0);  // stored
  put32(zip, 0);
  put32(zip, crc);
  put32(zip, size);
  put32(zip, size);
  put16(zip, quint16(name.size()));
  put16(zip, 0);
  zip += name + content;
  const auto central = static_cast<quint32>(zip.size());
  put32(zip, 0x02014b50);
  put16(zip, 20);
  put16(zip, 20);
  put16(zip, 0);
  put16(zip, 0);
  put32(zip, 0);
  put32(zip, crc);
  put32(zip, size);
  put32(zip, size);
  put16(zip, quint16(name.size()));
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 0);
  put32(zip, 0);
  put32(zip, 0);
  zip += name;
  const auto centralSize = static_cast<quint32>(zip.size()) - central;
  put32(zip, 0x06054b50);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 1);
  put16(zip, 1);
  put32(zip, centralSize);
  put32(zip, central);
  put16(zip, 0);
  return zip;
}

// A port on 127.0.0.1 where nothing listens.
inline quint16 ClosedLocalPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

// A stand-in for a downloaded program: a script that appends its own path
// and its arguments, one a line, to marker.
inline QByteArray StandInProgram(const QString& marker) {
  return "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >> '" + marker.toUtf8() + "'\n";
}

// Serves version on server: an information file and an archive whose entry
// "Quillon" is program. sha256Line is the information file's digest line,
// the right one when null. Returns the archive.
inline QByteArray PublishUpdate(THttpsTestServer& server, const QByteArray& version, const QByteArray& program,
                                const char* sha256Line = nullptr, THttpsTestServer::TResponse archive = {}) {
  const QByteArray zip = StoredZip("Quillon", program);
  QByteArray info = "version=" + version + "\r\ndescription=Reads the new card statements\r\n";
  info += sha256Line ? QByteArray(sha256Line)
                     : "sha256=" + QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex() + "\r\n";
  server.Serve(QStringLiteral("/quillon.inf"), {200, info});
  archive.Body = zip;
  server.Serve(QStringLiteral("/quillon.zip"), archive);
  return zip;
}

// The lines of fileName once it has count of them (a started program
// writes it), or what it has after 20 seconds.
inline QStringList WaitForLines(const QString& fileName, int count) {
  QElapsedTimer timer;
  timer.start();
  QStringList lines;
  while (timer.elapsed() < 20000) {
    QFile file(fileName);
    lines = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                           : QStringList();
    if (lines.size() >= count) break;
    QThread::msleep(20);
  }
  return lines;
}
