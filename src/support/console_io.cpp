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
// its course, so the user's shell is never left without echo. The same
// handlers guard the terminal while the line editor (line_editor.h) has it.
//
// When standard input and standard output are both terminals, readLine reads
// through the line editor; the text of the current output line (tracked by
// writeOut while standard output is a terminal) becomes its prompt.
//
// The end of input: the first read that meets it gives the end (an empty
// line, or -1 from readKey), as scripts expect; a later read while input is
// still at its end ends the process with exit code 0. So a loop that reads
// until the end and never checks (the REPL's prompt loop) ends instead of
// printing prompts for ever.
#include "support/console_io.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "support/interrupt.h"
#include "support/line_editor.h"
#include "support/process.h"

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

// What the current output line shows so far: the bytes written since the
// last line end. Kept only while standard output is a terminal, for the line
// editor's prompt and for the line break at exit. Bounded: a prompt longer
// than a terminal line is not given to the editor anyway.
std::string shownLine;
constexpr std::size_t kShownMax = 4096;

void noteShown(std::string_view text) {
  std::size_t nl = text.rfind('\n');
  if (nl != std::string_view::npos) {
    shownLine.assign(text.substr(nl + 1));
  } else {
    shownLine.append(text);
  }
  if (shownLine.size() > kShownMax) shownLine.erase(0, shownLine.size() - kShownMax);
}

// ---- input ----

// Bytes read from standard input and not yet handed out.
struct InputBuffer {
  char bytes[1 << 16];
  std::size_t pos = 0;  // next byte to hand out
  std::size_t len = 0;  // bytes valid in `bytes`
  // Set once the end of input (or a read error) was seen; from then on every
  // read reports the end, as `input` promises.
  bool ended = false;
  // Set once a read has given the end to its caller; the next read that
  // meets the end ends the process.
  bool endGiven = false;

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

}  // namespace

void forgetInputState() {
  InputBuffer& in = input();
  in.pos = in.len = 0;
  in.ended = in.endGiven = false;
}

namespace {

// A read has met the end of input: the first time the caller gives the end
// to the script; the next time the process ends (output flushed, terminal
// restored, nothing more printed): ProgramEnd unwinds to the entry point.
void meetEnd(InputBuffer& in) {
  if (in.endGiven) throw ProgramEnd{0};
  in.endGiven = true;
}

// ---- terminal mode for readKey ----

// The terminal's mode before key mode or the line editor changed it; valid
// while keyModeOn, and put back by restoreTerminal.
termios savedMode;
termios keyMode;  // savedMode without ICANON and ECHO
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

// `withStop`: also guard Ctrl+Z (key mode only; the line editor's own mode
// is not known here, so it could not be entered again after a stop).
void installSignalGuards(bool withStop) {
  struct sigaction guard {};
  sigemptyset(&guard.sa_mask);
  guard.sa_handler = onEndingSignal;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], nullptr, &previousEnding[i]);
    // A signal the process ignores (nohup) stays ignored.
    endingInstalled[i] = previousEnding[i].sa_handler != SIG_IGN;
    if (endingInstalled[i]) sigaction(kEndingSignals[i], &guard, nullptr);
  }
  stopInstalled = false;
  if (!withStop) return;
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

// Saves the terminal's mode, to be put back by restoreTerminal also when the
// process exits; false when standard input is not a terminal.
bool saveTerminalMode() {
  if (tcgetattr(STDIN_FILENO, &savedMode) != 0) return false;
  static const bool exitHookInstalled = std::atexit(restoreTerminal) == 0;
  (void)exitHookInstalled;
  return true;
}

// Switches the terminal on standard input to key mode; false when it is not
// a terminal whose mode can be read.
bool enterKeyMode() {
  if (!saveTerminalMode()) return false;
  keyMode = savedMode;
  keyMode.c_lflag &= ~(ICANON | ECHO);
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;
  installSignalGuards(true);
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

enum class ReadResult { Line, End, Cancelled, Plain };

// A REPL entry waiting to go into the history (see readPromptEntry).
std::string pendingEntry;

void rememberPendingEntry() {
  if (pendingEntry.empty()) return;
  rememberEditedLine(pendingEntry);
  pendingEntry.clear();
}

// One line through the line editor, the terminal guarded meanwhile. Plain
// when there is no editor: the caller reads byte for byte.
ReadResult readThroughEditor(std::string& out, const Completer* complete) {
  rememberPendingEntry();
  bool guarded = saveTerminalMode();
  if (guarded) {
    installSignalGuards(false);
    keyModeOn = 1;
  }
  EditedLine got = readEditedLine(shownLine, out, complete);
  if (guarded) leaveKeyMode();
  switch (got) {
    case EditedLine::Line:
      shownLine.clear();  // the Enter key took the cursor to a new line
      return ReadResult::Line;
    case EditedLine::End:
      writeOut("\n");  // Ctrl-D leaves the line as Enter would
      return ReadResult::End;
    case EditedLine::Cancelled:
      writeOut("^C\n");
      noteCancelledLine();
      return ReadResult::Cancelled;
    case EditedLine::Unavailable:
      break;
  }
  return ReadResult::Plain;
}

// One line byte for byte from the input buffer. End when the input ends
// before any byte of a line; a last line without "\n" is a line.
ReadResult readPlainLine(std::string& out) {
  InputBuffer& in = input();
  bool gotAny = false;
  for (;;) {
    if (!in.hasBytes()) {
      if (in.ended) return gotAny ? ReadResult::Line : ReadResult::End;
      InputBuffer::Fill got = in.fill(false);
      if (got == InputBuffer::Fill::Interrupted) {
        // Ctrl-C: the read gives up; the executor raises the error at the
        // next line boundary, unless a person was typing the line for exec.
        if (isatty(STDIN_FILENO)) noteCancelledLine();
        out.clear();
        return ReadResult::Cancelled;
      }
      if (got == InputBuffer::Fill::End) return gotAny ? ReadResult::Line : ReadResult::End;
    }
    gotAny = true;
    const char* start = in.bytes + in.pos;
    std::size_t avail = in.len - in.pos;
    const void* newline = std::memchr(start, '\n', avail);
    if (newline) {
      std::size_t lineLen = static_cast<const char*>(newline) - start;
      out.append(start, lineLen);
      in.pos += lineLen + 1;
      if (isatty(STDIN_FILENO)) noteFreshLine();  // the terminal echoed the Enter key
      return ReadResult::Line;
    }
    out.append(start, avail);
    in.pos = in.len;
  }
}

// True when the next line comes from a person at a terminal: nothing is
// read ahead, and both standard streams are terminals.
bool readingFromPerson() {
  InputBuffer& in = input();
  return !in.hasBytes() && !in.ended && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

// The REPL entry being read, from the read to the exec that runs it.
struct PromptEntryNote {
  bool pending = false;
  std::string entry;
  std::string notes;
};
PromptEntryNote promptEntry;

}  // namespace

void writeOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (!text.empty() && stdoutIsTerminal()) noteShown(text);
}

