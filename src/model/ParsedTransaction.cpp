#include "model/ParsedTransaction.h"

QList<TParsedAccount*>& ParsedAccounts() {
  static QList<TParsedAccount*> accounts;
  return accounts;
}

void FreeParsedAccounts() {}
