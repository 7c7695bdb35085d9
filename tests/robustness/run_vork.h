// run_vork.h - running the real `vork` binary for the robustness tests: a
// fresh working folder per run, standard input from a string (or a pipe kept
// open), output captured, optional limits and a Ctrl-C sent at a chosen moment.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

namespace robust {

namespace fs = std::filesystem;

// A temporary folder, removed with its contents at the end.
class WorkDir {
 public:
  WorkDir();
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const fs::path& path() const { return path_; }
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;

 private:
  fs::path path_;
};

struct RunOptions {
  std::string input;                // standard input, closed after it
  bool keepInputOpen = false;       // standard input stays open (a reader waits)
  long fileSizeLimit = -1;          // RLIMIT_FSIZE in bytes for the run, -1: none
  long addressSpaceLimit = -1;      // RLIMIT_AS in bytes (ulimit -v), -1: none
  bool closeStandardInput = false;  // start with descriptor 0 closed
  std::string interruptAfter;       // send `interruptSignal` once stdout shows this text
  std::string interruptWhenExists;  // ... or once this file exists in the folder
  int interruptSignal = SIGINT;
  std::chrono::seconds timeout{120};
};

struct RunResult {
  int exitCode = -1;  // -1: killed by a signal or by the timeout
  int signal = 0;     // the signal that ended the process, 0 if none
  bool timedOut = false;
  std::string out;
  std::string err;
  // Standard output after the loader's "OK.\n" line for main.VORK.
  std::string afterLoad() const;
};

// True when the tests (and so the interpreter) are built with AddressSanitizer.
// The interpreter then allows 10,000 nested levels instead of 60,000.
bool addressSanitizerBuild();

// False in AddressSanitizer builds: the sanitizer reserves terabytes of
// address space for its shadow memory, so a process under an address-space
// limit cannot even start there.
bool addressSpaceLimitsApply();

// Runs the interpreter in `dir` (main.VORK must be there).
RunResult runVork(const WorkDir& dir, const RunOptions& options = {});
// Writes `script` as main.VORK into a fresh folder and runs it.
RunResult runScript(const std::string& script, const RunOptions& options = {});

// The whole content of a file, byte for byte ("" when it cannot be read).
std::string readFile(const fs::path& path);

// Counts the lines of `text` that begin with `prefix`.
int countLinesStartingWith(const std::string& text, const std::string& prefix);

}  // namespace robust