void noteFreshLine() {
  shownLine.clear();
}

void settleConsoleAtExit(bool fatal) {
  restoreTerminal();
  // Standard output stays byte for byte as written; the line break that
  // keeps the shell's prompt off the last line goes to standard error.
  if (stdoutIsTerminal() && !shownLine.empty()) std::fputs("\n", stderr);
  // Typed-ahead input (the rest of a pasted block) must not reach the shell.
  if (fatal && isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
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
  ReadResult got = ReadResult::Plain;
  // Bytes already read ahead (by getchar) are taken byte for byte first.
  if (readingFromPerson()) {
    got = readThroughEditor(out, nullptr);
    if (got == ReadResult::Line) rememberEditedLine(out);
  }
  if (got == ReadResult::Plain) got = readPlainLine(out);
  switch (got) {
    case ReadResult::Line:
      return true;
    case ReadResult::End: {
      InputBuffer& in = input();
      in.ended = true;
      meetEnd(in);
      return false;
    }
    default:
      return false;
  }
}

bool promptIsInteractive() {
  static const bool interactive = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  return interactive;
}

PromptRead readPromptEntry(std::string& out, const PromptReading& how) {
  if (!readingFromPerson()) return readLine(out) ? PromptRead::Entry : PromptRead::NoInput;
  out.clear();
  std::string line;
  for (bool first = true;; first = false) {
    flushOut();
    line.clear();
    ReadResult got = readThroughEditor(line, &how.complete);
    if (got == ReadResult::Plain) {
      got = readPlainLine(line);
      // The terminal showed no line break for a Ctrl-D or a Ctrl-C.
      if (got == ReadResult::End || got == ReadResult::Cancelled) writeOut("\n");
    }
    switch (got) {
      case ReadResult::Line:
        if (!first) out += '\n';
        out += line;
        if (how.needsMore && how.needsMore(out)) {
          writeOut("... ");
          continue;
        }
        pendingEntry = out;
        return PromptRead::Entry;
      case ReadResult::Cancelled:
        out.clear();
        return PromptRead::Cancelled;
      default:
        if (first) {
          // Ctrl-D at the prompt: the program ends here, with nothing more
          // shown (the line break is written).
          flushOut();
          throw ProgramEnd{0};
        }
        // Ctrl-D on an empty continuation line: the text as it was typed.
        return PromptRead::Entry;
    }
  }
}

void notePromptEntry(const std::string& entry, std::string notes) {
  promptEntry = {true, entry, std::move(notes)};
}

bool takePromptEntry(std::string_view code, std::string& notes) {
  if (!promptEntry.pending) return false;
  bool same = promptEntry.entry == code;
  if (same) notes = std::move(promptEntry.notes);
  promptEntry = {};
  return same;
}

bool outputMidLine() {
  return stdoutIsTerminal() && !shownLine.empty();
}

bool outputSharesStandardError() {
  struct stat out, err;
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
         out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

int readKey() {
  flushOut();
  InputBuffer& in = input();
  while (!in.hasBytes()) {
    if (in.ended) {
      meetEnd(in);
      return -1;
    }
    if (!isatty(STDIN_FILENO) || !enterKeyMode()) {
      InputBuffer::Fill got = in.fill(false);
      if (got == InputBuffer::Fill::End) meetEnd(in);
      if (got != InputBuffer::Fill::Data) return -1;
      break;
    }
    InputBuffer::Fill got = in.fill(true);
    leaveKeyMode();
    if (got == InputBuffer::Fill::End) {
      meetEnd(in);
      return -1;
    }
    if (interruptRequested()) return -1;  // Ctrl-C: give up, as readLine does
    // Interrupted otherwise: the loop sets key mode up again and waits on.
  }
  return static_cast<unsigned char>(in.bytes[in.pos++]);
}

void openMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself: the ones below are open.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void restoreTerminal() {
  if (keyModeOn) {
    keyModeOn = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  }
}

}  // namespace vork
