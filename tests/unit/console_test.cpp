// console_test.cpp - the console builtins and the console layer: what print,
// setcurspos, _beep and the logo write; input and getchar on a pipe; and the
// terminal mode of getchar on a pseudo-terminal, which must come back after
// the read, after a stop and when a signal ends the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/handlers.h"
#include "builtins/registry.h"
#include "support/console_io.h"
#include "support/process.h"
#include "values/value.h"

namespace vork {
namespace {

using namespace builtins;

Ref text(std::string s) {
  return Value::makeString(std::move(s));
}

Ref call(BuiltinHandler handler, std::vector<Ref> argv = {}, ScopeView caller = {}) {
  CallArgs args(handler, caller);
  for (std::size_t i = 0; i < argv.size(); ++i) args.bind("arg" + std::to_string(i), argv[i]);
  return handler(args);
}

std::string readAllFrom(int fd) {
  std::string out;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(n));
  return out;
}

// Everything `body` writes to standard output.
std::string captureOut(const std::function<void()>& body) {
  flushOut();
  char pattern[] = "/tmp/vork-out-XXXXXX";
  int file = mkstemp(pattern);
  unlink(pattern);
  int saved = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  body();
  flushOut();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  lseek(file, 0, SEEK_SET);
  std::string out = readAllFrom(file);
  close(file);
  return out;
}

// Runs `body` in a child whose standard input is a pipe holding `input`; the
// body writes what it finds to the descriptor it is given, as it goes. Gives
// back all it wrote and the child's exit code (99 when the body returns).
// The child has its own input buffer and end-of-input state, so every test
// starts fresh.
std::pair<std::string, int> inChildWithStdin(const std::string& input,
                                             const std::function<void(int report)>& body) {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  flushOut();  // the child must not inherit anything still buffered
  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    close(out[0]);
    body(out[1]);
    _exit(99);
  }
  close(in[0]);
  close(out[1]);
  std::string reports = readAllFrom(out[0]);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {reports, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

class ConsoleBuiltins : public ::testing::Test {
 protected:
  void SetUp() override { registerBuiltins(); }
};

TEST_F(ConsoleBuiltins, PrintEndsTheLineAsItsModeSays) {
  const struct {
    std::vector<Ref> args;
    std::string written;
  } cases[] = {
      {{text("a")}, "a\n"},
      {{Value::makeInteger(5)}, "5\n"},
      {{text("x"), text("nah")}, "x"},
      {{text("x"), text("r")}, "x\r"},
      {{text("x"), text("n")}, "x\n"},
      {{text("x"), Value::makeInteger(5)}, "x\n"},
      {{text("x"), text("R")}, "x\n"},
      {{text("x"), text("")}, "x\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(captureOut([&] { call(print, c.args); }), c.written) << c.written;

  std::string joined = captureOut([] {
    call(print, {text("a"), text("nah")});
    call(print, {text("b")});
  });
  EXPECT_EQ(joined, "ab\n");
}

TEST_F(ConsoleBuiltins, PrintTakesItsModeFromTheCallersArg1) {
  Scope enclosing;
  enclosing.set("arg1", text("nah"));
  EXPECT_EQ(captureOut([&] { call(print, {text("q")}, ScopeView{&enclosing, nullptr}); }), "q");
}

TEST_F(ConsoleBuiltins, SetCursorPositionWritesRowFirst) {
  EXPECT_EQ(captureOut([] {
              call(setcurspos, {Value::makeInteger(10), Value::makeInteger(3)});
            }),
            "\x1b[3;10H");
  EXPECT_EQ(captureOut([] {
              call(setcurspos, {text("-4"), Value::makeInteger(0)});
            }),
            "\x1b[0;-4H");
}

TEST_F(ConsoleBuiltins, BeepIsOneBelByte) {
  EXPECT_EQ(captureOut([] { call(beep); }), "\a");
}

TEST_F(ConsoleBuiltins, LogoHasItsFixedShape) {
  std::string out = captureOut([] { call(werhatdasgemacht); });
  const std::string credit = "\n-----Was made by Quorlen in 2024-----\n";
  ASSERT_GT(out.size(), credit.size());
  ASSERT_EQ(out.substr(out.size() - credit.size()), credit);
  std::string logo = out.substr(0, out.size() - credit.size());
  EXPECT_EQ(logo.size(), 1243u);
  ASSERT_EQ(logo.substr(0, 3), "\n\n\n");
  ASSERT_EQ(logo.back(), '\n');

  std::vector<std::string> art;
  std::istringstream lines(logo.substr(3));
  for (std::string line; std::getline(lines, line);) art.push_back(line);
  EXPECT_EQ(art.size(), 23u);
  for (const std::string& line : art) {
    // 30 to 61 characters, with or without the line end counted.
    EXPECT_GE(line.size(), 30u) << line;
    EXPECT_LE(line.size() + 1, 61u) << line;
    EXPECT_EQ(line.find_first_not_of(" @.,%#*(/&"), std::string::npos) << line;
  }
}

// Runs `calls` in turn, over and over, reporting each result ("[text]") as
// it comes. Only the end of input can stop it (else the exit code is 99).
std::pair<std::string, int> readUntilTheProcessEnds(const std::string& input,
                                                    const std::vector<BuiltinHandler>& calls) {
  return inChildWithStdin(input, [&](int report) {
    try {
      for (int i = 0; i < 50; ++i) {
        std::string result = "[" + call(calls[i % calls.size()])->text() + "]";
        (void)!write(report, result.data(), result.size());
      }
    } catch (const ProgramEnd& end) {
      exitProcess(end.code);  // as the entry point does
    }
  });
}

// The first read at the end gives the end ("" for both builtins); the next
// read still at the end ends the program, and the process with exit code 0.
TEST_F(ConsoleBuiltins, ReadsGiveTheEndOnceThenEndTheProcess) {
  const struct {
    std::string input;
    std::vector<BuiltinHandler> calls;
    std::string reports;
  } cases[] = {
      {"ab\n\ncd", {input}, "[ab][][cd][]"},
      {"ab\n", {input}, "[ab][]"},
      {"", {input}, "[]"},
      {"", {getchar}, "[]"},
      {"xy", {getchar}, "[x][y][]"},
      // The two builtins share the input and its end.
      {"k\nline\nrest",
       {getchar, input, input, getchar, input, input, getchar},
       "[k][][line][r][est][]"},
      {"", {input, getchar}, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto [reports, exitCode] = readUntilTheProcessEnds(c.input, c.calls);
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(exitCode, 0);
  }
}

TEST_F(ConsoleBuiltins, OutputIsVisibleBeforeInputWaits) {
  // The prompt written without a line end must reach the pipe before the read.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  inChildWithStdin("", [&](int) {
    dup2(out[1], STDOUT_FILENO);
    call(print, {text("prompt> "), text("nah")});
    call(input);
    _exit(0);  // leaves the stdio buffer unflushed: only what input flushed arrives
  });
  close(out[1]);
  EXPECT_EQ(readAllFrom(out[0]), "prompt> ");
  close(out[0]);
}

// ---- getchar on a pseudo-terminal ----

class TerminalKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slaveName_ = ptsname(master_);
    observer_ = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(observer_, 0);
  }
  void TearDown() override {
    close(observer_);
    close(master_);
  }

  // A child that makes the terminal its standard input and reads keys; it
  // reports each key and whether the terminal was back to its mode after it.
  // The child gets a process group of its own, whose parent (this process)
  // is in the same session, so that a stop signal really stops it; and the
  // default actions for the signals, whatever the test runner set.
  pid_t startReader(int keys) {
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    flushOut();
    pid_t child = fork();
    if (child == 0) {
      close(report[0]);
      setpgid(0, 0);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) signal(sig, SIG_DFL);
      int tty = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
      dup2(tty, STDIN_FILENO);
      for (int i = 0; i < keys; ++i) {
        std::string key = call(getchar)->text();
        termios after{};
        tcgetattr(STDIN_FILENO, &after);
        bool restored = (after.c_lflag & ICANON) && (after.c_lflag & ECHO);
        std::string line = "[" + key + (restored ? "|restored]" : "|raw]");
        (void)!write(report[1], line.data(), line.size());
      }
      _exit(0);
    }
    close(report[1]);
    report_ = report[0];
    return child;
  }

