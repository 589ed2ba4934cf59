#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

#include "model/ParsedTransaction.h"
#include "support/TextFile.h"
#include "writers/QIFWriter.h"

struct TagValue;

// Takes one QIF line apart into its field code, the optional "x:" sub-code of
// "M" and "!" lines, and the value. Never fails: an empty line gives four
// empty fields.
void SplitQIFLine(const QString& line, TagValue& tv);

// The reading half of TQIFParser: turns the lines of a QIF file into
// accounts and transactions of the statement model. The writing half (QIF
// output, TQIFWriter) is its base, the way TOFXParser is built, so both
// halves answer to the one class name.
class TQIFParser : public TQIFWriter {
 public:
  TQIFParser() = delete;

  // Reads the lines in one pass and returns the number of transactions handed
  // to ViewCallback and ViewMemorizedCallback. ViewCategoryCallback and
  // ViewMemorizedCallback may be empty; ResetCallback is never called.
  static int32_t ParseStrings(const QStringList& list, const QString& filename, const TLoadCallback& LoadCallback,
                              const TImportItemCallback& ViewCallback,
                              const TImportCategoryItemCallback& ViewCategoryCallback,
                              const TImportMemorizedItemCallback& ViewMemorizedCallback,
                              const TImportResetCallback& ResetCallback, const QString& aDateFormat,
                              const QString& aCurrency);
  // The same over a line source: a loaded file is read from its text.
  static int32_t ParseLines(TextFile::TLineSource& lines, const QString& filename, const TLoadCallback& LoadCallback,
                            const TImportItemCallback& ViewCallback,
                            const TImportCategoryItemCallback& ViewCategoryCallback,
                            const TImportMemorizedItemCallback& ViewMemorizedCallback,
                            const TImportResetCallback& ResetCallback, const QString& aDateFormat,
                            const QString& aCurrency);

  // Reads the file (byte-order mark, else UTF-8 when valid, else the ANSI
  // code page) and parses its lines. Returns 0 when the file cannot be read
  // or the parse fails.
  static int32_t ParseFile(const QString& filename, const TLoadCallback& LoadCallback,
                           const TImportItemCallback& ViewCallback,
                           const TImportCategoryItemCallback& ViewCategoryCallback,
                           const TImportMemorizedItemCallback& ViewMemorizedCallback,
                           const TImportResetCallback& ResetCallback, const QString& aDateFormat,
                           const QString& aCurrency);

  // Field selectors applied to every transaction read (see
  // RemapTransactionFields); all 0, "leave as read", until set.
  static void SetRemap(uint8_t PayeeAs, uint8_t MemoAs, uint8_t CheckAs, uint8_t CategoryAs);
  static void ResetReaderSettings() { SetRemap(0, 0, 0, 0); }
  static uint8_t PayeeAs() { return FPayeeAs; }
  static uint8_t MemoAs() { return FMemoAs; }
  static uint8_t CheckAs() { return FCheckAs; }
  static uint8_t CategoryAs() { return FCategoryAs; }

 private:
  static inline uint8_t FPayeeAs = 0;
  static inline uint8_t FMemoAs = 0;
  static inline uint8_t FCheckAs = 0;
  static inline uint8_t FCategoryAs = 0;
};
