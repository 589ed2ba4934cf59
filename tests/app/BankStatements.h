/*
 * Builds one OFX 1.x SGML bank statement in memory: a fixed header and sign-on, the account, a
 * STMTTRN block per row in the order given, then a fixed closing balance. The balance is 100.00
 * whatever the rows add up to, so a test must not expect the two to agree.
 */
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <vector>

// Bank statements as a bank's download has them, made in the tests from a
// few rows.
struct TTxn {
  QDate Date;
  // The sign picks the type and stays in the amount: -4.5 is written as DEBIT with -4.50, while
  // zero counts as CREDIT.
  double Amount;
  QString Name;
  QString Reference;  // empty: the statement has none
};

inline QByteArray BankStatement(const QString& account, const std::vector<TTxn>& rows,
                                const QString& bankId = QStringLiteral("021000021")) {
  QString s = QStringLiteral(
      "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\nCHARSET:1252\r\n"
      "COMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0"
      "<SEVERITY>INFO</STATUS><DTSERVER>20260301<LANGUAGE>ENG</SONRS></SIGNONMSGSRSV1><BANKMSGSRSV1><STMTTRNRS>"
      "<TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS><STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>%1"
      "<ACCTID>%2<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>\r\n")
                  .arg(bankId, account);
  for (const TTxn& t : rows) {
    s += QStringLiteral("<STMTTRN><TRNTYPE>%1<DTPOSTED>%2<TRNAMT>%3")
             .arg(t.Amount < 0 ? QStringLiteral("DEBIT") : QStringLiteral("CREDIT"),
                  t.Date.toString(QStringLiteral("yyyyMMdd")), QString::number(t.Amount, 'f', 2));
    // Without a reference the tag is left out altogether, not written empty.
    if (!t.Reference.isEmpty()) s += QStringLiteral("<FITID>") + t.Reference;
    s += QStringLiteral("<NAME>%1</STMTTRN>\r\n").arg(t.Name);
  }
  s += QStringLiteral("</BANKTRANLIST><LEDGERBAL><BALAMT>100.00<DTASOF>20260301</LEDGERBAL></STMTRS></STMTTRNRS>"
                      "</BANKMSGSRSV1></OFX>\r\n");
  // The header names charset 1252, which shares its accented letters with Latin-1, so names must
  // stay within Latin-1.
  return s.toLatin1();
}
