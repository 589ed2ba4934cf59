/*
 * Resolves a target name to its entry function and holds what the entries share for the whole
 * process: the failure handler, the temporary folder and the German locale facts, each built on
 * first use. Initialize builds the last two ahead of the first input. An entry then resets the
 * process state, may turn its bytes into text here, and reports broken promises through Fail.
 */
#include "FuzzSupport.h"

#include <QLocale>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/Codecs.h"
#include "support/DateTime.h"
#include "support/ProcessState.h"

namespace Fuzz {

namespace {

TFailureHandler& Handler() {
  static TFailureHandler handler;
  return handler;
}

std::unique_ptr<QTemporaryDir>& Folder() {
  static std::unique_ptr<QTemporaryDir> folder;
  return folder;
}

}  // namespace

const std::vector<TTarget>& Targets() {
  static const std::vector<TTarget> targets = {
      {"ofx_reader", FuzzTargets::OFXReader}, {"qif_reader", FuzzTargets::QIFReader},
      {"round_trip", FuzzTargets::RoundTrip}, {"amount", FuzzTargets::Amount},
      {"date", FuzzTargets::Date},            {"date_range", FuzzTargets::DateRange},
      {"payee", FuzzTargets::Payee},          {"settings", FuzzTargets::Settings},
      {"translator", FuzzTargets::Translator}, {"zip", FuzzTargets::Zip},
      {"tabular", FuzzTargets::Tabular},
  };
  return targets;
}

// The match is exact and case-sensitive, and an unknown name gives null. The pointer stays valid
// because the table is static and const.
const TTarget* FindTarget(std::string_view name) {
  for (const TTarget& target : Targets())
    if (name == target.Name) return &target;
  return nullptr;
}

void Initialize() {
  GermanLocale();
  WorkFolder();
  ResetProcessState();
}

void ResetProcessState() {
  // A fixed today: readers put it in for unreadable dates, and the date
  // recogniser's year window follows it.
  ::ResetProcessState(DateTime::EncodeDateTime(2017, 12, 10, 12, 0, 0));
}

void SetFailureHandler(TFailureHandler handler) { Handler() = std::move(handler); }

// With a handler set, Fail returns and the entry runs on, so code after a failed Check must cope
// with that.
void Fail(const std::string& message) {
  if (Handler()) {
    Handler()(message);
    return;
  }
  std::fprintf(stderr, "fuzz target: %s\n", message.c_str());
  std::abort();
}

QString InputDecoded(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  return Codecs::DecodeFileBytes(bytes, Codecs::AnsiCodePage());
}

QString InputText(const uint8_t* data, size_t size) {
  return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

const TLocaleInfo& GermanLocale() {
  static const TLocaleInfo info = TLocaleInfo::FromLocale(QLocale(QLocale::German, QLocale::Germany));
  return info;
}

QString WorkFolder() {
  std::unique_ptr<QTemporaryDir>& folder = Folder();
  // QTemporaryDir deletes the folder when this static pointer is destroyed at normal exit; until
  // then files left by one input are still there for the next.
  if (!folder) folder = std::make_unique<QTemporaryDir>();
  return folder->path();
}

}  // namespace Fuzz
