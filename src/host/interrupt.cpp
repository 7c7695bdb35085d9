// interrupt.cpp - the SIGINT handler and the "interrupted" error.
#include "host/interrupt.h"

#include <pthread.h>
#include <signal.h>

#include "host/errors.h"

namespace vork {

volatile std::sig_atomic_t interruptFlag = 0;

namespace {

// The interpreter's thread; written once before the handler is installed.
pthread_t interpreterThread;

// A signal that reaches another thread is passed on, and only the passed-on
// one sets the flag: setting it twice could stop a second piece of code.
void onInterrupt(int) {
  // pthread_self and pthread_kill are async-signal-safe.
  if (pthread_equal(pthread_self(), interpreterThread))
    interruptFlag = 1;
  else
    pthread_kill(interpreterThread, SIGINT);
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
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns with EINTR
  struct sigaction previous;
  sigaction(SIGINT, nullptr, &previous);
  // A process started with SIGINT ignored (in the background, under nohup)
  // keeps ignoring it.
  if (previous.sa_handler == SIG_IGN) return;
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace vork
