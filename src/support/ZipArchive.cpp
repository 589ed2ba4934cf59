/*
 * Reads ZIP archives through a family of streams and can unpack one program file to disk. Opening
 * finds the end record from the back of the stream, follows it to the central directory, then
 * visits the local header of each entry; a failure closes the archive and throws EZipException. An
 * entry is read through a window that bounds its packed bytes, with an inflater on top when it is
 * deflated. These streams borrow the input stream and move its position, so it must outlive them.
 * Extraction verifies length and CRC-32 in a temporary file before that file takes the final name.
 */
#include "support/ZipArchive.h"

#include <zlib.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>
#include <algorithm>
#include <filesystem>
#include <limits>

#include "support/Codecs.h"

namespace {

// Kept as bytes because the search compares it at arbitrary positions; the two header signatures
// are compared as little-endian numbers, so bytes P K 1 2 read as 0x02014B50.
constexpr char kEndRecordSignature[] = {'P', 'K', 5, 6};
constexpr quint32 kCentralHeaderSignature = 0x02014B50;
constexpr quint32 kLocalHeaderSignature = 0x04034B50;

// Pieces of the backwards search for the end record; each further piece
// overlaps the previous one by three bytes so that a signature split between
// two pieces is still seen.
constexpr qint64 kSearchPieceSize = 256;
constexpr qint64 kSearchPieceOverlap = 3;

// Input buffer of the inflater and chunk size of copies.
constexpr qint64 kBufferSize = 64 * 1024;

// The address need not be aligned, which matters because header fields sit at odd places. The
// caller must have read the bytes up to offset + 2, or offset + 4 for LongWord.
quint16 Word(const char* data, int offset) { return qFromLittleEndian<quint16>(data + offset); }
quint32 LongWord(const char* data, int offset) { return qFromLittleEndian<quint32>(data + offset); }

// Names are stored in the system's code page; the format's UTF-8 flag is
// not looked at, as the archives this program reads never set it.
bool ReadName(TStream& stream, quint16 length, QString& name) {
  QByteArray bytes(length, Qt::Uninitialized);
  if (!stream.ReadExactly(bytes.data(), length)) return false;
  name = Codecs::Decode(bytes, Codecs::AnsiCodePage());
  return true;
}

// base + offset for a seek, or false when it would not fit in 64 bits.
bool SeekTarget(qint64 base, qint64 offset, qint64& target) {
  // The limit is compared before adding, since signed overflow is undefined in C++ and could not
  // be detected afterwards.
  if (offset > 0 && base > std::numeric_limits<qint64>::max() - offset) return false;
  if (offset < 0 && base < std::numeric_limits<qint64>::min() - offset) return false;
  target = base + offset;
  return true;
}

[[noreturn]] void RaiseUnsupported() { throw EZipException(QStringLiteral("Unsupported feature")); }

}  // namespace

// The base class gets the text as UTF-8 for what(); FMessage keeps the original QString.
EZipException::EZipException(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message) {}

// ---------------------------------------------------------------- streams

TStream::~TStream() = default;

// Measures by seeking to the end and then restores the position, so it needs a stream that can
// seek backwards.
qint64 TStream::Size() {
  const qint64 position = Position();
  const qint64 size = Seek(0, TSeekOrigin::soEnd);
  SetPosition(position);
  return size;
}

