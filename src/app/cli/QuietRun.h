#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include "cli/CommandLine.h"
#include "session/ConverterSession.h"

// Opens the stores and brings a session to the state the window has after
// its creation: country preset, then the stored settings. markInstalled
// records the first run as the window does.
void PrepareSession(TConverterSession& session, bool markInstalled);
// Replaces mapping with the Key=Value lines of a file; false, said on err,
// when the file cannot be read.
bool ReadPayeeMap(const QString& fileName, QStringList& mapping, QTextStream& err);
// The command line's one-run overrides of the stored settings.
void ApplyOverrides(const TCommandLine& cmd, TSessionSettings& s);

// Loads the inputs and writes the Web Connect file, reporting on err.
int RunQuietConversion(const TCommandLine& cmd, QTextStream& err);
