/*
 * Builds small zip archives byte by byte in memory, falsifies chosen fields, and checks what the
 * archive reader and the program extractor make of them. BuildZip turns fixture entries into local
 * headers, a central directory and an end record, and reports where the last two begin so that
 * tests can patch known offsets. The reading tests open an archive over such bytes and drain its
 * entries through ReadAll, while RaisedMessage turns a raised EZipException into text to compare.
 * The extraction tests write the archives into a temporary folder and also check which files are
 * left there afterwards.
 */
#include <zlib.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <optional>
#include <random>
#include <vector>

#include "TempEnv.h"
#include "TestSupport.h"
#include "support/ZipArchive.h"

namespace {

// ------------------------------------------------------------ fixtures

QByteArray Deflate(const QByteArray& data) {
  // The negative window size makes zlib write a raw deflate stream without its own header and
  // checksum, which is the form a zip entry holds. EXPECT is used here because ASSERT returns
  // without a value and so can't stand in a function that returns one.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size for this initialized stream, so a single deflate call
  // with Z_FINISH has room to reach Z_STREAM_END.
  QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(data.size()))), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // The bound is normally larger than the result. Without the cut the spare zero bytes would count
  // towards the compressed size in the headers.
  out.truncate(static_cast<qsizetype>(z.total_out));
  deflateEnd(&z);
  return out;
}

