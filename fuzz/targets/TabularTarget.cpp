// The tabular reader on any file: decoding, the separator vote, splitting,
// detection and reading must finish, hand over every transaction they count
// in one live account with finite amounts, and read a file the same way
// twice. A mapping found once must read the file again to the same result.

#include <cmath>
#include <string>

#include "FuzzSupport.h"
#include "model/ParsedTransaction.h"
#include "readers/TabularReader.h"

namespace {

struct TResult {
  int Count = 0;
  double Sum = 0;
  Tabular::TLoadOutcome Outcome;
};

TResult ReadOnce(const QByteArray& bytes, const Tabular::TLoadOptions& options) {
  TResult r;
  QList<TParsedTransaction*> handed;
  int progress = 0;
  r.Outcome = Tabular::LoadTabular(
      bytes, QStringLiteral("fuzz.csv"), options, [&](TParsedTransaction* T) { handed << T; },
      [&](int mode, int) {
        Fuzz::Check(mode >= 0 && mode <= 2, "progress with mode " + std::to_string(mode));
        ++progress;
        return true;
      });
  TParsedAccount* account = handed.isEmpty() ? nullptr : handed.first()->Account();
  for (TParsedTransaction* T : handed) {
    Fuzz::Check(T && T->Account() == account && account, "a transaction outside the file's one account");
    Fuzz::Check(std::isfinite(T->Amount()), "an amount that is not a number");
    Fuzz::Check(T->Date() > 0, "a transaction without a date");
    r.Sum += T->Amount();
  }
  r.Count = static_cast<int>(handed.size());
  Fuzz::Check(r.Count == r.Outcome.Transactions, "the count differs from the transactions handed over");
  Fuzz::Check(r.Outcome.Recognised || r.Count == 0, "transactions from an unrecognised file");
  Fuzz::Check(r.Outcome.Recognised || !r.Outcome.Error.IsEmpty(), "a refusal without a reason");
  delete account;
  return r;
}

}  // namespace

namespace FuzzTargets {

void Tabular(const uint8_t* data, size_t size) {
  Fuzz::ResetProcessState();
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  Tabular::TLoadOptions options;
  options.KeepTable = true;
  const TResult first = ReadOnce(bytes, options);
  const TResult again = ReadOnce(bytes, options);
  Fuzz::Check(first.Count == again.Count && first.Sum == again.Sum, "two readings of one file differ");
  if (first.Outcome.Recognised) {
    // The mapping detection found, handed back as the dialog hands it.
    Tabular::TLoadOptions mapped;
    mapped.Mapping = first.Outcome.Mapping;
    const TResult replay = ReadOnce(bytes, mapped);
    Fuzz::Check(replay.Count == first.Count, "the detected mapping reads a different count when applied");
  }
  // The text views the separator vote and the splitter see.
  const QString text = Tabular::DecodeText(bytes);
  const Tabular::TTable table = Tabular::SplitTable(text, Tabular::DetectSeparator(text));
  for (const QStringList& row : table.Rows) Fuzz::Check(row.size() <= table.Columns, "a row wider than the table");
}

}  // namespace FuzzTargets
