// The statement readers on any file: they must finish, hand over every
// transaction they count, and leave each one in a live account.

#include <QSet>
#include <cmath>
#include <string>

#include "FuzzSupport.h"
#include "TransactionDigest.h"
#include "model/ParsedTransaction.h"
#include "readers/OFXParser.h"
#include "readers/QIFParser.h"
#include "support/Codecs.h"
#include "support/LocaleInfo.h"
#include "support/TextFile.h"

namespace {

// What the callbacks saw during one read. A progress callback may ask the
// reader to stop after a number of reading steps, so the paths that end a
// read early run too.
struct TReadLog {
  explicit TReadLog(int stopAfter) : StopAfter(stopAfter) {}

  bool Progress(int mode, int) {
    if (Ended) Fuzz::Fail("progress reported after the final call");
    if (mode == 0) {
      if (Started || Steps > 0) Fuzz::Fail("start reported twice or late");
      Started = true;
    } else if (mode == 2) {
      Ended = true;
    } else if (mode == 1) {
      ++Steps;
    } else {
      Fuzz::Fail("progress with mode " + std::to_string(mode));
    }
    return StopAfter < 0 || Steps <= StopAfter;
  }

  void Viewed(TParsedTransaction* T) {
    if (!T) Fuzz::Fail("a null transaction was handed over");
    Handed << T;
  }

  // After the read: the start and end calls came, and every transaction
  // handed over belongs to a live account that still holds it.
  void CheckEnd(const char* reader) const {
    Fuzz::Check(Started, std::string(reader) + ": no start call");
    Fuzz::Check(Ended, std::string(reader) + ": no final call");
    QSet<const TParsedTransaction*> held;
    for (const TParsedAccount* A : ParsedAccounts())
      for (const TParsedTransaction* T : A->Transactions()) held.insert(T);
    for (const TParsedTransaction* T : Handed) {
      Fuzz::Check(T->Account() && ParsedAccounts().contains(T->Account()),
                  std::string(reader) + ": a transaction handed over has no live account");
      Fuzz::Check(held.contains(T), std::string(reader) + ": a transaction handed over is not in its account");
      // The grid and the writer do arithmetic on these.
      Fuzz::Check(std::isfinite(T->Date()) && std::isfinite(T->Amount()) && std::isfinite(T->Balance()),
                  std::string(reader) + ": a date, amount or balance that is not a number");
    }
  }

  int StopAfter;
  bool Started = false;
  bool Ended = false;
  int Steps = 0;
  QList<TParsedTransaction*> Handed;
};


// A stop point that varies with the input, so stopping at many places gets
// tried without spending input bytes on it.
int StopPoint(size_t size) { return static_cast<int>(size % 13); }

}  // namespace