  bool inKeyMode() {
    termios mode{};
    tcgetattr(observer_, &mode);
    return !(mode.c_lflag & ICANON) && !(mode.c_lflag & ECHO);
  }
  // Waits until the terminal is (or is no longer) in key mode.
  bool waitForKeyMode(bool wanted) {
    for (int i = 0; i < 20000; ++i) {
      if (inKeyMode() == wanted) return true;
      usleep(500);
    }
    return false;
  }
  void press(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // The next `size` bytes of the report.
  std::string nextReport(std::size_t size) {
    std::string text(size, '\0');
    std::size_t got = 0;
    while (got < size) {
      ssize_t n = read(report_, text.data() + got, size - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    return text.substr(0, got);
  }
  std::string collectReport() {
    std::string text = readAllFrom(report_);
    close(report_);
    return text;
  }

  int master_ = -1;
  int observer_ = -1;
  int report_ = -1;
  std::string slaveName_;
};

TEST_F(TerminalKeys, KeyModeLastsOnlyForTheRead) {
  ASSERT_FALSE(inKeyMode());
  pid_t child = startReader(3);
  ASSERT_TRUE(waitForKeyMode(true)) << "getchar did not switch off line mode and echo";
  press("q");
  EXPECT_EQ(nextReport(12), "[q|restored]");
  ASSERT_TRUE(waitForKeyMode(true));
  press("\x1b[");  // a key of several bytes: the rest comes with the next call
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(collectReport(), "[\x1b|restored][[|restored]");
  EXPECT_FALSE(inKeyMode());
}

TEST_F(TerminalKeys, EndingSignalRestoresTheTerminal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    pid_t child = startReader(1);
    ASSERT_TRUE(waitForKeyMode(true));
    kill(child, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig;
    EXPECT_FALSE(inKeyMode()) << "signal " << sig;
    collectReport();
  }
}

TEST_F(TerminalKeys, StopRestoresAndContinueResumesTheRead) {
  pid_t child = startReader(1);
  ASSERT_TRUE(waitForKeyMode(true));
  kill(child, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_FALSE(inKeyMode());
  kill(child, SIGCONT);
  ASSERT_TRUE(waitForKeyMode(true)) << "key mode did not come back after the stop";
  press("z");
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(collectReport(), "[z|restored]");
}

}  // namespace
}  // namespace vork
