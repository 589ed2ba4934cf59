/*
 * Wraps the build's name and version string literals as QStrings.
 */
#include "AppVersion.h"

#include "BuildInfo.h"

QString ProductName() { return QStringLiteral(QUILLON_PRODUCT_NAME); }
QString FileVersion() { return QStringLiteral(QUILLON_FILE_VERSION); }
