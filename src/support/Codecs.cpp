#include "support/Codecs.h"

#include <iconv.h>

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Codecs {
namespace {

// Copies n UTF-16 units to n bytes, each unit's low byte; returns every
// unit ORed together, so the caller sees whether all were ASCII.
char16_t NarrowUnits(const char16_t* in, qsizetype n, char* out) {
  qsizetype k = 0;
  char16_t seen = 0;
#if defined(__SSE2__)
  // Eight units at a time: a document is nearly all ASCII lines of a few
  // dozen characters. A unit above 255 saturates here, which only matters
  // for a line the caller then encodes again anyway.
  __m128i all = _mm_setzero_si128();
  for (; k + 8 <= n; k += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    all = _mm_or_si128(all, units);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(units, units));
  }
  alignas(16) char16_t lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), all);
  for (const char16_t lane : lanes) seen |= lane;
#endif
  for (; k < n; ++k) {
    seen |= in[k];
    out[k] = static_cast<char>(in[k]);
  }
  return seen;
}

int gAnsiCodePage = CP_WESTERN;

const char* IconvName(int codePage) {
  switch (codePage) {
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 437: return "CP437";
    case 850: return "CP850";
    case 28591: return "ISO-8859-1";
    default: return nullptr;
  }
}

// RAII wrapper around an iconv descriptor.
class TIconv {
 public:
  TIconv(const char* to, const char* from) : FHandle(iconv_open(to, from)) {}
  ~TIconv() {
    if (valid()) iconv_close(FHandle);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return FHandle; }
  void reset() { iconv(FHandle, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t FHandle;
};

// An open descriptor for converting from one encoding to another, in its
// initial state. Opening one costs more than converting a payee, and the
// writer converts each non-ASCII payee and memo twice, so each thread keeps
// the few it has used. Descriptors are never shared between threads, which
// keeps conversion reentrant.
TIconv& Descriptor(const char* to, const char* from) {
  struct TEntry {
    std::string to;
    std::string from;
    std::unique_ptr<TIconv> cd;
  };
  thread_local std::vector<TEntry> opened;
  for (TEntry& e : opened) {
    if (e.to == to && e.from == from) {
      if (e.cd->valid()) e.cd->reset();
      return *e.cd;
    }
  }
  opened.push_back({to, from, std::make_unique<TIconv>(to, from)});
  return *opened.back().cd;
}

// Code pages whose iconv converter reads one byte as one character through
// a fixed table, whatever surrounds it. Not 1255 and 1258: their converters
// combine a letter with the accent or point that follows it.
bool IsPlainSingleByte(int codePage) {
  switch (codePage) {
    case 1250: case 1251: case 1252: case 1253: case 1254: case 1256: case 1257:
    case 874: case 437: case 850: case 28591:
      return true;
    default:
      return false;
  }
}

// Converts one chunk; returns false when iconv could not take it.
bool Convert(TIconv& cd, const char* in, size_t inLen, QByteArray& out) {
  char buffer[256];
  char* src = const_cast<char*>(in);
  size_t srcLeft = inLen;
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    const size_t rc = iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<qsizetype>(sizeof buffer - dstLeft));
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      cd.reset();
      return false;
    }
  }
  // Flush any shift state.
  char* dst = buffer;
  size_t dstLeft = sizeof buffer;
  iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft);
  out.append(buffer, static_cast<qsizetype>(sizeof buffer - dstLeft));
  return true;
}

// Whether iconv writes every ASCII character as that same byte in the code
// page and reads each such byte back as the same character. ASCII text then
// needs no conversion at all; whole statements and written documents mostly
// are ASCII. Asked of iconv once per code page and thread.
bool AsciiPassesThrough(int codePage, const char* name) {
  thread_local QHash<int, bool> known;
  const auto it = known.constFind(codePage);
  if (it != known.cend()) return *it;
  char ascii[128];
  for (int c = 0; c < 128; ++c) ascii[c] = static_cast<char>(c);
  bool same = false;
  TIconv& encoder = Descriptor(name, "UTF-8");
  TIconv& decoder = Descriptor("UTF-8", name);
  if (encoder.valid() && decoder.valid()) {
    QByteArray encoded, decoded;
    same = Convert(encoder, ascii, sizeof ascii, encoded) && Convert(decoder, ascii, sizeof ascii, decoded) &&
           encoded == QByteArrayView(ascii, sizeof ascii) && decoded == QByteArrayView(ascii, sizeof ascii);
  }
  known.insert(codePage, same);
  return same;
}

