// A statement read, converted as the Convert command does it and read back:
// the file written must hold every record the rows promise, with their
// amounts to the cent.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "session/ConverterSession.h"
#include "FuzzSupport.h"
#include "model/ParsedTransaction.h"
#include "readers/OFXParser.h"
#include "readers/ReaderDispatch.h"
#include "support/Codecs.h"
#include "support/LocaleInfo.h"
#include "support/TextFile.h"

namespace {

// The records the writer owes for one row: the row itself, or for a split
// parent each part that carries an amount (a part can only be split one
// level deep).
void ExpectRecords(const TParsedTransaction* T, std::vector<double>& amounts) {
  if (!T->SplitParent()) {
    amounts.push_back(T->SplitPart() ? T->SplitAmount() : T->Amount());
    return;
  }
  for (const TParsedTransaction* part : T->Split())
    if (part && part->SplitAmount() != 0) ExpectRecords(part, amounts);
}

std::string Describe(double a) { return QString::number(a, 'f', 4).toStdString(); }

}  // namespace

namespace FuzzTargets {

void RoundTrip(const uint8_t* data, size_t size) {
  Fuzz::ResetProcessState();
  const QString text = Fuzz::InputDecoded(data, size);
  // The dispatch picks the reader by extension; the content decides here so
  // that OFX and QIF seeds both reach their own reader.
  const bool ofx = text.contains(QLatin1StringView("<OFX>")) || text.contains(QLatin1StringView("<OFC>"));
  const QString fileName = ofx ? QStringLiteral("/statements/fuzz.ofx") : QStringLiteral("/statements/fuzz.qif");

  std::vector<double> expected;
  QByteArray file;
  {
    TConverterSession session;
    // The user's choices vary with the input, so every encoding gets written.
    session.Settings.Encoding = OutputEncodings().value(static_cast<qsizetype>(size % 4));
    session.Settings.PayeeMemoDuplicate = size / 4 % 2 == 0;
    session.Settings.DeterministicReference = size / 8 % 2 == 0;
    TextFile::TLineSource lines(text);
    ParseTransactionLines(
        lines, fileName, QString(), QString(), [&] { session.ChangeDateFormat(); }, TImportMemorizedItemCallback(),
        TImportCategoryItemCallback(), [&](TParsedTransaction* T) { session.AddTransactionCallback(T); },
        [&](int mode, int progress) { return session.LoadingProgress(mode, progress); });
    session.UpdateTransactionsView();

    for (const TParsedTransaction* T : session.PrepareTransactionList()) ExpectRecords(T, expected);
    session.ApplyWriterSettings();
    const TDecimalSeparatorGuard dot(u'.');
    file = session.EncodeDocument(session.BuildOFXDocument());
  }
  FreeParsedAccounts();

  // Read the file back as the program would load it.
  const QStringList written =
      TextFile::SplitLines(Codecs::DecodeFileBytes(file, Codecs::AnsiCodePage()));
  std::vector<double> read;
  const int32_t count = TOFXParser::ParseStrings(
      written, QStringLiteral("/statements/converted.qbo"), [](int, int) { return true; },
      [&](TParsedTransaction* T) { read.push_back(T->Amount()); });
  FreeParsedAccounts();

  if (count != static_cast<int32_t>(expected.size()) || read.size() != expected.size()) {
    Fuzz::Fail("round trip: " + std::to_string(expected.size()) + " records written, " + std::to_string(count) +
               " read back");
    return;
  }
  // Records are grouped by account kind in the file, so compare the amounts
  // in order of size. Each survives rounded to the cent.
  std::sort(expected.begin(), expected.end());
  std::sort(read.begin(), read.end());
  for (size_t i = 0; i < expected.size(); ++i) {
    const double e = expected[i];
    const double tolerance = 0.005 + std::fabs(e) * 1e-14;
    if (!(std::fabs(e - read[i]) <= tolerance)) {
      Fuzz::Fail("round trip: amount " + Describe(e) + " read back as " + Describe(read[i]));
      return;
    }
  }
}

}  // namespace FuzzTargets
