#include <gtest/gtest.h>

#include <QCoreApplication>

#include "TestSupport.h"
#include "model/ParsedTransaction.h"
#include "model/currencies.h"
#include "readers/QIFParser.h"
#include "support/Codecs.h"
#include "support/DateTime.h"
#include "support/LocaleInfo.h"

void ResetProcessState() {
  SetLocaleInfo(TLocaleInfo::EnUS());
  Codecs::SetAnsiCodePage(Codecs::CP_WESTERN);
  DateTime::ResetClock();
  DateTime::ResetTickCount();
  FreeParsedAccounts();
  TCurrencyList::Reset();
  TQIFParser::ResetReaderSettings();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  ResetProcessState();
  return RUN_ALL_TESTS();
}
