#pragma once

#include <QString>
#include <QStringList>

// The currency codes the program offers, each with an English description
// (country or area, then currency). Built on first use and kept; lookups
// ignore letter case.
class TCurrencyList {
 public:
  TCurrencyList() = delete;

  // Lines "CODE=Description", one per code, in order of first appearance.
  // Owned by the class; filled by InitCurrencyList on the first call.
  static const QStringList& GetList();
  // Adds every pair in order; a code seen again replaces its description.
  static void InitCurrencyList();
  // Replaces the description of a known code, otherwise appends a line.
  static void AddCurrency(const QString& Currency, const QString& Description);
  // Empty when the code is not in the table.
  static QString GetDescription(const QString& Currency);

  // The codes in filling order, duplicates included, comma-separated: what
  // the currency box offers.
  static const QString& CodeListText();

  // Frees the table; the next GetList builds it again.
  static void Reset();
};
