// interrupt.h - Ctrl-C: stopping running code at the next line boundary.
//
// SIGINT only sets a flag. The block executor looks at it before each line
// and raises an "interrupted" error there, which ends the running code like
// any other error (inside `exec` only that code, so the REPL gets its prompt
// back). A read from standard input that is waiting gives up when the signal
// comes (the handler is installed without SA_RESTART), so a prompt waiting for
// a line is interrupted as well.
#pragma once

#include <csignal>

namespace vork {

// Set by the SIGINT handler, cleared when the error is raised.
extern volatile std::sig_atomic_t interruptFlag;

inline bool interruptRequested() {
  return interruptFlag != 0;
}

// Clears the flag and raises the "interrupted" error.
[[noreturn]] void raiseInterrupted();

// Installs the SIGINT handler and makes the calling thread (the interpreter's)
// the one that receives the signal: a SIGINT delivered to another thread of
// the process is passed on to it, so its waiting reads are cut short.
void installInterruptHandler();

}  // namespace vork
