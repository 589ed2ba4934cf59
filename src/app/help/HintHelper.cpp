/*
 * Finds the help text for a control by matching its name against a fixed table of keys. The table
 * holds the keys, translation numbers and English texts and does not change; a second array, built
 * from it on first use, holds the current texts under the same indexes. Lookups read that array,
 * translation overwrites single entries, and a reset copies the English back. The array is shared
 * by the whole process and has no lock.
 */
#include "HintHelper.h"

#include <array>

#include "recognize/MatchHelper.h"

namespace {

// One line of the table. Its position is also its index in Texts(), so rows can be added or moved
// without other changes, as long as the general row stays last.
struct THintRow {
  // Quoted keys separated by commas, where one match is enough; null in the general row, which is
  // not matched.
  const char16_t* Keys;  // a keyword list as the matcher takes it
  // Must differ from row to row, because TranslateHint stops at the first row that has it.
  quint16 TranslationKey;
  // The source for both the first filling of Texts() and ResetHints.
  const char16_t* English;
};

// In lookup order; the last row is the general text.
constexpr std::array<THintRow, 27> kHintRows = {{
    {u"\"AmountSign\"", 10439,
     u"Use Change +/- to reverse amount signs for whole file. Useful for credit card files with positive amounts "
     u"for expenses"},
    {u"\"AccountType\"", 10440,
     u"Account Type is important as the account type from your file is used to show you existing accounts"},
    {u"\"AccountNumber\",\"Account#\"", 10441,
     u"Account ID(#,number) is important for multiple accounts. Use different number for different accounts."},
    {u"\"AccountName\"", 10442,
     u"Account Name on the QIF file must match the account name in the accounting software. Check the tutorial for "
     u"all details."},
    {u"\"Balance\"", 10443,
     u"Balance is not important as you are importing transactions, buy you can set it your software uses it."},
    {u"\"BankID\"", 10444, u"Bank ID can be any number, unless you specifically want to set it."},
    {u"\"BranchID\"", 10445,
     u"Branch ID is optional in most cases, and you can set it if needed by your accounting software."},
    {u"\"Currency\"", 10446,
     u"Currency should USD even for non-USD accounts for QB USA edition. For Canadian and UK editions, currency is "
     u"not important."},
    {u"\"Cleared\"", 10447,
     u"To set imported transactions as cleared, use the \"Mark transactions as cleared\" checkbox."},
    {u"\"DateFormat\"", 10450,
     u"Check with your accounting software for expected format, in many cases it has to be the system where you "
     u"import data, expect for Quicken and Quickbooks."},
    {u"\"DeterministicReference\"", 10451,
     u"Unless assigned from your file, references are generated to be unique to guarantee import. When files "
     u"overlap, try to set the \"Generate the reference from date, amount, payee, check\"."},
    {u"\"DetectCreditCard\"", 10452,
     u"Some credit card files have expenses as positive amounts. For some cases this can be detected and reversed. "
     u"Use \"Change +/-\" to make expenses negative."},
    {u"\"Duplicate\"", 10453,
     u"When payee or memo is missing, fill payee or memo from each other. This helps as different software may "
     u"show only payee or memo during import."},
    {u"\"Encoding\"", 10454, u"For non-lating characters, use Encoding to save the file in expected codepage."},
    {u"\"FieldSeparator\"", 10455,
     u"CSV files separate fields with coma, semicolon or tab. If the converter does not detect it correctly, set "
     u"it manually."},
    {u"\"INTUBID\"", 10456,
     u"INTU.BID defines bank label shown during import. Keep default value if your bank is not listed."},
    {u"\"LimitMemo\"", 10457,
     u"Some software does not import long memos, for example, Quicken limits memo to 63 characters."},
    {u"\"NoBodyDetection\"", 10458,
     u"Some CSV files have additional info that is skipped. If actual transactions are skipped set \"Parse as "
     u"is\" checkbox."},
    {u"\"OpenAfter\"", 10459,
     u"Set \"Open after conversion\" to open the program that handles converted files, so the import starts right "
     u"after the conversion."},
    {u"\"Target\"", 10460,
     u"Accounting software has different expectactions for the same format. Choose correct application before "
     u"converting."},
    // The safe-import options.
    {u"\"ReferenceRepair\"", 10530,
     u"Gives transactions without a reference, or with one the statement uses twice, a stable reference of their "
     u"own, so QuickBooks neither drops them nor imports them twice."},
    {u"\"SkipConverted\"", 10531,
     u"Rows converted before (shown in yellow) start unchecked, so a statement that overlaps an earlier one is "
     u"not imported twice."},
    {u"\"SplitAccounts\"", 10532,
     u"Writes one file for each account of the statements, for accounting software that takes one account per "
     u"import."},
    {u"\"MaxSize\"", 10533,
     u"Splits the conversion into several files no larger than this size, for services that refuse larger "
     u"files (QuickBooks Online takes up to 350 KB)."},
    {u"\"Since\",\"Until\"", 10534,
     u"Converts only the transactions dated within these days; the other rows stay in the grid but are not "
     u"written."},
    {u"\"SafeImport\"", 10535,
     u"Options that keep an import clean: no transaction lost, none imported twice, files the accounting "
     u"software accepts."},
    {nullptr, 10461,
     u"Hover your mouse over things that are not clear. Visit Help page to see a brief introduction about how the "
     u"process works"},
}};

// With 27 rows this is 26. It serves both as the end of the matching loop, keeping the null keys
// away from the matcher, and as the index of the fallback text.
constexpr size_t kGeneralRow = kHintRows.size() - 1;

// The current text of every row, translated or English.
std::array<QString, kHintRows.size()>& Texts() {
  // Filled once, on the first call. Callers get a reference to this one array, so what
  // TranslateHint writes is what the next GetHint reads.
  static std::array<QString, kHintRows.size()> texts = [] {
    std::array<QString, kHintRows.size()> english;
    for (size_t i = 0; i < kHintRows.size(); ++i) english[i] = QString::fromUtf16(kHintRows[i].English);
    return english;
  }();
  return texts;
}

}  // namespace

