// differential_fuzz.cpp - every shortcut against the general path.
//
// Each input is run as a script twice in one process: once with every
// shortcut off (the general paths only, as the build with
// -DVORK_SHORTCUTS=OFF runs it) and once with them on. The core of the fuzz
// build is compiled with VORK_SHORTCUTS_SWITCHABLE, so the switch
// (support/shortcuts.h) is a variable this target flips between the runs.
// The two runs must print the same standard output and standard error and
// end the same way (the in-process form of an exit code: normally, with an
// error and its message, at the end of input, or at an unclosed group);
// any difference is a finding, reported with both outcomes.
//
// Each run starts as a program would: in a fresh, empty directory, with
// fresh standard input (/dev/null), and with the builtins as they were at
// start (a script may change a builtin's Value in place, which lasts for
// the process). What cannot agree is not compared: a run stopped by its
// CPU budget (the general paths are slower, so it stops elsewhere), a
// "recursion too deep" (shortcuts nest fewer guarded levels), running out
// of memory, and `_USEDMEMORY`, which here always gives 0.
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "builtins/registry.h"
#include "execution/executor.h"
#include "front/splitter.h"
#include "fuzz_support.h"
#include "support/console_io.h"
#include "support/errors.h"
#include "support/interrupt.h"
#include "support/process.h"
#include "support/shortcuts.h"
#include "values/scope.h"
#include "values/value.h"

#ifndef VORK_SHORTCUTS_SWITCHABLE
#error "the differential target needs the switchable core (fuzz/CMakeLists.txt)"
#endif

namespace {

using vork::fuzz::startDir;
using vork::fuzz::workDir;

// Each input runs twice, so each run gets half the CPU time a script gets
// in the script target.
constexpr long kBudgetMicros = 100'000;

volatile sig_atomic_t alarms = 0;

void onAlarm(int) {
  vork::interruptFlag = 1;
  alarms = alarms + 1;
}

// The builtins as registered, restored before every run.
std::vector<std::pair<vork::Ref, vork::Ref>>& builtinsAtStart() {
  static std::vector<std::pair<vork::Ref, vork::Ref>> kept;
  return kept;
}

vork::Ref noMemoryFigure(vork::CallArgs&) {
  return vork::Value::makeInteger(0);
}

struct Outcome {
  std::string out;
  std::string err;
  std::string end;         // how the run ended
  bool comparable = true;  // false: see the file comment
};

std::string readAndRemove(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return text.str();
}

Outcome runOnce(const std::string& text, bool shortcuts) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(workDir(), ec))
    std::filesystem::remove_all(entry.path(), ec);
  if (chdir(workDir().c_str()) != 0) std::abort();
  for (auto& [record, start] : builtinsAtStart()) *record = *start;
  vork::forgetInputState();
  vork::shortcutsEnabled = shortcuts;

  // Standard output and error go to files of their own for the run, beside
  // the work directory (not in it, where a script's _listdir would see them).
  const std::filesystem::path outPath = workDir().string() + ".out";
  const std::filesystem::path errPath = workDir().string() + ".err";
  std::fflush(stdout);
  std::fflush(stderr);
  int savedOut = dup(STDOUT_FILENO);
  int savedErr = dup(STDERR_FILENO);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (savedOut < 0 || savedErr < 0 || out < 0 || err < 0) std::abort();
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  close(out);
  close(err);

  Outcome o;
  vork::fuzz::runOnBigStack([&] {
    vork::interruptFlag = 0;
    alarms = 0;
    itimerval budget{};
    budget.it_value.tv_usec = kBudgetMicros;
    budget.it_interval.tv_usec = kBudgetMicros / 10;
    setitimer(ITIMER_VIRTUAL, &budget, nullptr);
    try {
      vork::Scope global;
      vork::runText(text, &global, nullptr, "fuzz.VORK");
      o.end = "finished";
    } catch (const vork::VorkError& e) {
      o.end = std::string("error: ") + e.what() + " | " + e.hint() + " | " + e.location();
    } catch (const vork::UnclosedGroup&) {
      o.end = "unclosed group";
    } catch (const vork::ProgramEnd&) {
      o.end = "end of input";
    } catch (const std::bad_alloc&) {
      o.comparable = false;
    } catch (const std::length_error&) {
      o.comparable = false;
    }
    itimerval off{};
    setitimer(ITIMER_VIRTUAL, &off, nullptr);
    if (alarms > 0) o.comparable = false;
    vork::interruptFlag = 0;
  });
  vork::collectCycles();
  vork::shortcutsEnabled = true;

  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, STDOUT_FILENO);
  dup2(savedErr, STDERR_FILENO);
  close(savedOut);
  close(savedErr);
  o.out = readAndRemove(outPath);
  o.err = readAndRemove(errPath);
  for (const std::string* s : {&o.out, &o.err, &o.end})
    if (s->find("recursion too deep") != std::string::npos ||
        s->find("out of memory") != std::string::npos)
      o.comparable = false;
  if (chdir(startDir().c_str()) != 0) std::abort();
  return o;
}

// The differences, shown on the standard error libFuzzer keeps, and (when
// VORK_DIFFERENTIAL_REPORT names one) in a file.
void report(const Outcome& general, const Outcome& shortcut) {
  std::string shown = "differential: the shortcuts changed what the script does\n";
  auto part = [&](const char* what, const std::string& g, const std::string& s) {
    if (g == s) return;
    shown += std::string("--- ") + what + " with the general paths only:\n" + g + "\n--- " + what +
             " with the shortcuts:\n" + s + "\n";
  };
  part("standard output", general.out, shortcut.out);
  part("standard error", general.err, shortcut.err);
  part("end", general.end, shortcut.end);
  std::fputs(shown.c_str(), stderr);
  if (const char* path = std::getenv("VORK_DIFFERENTIAL_REPORT")) {
    std::ofstream file(path, std::ios::binary);
    file << shown;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vork::fuzz::prepareScriptRuns("vork-differential", onAlarm);
  if (const vork::Ref* used = vork::Scope::builtinTable().find("_USEDMEMORY"))
    **used = *vork::Value::makeHandler(noMemoryFigure);
  vork::Scope::builtinTable().walk([](std::string_view, const vork::Ref& slot) {
    if (slot) builtinsAtStart().emplace_back(slot, vork::Value::copyOf(*slot));
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(vork::fuzz::asText(data, size));
  const Outcome general = runOnce(text, false);
  const Outcome shortcut = runOnce(text, true);
  if (!general.comparable || !shortcut.comparable) return 0;
  if (general.out != shortcut.out || general.err != shortcut.err || general.end != shortcut.end) {
    report(general, shortcut);
    std::abort();
  }
  return 0;
}
