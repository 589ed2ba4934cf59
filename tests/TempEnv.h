#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// Sets an environment variable for the lifetime of the object, then puts the
// old value (or its absence) back.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const QString& value)
      : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name)) {
    qputenv(name, value.toLocal8Bit());
  }
  ~TScopedEnv() {
    if (FHad) {
      qputenv(FName, FOld);
    } else {
      qunsetenv(FName);
    }
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  const char* FName;
  bool FHad;
  QByteArray FOld;
};

// The bytes of a string literal, embedded NULs included.
template <size_t N>
QByteArray Bytes(const char (&literal)[N]) {
  return QByteArray(literal, N - 1);
}

inline bool WriteBytes(const QString& fileName, const QByteArray& bytes) {
  QDir().mkpath(fileName.section(u'/', 0, -2));
  QFile file(fileName);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& fileName) {
  QFile file(fileName);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