// The running value starts at 0, as zlib expects for a new checksum; empty data gives 0.
quint32 Crc(const QByteArray& data) {
  return static_cast<quint32>(crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

// Takes 32 bits so that sizes can be passed as they are, but keeps only the low 16: 65536 would be
// written as 0. The byte order is little-endian on any host.
void Put16(QByteArray& out, quint32 value) {
  char bytes[2];
  qToLittleEndian<quint16>(static_cast<quint16>(value), bytes);
  out.append(bytes, 2);
}

void Put32(QByteArray& out, quint32 value) {
  char bytes[4];
  qToLittleEndian<quint32>(value, bytes);
  out.append(bytes, 4);
}

// Overwrites four bytes in place and never grows the array, so at + 4 must not exceed its size.
// Since data() detaches a shared array, patching a copy leaves the built archive as it was.
void Patch32(QByteArray& out, qsizetype at, quint32 value) { qToLittleEndian<quint32>(value, out.data() + at); }

constexpr quint16 kStored = 0;
constexpr quint16 kDeflated = 8;
// Nothing here compresses with this method: BuildZip puts the plain content under its number,
// which is enough for tests that expect a refusal.
constexpr quint16 kBzip2 = 12;

// One entry of a hand-made archive. Content is the uncompressed data; a
// deflated entry is compressed here, any other method stores it as it is.
struct TFixtureEntry {
  // Tests fill this struct with designated initializers, which C++ accepts only in declaration
  // order, so moving a field breaks those calls.
  QByteArray name{};
  QByteArray content{};
  quint16 method = kStored;
  quint32 externalAttributes = 0;
  // A negative value keeps everything. The headers still state the size before the cut, so the
  // entry claims more bytes than follow it.
  qint64 keepDataBytes = -1;               // cut the entry's data to this many bytes
  // These overrides are optional values rather than marked numbers so that 0 can be forced too, as
  // one test does with the compressed size.
  std::optional<quint32> crc{};              // instead of the real CRC-32
  std::optional<quint32> declaredSize{};     // instead of the real uncompressed size
  std::optional<quint32> compressedSize{};   // instead of the real compressed size, both headers
  // Replaces only the bytes written; the CRC-32 and the uncompressed size still come from content
  // unless they are overridden too.
  std::optional<QByteArray> data{};          // instead of the (compressed) content
  bool dataDescriptor = false;             // zero sizes in the local header, a descriptor after the data
  // Goes into the central directory only; the local header states an extra field of length 0.
  QByteArray centralExtra{};
  QByteArray centralComment{};
};

TFixtureEntry Entry(const QByteArray& name, const QByteArray& content, quint16 method = kStored) {
  return {.name = name, .content = content, .method = method};
}

// Where the parts of a built archive begin, for tests that damage them.
struct TBuiltZip {
  QByteArray bytes;
  qsizetype centralDirectoryOffset = 0;
  qsizetype endRecordOffset = 0;
};

// Writes local headers and data straight into the result and collects the directory records in a
// second buffer on the way, because each record needs its entry's local offset and the directory
// has to follow the last entry.
TBuiltZip BuildZip(const std::vector<TFixtureEntry>& entries, const QByteArray& comment = QByteArray()) {
  TBuiltZip zip;
  QByteArray central;
  for (const TFixtureEntry& e : entries) {
    // Explicit data wins over the method, so a deflated entry can carry bytes that are no deflate
    // stream.
    QByteArray data = e.data ? *e.data : e.method == kDeflated ? Deflate(e.content) : e.content;
    // Taken before the cut below; the other way round, the header would agree with the shortened
    // data and the archive would not look truncated.
    const quint32 compressedSize = e.compressedSize.value_or(static_cast<quint32>(data.size()));
    if (e.keepDataBytes >= 0) data.truncate(e.keepDataBytes);
    const quint32 crc = e.crc.value_or(Crc(e.content));
    const quint32 size = e.declaredSize.value_or(static_cast<quint32>(e.content.size()));
    // Bit 3 tells a reader that the sizes and CRC-32 follow the data.
    const quint16 flags = e.dataDescriptor ? 0x0008 : 0;
    // Has to be read before this entry's header is appended. The first entry gets 0; after a
    // stored "a.txt" holding "alpha" the next gets 30 + 5 + 5 = 40.
    const quint32 localOffset = static_cast<quint32>(zip.bytes.size());

    QByteArray& local = zip.bytes;
    // Written little-endian, this gives the bytes 'P', 'K', 3, 4.
    Put32(local, 0x04034B50);
    Put16(local, 20);
    Put16(local, flags);
    Put16(local, e.method);
    // The 16-bit time and the 16-bit date, written together as one zero.
    Put32(local, 0);
    // With a descriptor, these three fields are zero here only; the descriptor and the directory
    // record both carry the values.
    Put32(local, e.dataDescriptor ? 0 : crc);
    Put32(local, e.dataDescriptor ? 0 : compressedSize);
    Put32(local, e.dataDescriptor ? 0 : size);
    Put16(local, static_cast<quint32>(e.name.size()));
    Put16(local, 0);
    local.append(e.name);
    local.append(data);
    if (e.dataDescriptor) {
      Put32(local, 0x08074B50);
      Put32(local, crc);
      Put32(local, compressedSize);
      Put32(local, size);
    }

    Put32(central, 0x02014B50);
    // Version made by, then version needed. The zero high byte of the first means MS-DOS
    // attributes, which is why 0x10 in the external attributes marks a folder.
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, flags);
    Put16(central, e.method);
    Put32(central, 0);
    Put32(central, crc);
    Put32(central, compressedSize);
    Put32(central, size);
    Put16(central, static_cast<quint32>(e.name.size()));
    Put16(central, static_cast<quint32>(e.centralExtra.size()));
    Put16(central, static_cast<quint32>(e.centralComment.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, e.externalAttributes);
    // This field starts at byte 42 of the record and the name length at byte 28; tests patch both
    // by those numbers, so the order of the fields above must stay.
    Put32(central, localOffset);
    central.append(e.name);
    central.append(e.centralExtra);
    central.append(e.centralComment);
  }
  // Both offsets are noted just before the part they point to is appended.
  zip.centralDirectoryOffset = zip.bytes.size();
  zip.bytes.append(central);
  zip.endRecordOffset = zip.bytes.size();
  Put32(zip.bytes, 0x06054B50);
  Put16(zip.bytes, 0);
  Put16(zip.bytes, 0);
  // The count is written twice, for this disk and in total. The total sits at byte 10 of the end
  // record and the directory offset at byte 16, where the tests patch them.
  Put16(zip.bytes, static_cast<quint32>(entries.size()));
  Put16(zip.bytes, static_cast<quint32>(entries.size()));
  Put32(zip.bytes, static_cast<quint32>(central.size()));
  Put32(zip.bytes, static_cast<quint32>(zip.centralDirectoryOffset));
  Put16(zip.bytes, static_cast<quint32>(comment.size()));
  zip.bytes.append(comment);
  return zip;
}

// Repeatable text of numbers, beginning "0 7919 5831 ": the third is 2 * 7919 = 15838, less 10007.
// The last number may overshoot the size and is cut. The largest text here needs about 61000
// numbers, for which the product stays well within an int.
QByteArray Text(int size) {
  QByteArray text;
  text.reserve(size);
  for (int i = 0; text.size() < size; ++i) text.append(QByteArray::number(i * 7919 % 10007)).append(' ');
  text.truncate(size);
  return text;
}

// Reads a stream to its end in small uneven pieces, refusing to go beyond
// limit bytes, so a stream that never ends fails the test instead of
// hanging it.
QByteArray ReadAll(TStream& stream, qint64 limit = 64 * 1024 * 1024) {
  QByteArray all;
  char piece[1024];  // the uneven sizes below reach 1009
  // Piece sizes go 7, 20, 33 and so on; the remainder is at most 996, so no piece exceeds 1009
  // bytes and the buffer holds them all. Sizes that share no simple step move the read boundaries
  // about.
  for (int size = 7;; size = size % 997 + 13) {
    const qint64 n = stream.Read(piece, size);
    if (n <= 0) break;
    all.append(piece, n);
    // Checked after appending, so exactly limit bytes pass, and a runaway stream is stopped at
    // most one piece later.
    if (all.size() > limit) {
      ADD_FAILURE() << "stream goes on beyond " << limit << " bytes";
      break;
    }
  }
  return all;
}

// The message of the EZipException that action raises, or empty.
template <typename Action>
QString RaisedMessage(Action action) {
  // Only EZipException is turned into text. An exception of another type passes through and fails
  // the test, so the message checks also check the type.
  try {
    action();
  } catch (const EZipException& e) {
    return e.Message();
  }
  return QString();
}

class ZipTest : public QuillonTest {};

// ------------------------------------------------------------ opening

TEST_F(ZipTest, OpeningArchives) {
  const TBuiltZip one = BuildZip({Entry("a.txt", "alpha")});
  const TBuiltZip two = BuildZip({Entry("a.txt", "alpha"), Entry("b.txt", "beta", kDeflated)});

  // 4 + 18 = 22 bytes, a complete end record with no comment and all its counts and offsets zero.
  QByteArray endRecordOnly;
  Put32(endRecordOnly, 0x06054B50);
  endRecordOnly.append(18, '\0');

  // The largest values in these fields are the zip format's way of saying that the real numbers
  // stand in a 64-bit record, and this archive has none.
  QByteArray withZip64Markers = one.bytes;
  qToLittleEndian<quint16>(0xFFFF, withZip64Markers.data() + one.endRecordOffset + 10);
  Patch32(withZip64Markers, one.endRecordOffset + 16, 0xFFFFFFFF);

  QByteArray manyEntriesClaimed = one.bytes;
  qToLittleEndian<quint16>(0xFFFF, manyEntriesClaimed.data() + one.endRecordOffset + 10);

  // The directory still holds two records, so a reader that trusts the count finds the end
  // record's signature where the third should begin.
  QByteArray oneMoreEntryClaimed = two.bytes;
  qToLittleEndian<quint16>(3, oneMoreEntryClaimed.data() + two.endRecordOffset + 10);

  QByteArray directoryBeyondEnd = one.bytes;
  Patch32(directoryBeyondEnd, one.endRecordOffset + 16, static_cast<quint32>(one.bytes.size() + 100));

  QByteArray badCentralSignature = one.bytes;
  badCentralSignature[one.centralDirectoryOffset + 2] = 'X';

  // Byte 3 belongs to the first local header, at offset 0. The directory stays intact, so refusing
  // this archive takes a look at the local header while opening.
  QByteArray badLocalSignature = one.bytes;
  badLocalSignature[3] = 'X';

  QByteArray localHeaderBeyondEnd = one.bytes;
  Patch32(localHeaderBeyondEnd, one.centralDirectoryOffset + 42, 0xFFFFFFF0);

  QByteArray nameBeyondEnd = one.bytes;
  qToLittleEndian<quint16>(0xFFFF, nameBeyondEnd.data() + one.centralDirectoryOffset + 28);

  // The end record copied to the very end of a comment lacks the bytes of a
  // whole record there, so the real one before it counts.
  const QByteArray fakeTail = QByteArray("comment") + QByteArray("PK\x05\x06", 4) + QByteArray(10, 'x');

  struct Case {
    const char* name;
    QByteArray bytes;
    int entries;  // -1: does not open
  };
  // The comment length is a 16-bit field, so an end record starts at most 22 + 65535 = 65557 bytes
  // before the end. One byte more after the longest comment moves it out of that range, which is
  // why that pair of cases expects opposite results.
  const Case kCases[] = {
      {"no bytes", QByteArray(), -1},
      {"empty archive: only an end record", endRecordOnly, -1},
      {"one entry", one.bytes, 1},
      {"two entries", two.bytes, 2},
      {"comment of 1000 bytes", BuildZip({Entry("a.txt", "alpha")}, QByteArray(1000, 'c')).bytes, 1},
      {"comment of 65535 bytes", BuildZip({Entry("a.txt", "alpha")}, QByteArray(65535, 'c')).bytes, 1},
      {"65535-byte comment and a byte more: record out of reach",
       BuildZip({Entry("a.txt", "alpha")}, QByteArray(65535, 'c')).bytes + "!", -1},
      {"signature in the last bytes of the comment", BuildZip({Entry("a.txt", "alpha")}, fakeTail).bytes, 1},
      {"extra field and comment in the directory",
       BuildZip({{.name = "a.txt", .content = "alpha", .centralExtra = "XXXX", .centralComment = "note"},
                 Entry("b.txt", "beta")}).bytes,
       2},
      {"cut inside the central directory", two.bytes.left(two.centralDirectoryOffset + 50), -1},
      {"cut inside the end record", one.bytes.left(one.endRecordOffset + 10), -1},
      {"end record claims an entry more", oneMoreEntryClaimed, -1},
      {"end record claims 65535 entries", manyEntriesClaimed, -1},
      {"64-bit markers in the end record", withZip64Markers, -1},
      {"directory offset beyond the end", directoryBeyondEnd, -1},
      {"bad central directory signature", badCentralSignature, -1},
      {"bad local header signature", badLocalSignature, -1},
      {"local header offset beyond the end", localHeaderBeyondEnd, -1},
      {"file name runs past the end", nameBeyondEnd, -1},
      {"not an archive", QByteArray(5000, 'z'), -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The stream is declared before the archive that reads from it, so it is destroyed after it.
    TBytesStream stream(c.bytes);
    TZipArchive archive;
    const QString error = RaisedMessage([&] { archive.OpenArchive(&stream); });
    if (c.entries < 0) {
      // Whatever the damage, a failed opening gives this one message.
      EXPECT_EQ(error, QStringLiteral("Can't open zip archive"));
      // A failed opening must leave the archive as if nothing had been opened; asking it for a
      // file then gives null and raises nothing.
      EXPECT_EQ(archive.Mode(), TArchiveMode::ArchiveModeNone);
      EXPECT_EQ(archive.ZipEntries().Count(), 0);
      EXPECT_EQ(archive.OpenFile(QStringLiteral("a.txt")), nullptr);
    } else {
      EXPECT_EQ(error, QString());
      EXPECT_EQ(archive.Mode(), TArchiveMode::ArchiveModeOpen);
      EXPECT_EQ(archive.ZipEntries().Count(), c.entries);
    }
  }
}

// The end record is searched for backwards in pieces; every comment length
// puts its signature at another place in them, split between two included.
TEST_F(ZipTest, EndRecordBehindAnyComment) {
  // With 22 bytes for the record itself, its signature lies between 22 and 1122 bytes before the
  // end.
  for (int length = 0; length <= 1100; ++length) {
    SCOPED_TRACE(length);
    TBytesStream stream(BuildZip({Entry("a.txt", "alpha")}, QByteArray(length, 'c')).bytes);
    TZipArchive archive;
    EXPECT_EQ(RaisedMessage([&] { archive.OpenArchive(&stream); }), QString());
    EXPECT_EQ(archive.ZipEntries().Count(), 1);
  }
}

TEST_F(ZipTest, OpeningFiles) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The letter outside ASCII checks that the name reaches the file system unharmed.
  const QString name = folder.path() + QStringLiteral("/Up\u00F6date.zip");
  ASSERT_TRUE(WriteBytes(name, BuildZip({Entry("a.txt", "alpha", kDeflated)}).bytes));

  TZipArchive archive;
  archive.OpenArchive(name);
  ASSERT_EQ(archive.ZipEntries().Count(), 1);
  // The test holds no stream of its own for the file, so reading works only if the opened archive
  // keeps its source available.
  auto stream = archive.OpenFile(QStringLiteral("a.txt"));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(ReadAll(*stream), "alpha");

  const QString missing = folder.path() + QStringLiteral("/missing.zip");
  // The file stream alone and the archive must report the same text: a missing file keeps its own
  // error and does not become "Can't open zip archive".
  EXPECT_EQ(RaisedMessage([&] { TWFileStream file(missing, QIODevice::ReadOnly); }),
            QStringLiteral("Cannot open file ") + missing);
  TZipArchive other;
  EXPECT_EQ(RaisedMessage([&] { other.OpenArchive(missing); }), QStringLiteral("Cannot open file ") + missing);
  EXPECT_EQ(other.Mode(), TArchiveMode::ArchiveModeNone);
}

// A caller's Qt device, read without being moved past its data: a writable
// buffer would grow to any offset a damaged archive names.
TEST_F(ZipTest, CallerDevice) {
  const TBuiltZip zip = BuildZip({Entry("a.txt", "alpha")});
  const QByteArray good = zip.bytes;
  QByteArray farOffset = good;
  // Almost 2 GiB, still positive as a signed 32-bit number, so the offset is too large for the
  // data but not negative.
  Patch32(farOffset, zip.centralDirectoryOffset + 42, 0x7FFFFFFF);  // the local header
  for (const QByteArray& bytes : {good, farOffset}) {
    // The buffer works on this copy, and bytes keeps the original length to compare with. Any
    // growth through a seek or a write would show in data.size().
    QByteArray data = bytes;
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    TDeviceStream stream(&buffer);
    TZipArchive archive;
    const QString error = RaisedMessage([&] { archive.OpenArchive(&stream); });
    EXPECT_EQ(data.size(), bytes.size());
    if (bytes == good) {
      EXPECT_EQ(error, QString());
      auto entry = archive.OpenFile(QStringLiteral("A.TXT"));
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(ReadAll(*entry), "alpha");
    } else {
      EXPECT_EQ(error, QStringLiteral("Can't open zip archive"));
    }
  }
}

// ------------------------------------------------------------ names

TEST_F(ZipTest, NormalizedNames) {
  struct Case {
    const char* stored;
    const char* normalized;
  };
  const Case kCases[] = {
      {"dir/file.exe", "dir/file.exe"},
      {"dir\\sub\\file.exe", "dir/sub/file.exe"},
      {"C:\\dir\\file.exe", "dir/file.exe"},
      {"C:/file.exe", "file.exe"},
      {"/abs/file.exe", "abs/file.exe"},
      {"//twice", "/twice"},  // one slash only
      {":/x", ":/x"},         // a ":/" at the very start is no drive
      {"a:/b:/c", "b:/c"},    // only the first one counts
      {"../evil", "../evil"},
      {"", ""},
  };
  // The expected values fit an order of steps: backslashes become slashes, a drive prefix goes,
  // then one leading slash. "C:\dir\file.exe" becomes "C:/dir/file.exe" and then "dir/file.exe".
  // Parent steps such as "../" are kept.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(NormalizeZipFileName(QString::fromLatin1(c.stored)), QString::fromLatin1(c.normalized));
  }
}

TEST_F(ZipTest, FindingEntries) {
  // Names go in as raw bytes, and BuildZip doesn't set the flag that marks UTF-8, so the byte E9
  // has to be read as the letter U+00E9 that is asked for below.
  const TBuiltZip zip = BuildZip({
      Entry("dir/file.exe", "program"),
      Entry("Readme.TXT", "read me", kDeflated),
      Entry("C:\\Program\\app.bin", "app"),
      Entry("../evil", "evil"),
      Entry("caf\xE9.txt", "cp1252 name"),
      Entry("dup", "first"),
      Entry("DUP", "second"),
      {.name = "folder/", .externalAttributes = 0x10},
  });
  TBytesStream stream(zip.bytes);
  TZipArchive archive;
  archive.OpenArchive(&stream);
  ASSERT_EQ(archive.ZipEntries().Count(), 8);
  // The entry keeps both forms: the name as stored, and the normalized one that lookups go by.
  EXPECT_EQ(archive.ZipEntries()[2].FileName(), QStringLiteral("C:\\Program\\app.bin"));
  EXPECT_EQ(archive.ZipEntries()[2].ZipFileName(), QStringLiteral("Program/app.bin"));

  struct Case {
    QString asked;
    const char* content;  // null: no such entry
  };
  // The asked name is normalized like the stored ones and compared without regard to case, so a
  // drive, a leading slash or backslashes on either side make no difference.
  const Case kCases[] = {
      {QStringLiteral("Dir\\File.EXE"), "program"},
      {QStringLiteral("/dir/file.exe"), "program"},
      {QStringLiteral("D:\\dir\\file.exe"), "program"},
      {QStringLiteral("readme.txt"), "read me"},
      {QStringLiteral("program/APP.BIN"), "app"},
      {QStringLiteral("../EVIL"), "evil"},  // a name like any other when asked for exactly
      {QStringLiteral("evil"), nullptr},
      {QStringLiteral("file.exe"), nullptr},  // folders are part of the name
      {QStringLiteral("caf\u00E9.TXT"), "cp1252 name"},
      {QStringLiteral("dup"), "second"},  // the later of two equal names
      {QString(), nullptr},
  };
  const TZipEntries& entries = archive.ZipEntries();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.asked.toStdString());
    EXPECT_EQ(entries.Exists(c.asked), c.content != nullptr);
    auto entry = archive.OpenFile(c.asked);
    if (!c.content) {
      EXPECT_EQ(entry, nullptr);
      // An unknown name gives 0, the same as an empty entry would, so Exists is what tells the two
      // apart.
      EXPECT_EQ(entries.GetUncompressedSize(c.asked), 0u);
      continue;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ReadAll(*entry), c.content);
    // For "dup" this shows that the size comes from the same entry as the content: "second" has 6
    // bytes, "first" only 5.
    EXPECT_EQ(entries.GetUncompressedSize(c.asked), qstrlen(c.content));
  }
}

