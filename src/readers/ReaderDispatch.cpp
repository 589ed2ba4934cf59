#include "readers/ReaderDispatch.h"

#include "readers/OFXParser.h"
#include "readers/QIFParser.h"
#include "support/TextUtils.h"

namespace {

// The extension as the file system shows it: the text after the last dot of
// the name itself, so a dot in a folder name does not count.
QString FileExtension(const QString& filename) {
  for (qsizetype i = filename.size() - 1; i >= 0; --i) {
    const QChar c = filename[i];
    if (c == u'.') return filename.mid(i + 1);
    if (c == u'/' || c == u'\\') break;
  }
  return QString();
}

}  // namespace

bool ReadsAsOFX(const QString& filename) {
  const QString extension = TextUtils::UpperAscii(FileExtension(filename));
  // An occurrence test, not a list lookup: a name without extension, or one
  // ending in a tail of a listed extension ("FX"), is read as OFX too.
  return QStringLiteral("OFX,QFX,OFC,QBO,ASO,").contains(extension + u',');
}

int32_t ParseTransactionFile(const QStringList& list, const QString& filename, const QString& aDateFormat,
                             const QString& aCurrency, const TImportResetCallback& ResetCallback,
                             const TImportMemorizedItemCallback& ViewMemorizedCallback,
                             const TImportCategoryItemCallback& ViewCategoryCallback,
                             const TImportItemCallback& ViewCallback, const TLoadCallback& LoadCallback) {
  TextFile::TLineSource lines(list);
  return ParseTransactionLines(lines, filename, aDateFormat, aCurrency, ResetCallback, ViewMemorizedCallback,
                               ViewCategoryCallback, ViewCallback, LoadCallback);
}

int32_t ParseTransactionLines(TextFile::TLineSource& lines, const QString& filename, const QString& aDateFormat,
                              const QString& aCurrency, const TImportResetCallback& ResetCallback,
                              const TImportMemorizedItemCallback& ViewMemorizedCallback,
                              const TImportCategoryItemCallback& ViewCategoryCallback,
                              const TImportItemCallback& ViewCallback, const TLoadCallback& LoadCallback) {
  if (ReadsAsOFX(filename)) return TOFXParser::ParseLines(lines, filename, LoadCallback, ViewCallback);
  const QString extension = TextUtils::UpperAscii(FileExtension(filename));
  if (extension == u"QIF" || extension == u"QMTF") {
    return TQIFParser::ParseLines(lines, filename, LoadCallback, ViewCallback, ViewCategoryCallback,
                                  ViewMemorizedCallback, ResetCallback, aDateFormat, aCurrency);
  }
  return 0;
}