namespace FuzzTargets {

void OFXReader(const uint8_t* data, size_t size) {
  Fuzz::ResetProcessState();
  // A loaded file is read straight from its text; callers with a list of
  // lines get the same reading through the list. Each way gets one pass.
  const QString text = Fuzz::InputDecoded(data, size);

  QString read;  // what the first reading gave
  {
    TReadLog log(-1);
    TextFile::TLineSource source(text);
    const int32_t count = TOFXParser::ParseLines(
        source, QStringLiteral("/statements/fuzz.ofx"), [&](int mode, int progress) { return log.Progress(mode, progress); },
        [&](TParsedTransaction* T) { log.Viewed(T); });
    log.CheckEnd("OFX reader");
    Fuzz::Check(count == log.Handed.size(), "OFX reader: the count (" + std::to_string(count) +
                                                ") differs from the transactions handed over (" +
                                                std::to_string(log.Handed.size()) + ")");
    read = TransactionDigest(log.Handed);
  }
  FreeParsedAccounts();

  // A file whose encoding allows it is loaded from its bytes themselves:
  // that must read exactly as its text does.
  Codecs::TByteDecoder decoder;
  qsizetype start = 0;
  const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (Codecs::TByteDecoder::For(input, Codecs::AnsiCodePage(), decoder, start)) {
    // The fuzzer's own buffer, of just the input's size: a byte read past
    // its end is a finding.
    TReadLog log(-1);
    const int32_t count = TOFXParser::ParseBytes(
        input, start, decoder, QStringLiteral("/statements/fuzz.ofx"),
        [&](int mode, int progress) { return log.Progress(mode, progress); },
        [&](TParsedTransaction* T) { log.Viewed(T); });
    log.CheckEnd("OFX reader, bytes");
    Fuzz::Check(count == log.Handed.size(), "OFX reader, bytes: the count differs from the transactions handed over");
    Fuzz::Check(TransactionDigest(log.Handed) == read,
                "OFX reader, bytes: the transactions differ from the text's");
  }
  FreeParsedAccounts();

  // A large statement's transactions are read in pieces on helper threads;
  // with every transaction a piece of its own, any input that has some
  // gets read that way too, and must read the same.
  if (input.contains("<STMTTRN>") && Codecs::TByteDecoder::For(input, Codecs::AnsiCodePage(), decoder, start)) {
    TReadLog log(-1);
    TOFXParser::ReadHelpers = 2;
    TOFXParser::ReadPieceSize = 1;
    const int32_t count = TOFXParser::ParseBytes(
        input, start, decoder, QStringLiteral("/statements/fuzz.ofx"),
        [&](int mode, int progress) { return log.Progress(mode, progress); },
        [&](TParsedTransaction* T) { log.Viewed(T); });
    TOFXParser::ReadHelpers = -1;
    TOFXParser::ReadPieceSize = 0;
    log.CheckEnd("OFX reader, threads");
    Fuzz::Check(count == log.Handed.size(), "OFX reader, threads: the count differs from the transactions handed over");
    Fuzz::Check(TransactionDigest(log.Handed) == read,
                "OFX reader, threads: the transactions differ from the text's");
  }
  FreeParsedAccounts();

  // Again from a list of lines, under comma decimals, stopped part way.
  const QStringList lines = TextFile::SplitLines(text);
  SetLocaleInfo(Fuzz::GermanLocale());
  TReadLog log(StopPoint(size));
  const int32_t count = TOFXParser::ParseStrings(
      lines, QStringLiteral("fuzz.qfx"), [&](int mode, int progress) { return log.Progress(mode, progress); },
      [&](TParsedTransaction* T) { log.Viewed(T); });
  log.CheckEnd("OFX reader, stopped");
  Fuzz::Check(log.Handed.size() <= count, "OFX reader, stopped: more transactions handed over than counted");
  FreeParsedAccounts();
}

void QIFReader(const uint8_t* data, size_t size) {
  Fuzz::ResetProcessState();
  const QString text = Fuzz::InputDecoded(data, size);
  const auto noReset = [] { Fuzz::Fail("QIF reader: the reset callback was called"); };

  // As the window reads a file, from its text: preferred date layout, no
  // currency, no category or memorized callbacks.
  {
    TReadLog log(-1);
    TextFile::TLineSource source(text);
    const int32_t count = TQIFParser::ParseLines(
        source, QStringLiteral("/statements/fuzz.qif"), [&](int mode, int progress) { return log.Progress(mode, progress); },
        [&](TParsedTransaction* T) { log.Viewed(T); }, TImportCategoryItemCallback(), TImportMemorizedItemCallback(),
        noReset, QString(), QString());
    log.CheckEnd("QIF reader");
    // Memorized transactions are counted too, and go nowhere without their
    // callback.
    Fuzz::Check(log.Handed.size() <= count, "QIF reader: more transactions handed over (" +
                                                std::to_string(log.Handed.size()) + ") than counted (" +
                                                std::to_string(count) + ")");
    for (const TParsedTransaction* T : log.Handed) {
      if (!T->SplitParent()) continue;
      bool anyAmount = false;
      for (const TParsedTransaction* part : T->Split()) anyAmount = anyAmount || (part && part->SplitAmount() != 0);
      Fuzz::Check(anyAmount, "QIF reader: a split parent without a part that carries an amount");
    }
  }
  FreeParsedAccounts();

  // Everything else a caller may choose: a day-first layout, a currency,
  // every callback, fields remapped, comma decimals, stopped part way, from
  // a list of lines.
  const QStringList lines = TextFile::SplitLines(text);
  SetLocaleInfo(Fuzz::GermanLocale());
  TQIFParser::SetRemap(static_cast<uint8_t>(size % 7), static_cast<uint8_t>(size / 7 % 7),
                       static_cast<uint8_t>(size / 49 % 7), static_cast<uint8_t>(size / 343 % 7));
  TReadLog log(StopPoint(size));
  qsizetype memorized = 0;
  const int32_t count = TQIFParser::ParseStrings(
      lines, QStringLiteral("fuzz.qmtf"), [&](int mode, int progress) { return log.Progress(mode, progress); },
      [&](TParsedTransaction* T) { log.Viewed(T); },
      // Categories handed over belong to the receiver.
      [](TParsedCategory* C) { delete C; },
      [&](TParsedTransaction* T) {
        Fuzz::Check(T != nullptr, "QIF reader: a null memorized transaction");
        ++memorized;
      },
      noReset, QStringLiteral("d/m/y"), QStringLiteral("EUR"));
  log.CheckEnd("QIF reader, stopped");
  Fuzz::Check(count == log.Handed.size() + memorized,
              "QIF reader, stopped: the count differs from the transactions handed over");
  FreeParsedAccounts();
}

}  // namespace FuzzTargets
