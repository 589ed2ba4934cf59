#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "model/ParsedTransaction.h"
#include "support/Codecs.h"
#include "support/DateTime.h"
#include "support/TextFile.h"
#include "writers/OFXWriter.h"

// The OFX-family reader (OFX, QFX, QBO, OFC, ASO). It reads the stream of
// tags and takes as a tag's value the text up to the next tag, never relying
// on closing tags, so OFX 1.x SGML, OFX 2.x XML and the hand-edited mixtures
// banks produce all read the same way. Every statement becomes one
// TParsedAccount (registered in ParsedAccounts()); transactions are handed to
// the caller only after the whole text is read, when balances can be counted
// back from the closing balance.
class TOFXParser : public TOFXWriter {
 public:
  TOFXParser() = delete;

  // Reads the lines of a statement file; returns the number of transactions
  // created. LoadCallback is told mode 0 at the start, mode 1 once per reading
  // step (false ends the reading) and after each handed-over transaction
  // (false skips the rest of that account), and mode 2 at the end.
  static int32_t ParseStrings(const QStringList& list, const QString& filename, const TLoadCallback& LoadCallback,
                              const TImportItemCallback& ViewCallback);
  // The same over a line source: a loaded file is read from its text.
  static int32_t ParseLines(TextFile::TLineSource& lines, const QString& filename, const TLoadCallback& LoadCallback,
                            const TImportItemCallback& ViewCallback);

  // The same over a file's bytes from start on (past a byte-order mark),
  // which decoder decodes: a file it accepts reads exactly as its decoded
  // text would. The bytes are only read, never changed, and must stay
  // until it returns. Unchanged, when given, is asked once every byte is
  // read and before anything is handed over, whether the bytes stayed what
  // they were: if not, everything read from them is dropped and -1 is
  // returned.
  static int32_t ParseBytes(QByteArrayView bytes, qsizetype start, const Codecs::TByteDecoder& decoder,
                            const QString& filename, const TLoadCallback& LoadCallback,
                            const TImportItemCallback& ViewCallback,
                            const std::function<bool()>& Unchanged = {});

  // Threads beside the calling one that read a large statement's
  // transactions in ParseBytes; -1 lets the machine's cores decide, and
  // then only a statement of some megabytes uses any. A number above 0 is
  // used for a statement of any size, so that tests can read short ones
  // that way too, and every piece is then left to the helpers; 0 reads
  // every statement on the calling thread alone.
  // The transactions read are the same either way.
  static inline int ReadHelpers = -1;
  // How long the pieces helpers read are at least, in bytes; 0 lets the
  // number of helpers decide. Tests make every transaction a piece of its
  // own with 1, so that whatever a statement holds meets a piece's start.
  static inline qsizetype ReadPieceSize = 0;
  // How many pieces read by helpers the last ParseBytes took, for tests
  // to tell that a statement was read that way.
  static inline int PiecesTaken = 0;

  // Reads the file (a byte-order mark decides the encoding; without one,
  // valid UTF-8 is UTF-8 and anything else the ANSI code page), then
  // reads its lines as ParseStrings does. A file that cannot be opened throws std::runtime_error.
  static int32_t ParseFile(const QString& filename, const TLoadCallback& LoadCallback,
                           const TImportItemCallback& ViewCallback);

  // "YYYYMMDDHHMMSS.XXX[gmt offset:tz name]" to a day number; the zone is
  // ignored. Anything that is not a valid date and time gives 0.
  static TDateTime OFXStrToDate(const QString& s);

  // The action trimmed and upper-cased, with every BUY... reduced to "BUY"
  // and every SELL... to "SELL".
  static QString GetInvestmentAction(const QString& RawAction);
};
