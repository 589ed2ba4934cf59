#pragma once

#include <QList>
#include <QStringList>

#include "support/Message.h"

class TParsedTransaction;
struct TSessionSettings;

// What QuickBooks is known to refuse or change in the rows about to be
// written, each with what to do about it. Nothing is refused here: the
// user decides, and the file is written either way.
TMessages PreWriteCheck(const QList<TParsedTransaction*>& transactions, const TSessionSettings& settings);
