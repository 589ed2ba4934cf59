#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/LocaleInfo.h"

// What the fuzz targets share with the test that replays their findings: the
// table of entry functions, the reset between inputs and the way an entry
// reports a broken promise of the code under test.
namespace Fuzz {

using TEntry = void (*)(const uint8_t* data, size_t size);

struct TTarget {
  const char* Name;  // also the folder of its seeds and kept findings
  TEntry Run;
};

// Every target, in the order the scripts run them.
const std::vector<TTarget>& Targets();
const TTarget* FindTarget(std::string_view name);

// Once per process, before the first input: the locale facts the targets
// switch between and a folder for the targets that need files.
void Initialize();

// Every process-wide setting back to what a fresh program run has, with the
// clock pinned so that an input always behaves the same way, and every
// account and security of the previous input freed so memory does not grow.
void ResetProcessState();

// A promise of the code under test that an input broke (a crash needs no
// report). By default the message goes to stderr and the process aborts, which
// libFuzzer records as a finding; the replay test records a failure instead.
using TFailureHandler = std::function<void(const std::string& message)>;
void SetFailureHandler(TFailureHandler handler);
void Fail(const std::string& message);
inline void Check(bool condition, const std::string& message) {
  if (!condition) Fail(message);
}

// The input as a statement file's text reaches a reader: decoded the way
// files are (byte-order mark, else UTF-8 when valid, else the ANSI code
// page).
QString InputDecoded(const uint8_t* data, size_t size);
// The input as one text (UTF-8, invalid bytes replaced).
QString InputText(const uint8_t* data, size_t size);

// The locale facts a target runs under besides en-US: comma decimals, dotted
// day-first dates and German month names.
const TLocaleInfo& GermanLocale();

// A folder that lives as long as the process.
QString WorkFolder();

}  // namespace Fuzz

// The entry of each target (fuzz/targets).
namespace FuzzTargets {
void OFXReader(const uint8_t* data, size_t size);
void QIFReader(const uint8_t* data, size_t size);
void RoundTrip(const uint8_t* data, size_t size);
void Amount(const uint8_t* data, size_t size);
void Date(const uint8_t* data, size_t size);
void DateRange(const uint8_t* data, size_t size);
void Payee(const uint8_t* data, size_t size);
void Settings(const uint8_t* data, size_t size);
void Translator(const uint8_t* data, size_t size);
void Zip(const uint8_t* data, size_t size);
void Tabular(const uint8_t* data, size_t size);
}  // namespace FuzzTargets
