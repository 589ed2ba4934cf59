#include <gtest/gtest.h>

#include <QCoreApplication>

#include "TestSupport.h"
#include "model/ParsedTransaction.h"
#include "model/currencies.h"
#include "readers/QIFParser.h"
#include "recognize/DateHelper.h"
#include "support/Codecs.h"
#include "support/DateTime.h"
#include "support/LocaleInfo.h"
#include "support/Settings.h"
#include "support/Translator.h"
#include "support/Utils.h"
#include "writers/OFXWriter.h"
#include "writers/ParsedTransactionView.h"
#include "writers/QIFWriter.h"

void ResetProcessState() {
  SetLocaleInfo(TLocaleInfo::EnUS());
  Codecs::SetAnsiCodePage(Codecs::CP_WESTERN);
  DateTime::ResetClock();
  DateTime::ResetTickCount();
  // After the locale and the clock: it reads both.
  TDateHelper::Reset();
  FreeParsedAccounts();
  TCurrencyList::Reset();
  TQIFParser::ResetReaderSettings();
  FreeStorages();
  ResetUtilsState();
  ResetTranslator();
  TOFXWriter::ResetSettings();
  TQIFWriter::ResetSettings();
  TParsedTransactionView::ResetViewState();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  ResetProcessState();
  return RUN_ALL_TESTS();
}
