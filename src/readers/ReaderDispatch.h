#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

#include "model/ParsedTransaction.h"
#include "support/TextFile.h"

// The one way loaded statement text reaches a reader: the file name's
// extension picks the OFX-family reader (OFX, QFX, OFC, QBO, ASO and, by the
// same test, a name without extension) or the QIF reader (QIF, QMTF). Any
// other file gives 0 without calling anything. Returns the number of
// transactions the reader delivered.
int32_t ParseTransactionFile(const QStringList& list, const QString& filename, const QString& aDateFormat,
                             const QString& aCurrency, const TImportResetCallback& ResetCallback,
                             const TImportMemorizedItemCallback& ViewMemorizedCallback,
                             const TImportCategoryItemCallback& ViewCategoryCallback,
                             const TImportItemCallback& ViewCallback, const TLoadCallback& LoadCallback);
// The same over a line source: a loaded file is read from its text.
int32_t ParseTransactionLines(TextFile::TLineSource& lines, const QString& filename, const QString& aDateFormat,
                              const QString& aCurrency, const TImportResetCallback& ResetCallback,
                              const TImportMemorizedItemCallback& ViewMemorizedCallback,
                              const TImportCategoryItemCallback& ViewCategoryCallback,
                              const TImportItemCallback& ViewCallback, const TLoadCallback& LoadCallback);

// Whether ParseTransactionLines reads a file of this name as an OFX-family
// statement.
bool ReadsAsOFX(const QString& filename);