// ------------------------------------------------------------ reading entries

TEST_F(ZipTest, ReadingEntries) {
  const QByteArray text = Text(300000);
  const QByteArray deflatedText = Deflate(text);
  QByteArray corrupt = deflatedText;
  // Forty bytes are overwritten some way into the stream, so its beginning is still valid deflate
  // data.
  for (int i = 100; i < 140; ++i) corrupt[i] = '\xFF';

  struct Case {
    const char* name;
    TFixtureEntry entry;
    QByteArray content;  // read when no error
    QString error;       // raised by opening or reading; "*" ends a prefix
  };
  // The declared size is a ceiling, not a promise: 8 MiB of zeros declared as 1000 bytes give
  // 1000, and "short" declared as 1000 gives its 5 without an error. In these cases the CRC-32
  // describes the full content, so plain reading does not compare it. Halving the compressed size
  // ends a deflated entry early although its remaining bytes are in the archive.
  const Case kCases[] = {
      {"stored", Entry("e", "stored bytes"), "stored bytes", {}},
      {"stored, empty", Entry("e", ""), "", {}},
      {"deflated", Entry("e", text, kDeflated), text, {}},
      {"deflated, empty", Entry("e", "", kDeflated), "", {}},
      {"deflated, sizes in a data descriptor", {.name = "e", .content = text, .method = kDeflated, .dataDescriptor = true},
       text, {}},
      {"stored, sizes in a data descriptor", {.name = "e", .content = "abc", .dataDescriptor = true}, "abc", {}},
      {"local header says empty, no descriptor", {.name = "e", .content = "abc", .compressedSize = 0}, "", {}},
      {"bomb: inflates beyond the declared size",
       {.name = "e", .content = QByteArray(8 * 1024 * 1024, '\0'), .method = kDeflated, .declaredSize = 1000},
       QByteArray(1000, '\0'), {}},
      {"deflate ends before the declared size",
       {.name = "e", .content = "short", .method = kDeflated, .declaredSize = 1000}, "short", {}},
      {"stored, compressed size shorter than the content",
       {.name = "e", .content = "0123456789", .compressedSize = 4}, "0123", {}},
      {"method 12 (bzip2)", Entry("e", "BZh9", kBzip2), {}, QStringLiteral("Unsupported compression method")},
      {"method 9 (deflate64)", Entry("e", "xx", 9), {}, QStringLiteral("Unsupported compression method")},
      {"folder", {.name = "e/", .externalAttributes = 0x10}, {}, QStringLiteral("Can't get the stream for folder")},
      {"truncated deflate",
       {.name = "e", .content = text, .method = kDeflated, .compressedSize = static_cast<quint32>(deflatedText.size() / 2)},
       {}, QStringLiteral("Compressed data ends too soon")},
      {"corrupt deflate", {.name = "e", .content = text, .method = kDeflated, .data = corrupt}, {},
       QStringLiteral("Corrupt compressed data: *")},
      {"not deflate at all", {.name = "e", .content = "abc", .method = kDeflated, .data = QByteArray(64, '\xFF')}, {},
       QStringLiteral("Corrupt compressed data: *")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TBytesStream stream(BuildZip({c.entry}).bytes);
    TZipArchive archive;
    archive.OpenArchive(&stream);
    QByteArray content;
    // Opening and reading share one action because an error may come from either.
    const QString error = RaisedMessage([&] {
      auto entry = archive.OpenFile(QString::fromLatin1(c.entry.name));
      // Inside the lambda, ASSERT leaves only the lambda, so the comparisons below still run for
      // this case.
      ASSERT_NE(entry, nullptr);
      content = ReadAll(*entry);
    });
    // With the star cut off, only the beginning of the message has to match.
    if (c.error.endsWith(u'*')) {
      EXPECT_TRUE(error.startsWith(c.error.chopped(1))) << error.toStdString();
    } else {
      EXPECT_EQ(error, c.error);
    }
    if (c.error.isEmpty()) {
      EXPECT_EQ(content, c.content);
    }
  }
}

TEST_F(ZipTest, StoredEntryWindow) {
  // The second entry lies right behind the first, so a read past the end of the first would return
  // archive bytes instead of failing by itself.
  TBytesStream archiveStream(BuildZip({Entry("first", "0123456789"), Entry("second", "abcdef")}).bytes);
  TZipArchive archive;
  archive.OpenArchive(&archiveStream);
  auto stream = archive.OpenFile(QStringLiteral("first"));
  ASSERT_NE(stream, nullptr);
  char buffer[64] = {};

  EXPECT_EQ(stream->Size(), 10);
  EXPECT_EQ(stream->Read(buffer, 4), 4);
  EXPECT_EQ(QByteArray(buffer, 4), "0123");
  // Never into the next entry's bytes, however much is asked for.
  EXPECT_EQ(stream->Read(buffer, qint64(1) << 40), 6);
  // That read asked for 2^40 bytes with a 64-byte buffer; it fits only because the stream limits
  // it to the 6 bytes left.
  EXPECT_EQ(QByteArray(buffer, 6), "456789");
  // Reading at the end gives 0 each time, not an error.
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), 0);
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), 0);

  struct Case {
    qint64 offset;
    TSeekOrigin origin;
    qint64 position;  // -1: raises error
    const char* error;
    const char* next;  // the next three bytes
  };
  // The cases share one stream and depend on their order: reading "789" from 7 leaves it at 10,
  // from where -2 leads to 8. Seeking to 10, the exact end, is allowed, but 11 is not. Adding the
  // largest offset to the size of 10 would overflow, so it has to be refused without that sum
  // wrapping round to a negative position.
  const Case kCases[] = {
      {0, TSeekOrigin::soBeginning, 0, "", "012"},
      {-3, TSeekOrigin::soEnd, 7, "", "789"},
      {-2, TSeekOrigin::soCurrent, 8, "", "89"},  // after reading "789" at 7
      {10, TSeekOrigin::soBeginning, 10, "", ""},
      {-1, TSeekOrigin::soBeginning, -1, "negative position", nullptr},
      {-11, TSeekOrigin::soEnd, -1, "negative position", nullptr},
      {11, TSeekOrigin::soBeginning, -1, "invalid position", nullptr},
      {1, TSeekOrigin::soEnd, -1, "invalid position", nullptr},
      {std::numeric_limits<qint64>::max(), TSeekOrigin::soEnd, -1, "invalid position", nullptr},
      {std::numeric_limits<qint64>::min(), TSeekOrigin::soCurrent, -1, "negative position", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(static_cast<int>(c.origin)));
    // Remembered because a refused seek must leave the stream here, which also keeps the following
    // cases independent of it.
    const qint64 before = stream->Position();
    qint64 position = -1;
    const QString error = RaisedMessage([&] { position = stream->Seek(c.offset, c.origin); });
    EXPECT_EQ(error, QString::fromLatin1(c.error));
    if (c.position < 0) {
      EXPECT_EQ(stream->Position(), before);  // a refused seek leaves the position
      continue;
    }
    EXPECT_EQ(position, c.position);
    const qint64 n = stream->Read(buffer, 3);
    EXPECT_EQ(QByteArray(buffer, static_cast<qsizetype>(n)), c.next);
  }

  EXPECT_EQ(RaisedMessage([&] { stream->Write("x", 1); }), QStringLiteral("Unsupported feature"));
  // The inflating stream takes over its source; 6 is the uncompressed size of "abcdef". It is fed
  // raw deflate data directly, with no archive around it.
  auto deflated = std::make_unique<TInflateStream>(std::make_unique<TBytesStream>(Deflate("abcdef")), 6);
  EXPECT_EQ(RaisedMessage([&] { deflated->Write("x", 1); }), QStringLiteral("Unsupported feature"));
  EXPECT_EQ(deflated->Seek(2, TSeekOrigin::soBeginning), 2);  // forwards by reading
  EXPECT_EQ(deflated->Read(buffer, 2), 2);
  EXPECT_EQ(QByteArray(buffer, 2), "cd");
  // The stream stands at 4 by now, so this seek goes backwards and is refused, unlike the forward
  // one above.
  EXPECT_EQ(RaisedMessage([&] { deflated->Seek(0, TSeekOrigin::soBeginning); }), QStringLiteral("Unsupported feature"));
}

