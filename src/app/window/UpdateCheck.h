#pragma once

#include <QString>
#include <QtGlobal>

// Help > "Check For Updates...": asks the download server for a newer
// version and offers it. Unless quiet, says what came of it: up to date,
// why the check failed, or why the update did not happen. Returns the
// updater's result (UpdateResult); on UpdateResult::Started the new version
// runs and the caller ends this instance.
quint16 RunUpdateCheck(bool quiet);

// The program file an update replaces: the running program's name in the
// program folder.
QString InstalledProgramFile();
