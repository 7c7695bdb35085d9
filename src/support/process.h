// process.h - ending the process in an orderly way.
#pragma once

namespace vork {

// Flushes standard output, restores the terminal and ends the process with
// `code` at once, from any thread.
[[noreturn]] void exitProcess(int code);

// Thrown where the running program must end with `code` in the ordinary
// way (a read at the end of input that was already given): it unwinds the
// interpreter to the entry point, which ends the process with that code.
// Deliberately not a std::exception, so no handler for the errors of
// running code (exec's included) takes it for one.
struct ProgramEnd {
  int code = 0;
};

}  // namespace vork
