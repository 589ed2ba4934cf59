#pragma once

// An HTTPS server on 127.0.0.1 that answers slowly without ever falling
// silent: the headers announce a body, and then one byte of it comes every
// interval. A transfer time-out never fires against it; only a deadline or a
// cancel ends a wait. It runs on the test's thread, served by the event loop
// the program's own waiting runs. Give it the certificate of whichever test
// server header the test uses.

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <memory>

class TTrickleTlsServer : public QTcpServer {
 public:
  TTrickleTlsServer(QSslCertificate certificate, QSslKey key, int intervalMs = 50)
      : FCertificate(std::move(certificate)), FKey(std::move(key)), FIntervalMs(intervalMs) {}

  bool Start() { return listen(QHostAddress::LocalHost, 0); }
  QString HomeUrl() const { return QStringLiteral("https://127.0.0.1:%1/").arg(serverPort()); }
  int Connections() const { return FConnections; }

 protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    ++FConnections;
    socket->setLocalCertificate(FCertificate);
    socket->setPrivateKey(FKey);
    auto* drip = new QTimer(socket);
    connect(socket, &QSslSocket::readyRead, socket, [socket, drip, this] {
      socket->readAll();
      if (drip->isActive()) return;
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n");
      connect(drip, &QTimer::timeout, socket, [socket] { socket->write("."); });
      drip->start(FIntervalMs);
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
  }

 private:
  QSslCertificate FCertificate;
  QSslKey FKey;
  int FIntervalMs;
  int FConnections = 0;
};
