/*
 * Calls the reset of each module that holds process-wide state, one after another, and keeps no
 * state itself.
 */
#include "support/ProcessState.h"

#include "model/ParsedTransaction.h"
#include "model/currencies.h"
#include "readers/QIFParser.h"
#include "recognize/DateHelper.h"
#include "support/Codecs.h"
#include "support/LocaleInfo.h"
#include "support/Settings.h"
#include "support/Translator.h"
#include "support/Utils.h"
#include "writers/OFXWriter.h"
#include "writers/ParsedTransactionView.h"
#include "writers/QIFWriter.h"

void ResetProcessState(TDateTime fixedNow) {
  SetLocaleInfo(TLocaleInfo::EnUS());
  Codecs::SetAnsiCodePage(Codecs::CP_WESTERN);
  // Zero means "not pinned", so the zero date itself cannot be used as a fixed time.
  if (fixedNow != 0) {
    DateTime::SetNow(fixedNow);
    DateTime::SetUtcOffsetMinutes(0);
    DateTime::SetTickCount(0);
  } else {
    DateTime::ResetClock();
    DateTime::ResetTickCount();
  }
  // After the locale and the clock: it reads both.
  TDateHelper::Reset();
  FreeParsedAccounts();
  TCurrencyList::Reset();
  TQIFParser::ResetReaderSettings();
  // Pending changes are still written to their files here; the stores must be attached again
  // before further use.
  FreeStorages();
  ResetUtilsState();
  ResetTranslator();
  TOFXWriter::ResetSettings();
  TQIFWriter::ResetSettings();
  TParsedTransactionView::ResetViewState();
}
