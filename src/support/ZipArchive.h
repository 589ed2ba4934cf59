#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <stdexcept>
#include <vector>

class QFile;

// Reading ZIP archives: enough to take the new program out of a downloaded
// update. Only stored and deflated entries of single-disk archives below
// 4 GB are read; writing archives is not needed.

// Everything this unit refuses: an unreadable file or archive, an entry that
// cannot be opened, a bad seek, corrupt compressed data. what() and
// Message() carry the same text.
class EZipException : public std::runtime_error {
 public:
  explicit EZipException(const QString& message);
  QString Message() const { return FMessage; }

 private:
  QString FMessage;
};

// ---------------------------------------------------------------- streams

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A byte stream with a position, as the archive reader needs it: reads may
// return fewer bytes than asked for (0 at the end) and raise EZipException
// when the data cannot be read at all.
class TStream {
 public:
  TStream() = default;
  virtual ~TStream();
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to count bytes into buffer; returns how many were read.
  virtual qint64 Read(char* buffer, qint64 count) = 0;
  // Writes count bytes; returns how many were written.
  virtual qint64 Write(const char* buffer, qint64 count) = 0;
  // Moves the position and returns the new one.
  virtual qint64 Seek(qint64 offset, TSeekOrigin origin) = 0;
  virtual qint64 Size();

  qint64 Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(qint64 position) { Seek(position, TSeekOrigin::soBeginning); }
  // Reads exactly count bytes; whether all of them were there.
  bool ReadExactly(char* buffer, qint64 count);
};

// A stream over a Qt device the caller keeps and frees. The device must be
// open and random-access.
class TDeviceStream : public TStream {
 public:
  explicit TDeviceStream(QIODevice* device) : FDevice(device) {}
  qint64 Read(char* buffer, qint64 count) override;
  qint64 Write(const char* buffer, qint64 count) override;
  qint64 Seek(qint64 offset, TSeekOrigin origin) override;
  qint64 Size() override;

 protected:
  void SetDevice(QIODevice* device) { FDevice = device; }

 private:
  QIODevice* FDevice;
  qint64 FPosition = 0;
};

// A stream over bytes held in memory, for archives that never touch a disk.
class TBytesStream : public TStream {
 public:
  explicit TBytesStream(QByteArray bytes = QByteArray()) : FBytes(std::move(bytes)) {}
  qint64 Read(char* buffer, qint64 count) override;
  qint64 Write(const char* buffer, qint64 count) override;
  qint64 Seek(qint64 offset, TSeekOrigin origin) override;
  qint64 Size() override { return FBytes.size(); }
  const QByteArray& Bytes() const { return FBytes; }

 private:
  QByteArray FBytes;
  qint64 FPosition = 0;
};

// A file stream opened by its Unicode name. Mode is the Qt open mode;
// the archive reads with QIODevice::ReadOnly. This platform has no
// exclusive opening, so other programs may still open the file. A file that
// cannot be opened raises "Cannot open file <name>".
class TWFileStream : public TDeviceStream {
 public:
  TWFileStream(const QString& fileName, QIODevice::OpenMode mode);
  ~TWFileStream() override;

 private:
  std::unique_ptr<QFile> FFile;
};

// A read-only window of a base stream, which it does not own: positions
// count from the window's start and reads never leave the window.
class TZipSubStream : public TStream {
 public:
  TZipSubStream(TStream* baseStream, qint64 offset, qint64 size)
      : FBaseStream(baseStream), FOffset(offset), FSize(size) {}
  qint64 Read(char* buffer, qint64 count) override;
  // Raises "Unsupported feature".
  qint64 Write(const char* buffer, qint64 count) override;
  // Raises "negative position" before the window, "invalid position" beyond it.
  qint64 Seek(qint64 offset, TSeekOrigin origin) override;
  qint64 Size() override { return FSize; }

 private:
  TStream* FBaseStream;
  qint64 FOffset;
  qint64 FPosition = 0;
  qint64 FSize;
};

// Inflates a raw deflate stream (no zlib header) from a source it owns,
// holding only a fixed-size input buffer. The output ends at the size the
// archive declares even when the data would inflate further, so a crafted
// entry cannot produce more than it admits to. Corrupt or cut data raises
// EZipException while reading.
class TInflateStream : public TStream {
 public:
  TInflateStream(std::unique_ptr<TStream> source, qint64 declaredSize);
  ~TInflateStream() override;
  qint64 Read(char* buffer, qint64 count) override;
  // Raises "Unsupported feature".
  qint64 Write(const char* buffer, qint64 count) override;
  // The inflated data can only be walked forwards: a seek ahead reads and
  // drops the bytes between; one backwards raises "Unsupported feature".
  qint64 Seek(qint64 offset, TSeekOrigin origin) override;
  // The declared size: the most this stream will ever give.
  qint64 Size() override { return FDeclaredSize; }