THintPackage THintHelper::GetHint(const QString& s, const QString& /*product*/) {
  THintPackage result;
  if (!s.isEmpty()) {
    // The name is normalised once for all the rows.
    const QString subject = TMatchHelper::NormalizeSubject(s);
    // Row order decides between several matches: a name holding both "SkipConverted" and
    // "SafeImport" gets the former's text, at index 21 before 25. A new key that is part of a
    // longer one therefore belongs after it.
    for (size_t i = 0; i < kGeneralRow; ++i) {
      if (TMatchHelper::MatchNormalized(subject, QString::fromUtf16(kHintRows[i].Keys), false, false)) {
        // The match is made on the fixed keys but the text comes from Texts(), so a translation
        // does not affect which row is found. "DefaultAccountNumber", for instance, matches the
        // keys of row 2 and returns Texts()[2].
        result.Hint = Texts()[i];
        break;
      }
    }
  }
  // Reached for an empty name, for a name without a match, and for a matched row whose text was
  // replaced by an empty string.
  if (result.Hint.isEmpty()) result.Hint = Texts()[kGeneralRow];
  return result;
}

// An empty value is stored like any other; GetHint then shows the general text for that row. A
// number between the used ones, such as 10448, changes nothing and returns false.
bool THintHelper::TranslateHint(quint16 key, const QString& value) {
  for (size_t i = 0; i < kHintRows.size(); ++i) {
    if (kHintRows[i].TranslationKey == key) {
      Texts()[i] = value;
      return true;
    }
  }
  return false;
}

// Returns copies in table order, 27 in all, so changing the list leaves the table alone.
QStringList THintHelper::AllHints() {
  QStringList all;
  for (const QString& text : Texts()) all << text;
  return all;
}

void THintHelper::ResetHints() {
  // Overwrites the entries in place, which also undoes a translation of the general text.
  for (size_t i = 0; i < kHintRows.size(); ++i) Texts()[i] = QString::fromUtf16(kHintRows[i].English);
}
