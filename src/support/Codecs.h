#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>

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

// Decodes runs of a file's bytes one at a time, for a reader that scans the
// bytes themselves instead of a decoded copy. Only offered for a file whose
// every byte below 0x80 is that ASCII character and never part of another
// one (valid UTF-8, or a plain single-byte code page): a run that starts and
// ends at such a character then decodes to exactly the characters
// DecodeFileBytes gives for those bytes.
class TByteDecoder {
 public:
  // Whether the file's bytes may be read this way; if so decoder is set up
  // and start is where the text begins (past a byte-order mark).
  static bool For(QByteArrayView bytes, int fallbackCodePage, TByteDecoder& decoder, qsizetype& start);

  QString Decode(QByteArrayView run) const;

 private:
  const std::array<char16_t, 256>* FTable = nullptr;  // none: UTF-8
};

}  // namespace Codecs