 private:
  struct TState;
  std::unique_ptr<TStream> FSource;
  std::unique_ptr<TState> FState;
  qint64 FDeclaredSize;
  qint64 FPosition = 0;
};

// ---------------------------------------------------------------- records

// Compression methods in the numbering of the format. Only cmStored and
// cmDeflated can be read; any other low byte of the method field is kept as
// it is (12, for instance, is bzip2).
enum class TCompressionMethod : quint8 {
  cmStored = 0,
  cmShrunk,
  cmReduced1,
  cmReduced2,
  cmReduced3,
  cmReduced4,
  cmImploded,
  cmTokenizingReserved,
  cmDeflated,
  cmDeflated64,
  cmDCLImploding,
  cmPKWAREReserved
};

enum class TArchiveMode { ArchiveModeNone, ArchiveModeOpen, ArchiveModeCreate };

// The end of central directory record. Its comment is not read.
class TEndOfCentralDirectoryRecord {
 public:
  // 22 bytes of record plus the longest comment.
  static constexpr qint64 kSearchWindow = 65557;
  static constexpr qint64 kRecordSize = 22;

  // Finds the record nearest to the end of the stream and takes its fields;
  // false when there is none.
  bool Locate(TStream& stream);

  quint16 FDiskNumber = 0;
  quint16 FCentralDirectoryDisk = 0;
  quint16 FEntriesOnDisk = 0;
  quint16 FTotalEntries = 0;
  quint32 FCentralDirectorySize = 0;
  quint32 FCentralDirectoryOffset = 0;
  quint16 FCommentLength = 0;
};

// One central directory file header.
class TCentralDirectoryFile {
 public:
  static constexpr qint64 kFixedSize = 46;

  // Reads the header at the stream's position and leaves the position
  // after its comment; false on a bad signature or a short read.
  bool Read(TStream& stream);

  TCompressionMethod CompressionMethod() const { return static_cast<TCompressionMethod>(FCompressionMethod & 0xFF); }
  quint32 LocalFileHeaderOffset() const { return FLocalFileHeaderOffset; }
  QString FileName() const { return FFileName; }
  bool IsFolder() const { return (FExternalAttributes & 0x10) != 0; }
  quint32 UnCompressedSize() const { return FUncompressedSize; }
  quint32 CompressedSize() const { return FCompressedSize; }
  quint32 Crc32() const { return FCrc32; }

  quint16 FVersionMadeBy = 0;
  quint16 FVersionNeeded = 0;
  quint16 FFlags = 0;
  quint16 FCompressionMethod = 0;
  quint32 FLastModified = 0;
  quint32 FCrc32 = 0;
  quint32 FCompressedSize = 0;
  quint32 FUncompressedSize = 0;
  quint16 FFileNameLength = 0;
  quint16 FExtraFieldLength = 0;
  quint16 FFileCommentLength = 0;
  quint16 FDiskNumberStart = 0;
  quint16 FInternalAttributes = 0;
  quint32 FExternalAttributes = 0;
  quint32 FLocalFileHeaderOffset = 0;
  QString FFileName;
};

// One local file header and where the entry's data starts.
class TLocalFile {
 public:
  static constexpr qint64 kFixedSize = 30;
  // Set when the sizes follow the data in a descriptor instead.
  static constexpr quint16 kFlagDataDescriptor = 0x0008;

  // Reads the header at offset; false on a bad signature or a short read.
  bool Read(TStream& stream, qint64 offset);

  qint64 DataOffset() const { return FDataOffset; }
  quint32 CompressedSize() const { return FCompressedSize; }

  quint16 FVersionNeeded = 0;
  quint16 FFlags = 0;
  quint16 FCompressionMethod = 0;
  quint32 FLastModified = 0;
  quint32 FCrc32 = 0;
  quint32 FCompressedSize = 0;
  quint32 FUncompressedSize = 0;
  quint16 FFileNameLength = 0;
  quint16 FExtraFieldLength = 0;
  QString FFileName;
  qint64 FDataOffset = 0;
};

// One entry of the archive.
class TZipEntry {
 public:
  explicit TZipEntry(std::unique_ptr<TCentralDirectoryFile> centralDirectoryFile);
  ~TZipEntry();

