// The libFuzzer hooks of one target; the build compiles this file once per
// target with QUILLON_FUZZ_TARGET naming it.

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"

#ifndef QUILLON_FUZZ_TARGET
#error "QUILLON_FUZZ_TARGET names the target this executable runs"
#endif

namespace {

Fuzz::TEntry gEntry = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Some of the program's code asks the application object for its folder.
  static QCoreApplication app(*argc, *argv);
  const Fuzz::TTarget* target = Fuzz::FindTarget(QUILLON_FUZZ_TARGET);
  if (!target) {
    std::fprintf(stderr, "no fuzz target named %s\n", QUILLON_FUZZ_TARGET);
    std::exit(2);
  }
  gEntry = target->Run;
  Fuzz::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gEntry(data, size);
  return 0;
}
