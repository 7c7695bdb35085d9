// console_io.cpp - standard output, standard input and key presses on a POSIX
// terminal (see console_io.h for the contract).
//
// Output goes through stdio's stdout with a large, fully buffered buffer, so
// that anyone else flushing stdout (the error report, exit) stays in order
// with it. Input is read with read(2) into our own buffer, shared by readLine
// and readKey, so that a byte read ahead for one is never lost to the other.
// Each read follows a wait for input that a Ctrl-C cuts short (interrupt.h).
//
// readKey switches the terminal to non-canonical, no-echo mode only for the
// one read. While it waits, handlers for the signals that end or stop the
// process are installed: they put the terminal back before the signal takes
// its course, so the user's shell is never left without echo.
#include "support/console_io.h"

#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "support/interrupt.h"

namespace vork {

namespace {

// ---- output ----

// The stdout buffer. Static storage, so it outlives the flush at exit.
char outBuffer[1 << 16];

// Installed before main runs, i.e. before anything is written to stdout.
[[maybe_unused]] const bool outBufferInstalled = [] {
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  return true;
}();

// ---- input ----

// Bytes read from standard input and not yet handed out.
struct InputBuffer {
  char bytes[1 << 16];
  std::size_t pos = 0;  // next byte to hand out
  std::size_t len = 0;  // bytes valid in `bytes`
  // Set once the end of input (or a read error) was seen; from then on every
  // read reports the end, as `input` promises.
  bool ended = false;

  bool hasBytes() const { return pos < len; }

  // Reads the next chunk; false at the end of input. `raw` is true while the
  // terminal is in key mode: a wait or read cut short by a signal then
  // returns to the caller, which sets the mode up again.
  enum class Fill { Data, End, Interrupted };
  // A Ctrl-C (see interrupt.h) also interrupts, in either mode, even one that
  // comes just before the wait: waitForInput watches for it.
  Fill fill(bool raw) {
    for (;;) {
      InputWait wait = waitForInput(STDIN_FILENO);
      if (wait == InputWait::Interrupt) return Fill::Interrupted;
      if (wait == InputWait::Signal) {
        if (raw) return Fill::Interrupted;
        continue;
      }
      ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (n > 0) {
        pos = 0;
        len = static_cast<std::size_t>(n);
        return Fill::Data;
      }
      if (n < 0 && errno == EINTR) {
        if (raw || interruptRequested()) return Fill::Interrupted;
        continue;
      }
      ended = true;
      return Fill::End;
    }
  }
};

InputBuffer& input() {
  static InputBuffer buffer;
  return buffer;
}

// ---- terminal mode for readKey ----

termios savedMode;  // the terminal's mode before key mode; valid while keyModeOn
termios keyMode;    // savedMode without ICANON and ECHO
volatile sig_atomic_t keyModeOn = 0;

// Signals after which the terminal must be put back. The ending ones get the
// terminal restored and are then passed on to the previous action; a stop
// (Ctrl+Z) restores the terminal, stops, and enters key mode again when the
// process is continued.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousEnding[std::size(kEndingSignals)];
bool endingInstalled[std::size(kEndingSignals)];
struct sigaction previousStop;
bool stopInstalled = false;

void onEndingSignal(int sig) {
  // A Ctrl-C's previous action is the interpreter's own handler, after which
  // the interrupted code goes on: it must find errno as it left it.
  int savedErrno = errno;
  restoreTerminal();
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
    if (kEndingSignals[i] == sig) sigaction(sig, &previousEnding[i], nullptr);
  // The signal is blocked while this handler runs, so the previous action
  // (normally: end the process) takes place as soon as it returns.
  raise(sig);
  errno = savedErrno;
}

void onStopSignal(int) {
  int savedErrno = errno;
  bool wasInKeyMode = keyModeOn;
  restoreTerminal();
  struct sigaction ours;
  sigaction(SIGTSTP, &previousStop, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // the process stops here until it is continued
  sigaction(SIGTSTP, &ours, nullptr);
  if (wasInKeyMode) {
    keyModeOn = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &keyMode);
  }
  errno = savedErrno;
}

void installSignalGuards() {
  struct sigaction guard {};
  sigemptyset(&guard.sa_mask);
  guard.sa_handler = onEndingSignal;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], nullptr, &previousEnding[i]);
    // A signal the process ignores (nohup) stays ignored.
    endingInstalled[i] = previousEnding[i].sa_handler != SIG_IGN;
    if (endingInstalled[i]) sigaction(kEndingSignals[i], &guard, nullptr);
  }
  guard.sa_handler = onStopSignal;
  sigaction(SIGTSTP, nullptr, &previousStop);
  stopInstalled = previousStop.sa_handler != SIG_IGN;
  if (stopInstalled) sigaction(SIGTSTP, &guard, nullptr);
}