  // The name as stored, and as normalised for lookups (NormalizeZipFileName).
  QString FileName() const { return FCentralDirectoryFile->FileName(); }
  QString ZipFileName() const { return FZipFileName; }
  bool IsFolder() const { return FCentralDirectoryFile->IsFolder(); }
  TCompressionMethod CompressionMethod() const { return FCentralDirectoryFile->CompressionMethod(); }
  const TCentralDirectoryFile& CentralDirectoryFile() const { return *FCentralDirectoryFile; }
  const TLocalFile* LocalFile() const { return FLocalFile.get(); }

  // Reads the entry's local header; false when it is not there.
  bool ParseLocalHeader(TStream& inputStream);
  // A new stream of the entry's uncompressed contents, reading from
  // inputStream, which must outlive it. Raises "Can't get the stream for
  // folder" and "Unsupported compression method".
  std::unique_ptr<TStream> GetStream(TStream& inputStream) const;

 private:
  std::unique_ptr<TCentralDirectoryFile> FCentralDirectoryFile;
  std::unique_ptr<TLocalFile> FLocalFile;
  QString FZipFileName;
};

// All entries in central directory order, found by name without regard to
// letter case or the kind of slash.
class TZipEntries {
 public:
  TZipEntries();
  ~TZipEntries();

  int Count() const { return static_cast<int>(FEntries.size()); }
  TZipEntry& operator[](int index) const { return *FEntries[static_cast<size_t>(index)]; }
  // The entry of that name, or null; of several equal names the last counts.
  TZipEntry* Find(const QString& fileName) const;

  // The entry's contents (see TZipEntry::GetStream), or null without such
  // an entry.
  std::unique_ptr<TStream> OpenFile(const QString& fileName, TStream& inputStream) const;
  // The central directory's uncompressed size, or 0 without such an entry.
  quint32 GetUncompressedSize(const QString& fileName) const;
  bool Exists(const QString& fileName) const { return Find(fileName) != nullptr; }

  void Add(std::unique_ptr<TZipEntry> entry);
  void Clear();

 private:
  std::vector<std::unique_ptr<TZipEntry>> FEntries;
  QHash<QString, int> FIndex;
};

// The end record and the entries it leads to.
class TCentralDirectory {
 public:
  // Reads the end record, every central directory header and every local
  // header; false when any of them is missing or damaged.
  bool Parse(TStream& stream);

  const TEndOfCentralDirectoryRecord& EndRecord() const { return FEndRecord; }
  const TZipEntries& Entries() const { return FEntries; }

 private:
  TEndOfCentralDirectoryRecord FEndRecord;
  TZipEntries FEntries;
};

// A ZIP archive opened for reading. Streams it hands out read from the
// archive's input stream and must be freed before the archive.
class TZipArchive {
 public:
  TZipArchive();
  ~TZipArchive();
  TZipArchive(const TZipArchive&) = delete;
  TZipArchive& operator=(const TZipArchive&) = delete;

  // Opens the file for reading and reads its directory. Raises "Cannot open
  // file <name>" or "Can't open zip archive".
  void OpenArchive(const QString& fileName);
  // The same on the caller's stream, which the archive does not free.
  void OpenArchive(TStream* stream);

  TArchiveMode Mode() const { return FMode; }
  const TZipEntries& ZipEntries() const;
  // A new stream of the named entry's contents, or null when there is no
  // such entry.
  std::unique_ptr<TStream> OpenFile(const QString& fileName);

 private:
  void Close();
  void ReadDirectory(TStream* stream);

  TStream* FInputStream = nullptr;
  std::unique_ptr<TStream> FOwnedStream;
  std::unique_ptr<TCentralDirectory> FCentralDirectory;
  TArchiveMode FMode = TArchiveMode::ArchiveModeNone;
  bool FOwnsStream = false;
};

// The name used for lookups: every "\" made "/", anything up to and
// including a ":/" that does not start the name dropped (a drive), then
// one leading "/" dropped.
QString NormalizeZipFileName(const QString& fileName);

// The largest program file taken out of an update archive; a declared size
// beyond it is refused rather than written.
constexpr quint32 kMaxProgramFileSize = 256u * 1024 * 1024;

// Takes the program out of a downloaded update archive: zipName without its
// extension is the target ("…/Quillon.zip" gives "…/Quillon"), and the
// entry of the target's bare name is written there, under that name only,
// whatever folders the archive puts around it. Returns the target's name,
// or empty when the entry is missing, unreadable, short, larger than
// kMaxProgramFileSize or fails its CRC-32; a failed run leaves no target,
// so a damaged program is never started.
QString ExtractProgramFile(const QString& zipName);
