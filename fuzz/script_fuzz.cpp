// script_fuzz.cpp - whole scripts through the executor and evaluator.
//
// Each input is run as the text of a file in a fresh global Scope, inside a
// throwaway directory (the file builtins are confined to it). Standard input
// is /dev/null, so input and getchar never wait. A script may loop forever:
// a timer sets the interrupt flag after kBudgetMicros of CPU time, and the
// executor stops the script at its next line with the "interrupted" error,
// the way Ctrl-C does.
// Errors, out-of-memory reports and the splitter's exit are ordinary outcomes.
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

#include "builtins/registry.h"
#include "execution/executor.h"
#include "fuzz_support.h"
#include "support/errors.h"
#include "support/interrupt.h"
#include "values/scope.h"

namespace {

using vork::fuzz::startDir;
using vork::fuzz::workDir;

constexpr long kBudgetMicros = 200'000;

void onAlarm(int) {
  vork::interruptFlag = 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vork::fuzz::prepareScriptRuns("vork-fuzz", onAlarm);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(vork::fuzz::asText(data, size));
  // A fresh, empty directory for every script.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(workDir(), ec))
    std::filesystem::remove_all(entry.path(), ec);
  if (chdir(workDir().c_str()) != 0) std::abort();

  vork::fuzz::runOnBigStack([&] {
    vork::interruptFlag = 0;
    itimerval budget{};
    budget.it_value.tv_usec = kBudgetMicros;
    // Then again and again: an "interrupted" error inside `exec` ends only
    // the exec'd code, and a loop around it goes on until one lands outside.
    budget.it_interval.tv_usec = kBudgetMicros / 10;
    setitimer(ITIMER_VIRTUAL, &budget, nullptr);
    vork::fuzz::toleratingOrderlyEnds([&] {
      vork::Scope global;  // gone before the cycles are collected
      vork::runText(text, &global, nullptr, "fuzz.VORK");
    });
    itimerval off{};
    setitimer(ITIMER_VIRTUAL, &off, nullptr);
    vork::interruptFlag = 0;
  });
  std::fflush(stdout);
  if (chdir(startDir().c_str()) != 0) std::abort();
  return 0;
}