// Every cut and every single damaged byte of a small archive: opening and
// reading end in an answer or an EZipException, never read more than an
// entry declares, and never run away.
TEST_F(ZipTest, DamagedArchivesFailCleanly) {
  const QByteArray text = Text(3000);
  const TBuiltZip zip = BuildZip({Entry("stored.txt", "stored bytes"),
                                  Entry("deflated.txt", text, kDeflated),
                                  {.name = "dir/", .externalAttributes = 0x10}},
                                 "archive comment");
  // Expects no particular outcome, since some damage is harmless. Only EZipException counts as an
  // answer; any other exception escapes and fails the test.
  auto tryArchive = [](const QByteArray& bytes) {
    // A stored entry reads no more than the archive holds, a deflated one no
    // more than it declares.
    TBytesStream stream(bytes);
    TZipArchive archive;
    try {
      archive.OpenArchive(&stream);
    } catch (const EZipException&) {
      return;
    }
    const TZipEntries& entries = archive.ZipEntries();
    for (int i = 0; i < entries.Count(); ++i) {
      try {
        // Entries are taken by index, because a damaged name could no longer be asked for and a
        // duplicate would hide the earlier entry.
        auto entry = entries[i].GetStream(stream);
        // The larger of the two bounds covers both kinds of entry without having to trust the
        // method field, which may itself be damaged.
        const qint64 limit = std::max<qint64>(entries[i].CentralDirectoryFile().UnCompressedSize(), bytes.size());
        EXPECT_LE(ReadAll(*entry, limit).size(), limit);
      } catch (const EZipException&) {
      }
    }
  };

  // Starts with no bytes at all and stops one short of the whole archive.
  for (qsizetype length = 0; length < zip.bytes.size(); ++length) tryArchive(zip.bytes.left(length));
  for (qsizetype at = 0; at < zip.bytes.size(); ++at) {
    // Zero, all bits set, and the largest positive signed byte push lengths, offsets and counts to
    // their extremes. A byte that already has the value just leaves the archive undamaged.
    for (const char value : {'\0', '\xFF', '\x7F'}) {
      QByteArray damaged = zip.bytes;
      damaged[at] = value;
      tryArchive(damaged);
    }
  }
  // The C++ standard fixes this generator's output for a given seed. Using the remainder rather
  // than a standard distribution keeps the damage the same with every library.
  std::mt19937 random(20240611);
  for (int round = 0; round < 3000; ++round) {
    QByteArray damaged = zip.bytes;
    // One to six changes; they may hit the same byte twice.
    const int changes = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < changes; ++i) {
      damaged[static_cast<qsizetype>(random() % damaged.size())] = static_cast<char>(random());
    }
    tryArchive(damaged);
  }
}

