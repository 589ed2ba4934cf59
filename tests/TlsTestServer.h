#pragma once

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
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

// Trusts the test certificate in the process's default TLS configuration
// while the object lives, the way an installed root certificate would be
// trusted; nothing in the program ignores certificate errors.
class TScopedTrust {
 public:
  explicit TScopedTrust(const QSslCertificate& certificate)
      : FSaved(QSslConfiguration::defaultConfiguration()) {
    QSslConfiguration trusted = FSaved;
    trusted.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusted);
  }
  ~TScopedTrust() { QSslConfiguration::setDefaultConfiguration(FSaved); }
  TScopedTrust(const TScopedTrust&) = delete;
  TScopedTrust& operator=(const TScopedTrust&) = delete;

 private:
  QSslConfiguration FSaved;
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

// An HTTPS server on 127.0.0.1 that answers every request with a fixed
// status and body and keeps what it received. It runs on the test's thread:
// the program's blocking request runs the event loop that serves it.
class TTlsTestServer : public QTcpServer {
 public:
  explicit TTlsTestServer(const TTestCertificate& certificate) : FCertificate(certificate) {}

  bool Start() { return listen(QHostAddress::LocalHost, 0); }
  QString HomeUrl() const { return QStringLiteral("https://127.0.0.1:%1/").arg(serverPort()); }

  void SetAnswer(int status, const QByteArray& body) {
    FStatus = status;
    FAnswer = body;
  }
  const QList<TReceivedRequest>& Requests() const { return FRequests; }

 protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    socket->setLocalCertificate(FCertificate.Certificate);
    socket->setPrivateKey(FCertificate.Key);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
      *buffer += socket->readAll();
      TReceivedRequest request;
      if (!Parse(*buffer, request)) return;
      FRequests.append(request);
      const char* reason = FStatus == 200 ? "OK" : "Error";
      socket->write("HTTP/1.1 " + QByteArray::number(FStatus) + ' ' + reason +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                    QByteArray::number(FAnswer.size()) + "\r\nConnection: close\r\n\r\n" + FAnswer);
      socket->disconnectFromHost();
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

  const TTestCertificate& FCertificate;
  int FStatus = 200;
  QByteArray FAnswer;
  QList<TReceivedRequest> FRequests;
};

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
