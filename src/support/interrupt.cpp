// interrupt.cpp - the SIGINT, SIGTERM and SIGHUP handlers, the "interrupted"
// error, the orderly end on SIGTERM and SIGHUP, and the wait for input that
// these signals cut short.
//
// The handler sets the flag and writes a byte to a non-blocking pipe (the
// "self-pipe"). A wait for input polls standard input and the pipe's read
// end, so the signal is seen whenever it comes: before the wait begins
// through the flag, during it through the pipe (or the poll's EINTR).
#include "support/interrupt.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "support/console_io.h"
#include "support/errors.h"
#include "support/process.h"

namespace vork {

volatile std::sig_atomic_t interruptFlag = 0;

namespace {

// The interpreter's thread; written once before the handler is installed.
pthread_t interpreterThread;

// The pipe's ends, both non-blocking; -1 while there is none (the pipe
// could not be made: waits then rely on EINTR alone).
// Written once before the handler is installed.
int wakeRead = -1;
int wakeWrite = -1;

// The SIGTERM or SIGHUP that asked for the end of the process; 0 if none.
volatile std::sig_atomic_t endingSignal = 0;

// The temporary file of a write in progress, for the handler to remove; the
// flag says whether `fileInProgress` holds a path (it is cleared before the
// text changes, so the handler never reads a half-written path).
char fileInProgress[PATH_MAX];
volatile std::sig_atomic_t fileInProgressSet = 0;

// Wakes the interpreter: sets the flag, then puts a byte in the pipe.
void wake() {
  interruptFlag = 1;  // first: a byte in the pipe always means the flag is set
  if (wakeWrite >= 0) {
    // Fails only when the pipe is full, and then it holds bytes enough.
    [[maybe_unused]] ssize_t written = ::write(wakeWrite, "", 1);
  }
}

// A signal that reaches another thread is passed on, and only the passed-on
// one sets the flag: setting it twice could stop a second piece of code.
// pthread_self, pthread_kill and write are async-signal-safe.
void onInterrupt(int) {
  int savedErrno = errno;  // the write may change it under the code we interrupt
  if (pthread_equal(pthread_self(), interpreterThread))
    wake();
  else
    pthread_kill(interpreterThread, SIGINT);
  errno = savedErrno;
}

void onEndingSignal(int sig) {
  int savedErrno = errno;
  if (!pthread_equal(pthread_self(), interpreterThread)) {
    pthread_kill(interpreterThread, sig);
  } else if (endingSignal != 0) {
    // Asked twice: the code has not reached a safe point since. unlink,
    // tcsetattr (in restoreTerminal) and _exit are async-signal-safe.
    if (fileInProgressSet) ::unlink(fileInProgress);
    restoreTerminal();
    ::_exit(128 + sig);
  } else {
    endingSignal = sig;
    wake();
  }
  errno = savedErrno;
}

// Ends the process for the signal in endingSignal, at a safe point.
[[noreturn]] void endForSignal() {
  if (fileInProgressSet) ::unlink(fileInProgress);
  exitProcess(128 + endingSignal);
}

// Installs `handler` for `sig` unless the process was started with the signal
// ignored (in the background, under nohup): then it stays ignored.
void installUnlessIgnored(int sig, void (*handler)(int)) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  action.sa_flags = 0;  // no SA_RESTART: a waiting read or poll returns with EINTR
  struct sigaction previous;
  sigaction(sig, nullptr, &previous);
  if (previous.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
}

// Without a pipe (no descriptors left) the ends stay -1.
void makePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeRead = ends[0];
  wakeWrite = ends[1];
}

// Empties the pipe: its bytes belong to Ctrl-Cs that were already seen
// through the flag, or are being seen now.
void drainPipe() {
  char bytes[64];
  while (wakeRead >= 0 && ::read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

namespace {
// Set when the pending Ctrl-C cancelled a line being typed.
bool lineCancelled = false;
}  // namespace

void raiseInterrupted() {
  if (endingSignal != 0) endForSignal();
  interruptFlag = 0;
  lineCancelled = false;
  fail("interrupted");
}

void noteCancelledLine() {
  lineCancelled = true;
}

bool takeCancelledLine() {
  // A SIGTERM or SIGHUP that cut the line short is no Ctrl-C to swallow.
  if (endingSignal != 0) endForSignal();
  if (!lineCancelled || !interruptRequested()) return false;
  lineCancelled = false;
  interruptFlag = 0;
  return true;
}

void installInterruptHandler() {
  interpreterThread = pthread_self();
  makePipe();  // before any handler can write to it
  installUnlessIgnored(SIGINT, onInterrupt);
  installUnlessIgnored(SIGTERM, onEndingSignal);
  installUnlessIgnored(SIGHUP, onEndingSignal);
}

void noteFileInProgress(const char* path) {
  fileInProgressSet = 0;
  if (!path || std::strlen(path) >= sizeof fileInProgress) return;
  // The fences keep the compiler from moving the copy across the flag.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::strcpy(fileInProgress, path);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  fileInProgressSet = 1;
}

InputWait waitForInput(int fd) {
  // Stale bytes go first, then the flag is checked: a Ctrl-C before the
  // check is seen there, one after it leaves a byte the poll sees. Draining
  // after the check could swallow that byte and wait on.
  drainPipe();
  if (interruptRequested()) return InputWait::Interrupt;
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};  // a -1 entry is skipped
  for (;;) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno != EINTR) return InputWait::Ready;  // the read reports it
    if (interruptRequested()) return InputWait::Interrupt;
    if (n < 0) return InputWait::Signal;
    if (fds[0].revents != 0) return InputWait::Ready;
    // A byte without the flag (none is expected: the handler sets the flag
    // before it writes) is dropped, so that it cannot keep the poll returning.
    drainPipe();
  }
}

}  // namespace vork