// The character of each byte of such a code page, U+FFFD for the bytes it
// leaves undefined, as iconv reads them. Built once per code page and thread;
// none when iconv cannot open the code page.
const std::array<char16_t, 256>* ByteTable(int codePage, const char* name) {
  thread_local QHash<int, std::shared_ptr<std::array<char16_t, 256>>> tables;
  if (const auto it = tables.constFind(codePage); it != tables.cend()) return it->get();
  std::shared_ptr<std::array<char16_t, 256>> table;
  TIconv& cd = Descriptor("UTF-8", name);
  if (cd.valid()) {
    table = std::make_shared<std::array<char16_t, 256>>();
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      QByteArray utf8;
      if (!Convert(cd, &byte, 1, utf8)) {
        (*table)[static_cast<size_t>(b)] = 0xFFFD;
        continue;
      }
      const QString c = QString::fromUtf8(utf8);
      if (c.size() != 1) {
        // Not one character per byte after all: leave the code page to iconv.
        table.reset();
        break;
      }
      (*table)[static_cast<size_t>(b)] = c.at(0).unicode();
    }
  }
  tables.insert(codePage, table);
  return table.get();
}

// Whether the eight bytes from p on are all ASCII. Statements are mostly
// ASCII, so whole words of it are passed over at once.
bool EightAscii(const char* p) {
  quint64 word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

int AnsiCodePage() { return gAnsiCodePage; }
void SetAnsiCodePage(int codePage) { gAnsiCodePage = codePage; }

QByteArray Encode(const QString& text, int codePage) {
  if (codePage == CP_UTF8) return text.toUtf8();
  if (codePage == CP_UTF16LE) {
    QStringEncoder enc(QStringConverter::Utf16LE);
    return enc.encode(text);
  }
  if (codePage == CP_UTF16BE) {
    QStringEncoder enc(QStringConverter::Utf16BE);
    return enc.encode(text);
  }
  const char* name = IconvName(codePage);
  if (!name) name = "CP1252";
  if (QtPrivate::isAscii(text) && AsciiPassesThrough(codePage, name)) return text.toLatin1();
  TIconv& cd = Descriptor(name, "UTF-8");
  if (!cd.valid()) return text.toLatin1();

  // Fast path: the whole text converts at once. Otherwise go character by
  // character (surrogate pairs kept together) so an unmappable one becomes
  // the code page's "?" without losing the rest.
  const QByteArray utf8 = text.toUtf8();
  QByteArray out;
  out.reserve(utf8.size());
  if (Convert(cd, utf8.constData(), static_cast<size_t>(utf8.size()), out)) return out;

  out.clear();
  for (qsizetype i = 0; i < text.size(); ++i) {
    qsizetype len = 1;
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) len = 2;
    const QByteArray one = QStringView(text).mid(i, len).toUtf8();
    if (!Convert(cd, one.constData(), static_cast<size_t>(one.size()), out)) out.append('?');
    i += len - 1;
  }
  return out;
}

QString Decode(QByteArrayView bytes, int codePage) {
  if (codePage == CP_UTF8) return QString::fromUtf8(bytes);
  if (codePage == CP_UTF16LE) {
    QStringDecoder dec(QStringConverter::Utf16LE);
    return dec.decode(bytes);
  }
  if (codePage == CP_UTF16BE) {
    QStringDecoder dec(QStringConverter::Utf16BE);
    return dec.decode(bytes);
  }
  const char* name = IconvName(codePage);
  if (!name) name = "CP1252";
  if (QtPrivate::isAscii(QLatin1StringView(bytes)) && AsciiPassesThrough(codePage, name))
    return QString::fromLatin1(bytes);
  if (IsPlainSingleByte(codePage)) {
    if (const std::array<char16_t, 256>* table = ByteTable(codePage, name)) {
      bool asciiKept = true;
      for (char16_t c = 0; c < 128 && asciiKept; ++c) asciiKept = (*table)[c] == c;
      if (asciiKept) {
        // Widened as Latin-1 in one go, then only the bytes beyond ASCII
        // are looked up.
        QString text = QString::fromLatin1(bytes);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        const char* in = bytes.data();
        const qsizetype n = bytes.size();
        for (qsizetype i = 0; i < n;) {
          if (i + 8 <= n && EightAscii(in + i)) {
            i += 8;
            continue;
          }
          const auto b = static_cast<unsigned char>(in[i]);
          if (b >= 0x80) out[i] = (*table)[b];
          ++i;
        }
        return text;
      }
      QString text(bytes.size(), Qt::Uninitialized);
      char16_t* out = reinterpret_cast<char16_t*>(text.data());
      for (const char b : bytes) *out++ = (*table)[static_cast<unsigned char>(b)];
      return text;
    }
  }
  TIconv& cd = Descriptor("UTF-8", name);
  if (!cd.valid()) return QString::fromLatin1(bytes);

  QByteArray out;
  out.reserve(bytes.size() + bytes.size() / 2);
  const char* src = bytes.data();
  size_t left = static_cast<size_t>(bytes.size());
  char buffer[4096];
  // The 1255 converter holds back each letter until it knows whether a
  // point follows to combine with; flushing hands over what it holds.
  auto flush = [&] {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, static_cast<qsizetype>(sizeof buffer - dstLeft));
  };
  while (left > 0) {
    char* in = const_cast<char*>(src);
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    const size_t rc = iconv(cd.get(), &in, &left, &dst, &dstLeft);
    out.append(buffer, static_cast<qsizetype>(sizeof buffer - dstLeft));
    src = in;
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      // An undefined byte (0x81 in 1252, a broken lead byte in 932): replace
      // it and carry on, so decoding never fails.
      flush();
      out.append("\xEF\xBF\xBD");
      ++src;
      --left;
    }
  }
  flush();
  return QString::fromUtf8(out);
}