// ------------------------------------------------------------ extraction

class ExtractProgramFileTest : public ZipTest {
 protected:
  void SetUp() override {
    ZipTest::SetUp();
    ASSERT_TRUE(FTemp.isValid());
    FRoot = FTemp.path();
    // Two levels below the root, so that even "../../Quillon" would land inside the root, where
    // Files() sees it.
    FDownloads = FRoot + QStringLiteral("/downloads/inner");
    ASSERT_TRUE(QDir().mkpath(FDownloads));
  }

  // Every file below the temporary root, relative to it.
  QStringList Files() const {
    QStringList files;
    // Hidden and system files are included so that a leftover temporary file or a dangling link
    // shows up too.
    QDirIterator it(FRoot, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(it.next().mid(FRoot.size() + 1));
    // The iterator promises no order, and the tests compare whole lists.
    files.sort();
    return files;
  }

  // Deletes its folder when the fixture is destroyed, so each test starts with an empty one.
  QTemporaryDir FTemp;
  QString FRoot;
  QString FDownloads;
};

TEST_F(ExtractProgramFileTest, Cases) {
  const QByteArray program = Text(200000);
  const QByteArray deflated = Deflate(program);
  struct Case {
    const char* name;
    std::vector<TFixtureEntry> entries;
    bool oldTarget;  // a target from an earlier run is there
    bool extracted;
  };
  // The archive is named Quillon.zip, so the entry looked for is "Quillon" after normalizing, at
  // the top level only. Unlike plain reading, extraction refuses a wrong CRC-32 and content
  // shorter than declared: 1000 stored bytes for a declared 200000 give no program.
  const Case kCases[] = {
      {"stored", {Entry("Quillon", program)}, false, true},
      {"deflated, among other entries", {Entry("readme.txt", "x"), Entry("Quillon", program, kDeflated)}, false, true},
      {"replaces an earlier target", {Entry("Quillon", program, kDeflated)}, true, true},
      {"other letter case", {Entry("QUILLON", program)}, false, true},
      {"absolute name", {Entry("/Quillon", program)}, false, true},
      {"drive and backslashes", {Entry("C:\\Quillon", program, kDeflated)}, false, true},
      {"sizes in a data descriptor",
       {{.name = "Quillon", .content = program, .method = kDeflated, .dataDescriptor = true}}, false, true},
      {"escaping names beside the program", {Entry("../../Quillon", "evil"), Entry("../evil", "evil"), Entry("Quillon", program)},
       false, true},
      {"only an escaping name", {Entry("../Quillon", program)}, true, false},
      {"only in a folder", {Entry("bin/Quillon", program)}, false, false},
      {"no such entry", {Entry("other", program)}, true, false},
      {"a folder of that name", {{.name = "Quillon/", .externalAttributes = 0x10}}, false, false},
      {"CRC-32 mismatch", {{.name = "Quillon", .content = program, .method = kDeflated, .crc = 0x12345678}}, true,
       false},
      {"truncated deflate",
       {{.name = "Quillon", .content = program, .method = kDeflated,
         .compressedSize = static_cast<quint32>(deflated.size() / 2)}},
       true, false},
      {"deflate cut by the end of the archive",
       {{.name = "Quillon", .content = program, .method = kDeflated, .keepDataBytes = 1000}}, false, false},
      {"stored data shorter than declared", {{.name = "Quillon", .content = program, .compressedSize = 1000}}, false,
       false},
      {"method 12", {Entry("Quillon", program, kBzip2)}, false, false},
      {"declared size beyond the limit",
       {{.name = "Quillon", .content = program, .method = kDeflated, .declaredSize = kMaxProgramFileSize + 1}}, false,
       false},
      {"64-bit size markers",
       {{.name = "Quillon", .content = program, .declaredSize = 0xFFFFFFFF, .compressedSize = 0xFFFFFFFF}}, false,
       false},
  };
  const QString zipName = FDownloads + QStringLiteral("/Quillon.zip");
  const QString target = FDownloads + QStringLiteral("/Quillon");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left. There may be nothing to remove, so the result is
    // ignored.
    QFile::remove(target);
    QByteArray bytes = BuildZip(c.entries).bytes;
    ASSERT_TRUE(WriteBytes(zipName, bytes));
    if (c.oldTarget) {
      ASSERT_TRUE(WriteBytes(target, "old program"));
    }

    const QString result = ExtractProgramFile(zipName);
    if (c.extracted) {
      EXPECT_EQ(result, target);
      EXPECT_EQ(ReadBytes(target), program);
      // The entries carry no permission bits, their attributes being 0, so the extractor has to
      // make the file executable itself.
      EXPECT_TRUE(QFileInfo(target).isExecutable());
      // The full list also shows that no temporary file remains and that nothing was written
      // outside the download folder.
      EXPECT_EQ(Files(), QStringList({"downloads/inner/Quillon", "downloads/inner/Quillon.zip"}));
    } else {
      EXPECT_EQ(result, QString());
      // Holds for the cases with an old target too: a failed extraction leaves no earlier program
      // behind that could be mistaken for the new one.
      EXPECT_EQ(Files(), QStringList({"downloads/inner/Quillon.zip"}));
    }
    EXPECT_EQ(ReadBytes(zipName), bytes);
  }
}

