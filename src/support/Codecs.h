#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Windows code pages the program reads and writes. Conversion goes through
// iconv; UTF-8 and UTF-16 are handled by Qt directly.
namespace Codecs {

constexpr int CP_UTF8 = 65001;
constexpr int CP_UTF16LE = 1200;
constexpr int CP_UTF16BE = 1201;
constexpr int CP_WESTERN = 1252;
constexpr int CP_HEBREW = 1255;
constexpr int CP_JAPANESE = 932;

// The system ANSI code page: 1252 unless changed (tests and a setting may).
int AnsiCodePage();
void SetAnsiCodePage(int codePage);

// Encodes text; characters the code page cannot hold become "?". Never fails.
QByteArray Encode(const QString& text, int codePage);
// Decodes bytes; invalid sequences become U+FFFD. Never fails.
QString Decode(QByteArrayView bytes, int codePage);

// Appends the lines, each followed by lineEnd (ASCII), encoded: the bytes
// that encoding the joined text would give, without joining it first.
void EncodeLines(QByteArray& bytes, const QStringList& lines, QLatin1StringView lineEnd, int codePage);

// Whether the code page writes every ASCII character as that same byte, so
// ASCII text needs no conversion (UTF-8 and the usual code pages).
bool WritesAsciiAsIs(int codePage);
// Copies text to out (room for text.size() bytes), one byte per character,
// when every character is ASCII; false otherwise, with out overwritten.
bool NarrowAscii(QStringView text, char* out);

// What the code page keeps of text: Decode(Encode(text, codePage), codePage).
QString RoundTrip(const QString& text, int codePage);

// Whether the bytes form valid UTF-8 (an empty input counts as valid).
bool IsValidUtf8(QByteArrayView bytes);

enum class TBom { None, Utf8, Utf16LE, Utf16BE };
// The byte-order mark at the start of bytes, and its length in bytes.
TBom DetectBom(QByteArrayView bytes, int* length = nullptr);
QByteArray BomBytes(TBom bom);

// Decodes a file's bytes as the program reads statements: a byte-order mark
// decides; without one, valid UTF-8 is UTF-8 and anything else is read in
// fallbackCodePage. The mark itself is not part of the result.
QString DecodeFileBytes(QByteArrayView bytes, int fallbackCodePage);

}  // namespace Codecs