// Read may deliver fewer bytes than asked, so it is repeated until count is reached. On false the
// buffer may be partly filled and the position has moved; a count of zero succeeds at once.
bool TStream::ReadExactly(char* buffer, qint64 count) {
  qint64 done = 0;
  while (done < count) {
    const qint64 n = Read(buffer + done, count - done);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

qint64 TDeviceStream::Read(char* buffer, qint64 count) {
  // A position at or past the end reads as end of data, not as an error, because Seek accepts such
  // positions.
  if (count <= 0 || FPosition >= FDevice->size()) return 0;
  if (FDevice->pos() != FPosition && !FDevice->seek(FPosition)) {
    throw EZipException(QStringLiteral("Stream read error"));
  }
  const qint64 n = FDevice->read(buffer, count);
  if (n < 0) throw EZipException(QStringLiteral("Stream read error"));
  FPosition += n;
  return n;
}

qint64 TDeviceStream::Write(const char* buffer, qint64 count) {
  if (count <= 0) return 0;
  // FPosition is the one that counts: if the device stands elsewhere it is moved there first, and
  // a refused move is an error.
  if (FDevice->pos() != FPosition && !FDevice->seek(FPosition)) {
    throw EZipException(QStringLiteral("Stream write error"));
  }
  const qint64 n = FDevice->write(buffer, count);
  if (n < 0) throw EZipException(QStringLiteral("Stream write error"));
  // Advances by what the device took, which may be less than count, so callers have to look at the
  // result.
  FPosition += n;
  return n;
}

// The position is kept here and handed to the device only when it is read
// or written: a device such as a writable QBuffer grows to any position it
// is sent to, and a damaged archive names offsets of gigabytes.
qint64 TDeviceStream::Seek(qint64 offset, TSeekOrigin origin) {
  const qint64 base = origin == TSeekOrigin::soBeginning ? 0
                      : origin == TSeekOrigin::soCurrent ? FPosition
                                                         : FDevice->size();
  qint64 target = 0;
  if (!SeekTarget(base, offset, target) || target < 0) {
    throw EZipException(QStringLiteral("Stream seek error"));
  }
  FPosition = target;
  return FPosition;
}

qint64 TDeviceStream::Size() { return FDevice->size(); }

qint64 TBytesStream::Read(char* buffer, qint64 count) {
  if (count <= 0 || FPosition >= FBytes.size()) return 0;
  const qint64 n = std::min(count, FBytes.size() - FPosition);
  std::copy_n(FBytes.constData() + FPosition, n, buffer);
  FPosition += n;
  return n;
}

qint64 TBytesStream::Write(const char* buffer, qint64 count) {
  if (count <= 0) return 0;
  // Writing past the end fills the gap with zero bytes: with 4 bytes held, position 10 and count
  // 2, the array grows to 12 and bytes 4 to 9 are zero.
  if (FPosition + count > FBytes.size()) FBytes.resize(FPosition + count, '\0');
  std::copy_n(buffer, count, FBytes.data() + FPosition);
  FPosition += count;
  return count;
}

qint64 TBytesStream::Seek(qint64 offset, TSeekOrigin origin) {
  const qint64 base = origin == TSeekOrigin::soBeginning ? 0
                      : origin == TSeekOrigin::soCurrent ? FPosition
                                                         : FBytes.size();
  qint64 target = 0;
  if (!SeekTarget(base, offset, target) || target < 0) {
    throw EZipException(QStringLiteral("Stream seek error"));
  }
  FPosition = target;
  return FPosition;
}

// The base starts with a null device because FFile, a member, is constructed after it. The device
// is handed over once the file is open; a failed open throws and the half-built object releases
// the file.
TWFileStream::TWFileStream(const QString& fileName, QIODevice::OpenMode mode)
    : TDeviceStream(nullptr), FFile(std::make_unique<QFile>(fileName)) {
  if (!FFile->open(mode)) throw EZipException(QStringLiteral("Cannot open file %1").arg(fileName));
  SetDevice(FFile.get());
}

TWFileStream::~TWFileStream() = default;

// Sets the base stream's position on every read, so several windows over one base can be read in
// turn, each from its own FPosition. The base is left wherever the last read ended.
qint64 TZipSubStream::Read(char* buffer, qint64 count) {
  if (count <= 0 || FPosition >= FSize) return 0;
  // Keeps a read inside the window; without it the inflater's large requests would run into the
  // next record of the archive.
  count = std::min(count, FSize - FPosition);
  FBaseStream->SetPosition(FOffset + FPosition);
  const qint64 n = FBaseStream->Read(buffer, count);
  if (n > 0) FPosition += n;
  return std::max<qint64>(n, 0);
}

qint64 TZipSubStream::Write(const char*, qint64) { RaiseUnsupported(); }

// Stricter than the device and byte streams: a target past FSize is refused, while FSize itself,
// the end, is allowed.
qint64 TZipSubStream::Seek(qint64 offset, TSeekOrigin origin) {
  const qint64 base = origin == TSeekOrigin::soBeginning ? 0
                      : origin == TSeekOrigin::soCurrent ? FPosition
                                                         : FSize;
  qint64 target = 0;
  if (!SeekTarget(base, offset, target)) {
    // An overflowing sum has no target to compare, so the sign of the offset tells which end was
    // passed.
    throw EZipException(offset < 0 ? QStringLiteral("negative position") : QStringLiteral("invalid position"));
  }
  if (target < 0) throw EZipException(QStringLiteral("negative position"));
  if (target > FSize) throw EZipException(QStringLiteral("invalid position"));
  FPosition = target;
  return FPosition;
}

// Lives on the heap and must not move: zlib's internal state points back to the z_stream, and
// next_in points into Input between calls. The zeroed z_stream selects zlib's default allocators.
struct TInflateStream::TState {
  z_stream Stream{};
  QByteArray Input;
  bool SourceEnded = false;
  bool Finished = false;
};

// A negative declared size is taken as zero, which makes the stream read as empty. If zlib cannot
// start, the constructor throws and the destructor does not run, so inflateEnd is not called on an
// uninitialised stream.
TInflateStream::TInflateStream(std::unique_ptr<TStream> source, qint64 declaredSize)
    : FSource(std::move(source)), FState(std::make_unique<TState>()), FDeclaredSize(std::max<qint64>(declaredSize, 0)) {
  FState->Input.resize(kBufferSize);
  // Negative window bits: a raw deflate stream, as archives hold it.
  if (inflateInit2(&FState->Stream, -MAX_WBITS) != Z_OK) {
    throw EZipException(QStringLiteral("Cannot start the inflater"));
  }
}

TInflateStream::~TInflateStream() { inflateEnd(&FState->Stream); }

// Fills the caller's buffer by alternating between refilling the input and inflating, until the
// buffer is full or the deflate stream ends. Unused input stays in the z_stream for the next call.
qint64 TInflateStream::Read(char* buffer, qint64 count) {
  TState& state = *FState;
  if (count <= 0 || state.Finished || FPosition >= FDeclaredSize) return 0;
  // Stops output at the declared size, so an entry declaring 100 bytes yields no more than 100
  // whatever it expands to. The cap of 1 << 30 keeps count within zlib's 32-bit counter.
  count = std::min({count, FDeclaredSize - FPosition, qint64(1) << 30});
  z_stream& z = state.Stream;
  z.next_out = reinterpret_cast<Bytef*>(buffer);
  z.avail_out = static_cast<uInt>(count);
  while (z.avail_out > 0) {
    if (z.avail_in == 0 && !state.SourceEnded) {
      const qint64 n = FSource->Read(state.Input.data(), state.Input.size());
      if (n <= 0) {
        // inflate is still called after the source ends, since it may hold output that did not fit
        // into an earlier buffer.
        state.SourceEnded = true;
      } else {
        z.next_in = reinterpret_cast<Bytef*>(state.Input.data());
        z.avail_in = static_cast<uInt>(n);
      }
    }
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      state.Finished = true;
      break;
    }
    if (result == Z_OK) continue;
    // No progress without more input: with the entry's data used up, the
    // deflate stream was cut short.
    if (result == Z_BUF_ERROR && z.avail_in == 0) {
      if (!state.SourceEnded) continue;
      throw EZipException(QStringLiteral("Compressed data ends too soon"));
    }
    throw EZipException(QStringLiteral("Corrupt compressed data: %1")
                            .arg(z.msg ? QString::fromLatin1(z.msg) : QString::number(result)));
  }
  // Less than count only when the deflate stream ended first. After an exception FPosition has not
  // moved, although the inflater has.
  const qint64 produced = count - z.avail_out;
  FPosition += produced;
  return produced;
}

qint64 TInflateStream::Write(const char*, qint64) { RaiseUnsupported(); }

// Moves forward only, by inflating and discarding: from 100 to 5000 it asks for 4096 bytes and
// then 804. If the data ends early it stops there, so the returned position can be short of the
// target.
qint64 TInflateStream::Seek(qint64 offset, TSeekOrigin origin) {
  const qint64 base = origin == TSeekOrigin::soBeginning ? 0
                      : origin == TSeekOrigin::soCurrent ? FPosition
                                                         : FDeclaredSize;
  qint64 target = 0;
  if (!SeekTarget(base, offset, target) || target < FPosition) RaiseUnsupported();
  char scratch[4096];
  while (FPosition < target) {
    if (Read(scratch, std::min<qint64>(target - FPosition, sizeof scratch)) <= 0) break;
  }
  return FPosition;
}

// ---------------------------------------------------------------- records

bool TEndOfCentralDirectoryRecord::Locate(TStream& stream) {
  const qint64 size = stream.Size();
  // A stream no longer than the record itself has no room for entries in front of it and is
  // refused.
  if (size <= kRecordSize) return false;
  const qint64 windowStart = size - std::min(size, kSearchWindow);
  char piece[kSearchPieceSize];
  qint64 pieceEnd = size;
  for (;;) {
    // With a size of 1000 the first piece covers bytes 744 to 999; the next ends before 747 and
    // covers 491 to 746, unless the window starts later.
    const qint64 pieceStart = std::max(windowStart, pieceEnd - kSearchPieceSize);
    const qint64 length = pieceEnd - pieceStart;
    stream.SetPosition(pieceStart);
    if (!stream.ReadExactly(piece, length)) return false;
    for (qint64 i = length - 4; i >= 0; --i) {
      if (!std::equal(kEndRecordSignature, kEndRecordSignature + 4, piece + i)) continue;
      // A signature too close to the end to start a whole record is only
      // bytes of a comment.
      const qint64 found = pieceStart + i;
      if (found + kRecordSize > size) continue;
      // The match may lie near the end of the piece with its record reaching beyond it, so the
      // record is read afresh from the stream.
      char record[kRecordSize];
      stream.SetPosition(found);
      if (!stream.ReadExactly(record, kRecordSize)) return false;
      FDiskNumber = Word(record, 4);
      FCentralDirectoryDisk = Word(record, 6);
      FEntriesOnDisk = Word(record, 8);
      FTotalEntries = Word(record, 10);
      FCentralDirectorySize = LongWord(record, 12);
      FCentralDirectoryOffset = LongWord(record, 16);
      FCommentLength = Word(record, 20);
      return true;
    }
    if (pieceStart == windowStart) return false;
    pieceEnd = pieceStart + kSearchPieceOverlap;
  }
}

// Reads one header at the current position and leaves the stream at the start of the next, so
// consecutive calls walk the directory. False means short data or a wrong signature.
bool TCentralDirectoryFile::Read(TStream& stream) {
  char header[kFixedSize];
  if (!stream.ReadExactly(header, kFixedSize)) return false;
  if (LongWord(header, 0) != kCentralHeaderSignature) return false;
  FVersionMadeBy = Word(header, 4);
  FVersionNeeded = Word(header, 6);
  FFlags = Word(header, 8);
  FCompressionMethod = Word(header, 10);
  FLastModified = LongWord(header, 12);
  FCrc32 = LongWord(header, 16);
  FCompressedSize = LongWord(header, 20);
  FUncompressedSize = LongWord(header, 24);
  FFileNameLength = Word(header, 28);
  FExtraFieldLength = Word(header, 30);
  FFileCommentLength = Word(header, 32);
  FDiskNumberStart = Word(header, 34);
  FInternalAttributes = Word(header, 36);
  FExternalAttributes = LongWord(header, 38);
  FLocalFileHeaderOffset = LongWord(header, 42);
  if (!ReadName(stream, FFileNameLength, FFileName)) return false;
  // The extra field and comment are skipped, not read; this step is what brings the stream to the
  // next header.
  stream.Seek(qint64(FExtraFieldLength) + FFileCommentLength, TSeekOrigin::soCurrent);
  return true;
}

// Goes to the given offset itself, so local headers may be read in any order and wherever the
// previous read stopped.
bool TLocalFile::Read(TStream& stream, qint64 offset) {
  char header[kFixedSize];
  stream.SetPosition(offset);
  if (!stream.ReadExactly(header, kFixedSize)) return false;
  if (LongWord(header, 0) != kLocalHeaderSignature) return false;
  FVersionNeeded = Word(header, 4);
  FFlags = Word(header, 6);
  FCompressionMethod = Word(header, 8);
  FLastModified = LongWord(header, 10);
  FCrc32 = LongWord(header, 14);
  FCompressedSize = LongWord(header, 18);
  FUncompressedSize = LongWord(header, 22);
  FFileNameLength = Word(header, 26);
  FExtraFieldLength = Word(header, 28);
  if (!ReadName(stream, FFileNameLength, FFileName)) return false;
  // Uses the lengths in this header, as the extra field here may differ from the central one. For
  // a header at 100 with the format's 30 fixed bytes, a name of 8 and an extra field of 4, data
  // starts at 142.
  FDataOffset = offset + kFixedSize + FFileNameLength + FExtraFieldLength;
  return true;
}

// The name is taken from the member, not the parameter, which has been moved from by then;
// FCentralDirectoryFile must therefore stay declared before FZipFileName.
TZipEntry::TZipEntry(std::unique_ptr<TCentralDirectoryFile> centralDirectoryFile)
    : FCentralDirectoryFile(std::move(centralDirectoryFile)),
      FZipFileName(NormalizeZipFileName(FCentralDirectoryFile->FileName())) {}

TZipEntry::~TZipEntry() = default;

// Reads into a fresh object and stores it only on success. GetStream depends on it for the
// position of the data.
bool TZipEntry::ParseLocalHeader(TStream& inputStream) {
  auto localFile = std::make_unique<TLocalFile>();
  if (!localFile->Read(inputStream, FCentralDirectoryFile->LocalFileHeaderOffset())) return false;
  FLocalFile = std::move(localFile);
  return true;
}

// The result points to inputStream without owning it. Folders, methods other than stored and
// deflated, and entries whose local header was not parsed are refused before a stream is built.
std::unique_ptr<TStream> TZipEntry::GetStream(TStream& inputStream) const {
  if (IsFolder()) throw EZipException(QStringLiteral("Can't get the stream for folder"));
  const TCompressionMethod method = CompressionMethod();
  if (method != TCompressionMethod::cmStored && method != TCompressionMethod::cmDeflated) {
    throw EZipException(QStringLiteral("Unsupported compression method"));
  }
  if (!FLocalFile) throw EZipException(QStringLiteral("Can't open zip archive"));
  qint64 length = FLocalFile->CompressedSize();
  // A writer that streams its output puts zeros in the local header and the
  // real sizes in a descriptor after the data; the central directory has
  // them too, and reading the entry as empty would lose it.
  if (length == 0 && (FLocalFile->FFlags & TLocalFile::kFlagDataDescriptor) != 0) {
    length = FCentralDirectoryFile->CompressedSize();
  }
  auto window = std::make_unique<TZipSubStream>(&inputStream, FLocalFile->DataOffset(), length);
  if (method == TCompressionMethod::cmStored) return window;
  // The inflated size comes from the central directory, because the local header may hold zero
  // there.
  return std::make_unique<TInflateStream>(std::move(window), FCentralDirectoryFile->UnCompressedSize());
}

TZipEntries::TZipEntries() = default;
TZipEntries::~TZipEntries() = default;

// Keys are normalised and in lower case, so a query for Docs\A.TXT finds docs/a.txt. The pointer
// belongs to this container and ends with Clear.
TZipEntry* TZipEntries::Find(const QString& fileName) const {
  const auto found = FIndex.constFind(NormalizeZipFileName(fileName).toLower());
  return found == FIndex.constEnd() ? nullptr : FEntries[static_cast<size_t>(*found)].get();
}

std::unique_ptr<TStream> TZipEntries::OpenFile(const QString& fileName, TStream& inputStream) const {
  const TZipEntry* entry = Find(fileName);
  return entry ? entry->GetStream(inputStream) : nullptr;
}

// Zero stands for both a missing entry and an empty one; Find tells them apart.
quint32 TZipEntries::GetUncompressedSize(const QString& fileName) const {
  const TZipEntry* entry = Find(fileName);
  return entry ? entry->CentralDirectoryFile().UnCompressedSize() : 0;
}

// The index is filled first, while entry still owns its object and Count() is the position it is
// about to take. When names repeat, ignoring case, both entries stay in the list but Find returns
// the later one.
void TZipEntries::Add(std::unique_ptr<TZipEntry> entry) {
  FIndex.insert(entry->ZipFileName().toLower(), Count());
  FEntries.push_back(std::move(entry));
}

// Both go together, since the index holds positions in the list.
void TZipEntries::Clear() {
  FEntries.clear();
  FIndex.clear();
}

// Works in two passes: the central headers follow one another and rely on the stream's position,
// which visiting a local header would disturb. On false, entries read so far may remain, and
// ReadDirectory discards them.
bool TCentralDirectory::Parse(TStream& stream) {
  FEntries.Clear();
  if (!FEndRecord.Locate(stream)) return false;
  // Every header takes at least its fixed part, so a count the stream cannot
  // hold is refused before anything is read.
  const qint64 size = stream.Size();
  const qint64 offset = FEndRecord.FCentralDirectoryOffset;
  if (offset > size || qint64(FEndRecord.FTotalEntries) * TCentralDirectoryFile::kFixedSize > size - offset) {
    return false;
  }
  stream.SetPosition(offset);
  for (int i = 0; i < FEndRecord.FTotalEntries; ++i) {
    auto header = std::make_unique<TCentralDirectoryFile>();
    if (!header->Read(stream)) return false;
    FEntries.Add(std::make_unique<TZipEntry>(std::move(header)));
  }
  for (int i = 0; i < FEntries.Count(); ++i) {
    if (!FEntries[i].ParseLocalHeader(stream)) return false;
  }
  return true;
}

TZipArchive::TZipArchive() : FCentralDirectory(std::make_unique<TCentralDirectory>()) {}

TZipArchive::~TZipArchive() = default;

// Also the first step of opening, so an archive object can be reused. For an archive opened by
// name this destroys the file stream, so streams obtained from OpenFile must no longer be used.
void TZipArchive::Close() {
  FCentralDirectory = std::make_unique<TCentralDirectory>();
  FOwnedStream.reset();
  FInputStream = nullptr;
  FOwnsStream = false;
  FMode = TArchiveMode::ArchiveModeNone;
}

void TZipArchive::OpenArchive(const QString& fileName) {
  Close();
  FOwnedStream = std::make_unique<TWFileStream>(fileName, QIODevice::ReadOnly);
  FOwnsStream = true;
  ReadDirectory(FOwnedStream.get());
}

// The stream stays the caller's and has to live until the archive is closed or destroyed.
void TZipArchive::OpenArchive(TStream* stream) {
  Close();
  ReadDirectory(stream);
}

// Turns a null stream, a damaged directory and exceptions during parsing into one outcome: the
// archive is closed before the exception leaves, so no half-read directory can be used.
void TZipArchive::ReadDirectory(TStream* stream) {
  FInputStream = stream;
  bool parsed = false;
  try {
    parsed = stream && FCentralDirectory->Parse(*stream);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed) {
    Close();
    throw EZipException(QStringLiteral("Can't open zip archive"));
  }
  FMode = TArchiveMode::ArchiveModeOpen;
}

const TZipEntries& TZipArchive::ZipEntries() const { return FCentralDirectory->Entries(); }

// Returns null when no archive is open or the name is not found; an entry that exists but cannot
// be read throws instead.
std::unique_ptr<TStream> TZipArchive::OpenFile(const QString& fileName) {
  if (FMode != TArchiveMode::ArchiveModeOpen) return nullptr;
  return ZipEntries().OpenFile(fileName, *FInputStream);
}

// Backslashes go first, so that one search finds both drive forms: C:\dir\a.txt becomes
// C:/dir/a.txt, the ":/" is at 1, and removing three characters leaves dir/a.txt. A single leading
// slash is dropped as well.
QString NormalizeZipFileName(const QString& fileName) {
  QString name = fileName;
  name.replace(u'\\', u'/');
  const qsizetype drive = name.indexOf(QStringLiteral(":/"));
  if (drive > 0) name.remove(0, drive + 2);
  if (name.startsWith(u'/')) name.remove(0, 1);
  return name;
}

namespace {

// Copies exactly the entry's declared size into the target and checks it
// against the entry's CRC-32; false on short data or a mismatch.
bool CopyEntry(TStream& source, QFile& target, quint32 size, quint32 expectedCrc) {
  QByteArray buffer(kBufferSize, Qt::Uninitialized);
  uLong crc = crc32(0L, Z_NULL, 0);
  qint64 left = size;
  while (left > 0) {
    const qint64 n = source.Read(buffer.data(), std::min<qint64>(left, buffer.size()));
    if (n <= 0) return false;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.constData()), static_cast<uInt>(n));
    if (target.write(buffer.constData(), n) != n) return false;
    left -= n;
  }
  // QFile buffers its writes, so a full disk may show only when flushing; the result counts as
  // complete only after that.
  return crc == expectedCrc && target.flush();
}

