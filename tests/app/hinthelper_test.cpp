/*
 * Checks which hint text THintHelper returns for a control's name and how translations replace
 * those texts. GetHint matches names by the parts they contain, ignoring letter case, and falls
 * back to a general text when nothing matches. TranslateHint swaps a text by its numeric key, and
 * ResetHints brings the built-in texts back. The texts are shared through static calls, so a
 * change made in one test lasts until it is reset.
 */
#include "help/HintHelper.h"
#include "TestSupport.h"

namespace {

class HintHelperTest : public QuillonTest {
 protected:
  void TearDown() override {
    // Without this a translation left by one test would show up in the next, also when an
    // assertion ended that test early.
    THintHelper::ResetHints();
    QuillonTest::TearDown();
  }
};

// The fallback text, expected for an empty name as well as for names that match no row.
const char* const kGeneral =
    "Hover your mouse over things that are not clear. Visit Help page to see a brief introduction about how the "
    "process works";
const char* const kAccountNumber =
    "Account ID(#,number) is important for multiple accounts. Use different number for different accounts.";
const char* const kAccountType =
    "Account Type is important as the account type from your file is used to show you existing accounts";
const char* const kINTUBID =
    "INTU.BID defines bank label shown during import. Keep default value if your bank is not listed.";
const char* const kDetectCreditCard =
    "Some credit card files have expenses as positive amounts. For some cases this can be detected and reversed. "
    "Use \"Change +/-\" to make expenses negative.";

TEST_F(HintHelperTest, HintByControlName) {
  // A null hint means the control must have a text of its own whose wording is not checked here,
  // only that it differs from the general one.
  const struct {
    const char* name;
    const char* hint;
  } cases[] = {
      {"", kGeneral},
      {"edOFXAccountNumber", kAccountNumber},  // "OFX" in the name hits nothing
      {"laDefaultAccountNumber", kAccountNumber},
      {"laOFXDefaultAccountType", kAccountType},
      {"cbOFXAccountType", kAccountType},
      {"edINTUBID", kINTUBID},
      {"btLookUpINTUBID", kINTUBID},
      {"laDetectCreditCard", kDetectCreditCard},
      {"rgCreditCardSwitch", kGeneral},  // only "DetectCreditCard" hits that row
      {"lvImport", kGeneral},
      {"btSave", kGeneral},
      {"EDOFXACCOUNTNUMBER", kAccountNumber},  // letter case ignored
      {"ckMarkAllCleared",
       "To set imported transactions as cleared, use the \"Mark transactions as cleared\" checkbox."},
      // The safe-import options and the End balance box each have their own.
      {"ckReferenceRepair", nullptr},
      {"ckSkipConverted", nullptr},
      {"ckSplitAccounts", nullptr},
      {"edMaxSize", nullptr},
      {"edSince", nullptr},
      {"ckUntil", nullptr},
      {"paSafeImport", nullptr},
      {"edOFXBalance", nullptr},
      {"cbTarget",
       "Accounting software has different expectactions for the same format. Choose correct application before "
       "converting."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const THintPackage hint = THintHelper::GetHint(QString::fromUtf8(c.name), QStringLiteral("Quillon"));
    if (c.hint)
      EXPECT_EQ(hint.Hint, QString::fromUtf8(c.hint));
    else
      EXPECT_NE(hint.Hint, QString::fromUtf8(kGeneral));
    // Holds for every row, including those whose wording is left open.
    EXPECT_TRUE(hint.ButtonURL.isEmpty());
  }
}

TEST_F(HintHelperTest, OpenAfterConversionHintNamesTheBox) {
  // Only the quoted label is checked, so the rest of the sentence may change, but renaming the box
  // means changing the hint too.
  EXPECT_TRUE(THintHelper::GetHint(QStringLiteral("ckOpenAfterSave")).Hint.contains(u"\"Open after conversion\""));
}

TEST_F(HintHelperTest, TranslationReplacesTextsByKey) {
  // The result tells whether a hint has the key. 10441 and 10461 do; the next two keys belong to
  // no hint and must be refused, so a caller can offer a whole language's texts and let the others
  // pass by.
  EXPECT_TRUE(THintHelper::TranslateHint(10441, QStringLiteral("Kontonummer")));
  EXPECT_TRUE(THintHelper::TranslateHint(10461, QStringLiteral("Allgemein")));
  EXPECT_FALSE(THintHelper::TranslateHint(10448, QStringLiteral("no hint has this key")));
  EXPECT_FALSE(THintHelper::TranslateHint(10438, QStringLiteral("a label's key")));
  EXPECT_EQ(THintHelper::GetHint(QStringLiteral("edOFXAccountNumber")).Hint, QStringLiteral("Kontonummer"));
  // No row matches lvImport, which shows that the fallback text is translated like any other.
  EXPECT_EQ(THintHelper::GetHint(QStringLiteral("lvImport")).Hint, QStringLiteral("Allgemein"));
  // A key the language left out keeps the text it had.
  EXPECT_EQ(THintHelper::GetHint(QStringLiteral("edINTUBID")).Hint, QString::fromUtf8(kINTUBID));
  // After the reset the same lookup must give the built-in wording again, not the last
  // translation.
  THintHelper::ResetHints();
  EXPECT_EQ(THintHelper::GetHint(QStringLiteral("edOFXAccountNumber")).Hint, QString::fromUtf8(kAccountNumber));
}

}  // namespace