void removeSignalGuards() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
    if (endingInstalled[i]) sigaction(kEndingSignals[i], &previousEnding[i], nullptr);
  if (stopInstalled) sigaction(SIGTSTP, &previousStop, nullptr);
}

// Switches the terminal on standard input to key mode; false when it is not
// a terminal whose mode can be read.
bool enterKeyMode() {
  if (tcgetattr(STDIN_FILENO, &savedMode) != 0) return false;
  static const bool exitHookInstalled = std::atexit(restoreTerminal) == 0;
  (void)exitHookInstalled;
  keyMode = savedMode;
  keyMode.c_lflag &= ~(ICANON | ECHO);
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;
  installSignalGuards();
  keyModeOn = 1;  // set first: a signal from here on restores savedMode
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keyMode) != 0) {
    restoreTerminal();
    removeSignalGuards();
    return false;
  }
  return true;
}

void leaveKeyMode() {
  restoreTerminal();
  removeSignalGuards();
}

}  // namespace

void writeOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void flushOut() {
  std::fflush(stdout);
}

bool stdoutIsTerminal() {
  static const bool terminal = isatty(STDOUT_FILENO) != 0;
  return terminal;
}

bool readLine(std::string& out) {
  flushOut();
  out.clear();
  InputBuffer& in = input();
  bool gotAny = false;
  for (;;) {
    if (!in.hasBytes()) {
      if (in.ended) return gotAny;
      InputBuffer::Fill got = in.fill(false);
      if (got == InputBuffer::Fill::Interrupted) {
        // Ctrl-C: the read gives up; the executor raises the error at the
        // next line boundary.
        out.clear();
        return false;
      }
      if (got == InputBuffer::Fill::End) return gotAny;
    }
    gotAny = true;
    const char* start = in.bytes + in.pos;
    std::size_t avail = in.len - in.pos;
    const void* newline = std::memchr(start, '\n', avail);
    if (newline) {
      std::size_t lineLen = static_cast<const char*>(newline) - start;
      out.append(start, lineLen);
      in.pos += lineLen + 1;
      return true;
    }
    out.append(start, avail);
    in.pos = in.len;
  }
}

int readKey() {
  flushOut();
  InputBuffer& in = input();
  while (!in.hasBytes()) {
    if (in.ended) return -1;
    if (!isatty(STDIN_FILENO) || !enterKeyMode()) {
      if (in.fill(false) != InputBuffer::Fill::Data) return -1;
      break;
    }
    InputBuffer::Fill got = in.fill(true);
    leaveKeyMode();
    if (got == InputBuffer::Fill::End) return -1;
    if (interruptRequested()) return -1;  // Ctrl-C: give up, as readLine does
    // Interrupted otherwise: the loop sets key mode up again and waits on.
  }
  return static_cast<unsigned char>(in.bytes[in.pos++]);
}

void restoreTerminal() {
  if (keyModeOn) {
    keyModeOn = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  }
}

}  // namespace vork
