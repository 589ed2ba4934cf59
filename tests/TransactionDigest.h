#pragma once

#include <QList>
#include <QString>

#include "model/ParsedTransaction.h"

// Everything a reader sets on the transactions handed over and on their
// accounts, null texts told apart from empty ones, in the order handed over. The reader tests and the reader fuzz targets
// compare two readings of one statement by it.
inline QString TransactionDigest(const QList<TParsedTransaction*>& handed) {
  QString out;
  const auto text = [&out](const QString& s) {
    out += s.isNull() ? QStringLiteral("~") : u'\'' + s + u'\'';
    out += u'|';
  };
  for (const TParsedTransaction* T : handed) {
    for (const double d : {T->Date(), T->SettleDate(), T->TradeDate(), T->InitiatedDate(), T->AmountIn(),
                           T->AmountOut(), T->Balance(), T->Price(), T->Quantity(), T->Commission(), T->Fees(),
                           T->Markup(), double(T->Row()), double(T->TransactionType())})
      out += QString::number(d, 'g', 17) + u'|';
    for (const QString* s : {&T->RawDate(), &T->Memo(), &T->Payee(), &T->Reference(), &T->CheckNum(),
                             &T->TransType(), &T->InvestmentAction(), &T->RawInvestmentAction(), &T->SecurityID(),
                             &T->SecurityType(), &T->SecurityName(), &T->Ticker(), &T->OptionSellType(),
                             &T->OptionBuyType()})
      text(*s);
    if (const TParsedAccount* A = T->Account()) {
      out += QString::number(A->AccountType()) + u'|';
      for (const QString* s : {&A->AccountName(), &A->BankID(), &A->BranchID(), &A->AccountID(), &A->SubAccountID(),
                               &A->AccountRawType(), &A->Currency(), &A->RawBalance(), &A->IntuBID(),
                               &A->FinancialOrganization(), &A->FinancialOrganizationID(), &A->FileName()})
        text(*s);
    }
    out += u'\n';
  }
  return out;
}
