// interrupt.h - Ctrl-C: stopping running code at the next line boundary.
//
// SIGINT only sets a flag. The block executor looks at it before each line
// and raises an "interrupted" error there, which ends the running code like
// any other error (inside `exec` only that code, so the REPL gets its prompt
// back). A wait for input gives up when the signal comes, so a prompt waiting
// for a line is interrupted as well: the handler also writes a byte to a pipe
// that the wait watches besides the input, so that a Ctrl-C arriving just
// before the wait begins ends it too instead of going unnoticed until the
// next line is typed.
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

// What ended a waitForInput.
enum class InputWait {
  Ready,      // `fd` can be read (data, its end or an error the read reports)
  Interrupt,  // a Ctrl-C, before or during the wait: interruptRequested()
  Signal,     // another signal that was handled during the wait
};

// Waits on the interpreter's thread until `fd` can be read or a Ctrl-C
// comes; a Ctrl-C that is already pending ends it at once.
InputWait waitForInput(int fd);

}  // namespace vork
