#pragma once

#include <QString>
#include <QtGlobal>

class QWidget;

// Help > "Check For Updates...": asks the download server for a newer
// version and offers it. Unless quiet, says what came of it: up to date,
// why the check failed, or why the update did not happen. Returns the
// updater's result (UpdateResult); on UpdateResult::Started the new version
// runs and the caller ends this instance. owner is the window the check was
// asked from (the active window when none is given): when it closes before
// the server has answered, the check ends and says nothing. While the
// server keeps it waiting, a check that is not quiet shows checkingText
// (in the user's language) with a Cancel, which ends it silently.
quint16 RunUpdateCheck(bool quiet, QWidget* owner = nullptr, const QString& checkingText = {});

// The program file an update replaces: the running program's name in the
// program folder.
QString InstalledProgramFile();
