// The ZIP reader on any archive: the directory, every entry's contents and
// the extraction of an update's program file.

#include <QFile>
#include <QFileInfo>
#include <string>

#include "FuzzSupport.h"
#include "support/ZipArchive.h"

namespace {

// Enough of each entry to walk its data; a declared size may be gigabytes.
constexpr qint64 kMaxReadPerEntry = 1 << 20;
constexpr qint64 kMaxReadTotal = 8 << 20;

}  // namespace

namespace FuzzTargets {

void Zip(const uint8_t* data, size_t size) {
  Fuzz::ResetProcessState();
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  TBytesStream stream(bytes);
  TZipArchive archive;
  try {
    archive.OpenArchive(&stream);
  } catch (const EZipException&) {
    return;
  }
  const TZipEntries& entries = archive.ZipEntries();
  qint64 total = 0;
  char buffer[4096];
  for (int i = 0; i < entries.Count() && total < kMaxReadTotal; ++i) {
    const TZipEntry& entry = entries[i];
    Fuzz::Check(entries.Find(entry.FileName()) != nullptr, "zip: an entry is not found by its own name");
    try {
      std::unique_ptr<TStream> contents = archive.OpenFile(entry.FileName());
      if (!contents) continue;
      const qint64 declared = contents->Size();
      qint64 read = 0;
      while (read < kMaxReadPerEntry) {
        const qint64 n = contents->Read(buffer, sizeof buffer);
        if (n < 0 || n > static_cast<qint64>(sizeof buffer)) Fuzz::Fail("zip: a read returned " + std::to_string(n));
        if (n <= 0) break;
        read += n;
      }
      total += read;
      Fuzz::Check(read <= declared || declared < 0, "zip: an entry gave " + std::to_string(read) +
                                                        " bytes, more than its declared " + std::to_string(declared));
    } catch (const EZipException&) {
      // A damaged entry is refused; the others stay readable.
    }
  }

  // The same bytes as a downloaded update.
  const QString zipName = Fuzz::WorkFolder() + QStringLiteral("/Quillon.zip");
  {
    QFile file(zipName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) Fuzz::Fail("cannot write the archive");
    file.write(bytes);
  }
  const QString target = Fuzz::WorkFolder() + QStringLiteral("/Quillon");
  QFile::remove(target);
  QString extracted;
  try {
    extracted = ExtractProgramFile(zipName);
  } catch (const EZipException&) {
    Fuzz::Fail("zip: ExtractProgramFile let an error through");
  }
  if (extracted.isEmpty()) {
    Fuzz::Check(!QFileInfo::exists(target), "zip: a failed extraction left a program file behind");
  } else {
    Fuzz::Check(QFileInfo(extracted).isFile() && QFileInfo(extracted).size() <= kMaxProgramFileSize,
                "zip: the extracted program is missing or too large");
  }
  QFile::remove(target);
}

}  // namespace FuzzTargets