// Writes the entry to a new file of its own beside the target and renames it
// over the target only when it is complete. The rename replaces whatever has
// the target's name, a planted link included, instead of writing through it.
bool WriteProgramFile(TStream& source, const TCentralDirectoryFile& entry, const QString& target) {
  // Lies in the target's folder because a rename cannot cross file systems. Until auto-removal is
  // switched off, each early return lets the destructor delete the partial file.
  QTemporaryFile output(target + QStringLiteral(".XXXXXX"));
  if (!output.open()) return false;
  if (!CopyEntry(source, output, entry.UnCompressedSize(), entry.Crc32())) return false;
  // The updater starts what it extracted.
  if (!output.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                             QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                             QFileDevice::ExeOther)) {
    return false;
  }
  output.close();
  std::error_code error;
  // QFile::rename would refuse an existing target, while this call replaces it. The error_code
  // form reports failure without throwing.
  std::filesystem::rename(QFile::encodeName(output.fileName()).toStdString(),
                          QFile::encodeName(target).toStdString(), error);
  if (error) return false;
  // Comes after the rename, when the temporary name is gone and the file belongs to the caller.
  output.setAutoRemove(false);
  return true;
}

}  // namespace

// For /tmp/setup.exe.zip the last dot is at 9 of the file name, so the entry looked for is
// setup.exe and the target is /tmp/setup.exe. The result is the target's path, or empty on
// failure.
QString ExtractProgramFile(const QString& zipName) {
  // Only the archive's own file name decides where the program goes; no name
  // inside the archive ever becomes part of a path.
  const QString fileName = QFileInfo(zipName).fileName();
  const qsizetype dot = fileName.lastIndexOf(u'.');
  // Without an extension the target would be the archive itself.
  if (dot <= 0 || !zipName.endsWith(fileName)) return QString();
  const QString bareName = fileName.left(dot);
  const QString target = zipName.left(zipName.size() - (fileName.size() - dot));

  bool extracted = false;
  try {
    TZipArchive archive;
    archive.OpenArchive(zipName);
    // The name has no folder part, so only an entry at the top level of the archive matches, in
    // upper or lower case.
    const TZipEntry* entry = archive.ZipEntries().Find(bareName);
    // The declared size is checked before anything is unpacked, and CopyEntry writes no more than
    // that size.
    if (entry && entry->CentralDirectoryFile().UnCompressedSize() <= kMaxProgramFileSize) {
      const std::unique_ptr<TStream> stream = archive.OpenFile(bareName);
      extracted = stream && WriteProgramFile(*stream, entry->CentralDirectoryFile(), target);
    }
  } catch (const std::exception&) {
    // Unreadable archive, unsupported method, corrupt data: no program.
    extracted = false;
  }
  if (!extracted) {
    // Takes away a file left at the target by an earlier run too, so a failed extraction does not
    // leave an old program to be started in its place.
    QFile::remove(target);
    return QString();
  }
  return target;
}
