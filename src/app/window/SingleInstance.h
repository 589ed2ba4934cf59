#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One window per user: a start that finds this user's window already open
// (the file manager opening a statement, say) hands that window its files and
// ends, instead of opening a second window beside it.

// The socket of this user's window: a file in the user's runtime folder,
// which only the user may enter, so no other user can reach the window or
// take the name. Empty when there is no usable runtime folder.
QString SingleInstanceSocketName();

// The arguments of a window start that name existing files, made absolute:
// the running window has a working folder of its own, and skips missing
// files silently anyway.
QStringList FilesForHandOff(const QStringList& arguments);

// What became of an attempt to reach a running window.
enum class THandOff {
  Delivered,  // a window took the files
  NoWindow,   // nothing listens: no socket, or one left by a crashed window
  NoAnswer,   // something listens but did not take the files in time
};

// Hands files (absolute names) to the window listening at socketName and
// waits up to timeoutMs for it to take them.
THandOff HandFilesToRunningWindow(const QStringList& files, const QString& socketName, int timeoutMs = 5000);

// The running window's side: listens for later starts and passes on the files
// they bring.
class TSingleInstanceServer : public QObject {
  Q_OBJECT

 public:
  explicit TSingleInstanceServer(QObject* parent = nullptr);
  ~TSingleInstanceServer() override;

  // Listens at socketName. A socket file left behind by a crashed window is
  // removed first; a live window keeping the name makes this fail.
  bool Listen(const QString& socketName);
  bool IsListening() const;

  // The most a start may send; anything larger is refused unread.
  static constexpr qint64 kMaxRequestBytes = 1 << 20;

 signals:
  // A later start brought these files (absolute names; none when it was
  // started without files and only wants the window brought forward).
  // Emitted from the event loop, after the start has been answered.
  void FilesRequested(const QStringList& files);

 private:
  void AcceptConnections();
  void ReadRequest(QLocalSocket* socket);

  QLocalServer* FServer;
};

enum class TInstanceRole {
  HandedOff,  // a running window took the files: this start ends
  Primary,    // this start opens the window and now listens for later ones
  Alone,      // this start opens a window without listening
};

// The start-up decision of a window start, made before the window exists.
// A lock beside the socket keeps two starts at the same moment from both
// deciding that they are first.
TInstanceRole ClaimSingleInstance(TSingleInstanceServer& server, const QStringList& files,
                                  const QString& socketName = SingleInstanceSocketName());
