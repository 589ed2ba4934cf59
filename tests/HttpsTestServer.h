#pragma once

// A small HTTPS server on 127.0.0.1 for the tests of everything that goes
// over the network (the update, the translation submission), with a
// certificate made for the test run. The client trusts it only through the
// default TLS configuration a test installs for itself
// (TTrustTestCertificate); the program's own code never ignores a
// certificate error.

#include <zlib.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QList>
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
#include <QThread>
#include <QtEndian>
#include <memory>

// A certificate and key for 127.0.0.1, made once per test run with the
// openssl tool into a temporary folder. Invalid when the tool is missing.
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
    const QString keyFile = dir.filePath(QStringLiteral("key.pem"));
    const QString certFile = dir.filePath(QStringLiteral("cert.pem"));
    QProcess process;
    process.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                            QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                            QStringLiteral("-keyout"), keyFile, QStringLiteral("-out"), certFile,
                            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                            QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) return result;
    QFile cert(certFile);
    QFile key(keyFile);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) return result;
    result.Certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
    result.Key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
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

// One HTTP request as the server read it.
struct TReceivedRequest {
  QByteArray Method;
  QByteArray Path;
  QList<QPair<QByteArray, QByteArray>> Headers;  // names in lower case
  QByteArray Body;

  QByteArray Header(const QByteArray& name) const {
    for (const auto& header : Headers) {
      if (header.first == name) return header.second;
    }
    return QByteArray();
  }
};

// The server runs on the test's thread: the program's request runs the
// event loop that serves it. A path given an answer with Serve gets it;
// every other path gets the answer of SetAnswer (404 unless set).
class THttpsTestServer : public QTcpServer {
 public:
  struct TResponse {
    int Status = 200;
    QByteArray Body;
    bool SendContentLength = true;
    // When not negative: only this many bytes of the body are sent, then the
    // connection stays open without another byte (a stalled download).
    qsizetype StallAfter = -1;
    QByteArray ContentType = {};
  };

  explicit THttpsTestServer(const TTestCertificate& certificate) : FCertificate(certificate) {}

  bool Start() { return listen(QHostAddress::LocalHost, 0); }
  QString BaseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }
  // The address as a product page: with the trailing slash.
  QString HomeUrl() const { return BaseUrl() + u'/'; }

  // Answers for a path (the query is not looked at).
  void Serve(const QString& path, const TResponse& response) { FRoutes.insert(path, response); }
  // Answers every path that Serve names no answer for.
  void SetAnswer(int status, const QByteArray& body) {
    FDefault = TResponse{status, body, true, -1, "text/plain; charset=utf-8"};
  }
  // The requests received, whole, in order.
  const QList<TReceivedRequest>& Requests() const { return FRequests; }
  // Their targets, path and query, in order.
  QStringList Targets() const {
    QStringList targets;
    for (const TReceivedRequest& r : FRequests) targets << QString::fromLatin1(r.Path);
    return targets;
  }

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
      *buffer += socket->readAll();
      if (socket->property("answered").toBool()) return;
      TReceivedRequest request;
      if (!Parse(*buffer, request)) return;
      socket->setProperty("answered", true);
      FRequests.append(request);
      Answer(socket, QString::fromLatin1(request.Path));
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
  }

 private:
  // A whole request (headers and Content-Length bytes of body), or false to
  // wait for more.
  static bool Parse(const QByteArray& data, TReceivedRequest& request) {
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0) return false;
    const QList<QByteArray> lines = data.first(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.Method = first.value(0);
    request.Path = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon < 0) continue;
      const QByteArray name = lines[i].first(colon).trimmed().toLower();
      const QByteArray value = lines[i].sliced(colon + 1).trimmed();
      request.Headers.append({name, value});
      if (name == "content-length") length = value.toLongLong();
    }
    if (data.size() - end - 4 < length) return false;
    request.Body = data.sliced(end + 4, length);
    return true;
  }

  void Answer(QSslSocket* socket, const QString& target) {
    const auto route = FRoutes.constFind(target.section(u'?', 0, 0));
    const TResponse& response = route != FRoutes.constEnd() ? *route : FDefault;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.Status) +
                     (response.Status == 200 ? " OK\r\n" : " Error\r\n");
    if (!response.ContentType.isEmpty()) out += "Content-Type: " + response.ContentType + "\r\n";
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
  TResponse FDefault{404, "not here"};
  QList<TReceivedRequest> FRequests;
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

// The parts of a multipart/form-data body, in order: each part's headers
// (as one block) and its content.
struct TFormPart {
  QByteArray Headers;
  QByteArray Content;
};

inline QList<TFormPart> SplitFormBody(const QByteArray& body, const QByteArray& boundary) {
  QList<TFormPart> parts;
  const QByteArray delimiter = "--" + boundary;
  qsizetype pos = body.indexOf(delimiter);
  while (pos >= 0) {
    pos += delimiter.size();
    if (body.mid(pos, 2) == "--") break;  // the closing delimiter
    pos += 2;                             // CR LF after the delimiter
    const qsizetype next = body.indexOf("\r\n" + delimiter, pos);
    if (next < 0) break;
    const QByteArray part = body.sliced(pos, next - pos);
    const qsizetype blank = part.indexOf("\r\n\r\n");
    parts.append(TFormPart{part.first(blank < 0 ? 0 : blank), blank < 0 ? part : part.sliced(blank + 4)});
    pos = next + 2;
  }
  return parts;
}
