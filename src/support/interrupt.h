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
//
// SIGTERM and SIGHUP end the process in order: their handler asks for the end
// the same way (flag and pipe), and the code that would raise "interrupted"
// ends the process instead: standard output flushed, the terminal restored,
// exit status 128 plus the signal's number. Nothing is done inside the
// handler that is not async-signal-safe. A second such signal before that
// point (code busy in one long builtin) ends the process at once from the
// handler, with only async-signal-safe calls: the temporary file of a write
// in progress is removed and the terminal restored; buffered output is lost.
#pragma once

#include <csignal>

namespace vork {

// Set by the SIGINT handler, cleared when the error is raised.
extern volatile std::sig_atomic_t interruptFlag;

inline bool interruptRequested() {
  return interruptFlag != 0;
}

// Clears the flag and raises the "interrupted" error; after SIGTERM or SIGHUP
// it ends the process instead (see above).
[[noreturn]] void raiseInterrupted();

// A Ctrl-C that came while a person was typing a line (the line is dropped).
// The reader notes it; `exec` takes it after reading its code, and then runs
// nothing and reports nothing, so the prompt simply comes again. A Ctrl-C
// not taken that way stops the code at the next line boundary as usual.
void noteCancelledLine();
// True when the last Ctrl-C cancelled a line being typed; clears the flag
// and that note.
bool takeCancelledLine();

// Installs the handlers of SIGINT, SIGTERM and SIGHUP and makes the calling
// thread (the interpreter's) the one that receives them: a signal delivered
// to another thread of the process is passed on to it, so its waiting reads
// are cut short.
void installInterruptHandler();

// Names the temporary file of a write in progress (nullptr: none), which an
// ending signal removes. The text is copied; paths longer than the system's
// limit are not kept.
void noteFileInProgress(const char* path);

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
