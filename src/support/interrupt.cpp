// interrupt.cpp - the SIGINT handler, the "interrupted" error and the wait for
// input that a Ctrl-C cuts short.
//
// The handler sets the flag and writes a byte to a non-blocking pipe (the
// "self-pipe"). A wait for input polls standard input and the pipe's read
// end, so the signal is seen whenever it comes: before the wait begins
// through the flag, during it through the pipe (or the poll's EINTR).
#include "support/interrupt.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "support/errors.h"

namespace vork {

volatile std::sig_atomic_t interruptFlag = 0;

namespace {

// The interpreter's thread; written once before the handler is installed.
pthread_t interpreterThread;

// The pipe's ends, both non-blocking; -1 while there is none (SIGINT
// ignored, or the pipe could not be made: waits then rely on EINTR alone).
// Written once before the handler is installed.
int wakeRead = -1;
int wakeWrite = -1;

// A signal that reaches another thread is passed on, and only the passed-on
// one sets the flag: setting it twice could stop a second piece of code.
void onInterrupt(int) {
  int savedErrno = errno;  // the write may change it under the code we interrupt
  // pthread_self, pthread_kill and write are async-signal-safe.
  if (pthread_equal(pthread_self(), interpreterThread)) {
    interruptFlag = 1;  // first: a byte in the pipe always means the flag is set
    if (wakeWrite >= 0) {
      // Fails only when the pipe is full, and then it holds bytes enough.
      [[maybe_unused]] ssize_t written = ::write(wakeWrite, "", 1);
    }
  } else {
    pthread_kill(interpreterThread, SIGINT);
  }
  errno = savedErrno;
}

// Without a pipe (no descriptors left) the ends stay -1.
void makePipe() {
  int ends[2];
  if (::pipe(ends) != 0) return;
  for (int fd : ends) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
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

void raiseInterrupted() {
  interruptFlag = 0;
  fail("interrupted");
}

void installInterruptHandler() {
  interpreterThread = pthread_self();
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onInterrupt;
  action.sa_flags = 0;  // no SA_RESTART: a waiting read or poll returns with EINTR
  struct sigaction previous;
  sigaction(SIGINT, nullptr, &previous);
  // A process started with SIGINT ignored (in the background, under nohup)
  // keeps ignoring it.
  if (previous.sa_handler == SIG_IGN) return;
  makePipe();
  sigaction(SIGINT, &action, nullptr);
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
