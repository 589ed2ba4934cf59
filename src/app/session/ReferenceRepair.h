#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/Message.h"

class TParsedAccount;
class TParsedTransaction;

// The name under which a statement's account is known across conversions:
// its bank id and number, or for a file without numbers (QIF) its name.
// The settings remembered for an account are kept under it.
QString SourceAccountKey(const TParsedAccount* A);
// The account the output names for A under the writer's current settings:
// statement kind, bank id, account number and type. QuickBooks matches a
// reference against this account, so references are planned, and the
// conversion history keeps what was written, per output account.
QString OutputAccountKey(const TParsedAccount* A);
// The same key in words for messages and file names.
QString SourceAccountLabel(const TParsedAccount* A);
// The label as a message value: an account without a number or a name is
// named in the user's language.
TMessage SourceAccountLabelMessage(const TParsedAccount* A);

// The references one output is to carry. QuickBooks keeps the first
// transaction of an account with a given reference and silently drops any
// later one, so two different transactions sharing a reference, or
// references made up anew on every conversion, lose or duplicate money.
//
// A statement's references are nearly always present and distinct, so the
// plan keeps only what differs from the rows themselves: a hundred thousand
// rows then cost a few numbers each, and no copied text.
struct TReferencePlan {
  enum : uint8_t {
    // The reference is the converter's, not the statement's; such a
    // transaction is recognised later by its date, amount and payee.
    kGenerated = 1,
    // The writer makes this very reference by itself, so the row (and the
    // parts of a split row) need not be given it.
    kWriterMade = 2,
  };
  // Per transaction, in the order given: its account among AccountKeys and
  // the flags above.
  std::vector<int> AccountOf;
  std::vector<uint8_t> Flags;
  // OutputAccountKey of each account, in the order the rows first name it.
  QStringList AccountKeys;
  // The transactions (by place) written with a reference other than their
  // own, in order, each with that reference.
  std::vector<std::pair<qsizetype, QString>> Changed;
  // The places of split rows, whose parts are written as records of their own.
  std::vector<qsizetype> SplitRows;
  // The places, in order, whose reference depends on their date, amount,
  // payee, memo and check number as well: rows without a reference, and
  // rows of a reference another row of the account has too.
  std::vector<qsizetype> ByContent;
  // One line per repair, for the user.
  TMessages Repairs;

  qsizetype Size() const { return static_cast<qsizetype>(Flags.size()); }
  bool Generated(qsizetype i) const { return Flags[static_cast<size_t>(i)] & kGenerated; }
  bool WriterMade(qsizetype i) const { return Flags[static_cast<size_t>(i)] & kWriterMade; }
  // Whether the history must know some row by its content rather than by
  // its own reference (a row without one, or one whose reference another
  // transaction of the account has too).
  bool AnyKnownByContent() const {
    return std::any_of(ByContent.cbegin(), ByContent.cend(), [this](qsizetype k) { return Generated(k); });
  }
  const QString& Account(qsizetype i) const { return AccountKeys[AccountOf[static_cast<size_t>(i)]]; }
  // The reference to write for transaction i, which is T: the statement's
  // own when it needs no repair.
  QString Reference(qsizetype i, const TParsedTransaction* T) const;
};

// Plans the references of every loaded row at once, in load order, before
// any row is left out: a row's reference must not depend on which other
// rows happen to be written with it.
//
// With repair, a transaction without a reference gets one made from its
// account, date, amount, payee, memo and check number (with deterministic,
// the writer's own deterministic reference instead, and a suffix only
// where two of them are exactly equal), and a transaction
// whose reference an earlier, different transaction of the same account
// already has gets that reference with a suffix made the same way; both
// stay the same on every conversion of the same rows. The same transaction
// twice (an overlapping file loaded twice) keeps its reference, so the
// second copy is still dropped as the duplicate it is. Without repair every
// reference is left as it is.
//
// each, when given, is told of every row as the planning comes to it, so
// that a caller wanting something of every row walks a large statement
// once, not twice.
class TPlanRowVisitor {
 public:
  // Row i is T, of the account written under accountKey.
  virtual void Row(qsizetype i, const TParsedTransaction* T, const QString& accountKey) = 0;
  // Whether Row may be told of different rows at once, on several threads,
  // in any order; accountKey is then a text equal to the account's key.
  virtual bool RowsInAnyOrder() const { return false; }
  // Told once before Row, when the rows are walked in pieces, each on a
  // thread of its own.
  virtual void InPieces() {}

 protected:
  ~TPlanRowVisitor() = default;
};
TReferencePlan PlanReferences(const QList<TParsedTransaction*>& transactions, bool repair,
                              bool deterministic = false, TPlanRowVisitor* each = nullptr);

// Puts planned references into the transactions (and into the parts of a
// split row, which are written as records of their own) for the life of
// the object, then restores them.
class TReferenceScope {
 public:
  TReferenceScope(const QList<TParsedTransaction*>& transactions, const TReferencePlan& plan);
  ~TReferenceScope();
  TReferenceScope(const TReferenceScope&) = delete;
  TReferenceScope& operator=(const TReferenceScope&) = delete;

 private:
  struct TSaved {
    TParsedTransaction* T;
    QString Reference;
    bool Touched;
  };
  std::vector<TSaved> FSaved;
};
