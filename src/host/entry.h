// entry.h - starting the interpreter: tables, builtins, bootstrap script.
#pragma once

#include <string_view>

namespace vork {

// The bootstrap script compiled into the program (generated at build time).
std::string_view bootstrapText();

// Registers the builtins and runs the bootstrap script on a thread with a
// large stack. Returns the process exit code.
int runInterpreter();

}  // namespace vork
