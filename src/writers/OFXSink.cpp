#include "writers/OFXSink.h"

#include <algorithm>

#include "support/Codecs.h"

TOFXBytes::TOFXBytes(QByteArray& bytes, int codePage)
    : FBytes(bytes), FAt(bytes.size()), FCodePage(codePage), FAsciiAsIs(Codecs::WritesAsciiAsIs(codePage)) {}

TOFXBytes::TOFXBytes(THandOver handOver, int codePage, qsizetype pieceSize)
    : FBytes(FPiece),
      FAt(0),
      FHandOver(std::move(handOver)),
      FPieceSize(std::max<qsizetype>(pieceSize, 1)),
      FCodePage(codePage),
      FAsciiAsIs(Codecs::WritesAsciiAsIs(codePage)) {}

TOFXBytes::~TOFXBytes() { FBytes.truncate(FAt); }

QByteArray TOFXBytes::TakeRest() {
  FBytes.truncate(FAt);
  FHandedOver += FAt;
  FAt = 0;
  return std::exchange(FBytes, QByteArray());
}

void TOFXBytes::Reserve(qsizetype n) {
  if (FHandOver || FBytes.size() - FAt >= n) return;
  // Exactly this much: resizing alone would round the room up to twice the
  // size, and memory pages near the end would be taken whole.
  FBytes.reserve(FAt + n);
  FBytes.resize(FAt + n);
}

void TOFXBytes::Grow(qsizetype n) {
  if (FHandOver) {
    if (FAt > 0) {
      FBytes.truncate(FAt);
      FHandedOver += FAt;
      FAt = 0;
      FBytes = FHandOver(std::exchange(FBytes, QByteArray()));
      FBytes.truncate(0);
    }
    // Room for a whole piece, or for n when that is more; an array handed
    // back keeps the room it had.
    const qsizetype room = std::max(n, FPieceSize);
    if (FBytes.capacity() < room) FBytes.reserve(room);
    FBytes.resize(FBytes.capacity());
    return;
  }
  // The array's size is the room made so far; only the part before FAt is
  // written. Growing by half again keeps the copies few where the caller's
  // estimate fell short.
  Reserve(std::max(n, FBytes.size() / 2 + 4096));
}

void TOFXBytes::PutEncoded(QByteArrayView bytes) {
  if (!FHandOver) {
    Write(bytes.data(), bytes.size());
    return;
  }
  // Cut at piece ends, so that a piece keeps its size whatever comes.
  const char* p = bytes.data();
  qsizetype n = bytes.size();
  while (n > 0) {
    if (FBytes.size() == FAt) Grow(1);
    const qsizetype k = std::min(n, FBytes.size() - FAt);
    std::memcpy(FBytes.data() + FAt, p, static_cast<size_t>(k));
    FAt += k;
    p += k;
    n -= k;
  }
}

void TOFXBytes::Put(QLatin1StringView ascii) {
  if (FAsciiAsIs)
    Write(ascii.data(), ascii.size());
  else
    FLine += ascii;
}

void TOFXBytes::Put(QStringView text) {
  if (!FAsciiAsIs) {
    FLine += text;
    return;
  }
  if (Codecs::NarrowAscii(text, Room(text.size()))) {
    FAt += text.size();
    return;
  }
  // Every code page here encodes each character on its own, and the pieces
  // of a line meet at ASCII tags, so encoding piece by piece gives the
  // bytes that encoding the whole line would.
  const QByteArray encoded = Codecs::Encode(text.toString(), FCodePage);
  Write(encoded.constData(), encoded.size());
}

void TOFXBytes::PutLine(QLatin1StringView ascii, QStringView text) {
  if (!FAsciiAsIs) {
    TOFXSink::PutLine(ascii, text);
    return;
  }
  // One look for room and one copy of each piece: the line ends up where
  // Put, Put and EndLine would have put it.
  const qsizetype n = ascii.size() + text.size() + 2;
  char* at = Room(n);
  std::memcpy(at, ascii.data(), static_cast<size_t>(ascii.size()));
  if (!Codecs::NarrowAscii(text, at + ascii.size())) {
    // What was narrowed lies past the bytes written and is written over.
    FAt += ascii.size();
    Put(text);
    EndLine();
    return;
  }
  at[n - 2] = '\r';
  at[n - 1] = '\n';
  FAt += n;
}

void TOFXBytes::PutLine(QLatin1StringView ascii, QLatin1StringView more) {
  if (!FAsciiAsIs) {
    TOFXSink::PutLine(ascii, more);
    return;
  }
  const qsizetype n = ascii.size() + more.size() + 2;
  char* at = Room(n);
  std::memcpy(at, ascii.data(), static_cast<size_t>(ascii.size()));
  if (!more.isEmpty()) std::memcpy(at + ascii.size(), more.data(), static_cast<size_t>(more.size()));
  at[n - 2] = '\r';
  at[n - 1] = '\n';
  FAt += n;
}

void TOFXBytes::EndLine() {
  if (FAsciiAsIs) {
    Write("\r\n", 2);
    return;
  }
  FLine += QLatin1StringView("\r\n");
  const QByteArray encoded = Codecs::Encode(FLine, FCodePage);
  Write(encoded.constData(), encoded.size());
  FLine.clear();
}
