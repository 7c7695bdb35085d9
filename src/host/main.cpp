// main.cpp - the vork program and its command line.
//
//   vork                   runs main.VORK of the working directory (the
//                          REPL when there is none: see the bootstrap script)
//   vork [-q] FILE [ARG...] runs FILE instead, in the working directory, with
//                          the ARGs in the list ARGS; -q: no loader's lines
//   vork --check FILE...   reads the FILEs without running them and reports
//                          likely mistakes (host/check.h)
//   vork --version         prints the version
//   vork --help            prints the usage
// Anything else is a usage error (exit code 2).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "execution/executor.h"
#include "host/check.h"
#include "host/entry.h"
#include "support/console_io.h"
#include "support/process.h"

#ifndef VORK_VERSION
#define VORK_VERSION "3"
#endif

namespace {

constexpr int kUsageError = 2;

void printUsage(std::FILE* to) {
  std::string text =
      "usage: vork [-q] [FILE [ARG...]]\n"
      "       vork --check FILE...\n"
      "       vork --version | --help\n"
      "\n"
      "Without FILE, runs main.VORK of the working directory; when there is none,\n"
      "writes the built-in REPL there first. With FILE, runs FILE instead, with\n"
      "the ARGs as strings in the list ARGS; -q leaves out the loader's lines.\n"
      "--check reads the FILEs without running them and reports unclosed groups,\n"
      "incomplete statements and likely mistakes (exit code 1 when it finds any).\n"
      "\n"
      "also \"NAME\" looks for NAME.VORK in lib/, in the working directory, in the\n"
      "folders of VORK_PATH (separated by ':') and in the installed library\n";
  std::string installed = vork::installedLibraryFolder();
  text += "folder" + (installed.empty() ? std::string(".") : " " + installed + ".") + "\n";
  std::fputs(text.c_str(), to);
}

int usageError(const std::string& problem) {
  std::fprintf(stderr, "vork: %s\n", problem.c_str());
  printUsage(stderr);
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  vork::RunRequest request;
  bool check = false;
  std::vector<std::string> checked;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!request.script.empty()) {
      request.arguments.emplace_back(arg);  // everything after FILE is the script's
    } else if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--version") {
      std::fputs("VORK " VORK_VERSION "\n", stdout);
      return 0;
    } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      printUsage(stdout);
      return 0;
    } else if (!optionsEnded && arg == "--check") {
      check = true;
    } else if (!optionsEnded && (arg == "-q" || arg == "--quiet")) {
      request.quiet = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option '" + std::string(arg) + "'");
    } else if (check) {
      checked.emplace_back(arg);
    } else if (!arg.empty()) {
      request.script = arg;
    } else {
      return usageError("the script's name is empty");
    }
  }
  if (check) {
    if (checked.empty()) return usageError("--check needs at least one FILE");
    if (request.quiet) return usageError("-q runs a FILE; --check runs nothing");
    return vork::checkScripts(checked);
  }
  if (request.quiet && request.script.empty()) return usageError("-q needs a FILE to run");
  int code = vork::runInterpreter(request);
  vork::exitProcess(code);
}
