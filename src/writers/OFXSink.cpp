#include "writers/OFXSink.h"

#include "support/Codecs.h"

TOFXBytes::TOFXBytes(QByteArray& bytes, int codePage)
    : FBytes(bytes), FCodePage(codePage), FAsciiAsIs(Codecs::WritesAsciiAsIs(codePage)) {}

void TOFXBytes::Put(QLatin1StringView ascii) {
  if (FAsciiAsIs)
    FBytes.append(ascii.data(), ascii.size());
  else
    FLine += ascii;
}

void TOFXBytes::Put(QStringView text) {
  // Every code page here encodes each character on its own, and the pieces
  // meet at ASCII tags, so encoding piece by piece gives the line's bytes.
  if (FAsciiAsIs)
    Codecs::AppendEncoded(FBytes, text, FCodePage, true);
  else
    FLine += text;
}

void TOFXBytes::EndLine() {
  if (FAsciiAsIs) {
    FBytes.append("\r\n", 2);
    return;
  }
  FLine += QLatin1StringView("\r\n");
  Codecs::AppendEncoded(FBytes, FLine, FCodePage, false);
  FLine.clear();
}