bool WritesAsciiAsIs(int codePage) {
  if (codePage == CP_UTF8) return true;
  if (codePage == CP_UTF16LE || codePage == CP_UTF16BE) return false;
  const char* name = IconvName(codePage);
  return AsciiPassesThrough(codePage, name ? name : "CP1252");
}

bool NarrowAscii(QStringView text, char* out) {
  return NarrowUnits(reinterpret_cast<const char16_t*>(text.data()), text.size(), out) < 0x80;
}

void EncodeLines(QByteArray& bytes, const QStringList& lines, QLatin1StringView lineEnd, int codePage) {
  // Lines of ASCII go straight in where the code page writes ASCII as it is;
  // from the first other line on, the rest is joined and encoded. Cutting
  // after a line end changes nothing: every code page here encodes each
  // character on its own and writes the ASCII line end as it stands.
  const char* name = IconvName(codePage);
  if (!name) name = "CP1252";
  const bool direct = codePage == CP_UTF8 || (codePage != CP_UTF16LE && codePage != CP_UTF16BE &&
                                               AsciiPassesThrough(codePage, name));
  qsizetype first = 0;
  if (direct) {
    // Room for every line as ASCII; each line is copied and checked in the
    // same pass, and the copy of the first line that is not ASCII is undone.
    qsizetype size = 0;
    for (const QString& line : lines) size += line.size() + lineEnd.size();
    const qsizetype at = bytes.size();
    bytes.resize(at + size);
    char* const start = bytes.data();
    char* out = start + at;
    for (; first < lines.size(); ++first) {
      const QString& line = lines.at(first);
      const char16_t* in = reinterpret_cast<const char16_t*>(line.constData());
      if (NarrowUnits(in, line.size(), out) >= 0x80) break;
      out += line.size();
      for (const char c : lineEnd) *out++ = c;
    }
    bytes.truncate(out - start);
  }
  if (first == lines.size()) return;
  QString text;
  qsizetype size = 0;
  for (qsizetype i = first; i < lines.size(); ++i) size += lines.at(i).size() + lineEnd.size();
  text.reserve(size);
  for (qsizetype i = first; i < lines.size(); ++i) {
    text += lines.at(i);
    text += lineEnd;
  }
  bytes += Encode(text, codePage);
}

QString RoundTrip(const QString& text, int codePage) {
  // In a plain single-byte code page every character makes the trip on its
  // own, so each one's fate is remembered: the writer sends every payee and
  // memo with an accent this way. Surrogates, and characters that do not
  // come back as exactly one, take the whole trip.
  const bool surrogates =
      std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); });
  if (IsPlainSingleByte(codePage) && !surrogates) {
    // The Latin-1 characters, which nearly all accented text in these code
    // pages is made of, are found in a table rather than a hash.
    static constexpr char16_t kUnknown = 0xFFFF;  // no byte decodes to it
    struct TKept {
      TKept() { Latin1.fill(kUnknown); }
      std::array<char16_t, 256> Latin1;
      QHash<char16_t, char16_t> Other;
    };
    thread_local QHash<int, TKept> kept;
    TKept& known = kept[codePage];
    QString out(text.size(), Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    bool whole = true;
    for (const QChar c : text) {
      const char16_t u = c.unicode();
      char16_t* slot = u < 256 ? &known.Latin1[u] : nullptr;
      if (slot && *slot != kUnknown) {
        *o++ = *slot;
        continue;
      }
      auto it = known.Other.constFind(u);
      if (it == known.Other.cend()) {
        const QString one = Decode(Encode(QString(c), codePage), codePage);
        if (one.size() != 1) {
          whole = false;
          break;
        }
        if (slot) {
          *slot = one.at(0).unicode();
          *o++ = *slot;
          continue;
        }
        it = known.Other.insert(u, one.at(0).unicode());
      }
      *o++ = *it;
    }
    if (whole) return out;
  }
  return Decode(Encode(text, codePage), codePage);
}

