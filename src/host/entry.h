// entry.h - starting the interpreter: tables, builtins, bootstrap script.
#pragma once

#include <string>
#include <string_view>

namespace vork {

// The bootstrap script compiled into the program (generated at build time).
std::string_view bootstrapText();

// Registers the builtins and runs the bootstrap script on a large stack of
// its own; with a `script` path, runs that file as the main script
// instead (loader lines as for main.VORK, no main.VORK written). Returns the
// process exit code.
int runInterpreter(const std::string& script = "");

}  // namespace vork