TEST_F(ExtractProgramFileTest, ArchiveNames) {
  // The nameless entry matches what is left of ".zip" without its extension, so that case must be
  // refused for its name and not for want of an entry.
  const QByteArray bytes = BuildZip({Entry("Quillon", "program"), Entry("Quillon.1", "other"), Entry("", "nameless")}).bytes;
  struct Case {
    const char* zipName;
    const char* target;  // empty: nothing extracted
  };
  // In "dir.d/Quillon" the only dot belongs to the folder and must not be taken for the start of
  // an extension.
  const Case kCases[] = {
      {"Quillon.zip", "Quillon"},
      {"Quillon.1.zip", "Quillon.1"},  // only the last extension goes
      {"Quillon", ""},                 // the target would be the archive
      {".zip", ""},
      {"missing.zip", ""},
      {"dir.d/Quillon", ""},
      {"not-a-zip.zip", ""},
  };
  ASSERT_TRUE(WriteBytes(FDownloads + QStringLiteral("/not-a-zip.zip"), "plain text"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.zipName);
    const QString zipName = FDownloads + u'/' + QString::fromLatin1(c.zipName);
    // These two are left out of the writing: one has to stay absent, the other keeps its plain
    // text.
    if (QString::fromLatin1(c.zipName) != QStringLiteral("missing.zip") &&
        QString::fromLatin1(c.zipName) != QStringLiteral("not-a-zip.zip")) {
      ASSERT_TRUE(WriteBytes(zipName, bytes));
    }
    const QString result = ExtractProgramFile(zipName);
    if (*c.target) {
      EXPECT_EQ(result, FDownloads + u'/' + QString::fromLatin1(c.target));
      EXPECT_FALSE(ReadBytes(result).isEmpty());
      // Removed so that no later case finds this output; the first case's target is the very path
      // the third case uses for its archive.
      QFile::remove(result);
    } else {
      EXPECT_EQ(result, QString());
    }
    if (QFileInfo::exists(zipName) && QString::fromLatin1(c.zipName) != QStringLiteral("not-a-zip.zip")) {
      // Matters most where the name has no extension: the target would be the archive itself,
      // which must not be overwritten.
      EXPECT_EQ(ReadBytes(zipName), bytes);
    }
  }
}

// A link planted where the program goes is replaced, not written through.
TEST_F(ExtractProgramFileTest, LinkAtTheTarget) {
  const QString zipName = FDownloads + QStringLiteral("/Quillon.zip");
  const QString target = FDownloads + QStringLiteral("/Quillon");
  const QString elsewhere = FRoot + QStringLiteral("/precious");
  ASSERT_TRUE(WriteBytes(zipName, BuildZip({Entry("Quillon", "program")}).bytes));
  ASSERT_TRUE(WriteBytes(elsewhere, "precious"));
  // The first argument is the file pointed to, the second the link that is created.
  ASSERT_TRUE(QFile::link(elsewhere, target));

  EXPECT_EQ(ExtractProgramFile(zipName), target);
  // Reading "program" back from the target would succeed through a link as well. Only this check
  // and the unchanged content of the other file show that the link was replaced.
  EXPECT_FALSE(QFileInfo(target).isSymLink());
  EXPECT_EQ(ReadBytes(target), "program");
  EXPECT_EQ(ReadBytes(elsewhere), "precious");
}

}  // namespace