bool IsValidUtf8(QByteArrayView bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  while (i < n) {
    if (i + 8 <= n && EightAscii(reinterpret_cast<const char*>(p + i))) {
      i += 8;
      continue;
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    unsigned int cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= n) return false;  // cut short at the end
    for (int k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

TBom DetectBom(QByteArrayView bytes, int* length) {
  TBom bom = TBom::None;
  int len = 0;
  if (bytes.size() >= 3 && bytes.startsWith("\xEF\xBB\xBF")) {
    bom = TBom::Utf8;
    len = 3;
  } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
             static_cast<unsigned char>(bytes[1]) == 0xFE) {
    bom = TBom::Utf16LE;
    len = 2;
  } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
             static_cast<unsigned char>(bytes[1]) == 0xFF) {
    bom = TBom::Utf16BE;
    len = 2;
  }
  if (length) *length = len;
  return bom;
}

QByteArray BomBytes(TBom bom) {
  switch (bom) {
    case TBom::Utf8: return QByteArray("\xEF\xBB\xBF", 3);
    case TBom::Utf16LE: return QByteArray("\xFF\xFE", 2);
    case TBom::Utf16BE: return QByteArray("\xFE\xFF", 2);
    case TBom::None: break;
  }
  return {};
}

QString DecodeFileBytes(QByteArrayView bytes, int fallbackCodePage) {
  int bomLength = 0;
  switch (DetectBom(bytes, &bomLength)) {
    case TBom::Utf8: return Decode(bytes.sliced(bomLength), CP_UTF8);
    case TBom::Utf16LE: return Decode(bytes.sliced(bomLength), CP_UTF16LE);
    case TBom::Utf16BE: return Decode(bytes.sliced(bomLength), CP_UTF16BE);
    case TBom::None: break;
  }
  if (IsValidUtf8(bytes)) return Decode(bytes, CP_UTF8);
  return Decode(bytes, fallbackCodePage);
}

bool TByteDecoder::For(QByteArrayView bytes, int fallbackCodePage, TByteDecoder& decoder, qsizetype& start) {
  decoder.FTable = nullptr;
  start = 0;
  int bomLength = 0;
  switch (DetectBom(bytes, &bomLength)) {
    case TBom::Utf8:
      // With a mark the rest is read as UTF-8 whatever it holds; only valid
      // UTF-8 decodes run by run as it does whole.
      start = bomLength;
      return IsValidUtf8(bytes.sliced(bomLength));
    case TBom::Utf16LE:
    case TBom::Utf16BE: return false;
    case TBom::None: break;
  }
  if (IsValidUtf8(bytes)) return true;
  // What Decode does for such bytes: a table of one character per byte.
  const int codePage = fallbackCodePage;
  if (codePage == CP_UTF8 || codePage == CP_UTF16LE || codePage == CP_UTF16BE || !IsPlainSingleByte(codePage))
    return false;
  const char* name = IconvName(codePage);
  if (!name) return false;
  const std::array<char16_t, 256>* table = ByteTable(codePage, name);
  if (!table) return false;
  for (int b = 0; b < 256; ++b) {
    const char16_t c = (*table)[static_cast<size_t>(b)];
    // ASCII as itself, and nothing else read as ASCII: a reader looking for
    // "<" or a line break among the bytes finds exactly the characters.
    if (b < 0x80 ? c != b : c < 0x80) return false;
  }
  decoder.FTable = table;
  return true;
}

QString TByteDecoder::Decode(QByteArrayView run) const {
  if (!FTable) {
    // A run is cut from the middle of the text, so a U+FEFF that starts it
    // is a character of the text; QString::fromUtf8 would drop it as a
    // byte-order mark.
    if (run.startsWith("\xEF\xBB\xBF")) {
      QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
      return decoder.decode(run);
    }
    return QString::fromUtf8(run);
  }
  QString text = QString::fromLatin1(run);
  const char* in = run.data();
  const qsizetype n = run.size();
  char16_t* out = nullptr;
  for (qsizetype i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) continue;
    if (!out) out = reinterpret_cast<char16_t*>(text.data());
    out[i] = (*FTable)[b];
  }
  return text;
}

}  // namespace Codecs
