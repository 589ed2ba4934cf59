#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstring>
#include <functional>
#include <utility>

// Where the writer puts a document, line by line. A line is handed over in
// pieces (tags and values) and closed with EndLine. The writer knows which
// pieces are its own ASCII (tags, numbers, dates) and which are texts from
// the statement, so a sink that writes bytes converts only the texts.
class TOFXSink {
 public:
  virtual ~TOFXSink() = default;
  // A piece of the current line made of ASCII characters only.
  virtual void Put(QLatin1StringView ascii) = 0;
  // A piece of the current line that may hold any character.
  virtual void Put(QStringView text) = 0;
  virtual void EndLine() = 0;
  // A whole line of two pieces, the first of ASCII characters only. A sink
  // that can take the line at once does; nearly every line of a record is
  // a tag and its value.
  virtual void PutLine(QLatin1StringView ascii, QStringView text) {
    Put(ascii);
    Put(text);
    EndLine();
  }
  virtual void PutLine(QLatin1StringView ascii, QLatin1StringView more) {
    Put(ascii);
    Put(more);
    EndLine();
  }

  void Line(QLatin1StringView ascii) { PutLine(ascii, QLatin1StringView()); }
  void Line(QStringView text) {
    Put(text);
    EndLine();
  }
};

// The document as a list of lines (without line ends), as the window's
// preview and the tests read it.
class TOFXLineList final : public TOFXSink {
 public:
  explicit TOFXLineList(QStringList& lines) : FLines(lines) {}
  void Put(QLatin1StringView ascii) override { FLine += ascii; }
  void Put(QStringView text) override { FLine += text; }
  void EndLine() override { FLines.append(std::exchange(FLine, QString())); }

 private:
  QStringList& FLines;
  QString FLine;
};

// The document as the bytes of the file: each line encoded in the code page
// and ended with CR LF, appended to one byte array. The bytes are those
// that encoding the joined lines at once would give.
class TOFXBytes final : public TOFXSink {
 public:
  // Appends after what bytes holds already.
  TOFXBytes(QByteArray& bytes, int codePage);
  // Hands the bytes over in pieces of about pieceSize bytes as they are
  // made, so that a large document never exists whole: handOver takes each
  // full piece and gives back the array to go on in (one it is done with,
  // emptied with its room kept, or an empty one). The last bytes stay here
  // until TakeRest.
  using THandOver = std::function<QByteArray(QByteArray piece)>;
  TOFXBytes(THandOver handOver, int codePage, qsizetype pieceSize);
  // The array then ends with the last byte written.
  ~TOFXBytes() override;
  TOFXBytes(const TOFXBytes&) = delete;
  TOFXBytes& operator=(const TOFXBytes&) = delete;

  void Put(QLatin1StringView ascii) override;
  void Put(QStringView text) override;
  void EndLine() override;
  void PutLine(QLatin1StringView ascii, QStringView text) override;
  void PutLine(QLatin1StringView ascii, QLatin1StringView more) override;
  // Whole lines already in this sink's code page, line ends included.
  void PutEncoded(QByteArrayView bytes);
  // The bytes so far, those the array held before and those handed over
  // included.
  qsizetype Size() const { return FHandedOver + FAt; }
  // Makes room for n more bytes at once; pieces have their own size.
  void Reserve(qsizetype n);
  // The bytes not yet handed over, which the sink then no longer holds.
  QByteArray TakeRest();

 private:
  // Where n more bytes go; grows the room when it is short. Inline: every
  // piece of every line comes through here.
  char* Room(qsizetype n) {
    if (FBytes.size() - FAt < n) Grow(n);
    return FBytes.data() + FAt;
  }
  void Grow(qsizetype n);
  void Write(const char* data, qsizetype n) {
    std::memcpy(Room(n), data, static_cast<size_t>(n));
    FAt += n;
  }

  QByteArray FPiece;  // the piece being made, when the bytes are handed over
  QByteArray& FBytes;
  qsizetype FAt;  // bytes written; the array's size is the room made
  const THandOver FHandOver;
  const qsizetype FPieceSize = 0;
  qsizetype FHandedOver = 0;
  const int FCodePage;
  // Whether the code page writes ASCII as it is; where it does not, each
  // line is gathered as text and encoded whole.
  const bool FAsciiAsIs;
  QString FLine;
};
