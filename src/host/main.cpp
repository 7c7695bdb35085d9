// main.cpp - the vork program and its command line.
//
//   vork            runs main.VORK of the working directory (the REPL when
//                   there is none: see the bootstrap script)
//   vork FILE       runs FILE instead, in the working directory
//   vork --version  prints the version
//   vork --help     prints the usage
// Anything else is a usage error (exit code 2).
#include <cstdio>
#include <string>
#include <string_view>

#include "execution/executor.h"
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
      "usage: vork [FILE]\n"
      "       vork --version | --help\n"
      "\n"
      "Without FILE, runs main.VORK of the working directory; when there is none,\n"
      "writes the built-in REPL there first. With FILE, runs FILE instead.\n"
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
  std::string script;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--version") {
      std::fputs("VORK " VORK_VERSION "\n", stdout);
      return 0;
    } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      printUsage(stdout);
      return 0;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option '" + std::string(arg) + "'");
    } else if (script.empty() && !arg.empty()) {
      script = arg;
    } else {
      return usageError("only one script can be run");
    }
  }
  int code = vork::runInterpreter(script);
  vork::exitProcess(code);
}
