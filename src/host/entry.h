// entry.h - starting the interpreter: tables, builtins, bootstrap script.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vork {

// The bootstrap script compiled into the program (generated at build time).
std::string_view bootstrapText();

// What the command line asks the interpreter to run.
struct RunRequest {
  // A script to run as the main script instead of the bootstrap (loader
  // lines as for main.VORK, no main.VORK written); "" for the bootstrap.
  std::string script;
  // The arguments after the script, bound as strings in the list ARGS.
  std::vector<std::string> arguments;
  // No loader's lines ("Starting VORK 3", the progress of reading a file).
  bool quiet = false;
};

// Registers the builtins and runs the bootstrap script, or the script the
// request names, on a large stack of its own. Returns the process exit code.
int runInterpreter(const RunRequest& request = {});

}  // namespace vork
