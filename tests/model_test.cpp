/*
 * Checks parsed transactions, accounts, securities and categories through their public calls and,
 * in a few places, by writing fields directly. Many tests run a table of cases, with a trace label
 * naming the failing row and fresh objects for each round. Accounts enter the shared list read by
 * ParsedAccounts() when they are constructed and leave it when destroyed, taking the transactions
 * they still hold with them. Securities sit in a second shared store that the Register calls
 * create and the Populate calls only read. Both stores, the account counter, the tick count and
 * the locale are global, so the order of construction, registration and freeing decides many
 * expected values.
 */
#include <QStringList>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "TestSupport.h"
#include "model/ParsedTransaction.h"
#include "support/DateTime.h"
#include "support/LocaleInfo.h"

namespace {

using TTransactionPtr = std::unique_ptr<TParsedTransaction>;

// The tests rely on starting with no accounts, no security registry and account numbering at 1. An
// account or registry left over from another test would break the list sizes, the ListID texts and
// the null registry checks.
class ModelTest : public QuillonTest {};

// --- Amounts, setters, flags ------------------------------------------------

TEST_F(ModelTest, SetAmountSplitsIntoTwoNonNegativeHalves) {
  // One signed value becomes two halves, of which at most one is above zero: -12.5 gives in 0 and
  // out 12.5, while 7.25 gives in 7.25 and out 0.
  struct Case {
    double value;
    double in, out;
  };
  const Case kCases[] = {
      {0, 0, 0},  // zero is money out of nothing, still an amount
      {-12.5, 0, 12.5},
      {7.25, 7.25, 0},
      {-0.01, 0, 0.01},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    TParsedTransaction t;
    t.SetAmountIn(99);  // a previous value must not survive
    t.SetAmountOut(98);
    t.SetAmount(c.value);
    EXPECT_EQ(t.AmountIn(), c.in);
    EXPECT_EQ(t.AmountOut(), c.out);
    // Negating a zero amount would give -0.0, which compares equal to 0 and so passes the check
    // above. Only the sign bit tells the two apart.
    EXPECT_FALSE(std::signbit(t.AmountOut()));
    // Subtracting the halves restores the signed value, as in 0 - 12.5 = -12.5.
    EXPECT_EQ(t.Amount(), c.in - c.out);
    EXPECT_TRUE(t.HasAmount());
  }
}

// Unlike SetAmount, which overwrites both halves, the single setters leave the other half alone.
// With 10 in and 4 out both are kept, and Amount() is the difference, 6.
TEST_F(ModelTest, SettingOneHalfLeavesTheOther) {
  TParsedTransaction t;
  t.SetAmountIn(10);
  t.SetAmountOut(4);
  EXPECT_EQ(t.AmountIn(), 10);
  EXPECT_EQ(t.Amount(), 6);
  EXPECT_TRUE(t.HasAmount());
}

// The touched flag records that a transaction was changed through its setters. Two rows expect it
// to stay down: RawInvestmentAction and RawTag. A new setter needs a row here that says which
// group it belongs to.
TEST_F(ModelTest, EverySetterButRawInvestmentActionRaisesTouched) {
  struct Case {
    const char* name;
    std::function<void(TParsedTransaction&)> set;
    bool touches;
  };
  // Lambdas in the table capture this text by reference, so it has to be declared before the table
  // and outlive the loop.
  const QString s = QStringLiteral("x");
  const Case kCases[] = {
      {"Row", [](auto& t) { t.SetRow(1); }, true},
      {"Id", [](auto& t) { t.SetId(1); }, true},
      {"RawDate", [&](auto& t) { t.SetRawDate(s); }, true},
      {"Date", [](auto& t) { t.SetDate(1); }, true},
      {"SettleDate", [](auto& t) { t.SetSettleDate(1); }, true},
      {"TradeDate", [](auto& t) { t.SetTradeDate(1); }, true},
      {"InitiatedDate", [](auto& t) { t.SetInitiatedDate(1); }, true},
      {"TransactionType", [](auto& t) { t.SetTransactionType(1); }, true},
      {"Amount", [](auto& t) { t.SetAmount(1); }, true},
      {"AmountIn", [](auto& t) { t.SetAmountIn(1); }, true},
      {"AmountOut", [](auto& t) { t.SetAmountOut(1); }, true},
      {"Category", [](auto& t) { t.SetCategory(1); }, true},
      {"RawCategory", [&](auto& t) { t.SetRawCategory(s); }, true},
      {"RawClass", [&](auto& t) { t.SetRawClass(s); }, true},
      {"ParentClass", [&](auto& t) { t.SetParentClass(s); }, true},
      {"IIFType", [&](auto& t) { t.SetIIFType(s); }, true},
      {"InvItem", [&](auto& t) { t.SetInvItem(s); }, true},
      {"Memo", [&](auto& t) { t.SetMemo(s); }, true},
      {"Payee", [&](auto& t) { t.SetPayee(s); }, true},
      {"MappedPayee", [&](auto& t) { t.SetMappedPayee(s); }, true},
      {"NameType", [&](auto& t) { t.SetNameType(s); }, true},
      {"Reference", [&](auto& t) { t.SetReference(s); }, true},
      {"Reference2", [&](auto& t) { t.SetReference2(s); }, true},
      {"AlreadyAdded", [](auto& t) { t.SetAlreadyAdded(1); }, true},
      {"CheckNum", [&](auto& t) { t.SetCheckNum(s); }, true},
      {"TransType", [&](auto& t) { t.SetTransType(s); }, true},
      {"OptionSellType", [&](auto& t) { t.SetOptionSellType(s); }, true},
      {"OptionBuyType", [&](auto& t) { t.SetOptionBuyType(s); }, true},
      {"Entry", [&](auto& t) { t.SetEntry(s); }, true},
      {"IsAdjustment", [](auto& t) { t.SetIsAdjustment(true); }, true},
      {"Billable", [](auto& t) { t.SetBillable(true); }, true},
      {"Balance", [](auto& t) { t.SetBalance(1); }, true},
      {"Address", [&](auto& t) { t.SetAddress(s); }, true},
      {"Cleared", [&](auto& t) { t.SetCleared(s); }, true},
      {"Reimbursed", [&](auto& t) { t.SetReimbursed(s); }, true},
      {"InvestmentAction", [&](auto& t) { t.SetInvestmentAction(s); }, true},
      {"SecurityName", [&](auto& t) { t.SetSecurityName(s); }, true},
      {"SecurityID", [&](auto& t) { t.SetSecurityID(s); }, true},
      {"Ticker", [&](auto& t) { t.SetTicker(s); }, true},
      {"SecurityType", [&](auto& t) { t.SetSecurityType(s); }, true},
      {"Price", [](auto& t) { t.SetPrice(1); }, true},
      {"Quantity", [](auto& t) { t.SetQuantity(1); }, true},
      {"Commission", [](auto& t) { t.SetCommission(1); }, true},
      {"AmountTransferred", [](auto& t) { t.SetAmountTransferred(1); }, true},
      {"SplitPart", [](auto& t) { t.SetSplitPart(true); }, true},
      {"SplitParent", [](auto& t) { t.SetSplitParent(true); }, true},
      {"SplitAmount", [](auto& t) { t.SetSplitAmount(1); }, true},
      {"Fees", [](auto& t) { t.SetFees(1); }, true},
      {"Markup", [](auto& t) { t.SetMarkup(1); }, true},
      {"RawInvestmentAction", [&](auto& t) { t.SetRawInvestmentAction(s); }, false},
      {"RawTag", [&](auto& t) { t.SetRawTag(s); }, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new transaction for each row keeps a flag raised by an earlier setter from hiding one that
    // fails to raise it.
    TParsedTransaction t;
    EXPECT_FALSE(t.isTouched());
    c.set(t);
    EXPECT_EQ(t.isTouched(), c.touches);
  }
}

// The texts most transactions leave empty are stored apart; they must still
// read exactly as a QString given the same steps would, null or not.
TEST_F(ModelTest, RareTextsReadAsAQStringWould) {
  // Each row runs the same steps on both string types, so the plain QString supplies the expected
  // result and no null or empty outcome is written down by hand.
  struct Case {
    const char* name;
    std::function<void(TRareString&)> rare;
    std::function<void(QString&)> plain;
  };
  const Case kCases[] = {
      {"never set", [](TRareString&) {}, [](QString&) {}},
      {"set", [](TRareString& r) { r = QStringLiteral("x"); }, [](QString& q) { q = QStringLiteral("x"); }},
      {"set empty", [](TRareString& r) { r = QStringLiteral(""); }, [](QString& q) { q = QStringLiteral(""); }},
      {"set, then null",
       [](TRareString& r) { r = QStringLiteral("x"), r = QString(); },
       [](QString& q) { q = QStringLiteral("x"), q = QString(); }},
      {"set, then cleared",
       [](TRareString& r) { r = QStringLiteral("x"), r.clear(); },
       [](QString& q) { q = QStringLiteral("x"), q.clear(); }},
      {"nothing appended", [](TRareString& r) { r.append(u""); }, [](QString& q) { q.append(u""); }},
      {"appended twice",
       [](TRareString& r) { r.append(u"ab"), r.append(u"c"); },
       [](QString& q) { q.append(u"ab"), q.append(u"c"); }},
      {"copied", [](TRareString& r) { r = TRareString(r = QStringLiteral("y")); },
       [](QString& q) { q = QStringLiteral("y"); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TRareString rare;
    QString plain;
    c.rare(rare);
    c.plain(plain);
    EXPECT_EQ(rare.text(), plain);
    // QString treats a null and an empty text as equal when compared, so the equality check above
    // can't see a mix-up between them. Nullness needs a check of its own.
    EXPECT_EQ(rare.text().isNull(), plain.isNull());
    EXPECT_EQ(rare.isEmpty(), plain.isEmpty());
  }

  // Each such field keeps what its setter was given.
  TParsedTransaction t;
  const QString s = QStringLiteral("value");
  t.SetRawClass(s), t.SetParentClass(s), t.SetIIFType(s), t.SetRawTag(s), t.SetNameType(s), t.SetReference2(s);
  t.SetAddress(s), t.SetReimbursed(s), t.SetInvestmentAction(s), t.SetRawInvestmentAction(s);
  t.SetSecurityName(s), t.SetSecurityID(s), t.SetTicker(s), t.SetSecurityType(s);
  t.SetOptionSellType(s), t.SetOptionBuyType(s), t.SetEntry(s), t.SetInvItem(s);
  for (const QString& v : {t.RawClass(), t.ParentClass(), t.IIFType(), t.RawTag(), t.NameType(), t.Reference2(),
                           t.Address(), t.Reimbursed(), t.InvestmentAction(), t.RawInvestmentAction(),
                           t.SecurityName(), t.SecurityID(), t.Ticker(), t.SecurityType(), t.OptionSellType(),
                           t.OptionBuyType(), t.Entry(), t.InvItem()})
    EXPECT_EQ(v, s);

  // They live in a block made on demand: an empty text is kept apart from
  // a null one whether or not the block exists yet, and so is a negative
  // zero from zero.
  TParsedTransaction fresh;
  // None of these three writes changes what a fresh object reads: appending nothing, setting a
  // null text and setting a fee of 0.0. Address and Reference2 must still read as null afterwards.
  fresh.AppendAddress(u"");
  fresh.SetReference2(QString());
  fresh.SetFees(0.0);
  EXPECT_TRUE(fresh.Address().isNull());
  EXPECT_TRUE(fresh.Reference2().isNull());
  // An empty but non-null text is a real value and must be stored, even though isEmpty() is true
  // for both kinds.
  fresh.SetEntry(QStringLiteral(""));
  EXPECT_FALSE(fresh.Entry().isNull());
  EXPECT_TRUE(fresh.Entry().isEmpty());
  // Storing Entry must not turn its unset neighbours from null into empty.
  EXPECT_TRUE(fresh.Ticker().isNull());
  fresh.SetEntry(QString());
  EXPECT_TRUE(fresh.Entry().isNull());
  TParsedTransaction negative;
  // -0.0 == 0.0 is true, so a setter that skipped the write by comparing with zero would lose the
  // sign. The sign bit below proves that the value was kept.
  negative.SetMarkup(-0.0);
  EXPECT_TRUE(std::signbit(negative.Markup()));
  negative.AppendAddress(u"1 Main St");
  negative.AppendAddress(u", Springfield");
  EXPECT_EQ(negative.Address(), QStringLiteral("1 Main St, Springfield"));
}

// Some setters change more than their own field. The payee is copied to the mapped payee but not
// the other way round, and category and memo each raise a flag saying they were given.
TEST_F(ModelTest, SettersWithSideEffects) {
  TParsedTransaction t;
  t.SetPayee(QStringLiteral("Acme"));
  EXPECT_EQ(t.MappedPayee(), QStringLiteral("Acme"));
  t.SetMappedPayee(QStringLiteral("ACME Corp"));
  EXPECT_EQ(t.Payee(), QStringLiteral("Acme"));

  // A payee alone counts as neither category nor memo, so the flag is still down after the calls
  // above.
  EXPECT_FALSE(t.HasCategoryOrMemo());
  t.SetRawCategory(QStringLiteral("Food:Lunch"));
  EXPECT_EQ(t.RawJustCategory(), QStringLiteral("Food:Lunch"));
  EXPECT_TRUE(t.HasCategory());
  EXPECT_FALSE(t.HasMemo());
  EXPECT_TRUE(t.HasCategoryOrMemo());

  TParsedTransaction m;
  m.SetMemo(QString());  // even an empty memo counts as given
  EXPECT_TRUE(m.HasMemo());
  EXPECT_TRUE(m.HasCategoryOrMemo());

  // The flag is raised explicitly first, so that SetNotTouched has something to clear.
  m.SetTouched();
  m.SetNotTouched();
  EXPECT_FALSE(m.isTouched());
}

// The first SetDate also supplies the initiated date if there is none. Later calls move only the
// date itself, and an initiated date set beforehand is never replaced.
TEST_F(ModelTest, SetDateFillsInitiatedDateOnlyWhenUnset) {
  TParsedTransaction fresh;
  fresh.SetDate(45000);
  EXPECT_EQ(fresh.InitiatedDate(), 45000);
  fresh.SetDate(45001);  // now set: stays at the first date
  EXPECT_EQ(fresh.InitiatedDate(), 45000);

  TParsedTransaction preset;
  preset.SetInitiatedDate(44000);
  preset.SetDate(45000);
  EXPECT_EQ(preset.InitiatedDate(), 44000);
  EXPECT_EQ(preset.Date(), 45000);
}

// Three texts are put together from payee, memo and second reference. The description is the
// payee, or the memo if there is no payee. The notes join memo and reference with a blank, and the
// last form joins payee and memo with a colon. Empty parts bring no separator, so payee "Shop"
// without a memo gives "Shop" and not "Shop: ".
TEST_F(ModelTest, DerivedTexts) {
  struct Case {
    const char* payee;
    const char* memo;
    const char* reference2;
    const char* description;
    const char* notes;
    const char* notesWithoutCategory;
  };
  const Case kCases[] = {
      {"Shop", "Groceries", "R2", "Shop", "Groceries R2", "Shop: Groceries"},
      {"", "Groceries", "", "Groceries", "Groceries", "Groceries"},
      {"Shop", "", "", "Shop", "", "Shop"},
      {"", "", "R2", "", "R2", ""},
      {"", "", "", "", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(QStringLiteral("%1|%2|%3").arg(c.payee, c.memo, c.reference2).toStdString());
    TParsedTransaction t;
    t.SetPayee(QString::fromUtf8(c.payee));
    t.SetMemo(QString::fromUtf8(c.memo));
    t.SetReference2(QString::fromUtf8(c.reference2));
    EXPECT_EQ(t.Description(), QString::fromUtf8(c.description));
    EXPECT_EQ(t.DescriptionOriginal(), QString::fromUtf8(c.description));
    EXPECT_EQ(t.Notes(), QString::fromUtf8(c.notes));
    EXPECT_EQ(t.NotesWithoutCategory(), QString::fromUtf8(c.notesWithoutCategory));
  }

  // The tag stands in for the class only until a class is set. From then on the class wins,
  // although the tag is still stored.
  TParsedTransaction tag;
  tag.SetRawTag(QStringLiteral("trip"));
  EXPECT_EQ(tag.ClassTag(), QStringLiteral("trip"));
  tag.SetRawClass(QStringLiteral("Business"));
  EXPECT_EQ(tag.ClassTag(), QStringLiteral("Business"));
}

// A transaction may exist without an account, so each of these getters has to cope with a null
// pointer and answer with an empty text, the Unknown kind or 0.
TEST_F(ModelTest, AccountValuesWithoutAccountAreEmpty) {
  TParsedTransaction t;
  EXPECT_EQ(t.Account(), nullptr);
  EXPECT_TRUE(t.AccountName().isEmpty());
  EXPECT_TRUE(t.AccountID().isEmpty());
  EXPECT_TRUE(t.Currency().isEmpty());
  EXPECT_TRUE(t.FileName().isEmpty());
  EXPECT_TRUE(t.ParentAccountID().isEmpty());
  EXPECT_EQ(t.AccountType(), AccountKind::Unknown);
  EXPECT_EQ(t.AccountBalance(), 0);
}

// The transaction keeps no copy of these values in this test: they are set on the account and its
// parent, and read back through the transaction.
TEST_F(ModelTest, AccountValuesThroughTheTransaction) {
  auto* a = new TParsedAccount(QStringLiteral("stmt.ofx"));
  a->SetAccountID(QStringLiteral("1234"));
  a->SetSubAccountID(QStringLiteral("99"));
  a->SetAccountName(QStringLiteral("Visa"));
  a->SetAccountType(AccountKind::CreditCard);
  a->SetCurrency(QStringLiteral("CAD"));
  a->SetBalance(-50);
  // No account is labelled "Family" yet, so this call creates one that takes the file name p.qif.
  // Its name is set separately below.
  auto* parent = a->AssignParentAccount(QStringLiteral("Family"), QStringLiteral("p.qif"));
  parent->SetAccountID(QStringLiteral("P1"));
  parent->SetAccountName(QStringLiteral("Family"));
  parent->SetAccountRawType(QStringLiteral("Bank"));

  auto* t = new TParsedTransaction(a);
  EXPECT_EQ(t->AccountID(), QStringLiteral("1234-99"));  // the account's GetAccountID
  EXPECT_EQ(t->AccountName(), QStringLiteral("Visa"));
  EXPECT_EQ(t->AccountType(), AccountKind::CreditCard);
  EXPECT_EQ(t->Currency(), QStringLiteral("CAD"));
  EXPECT_EQ(t->FileName(), QStringLiteral("stmt.ofx"));
  EXPECT_EQ(t->AccountBalance(), -50);
  EXPECT_EQ(t->ParentAccountID(), QStringLiteral("P1"));
  EXPECT_EQ(t->ParentAccountName(), QStringLiteral("Family"));
  // The parent's type comes back as its raw text, while AccountType() above returns a kind code.
  EXPECT_EQ(t->ParentAccountType(), QStringLiteral("Bank"));
}

// --- Splits -----------------------------------------------------------------

TEST_F(ModelTest, SplitParts) {
  // Splitting links a parent to its parts. AddSplitTransaction returns the index of the new part
  // and marks both sides, so the parts need no flag set by the caller.
  TParsedTransaction parent;
  parent.SetAmount(-100);
  TParsedTransaction a, b;
  a.SetSplitAmount(-60);
  a.SetRawCategory(QStringLiteral("Food"));
  b.SetSplitAmount(-40);

  // A null part is refused with -1 before anything changes, so the parent isn't marked as split.
  EXPECT_EQ(parent.AddSplitTransaction(nullptr), -1);
  EXPECT_FALSE(parent.SplitParent());
  EXPECT_EQ(parent.SplitAmount(), -100);  // not yet split: its own amount

  EXPECT_EQ(parent.AddSplitTransaction(&a), 0);
  EXPECT_EQ(parent.AddSplitTransaction(&b), 1);
  EXPECT_TRUE(parent.SplitParent());
  EXPECT_TRUE(a.SplitPart());
  // The parent's own split amount now reads 0 in place of -100. The money is carried by the parts,
  // -60 and -40, which add up to the same total.
  EXPECT_EQ(parent.SplitAmount(), 0);
  EXPECT_EQ(parent.Split().size(), 2);

  struct Case {
    int part;
    double amount;
    const char* category;
  };
  // Index 2 is one past the last part and -1 is what a refused add returns. Both read as 0 and an
  // empty category rather than reaching outside the list.
  const Case kCases[] = {{0, -60, "Food"}, {1, -40, ""}, {2, 0, ""}, {-1, 0, ""}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(parent.GetSplitAmounts(c.part), c.amount);
    EXPECT_EQ(parent.GetSplitCategory(c.part), QString::fromUtf8(c.category));
  }

  // A transaction that was never split must answer as well, and through a const object, so reading
  // can't depend on creating the part list first.
  const TParsedTransaction none;
  EXPECT_TRUE(none.Split().isEmpty());
  EXPECT_EQ(none.GetSplitAmounts(0), 0);
}

// --- Price ------------------------------------------------------------------

TEST_F(ModelTest, PriceIsStoredOrDerivedAndRoundedHalfToEven) {
  // A stored price other than 0 is returned as it is. Otherwise the price is the size of the
  // amount less commission, divided by the quantity and rounded to four decimals: (1000 - 9.99) /
  // 3 = 330.00333, which gives 330.0033. A missing amount or quantity gives 0, which also avoids
  // dividing by zero. Ties go to the even digit: 5 / 20000 = 0.00025 becomes 0.0002, and 7 / 20000
  // = 0.00035 becomes 0.0004.
  struct Case {
    const char* name;
    double stored, amount, commission, quantity;
    double price;
  };
  const Case kCases[] = {
      {"derived, commission taken off", 0, -1000, 9.99, 3, 330.0033},
      {"negative quantity and commission", 0, 1000, -9.99, -3, 330.0033},
      {"stored wins", 12.5, -1000, 0, 3, 12.5},
      {"no quantity", 0, -1000, 0, 0, 0},
      {"no amount", 0, 0, 0, 3, 0},
      {"half rounds down to even", 0, 5, 0, 20000, 0.0002},
      {"half rounds up to even", 0, 7, 0, 20000, 0.0004},
      {"half at zero", 0, 1, 0, 20000, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TParsedTransaction t;
    // A stored price of 0 means that there is none, so rows with 0 here test the derived value.
    t.SetPrice(c.stored);
    t.SetAmount(c.amount);
    t.SetCommission(c.commission);
    t.SetQuantity(c.quantity);
    // The derived price is the result of floating-point division and rounding, so it is compared
    // within a few units of the last place and not bit for bit.
    EXPECT_DOUBLE_EQ(t.Price(), c.price);
  }
}

// --- Generic payees and the sign vote -------------------------------------

TEST_F(ModelTest, EnhanceMemoReplacesGenericPayees) {
  // The outcome depends on whether a generic phrase is the whole payee, only its start, or the
  // start of the memo. An empty memo shows the difference: a payee that is only a phrase becomes
  // empty, while one with more text after the phrase is kept. When they trade places, the old
  // payee is appended to the memo, so its details aren't lost.
  struct Case {
    const char* payee;
    const char* memo;
    const char* newPayee;
    const char* newMemo;
  };
  const Case kCases[] = {
      // The payee is only a phrase: the memo says who it was.
      {"DEBIT PURCHASE", "JOE'S DINER", "JOE'S DINER", "JOE'S DINER"},
      {"Pos Purchase", "Corner  Shop", "Corner Shop", "Corner Shop"},
      {"POS PURCHASE", "", "", ""},
      // The payee starts with a phrase: memo and payee trade places.
      {"POS PURCHASE 1234 STORE", "CORNER SHOP", "CORNER SHOP", "CORNER SHOP POS PURCHASE 1234 STORE"},
      {"BILL PAYMENT   CITY WATER", "Water bill", "Water bill", "Water bill BILL PAYMENT CITY WATER"},
      // ... unless there is no memo to take.
      {"POS PURCHASE 1234 STORE", "", "POS PURCHASE 1234 STORE", ""},
      // The memo starts with a phrase: the payee is put in front of it.
      {"CORNER SHOP", "DEBIT CARD PURCHASE 0412", "CORNER SHOP", "CORNER SHOP DEBIT CARD PURCHASE 0412"},
      // Nothing generic: only blanks are tidied, in one pass for any run.
      {"CORNER    SHOP", "LUNCH  WITH  BOB", "CORNER SHOP", "LUNCH WITH BOB"},
      {"INCOMING WIRE TRANSFER", "INCOMING WIRE TRANSFER", "INCOMING WIRE TRANSFER", "INCOMING WIRE TRANSFER"},
      {"", "", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(QStringLiteral("%1|%2").arg(c.payee, c.memo).toStdString());
    TParsedTransaction t;
    // The fields are written directly because SetPayee and SetMemo would raise the flags and fill
    // the mapped payee, which the last checks of this loop expect to be untouched.
    t.FPayee = QString::fromUtf8(c.payee);
    t.FMemo = QString::fromUtf8(c.memo);
    t.EnhanceMemo();
    EXPECT_EQ(t.Payee(), QString::fromUtf8(c.newPayee));
    EXPECT_EQ(t.Memo(), QString::fromUtf8(c.newMemo));
    // The clean-up writes the fields themselves, no setter side effects.
    EXPECT_FALSE(t.isTouched());
    EXPECT_FALSE(t.HasMemo());
    EXPECT_TRUE(t.MappedPayee().isEmpty());
  }
}

// Each transaction votes on whether its sign looks reversed: 1 for reversed, -1 for correct and 0
// for no opinion. Known merchants should be money out, and card payments money in.
TEST_F(ModelTest, NeedReverseVotesOnSigns) {
  struct Case {
    const char* payee;
    const char* memo;
    double amount;
    int vote;
  };
  // The merchant rule looks at the size of the amount: 199.99 still votes but 250 doesn't. The
  // payment rule has no such limit in these rows, as 500 votes. For "PAYMENT THANK YOU SHELL" at
  // -45 the merchant rule alone would say -1, but the payment rule turns the result into 1.
  const Case kCases[] = {
      {"SHELL OIL 1234", "", 45, 1},  // a small purchase shown as money in
      {"SHELL OIL 1234", "", 250, 0},  // too large to say anything
      {"SHELL OIL 1234", "", -45, -1},
      {"Starbucks #12", "", 4.5, 1},  // letter case does not matter
      {"EXXON MOBIL", "", -199.99, -1},
      {"SHELL", "", 0, 0},
      {"PAYMENT THANK YOU", "", -500, 1},  // a card payment shown as money out
      {"PAYMENT THANK YOU", "", 500, -1},
      {"PAYMENT THANK YOU", "", 0, 0},
      {"THANK YOU", "PAYMENT", -500, 1},  // memo and payee are read as one text
      {"PAYMENT THANK YOU SHELL", "", -45, 1},  // the payment rule has the last word
      {"GROCERY STORE", "", 45, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(QStringLiteral("%1|%2|%3").arg(c.payee, c.memo).arg(c.amount).toStdString());
    TParsedTransaction t;
    t.SetPayee(QString::fromUtf8(c.payee));
    t.SetMemo(QString::fromUtf8(c.memo));
    t.SetAmount(c.amount);
    EXPECT_EQ(t.NeedReverse(), c.vote);
  }
}

// --- Accounts: labels, ids, kinds -------------------------------------------

TEST_F(ModelTest, AccountLabels) {
  // A label is name and id joined by a colon, or whichever of the two exists. The raw type is used
  // only when both are empty, and "Default" when that is empty too. AssignAccount finds accounts
  // by this text, so changing its form changes which accounts are matched.
  struct Case {
    const char* name;
    const char* id;
    const char* rawType;
    const char* label;
  };
  const Case kCases[] = {
      {"Checking", "1234", "Bank", "Checking:1234"},
      {"Checking", "", "Bank", "Checking"},
      {"", "1234", "Bank", "1234"},
      {"", "", "Bank", "Bank"},
      {"", "", "", "Default"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const QString name = QString::fromUtf8(c.name), id = QString::fromUtf8(c.id),
                  rawType = QString::fromUtf8(c.rawType);
    // The static function and the member must agree, so that a label computed from loose values
    // finds the account that holds those values.
    EXPECT_EQ(TParsedAccount::GetAccountLabel(name, id, rawType), QString::fromUtf8(c.label));
    TParsedAccount a(QStringLiteral("f.ofx"));
    a.SetAccountName(name);
    a.SetAccountID(id);
    a.SetAccountRawType(rawType);
    EXPECT_EQ(a.AccountLabel(), QString::fromUtf8(c.label));
  }
}

// The sub-account id is added after a dash only if it differs from the main id: 1234 with 5678
// gives 1234-5678, but 1234 with 1234 stays 1234. Without a main id it stands alone. The other
// name is the upper-case account name, then # and the main id. It ignores the sub id, so the third
// row ends up as plain VISA.
TEST_F(ModelTest, AccountIdsAndNames) {
  struct Case {
    const char* name;
    const char* id;
    const char* subId;
    const char* accountId;
    const char* qbjName;
  };
  const Case kCases[] = {
      {"Visa", "1234", "1234", "1234", "VISA#1234"},
      {"Visa", "1234", "5678", "1234-5678", "VISA#1234"},
      {"Visa", "", "5678", "5678", "VISA"},
      {"", "1234", "", "1234", "1234"},
      {"", "", "", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.accountId);
    TParsedAccount a(QStringLiteral("f.ofx"));
    a.SetAccountName(QString::fromUtf8(c.name));
    a.SetAccountID(QString::fromUtf8(c.id));
    a.SetSubAccountID(QString::fromUtf8(c.subId));
    EXPECT_EQ(a.GetAccountID(), QString::fromUtf8(c.accountId));
    EXPECT_EQ(a.QBJAccountName(), QString::fromUtf8(c.qbjName));
  }

  // The target type, once set, overrides the raw type, and neither being set gives an empty text.
  TParsedAccount a(QStringLiteral("f.ofx"));
  EXPECT_TRUE(a.FinalAccountType().isEmpty());
  a.SetAccountRawType(QStringLiteral("Bank"));
  EXPECT_EQ(a.FinalAccountType(), QStringLiteral("Bank"));
  a.SetTargetAccountRawType(QStringLiteral("CreditCard"));
  EXPECT_EQ(a.FinalAccountType(), QStringLiteral("CreditCard"));
}

// The kind comes from words found anywhere in the text, in either letter case. Several words can
// match at once, so the order of the rules decides: BANKCARD is Bank although it contains CARD,
// and "Savings Checking" is Bank although it contains SAVINGS. Moving a rule can change the result
// for such mixed texts.
TEST_F(ModelTest, AccountKindFromText) {
  struct Case {
    const char* text;
    uint8_t kind;
  };
  const Case kCases[] = {
      {"CHECKING", AccountKind::Bank},
      {"Chequing", AccountKind::Bank},
      {"Credit Union Share", AccountKind::Unknown},  // the word is CREDITUNION, without a blank
      {"CREDITUNION", AccountKind::Bank},
      {"DEBIT CARD", AccountKind::Bank},  // debit wins over card
      {"BANKCARD", AccountKind::Bank},
      {"Credit Card", AccountKind::CreditCard},
      {"CREDITCARD", AccountKind::CreditCard},
      {"Visa Gold", AccountKind::CreditCard},
      {"MasterCard", AccountKind::CreditCard},
      {"American Express", AccountKind::CreditCard},
      {"CCard", AccountKind::CreditCard},
      {"Cash", AccountKind::Cash},
      {"CREDITLINE", AccountKind::CreditLine},
      {"SAVINGS", AccountKind::Savings},
      {"Savings Checking", AccountKind::Bank},  // earlier rule first
      {"INVESTMENT", AccountKind::Investment},
      {"Invst", AccountKind::Investment},
      {"MONEYMRKT", AccountKind::Unknown},
      {"", AccountKind::Unknown},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // Text that matches no rule, including an empty one, gives Unknown and is not an error.
    EXPECT_EQ(TParsedAccount::GetAccountType(QString::fromUtf8(c.text)), c.kind);
  }
}

TEST_F(ModelTest, ListIdCountsAccountsAndCarriesTheTick) {
  // An account takes the tick count when it is constructed, so the clock has to be set before each
  // one. 4000000000 is above 2147483647, the largest signed 32-bit value, and would come out
  // negative if it were formatted as signed.
  DateTime::SetTickCount(4000000000u);  // beyond the signed range: written unsigned
  TParsedAccount a(QStringLiteral("a.ofx"));
  DateTime::SetTickCount(17);
  TParsedAccount b(QStringLiteral("b.ofx"));
  EXPECT_EQ(a.ListID(), QStringLiteral("A1-4000000000"));
  // The number after the A goes up with each account made, while the tick is whatever the clock
  // said at that moment, even if it went backwards.
  EXPECT_EQ(b.ListID(), QStringLiteral("A2-17"));
}

// --- Accounts: membership, date range, balances -----------------------------

TEST_F(ModelTest, AddingTwiceKeepsOneEntry) {
  auto* a = new TParsedAccount(QStringLiteral("f.ofx"));
  // Constructing a transaction with an account already adds it to that account, so both calls
  // below are repeats. The null that follows them is ignored.
  auto* t = new TParsedTransaction(a);
  a->AddTransaction(t);
  a->AddTransaction(t);
  a->AddTransaction(nullptr);
  EXPECT_EQ(a->Transactions().size(), 1);
  EXPECT_EQ(t->Account(), a);

  auto* loose = new TParsedTransaction();
  // A transaction made without an account gets its account pointer from the first add. The second
  // add must recognise it and leave the list as it is.
  a->AddTransaction(loose);
  a->AddTransaction(loose);
  EXPECT_EQ(a->Transactions(), (QList<TParsedTransaction*>{t, loose}));
  EXPECT_EQ(loose->Account(), a);
  EXPECT_TRUE(a->HasTransactions());
}

// Fresh transactions go in without the index; it must still answer right
// once asked, and after removals and additions in any mix.
TEST_F(ModelTest, MembershipAfterFreshAdditionsAndRemovals) {
  // The list order is part of the contract: additions go to the end, and removals close the gap
  // without reordering the rest.
  auto* a = new TParsedAccount(QStringLiteral("f.ofx"));
  auto* b = new TParsedAccount(QStringLiteral("g.ofx"));
  std::vector<TParsedTransaction*> ts;
  for (int i = 0; i < 5; ++i) {
    ts.push_back(new TParsedTransaction());
    a->AddTransaction(ts.back());
  }
  a->AddTransaction(ts[2]);  // already held: no second entry
  EXPECT_EQ(a->Transactions(), (QList<TParsedTransaction*>{ts[0], ts[1], ts[2], ts[3], ts[4]}));
  // Removal also clears the transaction's account pointer. The pointer and the list have to change
  // together, because both are used to tell where a transaction belongs.
  a->RemoveTransaction(ts[1]);
  EXPECT_EQ(ts[1]->Account(), nullptr);
  a->RemoveTransaction(ts[1]);  // no longer held: nothing happens
  a->AddTransaction(ts[1]);     // back in, at the end
  auto* later = new TParsedTransaction(a);
  a->AddTransaction(later);
  EXPECT_EQ(a->Transactions(), (QList<TParsedTransaction*>{ts[0], ts[2], ts[3], ts[4], ts[1], later}));
  // Switching takes the transaction out of the old list and appends it to the new one, so it is
  // never held, and later freed, by two accounts.
  ts[3]->SwitchAccount(b);
  EXPECT_EQ(a->Transactions(), (QList<TParsedTransaction*>{ts[0], ts[2], ts[4], ts[1], later}));
  EXPECT_EQ(b->Transactions(), (QList<TParsedTransaction*>{ts[3]}));
  EXPECT_EQ(ts[3]->Account(), b);
  for (TParsedTransaction* t : a->Transactions()) EXPECT_EQ(t->Account(), a);
  // By now each transaction is in one of the two lists, so deleting the accounts frees them all
  // and the pointers in the vector must not be used again.
  delete a;
  delete b;
}

// An account keeps the earliest and latest date of its transactions up to date as they are added,
// dated and removed. A date of 0 means undated and must not pull the minimum down to 0. Each case
// is a list of steps run in order, with indexes that refer to the order of creation.
TEST_F(ModelTest, DateRange) {
  using Step = std::function<void(TParsedAccount*, std::vector<TParsedTransaction*>&)>;
  auto add = [](TDateTime date) -> Step {
    return [date](TParsedAccount* a, std::vector<TParsedTransaction*>& ts) {
      auto* t = new TParsedTransaction();
      // The date is written straight to the field before the add, so the range can only come from
      // AddTransaction and not from SetDate.
      t->FDate = date;
      a->AddTransaction(t);
      ts.push_back(t);
    };
  };
  auto setDate = [](size_t i, TDateTime date) -> Step {
    // This goes through the setter, which has to tell the account about the new date. After dates
    // 200 and 190 the range is 190 to 200.
    return [i, date](TParsedAccount*, std::vector<TParsedTransaction*>& ts) { ts[i]->SetDate(date); };
  };
  auto remove = [](size_t i) -> Step {
    return [i](TParsedAccount* a, std::vector<TParsedTransaction*>& ts) { a->RemoveTransaction(ts[i]); };
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    TDateTime min, max;
  };
  const Case kCases[] = {
      {"none", {}, 0, 0},
      {"in order", {add(100), add(105), add(103)}, 100, 105},
      {"undated first", {add(0), add(105), add(103)}, 103, 105},
      // An undated transaction after dated ones leaves the range alone.
      {"undated after dated", {add(105), add(0), add(103)}, 103, 105},
      // Readers that date a transaction after adding it.
      {"dated after creation", {add(0), add(0), setDate(0, 200), setDate(1, 190)}, 190, 200},
      {"removal recomputes", {add(100), add(105), add(103), remove(0)}, 103, 105},
      {"recompute ignores undated", {add(100), add(0), add(103), remove(0)}, 103, 103},
      {"removing the last keeps the range", {add(100), add(105), remove(0), remove(1)}, 105, 105},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto* a = new TParsedAccount(QStringLiteral("f.ofx"));
    std::vector<TParsedTransaction*> ts;
    for (const Step& step : c.steps) step(a, ts);
    EXPECT_EQ(a->MinDate(), c.min);
    EXPECT_EQ(a->MaxDate(), c.max);
    // The range kept step by step must match one computed from scratch. An empty account is left
    // out of this comparison, as it has no dates to compute from.
    a->RefreshMinMaxDate();
    if (a->HasTransactions()) {
      EXPECT_EQ(a->MinDate(), c.min);
      EXPECT_EQ(a->MaxDate(), c.max);
    }
    // This has to run before the account is deleted. Afterwards the transactions it held are
    // freed, and asking them for their account would read freed memory.
    for (TParsedTransaction* t : ts) {
      if (t->Account() != a) delete t;  // taken out: no longer the account's to free
    }
    delete a;
  }
}

// The balance goes to the first or the last transaction, depending on the first flag, and is
// carried on to the other end. Each step uses the amount of the transaction just left, subtracting
// it when both flags are equal and adding it when they differ. With amounts 10 and -4 and a
// balance of 100, true/true gives 100 and 100 - 10 = 90. False/false starts at the end and gives
// 100 - (-4) = 104 for the first. True/false gives 100 + 10 = 110 for the second.
TEST_F(ModelTest, ApplyBalance) {
  struct Case {
    const char* name;
    bool fromBeginning, backwards;
    const char* rawBalance;
    double start;  // Balance before the call
    std::vector<double> balances;
    double accountBalance;
  };
  const Case kCases[] = {
      {"newest first, closing balance", true, true, "100", 0, {100, 90}, 100},
      {"oldest first, closing balance", false, false, "100", 0, {104, 100}, 100},
      {"opening balance, from the first", true, false, "100", 0, {100, 110}, 100},
      {"from the last, backwards", false, true, "100", 0, {96, 100}, 100},
      {"unreadable text keeps the balance", true, true, "n/a", 50, {50, 40}, 50},
      {"empty text keeps the balance", false, false, "", 50, {54, 50}, 50},
      {"grouped digits are not a number", true, true, "1,000", 7, {7, -3}, 7},
      {"blanks and sign", true, true, " -20.5 ", 0, {-20.5, -30.5}, -20.5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto* a = new TParsedAccount(QStringLiteral("f.ofx"));
    // The raw text is turned into a number by ApplyBalance. If that fails, the numeric balance set
    // on the next line remains and becomes the starting point, as in the row that starts at 50.
    a->SetRawBalance(QString::fromUtf8(c.rawBalance));
    a->SetBalance(c.start);
    auto* plus = new TParsedTransaction(a);
    plus->SetAmount(10);
    auto* minus = new TParsedTransaction(a);
    minus->SetAmount(-4);
    a->ApplyBalance(c.fromBeginning, c.backwards);
    EXPECT_EQ(plus->Balance(), c.balances[0]);
    EXPECT_EQ(minus->Balance(), c.balances[1]);
    EXPECT_EQ(a->Balance(), c.accountBalance);
    delete a;
  }
}

TEST_F(ModelTest, ApplyBalanceReadsTheLocaleDecimalSeparator) {
  TLocaleInfo de = TLocaleInfo::EnUS();
  // Both separators are swapped, because changing only the decimal one would leave the comma with
  // two meanings.
  de.DecimalSeparator = u',';
  de.ThousandSeparator = u'.';
  SetLocaleInfo(de);
  struct Case {
    const char* raw;
    double balance;
  };
  // With a decimal comma, "100.5" is not a number, not even with the dot taken as a thousands
  // separator, so the balance stays at -1. An exponent is accepted: "1e2" reads as 100.
  const Case kCases[] = {{"100,5", 100.5}, {"100.5", -1}, {"1e2", 100}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.raw);
    TParsedAccount a(QStringLiteral("f.ofx"));
    // None of the texts stands for -1, so seeing it afterwards means that the text was refused.
    a.SetBalance(-1);
    a.SetRawBalance(QString::fromUtf8(c.raw));
    // The account has no transactions here. Its own balance must be updated all the same.
    a.ApplyBalance(true, true);
    EXPECT_EQ(a.Balance(), c.balance);
  }
}

// --- Moving transactions between accounts -----------------------------------

TEST_F(ModelTest, AssignAccountFindsByExactLabelOrCreates) {
  auto* checking = new TParsedAccount(QStringLiteral("a.ofx"));
  checking->SetAccountName(QStringLiteral("Checking"));
  checking->SetAccountID(QStringLiteral("1"));

  // The label "Checking:1" matches the existing account exactly, so the file name given with it
  // isn't used and no second account is made.
  auto* t = new TParsedTransaction(QStringLiteral("Checking:1"), QStringLiteral("ignored.qif"));
  EXPECT_EQ(t->Account(), checking);
  EXPECT_TRUE(t->isTouched());
  EXPECT_EQ(ParsedAccounts().size(), 1);

  // Case matters: a new account is made, carrying only the file name.
  TParsedAccount* other = t->AssignAccount(QStringLiteral("checking:1"), QStringLiteral("b.qif"));
  // The test stops here if the same account came back, since the checks that follow assume two
  // separate ones.
  ASSERT_NE(other, checking);
  EXPECT_EQ(ParsedAccounts().size(), 2);
  EXPECT_EQ(other->FileName(), QStringLiteral("b.qif"));
  // The label is used only for searching and isn't split into name and id. An account made this
  // way therefore won't be found again by the label it was requested with.
  EXPECT_TRUE(other->AccountName().isEmpty());
  EXPECT_EQ(t->Account(), other);
  EXPECT_FALSE(checking->HasTransactions());
  EXPECT_EQ(other->Transactions(), (QList<TParsedTransaction*>{t}));

  // The new account's label is "Default" now, so it is found by that.
  TParsedTransaction* u = new TParsedTransaction(QStringLiteral("Default"), QString());
  EXPECT_EQ(u->Account(), other);
}

TEST_F(ModelTest, SwitchAccount) {
  auto* a = new TParsedAccount(QStringLiteral("a.ofx"));
  auto* b = new TParsedAccount(QStringLiteral("b.ofx"));
  auto* t = new TParsedTransaction(a);
  // Joining an account in the constructor may have raised the flag. It is cleared so that the
  // checks below show the effect of SwitchAccount alone.
  t->SetNotTouched();

  // A null target changes nothing: the transaction stays where it is and remains untouched.
  EXPECT_EQ(t->SwitchAccount(nullptr), nullptr);
  EXPECT_EQ(t->Account(), a);
  EXPECT_FALSE(t->isTouched());

  EXPECT_EQ(t->SwitchAccount(b), b);
  EXPECT_TRUE(t->isTouched());
  EXPECT_EQ(t->Account(), b);
  EXPECT_FALSE(a->HasTransactions());
  EXPECT_EQ(b->Transactions().size(), 1);

  EXPECT_EQ(t->SwitchAccount(b), b);  // already there: still one entry
  EXPECT_EQ(b->Transactions().size(), 1);
}

TEST_F(ModelTest, DeletingATransactionTakesItOutOfItsAccount) {
  auto* a = new TParsedAccount(QStringLiteral("a.ofx"));
  auto* first = new TParsedTransaction(a);
  auto* second = new TParsedTransaction(a);
  // The destructor takes the transaction out of its account's list. Otherwise the account would
  // free it a second time when it is destroyed itself.
  delete first;
  EXPECT_EQ(a->Transactions(), (QList<TParsedTransaction*>{second}));

  // This frees the transaction but leaves its pointer in the list, which spares the search when
  // the whole list is about to go. Until the list is cleared it holds a dangling pointer, so only
  // its size is read here.
  second->DestroyButKeepAccount();  // the caller discards the list itself
  EXPECT_EQ(a->Transactions().size(), 1);
  // Without this, destroying the account would free the second transaction again.
  a->FTransactions.clear();
}

TEST_F(ModelTest, RemovedTransactionOutlivesItsFormerAccount) {
  auto* a = new TParsedAccount(QStringLiteral("a.ofx"));
  // The smart pointer may own the transaction only because it is removed from the account before
  // the account is deleted. Otherwise both would free it.
  TTransactionPtr t(new TParsedTransaction(a));
  a->RemoveTransaction(t.get());
  EXPECT_EQ(t->Account(), nullptr);
  delete a;  // t is not the account's any more, and must not reach it later
  EXPECT_EQ(t->Account(), nullptr);
}

// Frees a mixed selection: transactions from two accounts, one without an account, a duplicate and
// a null. Each account is left with only its remaining entries and a date range that fits them.
TEST_F(ModelTest, FreeTransactionsEmptiesAGridInOnePass) {
  auto* a = new TParsedAccount(QStringLiteral("a.ofx"));
  auto* b = new TParsedAccount(QStringLiteral("b.ofx"));
  QList<TParsedTransaction*> grid;
  const TDateTime dates[] = {100, 110, 120, 130};
  for (TDateTime d : dates) {
    auto* t = new TParsedTransaction(a);
    t->SetDate(d);
    grid << t;
  }
  auto* kept = new TParsedTransaction(b);
  kept->SetDate(50);
  auto* loose = new TParsedTransaction();
  auto* gone = new TParsedTransaction(b);
  // This stretches the range of b to 50 through 300, so the later maximum of 50 proves that the
  // range was recomputed after the removal.
  gone->SetDate(300);

  // Duplicates and nulls must not double-free or crash.
  FreeTransactions({grid[1], grid[0], grid[1], nullptr, grid[3], loose, gone});
  // Only the third transaction, dated 120, is left in a, so both ends of the range become 120. The
  // other pointers in grid are dangling from here on.
  EXPECT_EQ(a->Transactions(), (QList<TParsedTransaction*>{grid[2]}));
  EXPECT_EQ(a->MinDate(), 120);
  EXPECT_EQ(a->MaxDate(), 120);
  EXPECT_EQ(b->Transactions(), (QList<TParsedTransaction*>{kept}));
  EXPECT_EQ(b->MaxDate(), 50);

  FreeTransactions({grid[2]});
  EXPECT_FALSE(a->HasTransactions());
  EXPECT_EQ(a->MinDate(), 120);  // an emptied account keeps its range
}

// --- Destruction ------------------------------------------------------------

TEST_F(ModelTest, DestroyingAnAccountFreesItsTransactionsThenNotifies) {
  auto* a = new TParsedAccount(QStringLiteral("a.ofx"));
  // The pointers aren't kept, because the account owns these transactions and frees them when it
  // is deleted.
  for (int i = 0; i < 3; ++i) new TParsedTransaction(a);
  auto* other = new TParsedAccount(QStringLiteral("b.ofx"));

  QStringList seen;
  auto observer = [&](const char* name) {
    // The name is copied because it is a parameter of the outer lambda and is gone once the inner
    // one is returned. The locals of the test can be captured by reference, as they outlive the
    // account.
    return [&, name](TParsedAccount* sender) {
      EXPECT_EQ(sender, a);
      // Notifiers run in the middle of destruction. The sender can still be read, but its
      // transactions are freed and it is no longer in the shared list, so code looking through
      // that list won't meet a half-destroyed account.
      EXPECT_FALSE(sender->HasTransactions());
      EXPECT_FALSE(ParsedAccounts().contains(sender));
      seen << QString::fromUtf8(name);
    };
  };
  a->AddViewNotify(observer("first"));
  a->AddViewNotify(observer("second"));
  // A null callback must be harmless, since calling an empty std::function would throw.
  a->AddViewNotify(nullptr);
  delete a;
  // Callbacks run in the order they were added, and the other account is left alone.
  EXPECT_EQ(seen, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
  EXPECT_EQ(ParsedAccounts(), (QList<TParsedAccount*>{other}));
}

TEST_F(ModelTest, FailingNotifierDoesNotStopTheOthers) {
  auto* a = new TParsedAccount(QStringLiteral("a.ofx"));
  int calls = 0;
  a->AddViewNotify([&](TParsedAccount*) {
    ++calls;
    // The thrown value is a plain int, so catching only std::exception would not stop it. An
    // exception that escaped the destructor would end the program.
    throw 1;
  });
  a->AddViewNotify([&](TParsedAccount*) { ++calls; });
  delete a;
  EXPECT_EQ(calls, 2);
}

TEST_F(ModelTest, FreeParsedAccountsFreesRegistryThenAccountsLastFirst) {
  // Registering a security first makes sure that a registry exists, so that finding it null later
  // shows it was freed and not just never made.
  RegisterNamedSecurity(QStringLiteral("Acme"), QString(), QString());
  QStringList order;
  for (const char* name : {"one", "two", "three"}) {
    auto* a = new TParsedAccount(QString::fromUtf8(name));
    new TParsedTransaction(a);
    a->AddViewNotify([&order](TParsedAccount* sender) {
      // The registry goes before the first account, so a notifier must not count on looking up
      // securities during this shutdown.
      EXPECT_EQ(SecurityRegistryIfAny(), nullptr);
      order << sender->FileName();
    });
  }
  FreeParsedAccounts();
  // Accounts are destroyed in the reverse order of creation.
  EXPECT_EQ(order, (QStringList{QStringLiteral("three"), QStringLiteral("two"), QStringLiteral("one")}));
  EXPECT_TRUE(ParsedAccounts().isEmpty());

  // Usable again afterwards, numbering from the start.
  DateTime::SetTickCount(5);
  TParsedAccount again(QStringLiteral("again.ofx"));
  EXPECT_EQ(ParsedAccounts().size(), 1);
  // Freeing everything also resets the account counter, so the next account is A1 again and not
  // A4.
  EXPECT_EQ(again.ListID(), QStringLiteral("A1-5"));
}

TEST_F(ModelTest, NotifierMayDestroyAnotherAccount) {
  auto* a = new TParsedAccount(QStringLiteral("a.ofx"));
  auto* b = new TParsedAccount(QStringLiteral("b.ofx"));
  new TParsedTransaction(a);
  // Accounts go last first, so b is destroyed first and its notifier deletes a while the clean-up
  // is still running. The clean-up must look at the current list at each step, because a copy
  // taken at the start would still hold a and free it twice.
  b->AddViewNotify([a](TParsedAccount*) { delete a; });
  FreeParsedAccounts();
  EXPECT_TRUE(ParsedAccounts().isEmpty());
}

// A parent is found by its label, just as a transaction's account is, and is created if no label
// matches. The child only points to it, so several accounts may refer to one parent and the child
// doesn't own it.
TEST_F(ModelTest, ParentAccount) {
  auto* child = new TParsedAccount(QStringLiteral("c.qif"));
  auto* existing = new TParsedAccount(QStringLiteral("p.qif"));
  existing->SetAccountName(QStringLiteral("Brokerage"));
  EXPECT_EQ(child->AssignParentAccount(QStringLiteral("Brokerage"), QString()), existing);
  EXPECT_EQ(child->ParentAccount(), existing);

  TParsedAccount* made = child->AssignParentAccount(QStringLiteral("Elsewhere"), QStringLiteral("x.qif"));
  EXPECT_NE(made, existing);
  EXPECT_EQ(made->FileName(), QStringLiteral("x.qif"));
  EXPECT_EQ(ParsedAccounts().size(), 3);

  // The parent is destroyed before the child, whose pointer must be set to null or it would refer
  // to freed memory.
  delete made;  // the child must forget it
  EXPECT_EQ(child->ParentAccount(), nullptr);
}

TEST_F(ModelTest, LargeAccountAddsAndDestroys) {
  // 100,000 transactions: adding (with its duplicate check), removing a few
  // from both ends and destroying must all stay linear.
  auto* a = new TParsedAccount(QStringLiteral("big.ofx"));
  constexpr int kCount = 100000;
  for (int i = 0; i < kCount; ++i) {
    auto* t = new TParsedTransaction();
    // The dates run from 40000 to 40999 and repeat every 1000 entries, which gives the range
    // checked below.
    t->FDate = 40000 + i % 1000;
    a->AddTransaction(t);
  }
  // This entry, from the middle of the list, is already held. Finding that out is the membership
  // check that would be slow if each add had to search the whole list.
  a->AddTransaction(a->Transactions().at(kCount / 2));
  EXPECT_EQ(a->Transactions().size(), kCount);
  EXPECT_EQ(a->MinDate(), 40000);
  EXPECT_EQ(a->MaxDate(), 40999);
  // The first entry is dated 40000 and the last 40999. Each deletion takes the entry out of the
  // account by itself, and other entries with the same dates remain.
  delete a->Transactions().first();
  delete a->Transactions().last();
  EXPECT_EQ(a->Transactions().size(), kCount - 2);
  delete a;
  EXPECT_TRUE(ParsedAccounts().isEmpty());
}

// --- Securities -------------------------------------------------------------

TEST_F(ModelTest, RegisterListedSecurity) {
  // A listed security is identified by its type and id together, and an empty type becomes
  // INTERNAL. Registering the same pair again updates the name and ticker of the existing entry
  // instead of adding one.
  RegisterListedSecurity(QStringLiteral("123456789"), QStringLiteral("cusip"), QStringLiteral("Acme"),
                         QStringLiteral("ACM"));
  RegisterListedSecurity(QStringLiteral("X1"), QString(), QStringLiteral("Fund"), QString());
  // Same type in other letter case and same id: the first one, updated.
  RegisterListedSecurity(QStringLiteral("123456789"), QStringLiteral("CUSIP"), QStringLiteral("Acme Inc"),
                         QString());

  TSecurityRegistry* r = SecurityRegistryIfAny();
  ASSERT_NE(r, nullptr);
  // The test stops here on a wrong count, because the lines below read entries 0 and 1 directly.
  ASSERT_EQ(r->Count(), 2);
  const TSecurity* acme = r->At(0);
  EXPECT_EQ(acme->ID, QStringLiteral("0"));
  EXPECT_EQ(acme->TypeID, QStringLiteral("cusip"));  // kept as first given
  EXPECT_EQ(acme->Name, QStringLiteral("Acme Inc"));
  EXPECT_TRUE(acme->Ticker.isEmpty());  // also an empty ticker replaces
  // The key is the type in upper case, a colon and the id, although the entry itself keeps the
  // type as "cusip".
  EXPECT_EQ(r->KeyAt(0), QStringLiteral("CUSIP:123456789"));
  const TSecurity* fund = r->At(1);
  EXPECT_EQ(fund->ID, QStringLiteral("1"));
  EXPECT_EQ(fund->TypeID, QStringLiteral("INTERNAL"));
  EXPECT_EQ(r->Find(QStringLiteral("internal:x1")), fund);  // keys ignore case throughout
  EXPECT_EQ(r->Find(QStringLiteral("INTERNAL:X2")), nullptr);
}

TEST_F(ModelTest, RegisterNamedSecurity) {
  // Named securities are identified by their name with outer blanks removed and letter case
  // ignored, so " Acme Corp " and "ACME CORP" are one entry. The name takes the latest spelling,
  // while the ticker follows a different rule from the listed kind.
  RegisterNamedSecurity(QStringLiteral(" Acme Corp "), QStringLiteral("ACM"), QStringLiteral("Stock"));
  RegisterNamedSecurity(QStringLiteral("ACME CORP"), QString(), QString());

  TSecurityRegistry* r = SecurityRegistryIfAny();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->Count(), 1);
  const TSecurity* s = r->At(0);
  EXPECT_EQ(s->ID, QStringLiteral("1"));
  EXPECT_EQ(s->Name, QStringLiteral("ACME CORP"));
  EXPECT_EQ(s->Ticker, QStringLiteral("ACM"));  // an empty ticker keeps the old one
  EXPECT_TRUE(s->TypeID.isEmpty());            // the type is always replaced
  EXPECT_EQ(r->IndexOf(QStringLiteral("acme corp")), 0);
  EXPECT_EQ(r->IndexOf(QStringLiteral("other")), -1);
}

// Follows securities between transactions and the registry. Registering writes to both sides,
// while populating only copies from the registry into the transaction. The blocks build on each
// other: the ticker ACX given by the third transaction is what the later lookup by name returns,
// so their order matters.
TEST_F(ModelTest, TransactionSecurities) {
  TParsedTransaction lookupOnly;
  lookupOnly.SetSecurityName(QStringLiteral("Acme"));
  lookupOnly.SetSecurityID(QStringLiteral("7"));
  lookupOnly.PopulateSecurityByName();
  lookupOnly.PopulateSecurityById();
  EXPECT_EQ(SecurityRegistryIfAny(), nullptr);  // lookups never create the registry
  // With no registry at all, a lookup leaves the transaction as it was. Once a registry exists, a
  // failed lookup by name clears the id and type, as the transaction named cleared shows further
  // down.
  EXPECT_EQ(lookupOnly.SecurityID(), QStringLiteral("7"));

  TParsedTransaction first;
  first.SetSecurityName(QStringLiteral("Acme Corp"));
  first.SetTicker(QStringLiteral("ACM"));
  // The setters above raised the flag, so it is lowered to show that registering raises it again.
  first.SetNotTouched();
  first.RegisterSecurityByName();
  EXPECT_EQ(first.SecurityID(), QStringLiteral("1"));
  EXPECT_EQ(first.SecurityType(), QStringLiteral("INTERNAL"));
  EXPECT_TRUE(first.isTouched());  // set through the setters

  TParsedTransaction second;
  second.SetSecurityName(QStringLiteral("acme corp "));
  second.RegisterSecurityByName();
  EXPECT_EQ(second.Ticker(), QStringLiteral("ACM"));  // taken from the registry
  EXPECT_EQ(second.SecurityID(), QStringLiteral("1"));

  TParsedTransaction renamed;
  renamed.SetSecurityName(QStringLiteral("ACME CORP"));
  renamed.SetTicker(QStringLiteral("ACX"));
  renamed.RegisterSecurityByName();
  EXPECT_EQ(SecurityRegistry()->At(0)->Ticker, QStringLiteral("ACX"));  // given ticker wins

  TParsedTransaction unnamed;
  // An empty name is not registered, so the count stays at 1.
  unnamed.RegisterSecurityByName();
  EXPECT_EQ(SecurityRegistry()->Count(), 1);

  TParsedTransaction byName;
  byName.SetSecurityName(QStringLiteral("Acme Corp"));
  // Populating must leave this flag down, since filling in known data doesn't count as a change.
  // Registering does raise it.
  byName.SetNotTouched();
  byName.PopulateSecurityByName();
  EXPECT_EQ(byName.SecurityID(), QStringLiteral("1"));
  EXPECT_EQ(byName.SecurityType(), QStringLiteral("INTERNAL"));
  EXPECT_EQ(byName.Ticker(), QStringLiteral("ACX"));
  EXPECT_FALSE(byName.isTouched());

  TParsedTransaction cleared;
  cleared.SetSecurityID(QStringLiteral("9"));
  cleared.SetSecurityType(QStringLiteral("CUSIP"));
  // No name is set, so nothing is found. The old id and type are removed rather than left
  // describing a different security.
  cleared.PopulateSecurityByName();
  EXPECT_TRUE(cleared.SecurityID().isEmpty());
  EXPECT_TRUE(cleared.SecurityType().isEmpty());

  RegisterListedSecurity(QStringLiteral("123"), QStringLiteral("CUSIP"), QStringLiteral("Listed Co"),
                         QStringLiteral("LCO"));
  auto* a = new TParsedAccount(QStringLiteral("inv.ofx"));
  auto* byId = new TParsedTransaction(a);
  byId->SetSecurityID(QStringLiteral("123"));
  byId->SetSecurityType(QStringLiteral("cusip"));
  auto* unknown = new TParsedTransaction(a);
  unknown->SetSecurityID(QStringLiteral("999"));
  unknown->SetSecurityType(QStringLiteral("CUSIP"));
  // Runs over all transactions of the account and looks each up by type and id. "cusip" finds the
  // entry registered as "CUSIP", while id 999 has no match and keeps its empty name.
  a->PopulateSecurities();
  EXPECT_EQ(byId->SecurityName(), QStringLiteral("Listed Co"));
  EXPECT_EQ(byId->Ticker(), QStringLiteral("LCO"));
  EXPECT_TRUE(unknown->SecurityName().isEmpty());
}

// The two kinds share one registry but number their entries differently: in an empty registry the
// first listed security gets id 0 and the first named one gets 1.
TEST_F(ModelTest, RegistryIdsStartAtZeroForListedAndOneForNamed) {
  RegisterListedSecurity(QStringLiteral("1"), QStringLiteral("CUSIP"), QString(), QString());
  EXPECT_EQ(SecurityRegistry()->At(0)->ID, QStringLiteral("0"));
  // The registry has to be emptied in between, or the named security would be the second entry and
  // At(0) would still return the listed one.
  FreeSecurityRegistry();
  RegisterNamedSecurity(QStringLiteral("Fund"), QString(), QString());
  EXPECT_EQ(SecurityRegistry()->At(0)->ID, QStringLiteral("1"));
}

// A new category has type "E", an empty name, no tax mark and a budget of 0, so code that fills
// one in only needs to set what differs.
TEST_F(ModelTest, CategoryDefaults) {
  TParsedCategory c;
  EXPECT_EQ(c.CategoryType(), QStringLiteral("E"));
  EXPECT_TRUE(c.Name().isEmpty());
  EXPECT_FALSE(c.Tax());
  EXPECT_EQ(c.Budget(), 0);
}

}  // namespace
