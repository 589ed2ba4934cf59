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

// The folder of the saved tabular mapping profiles.
QString ProfilesFolder();
// Points the session at the profiles and takes the profile the command line
// names (a leading argument or --csv-profile); first becomes the index of
// the first file argument. False, said on err, for an unknown profile.
bool PrepareTabular(TConverterSession& session, const TCommandLine& cmd, qsizetype& first, QTextStream& err);
// Says on err how a file was read and which rows were left out.
void ReportLoad(const QString& name, const TConverterSession::TLoadResult& result, QTextStream& err);

// Loads the inputs and writes the Web Connect file, reporting on err.
int RunQuietConversion(const TCommandLine& cmd, QTextStream& err);
