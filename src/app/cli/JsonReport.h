#pragma once

#include <QString>
#include <QTextStream>

#include "cli/CommandLine.h"
#include "support/DateTime.h"

// Loads the files as the window would and prints what it holds as JSON.
int RunInspect(const TCommandLine& cmd, QTextStream& out, QTextStream& err);

// A date as the JSON report writes it: Qt's "yyyy-MM-dd'T'HH:mm:ss.zzz" of
// the local date and time.
QString InspectDateText(TDateTime d);
