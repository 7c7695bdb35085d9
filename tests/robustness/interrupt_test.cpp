// interrupt_test.cpp - Ctrl-C (SIGINT) stops running code with an
// "interrupted" error at the next line boundary; inside exec only that code
// ends; a waiting input, getchar or file read gives up; at the REPL prompt the
// session goes on, and the terminal is back in line mode afterwards. SIGTERM
// and SIGHUP end the process in order. A closed standard input is no hang.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

#include "../repl/harness.h"
#include "run_vork.h"

namespace {

// Standard output is made visible before input waits, so "waiting" shows
// once the script sits in input, where the signal is sent.
TEST(Interrupt, StopsAWaitingInputAndTheScript) {
  robust::RunOptions options;
  options.keepInputOpen = true;
  options.interruptAfter = "waiting";
  robust::RunResult r =
      robust::runScript("$print$(\"waiting\")\nx = $input\n$print$(\"not reached\")\n", options);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.afterLoad(), "waiting\n");
  EXPECT_EQ(r.err.rfind("error: interrupted\n", 0), 0u) << r.err;
}

TEST(Interrupt, StopsARunningLoop) {
  robust::RunOptions options;
  options.input = "go\n";
  options.interruptAfter = "looping";
  robust::RunResult r = robust::runScript(
      "$print$(\"looping\")\nx = $input\nn = 0\nuntil (1) {\n    n += 1\n}\n"
      "$print$(\"not reached\")\n",
      options);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.afterLoad(), "looping\n");
  EXPECT_EQ(r.err.rfind("error: interrupted\n", 0), 0u) << r.err;
  EXPECT_EQ(robust::countLinesStartingWith(r.err, "error: "), 1);
}

// The signal is sent while the exec'd code waits in input or loops: either
// way inside that code.
TEST(Interrupt, InsideExecEndsOnlyThatCode) {
  robust::RunOptions options;
  options.input = "go\n";
  options.interruptAfter = "looping";
  robust::RunResult r = robust::runScript(
      "exec \"$print$('looping')\nx = $input\nuntil (1) {\n    x = 1\n}\"\n$print$(\"after\")\n",
      options);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.afterLoad(), "looping\nafter\n");
  EXPECT_EQ(r.err.rfind("error: interrupted\n", 0), 0u) << r.err;
}

// The report names the line that waited in getchar, not the one after it.
TEST(Interrupt, ReportOfAWaitingGetcharNamesItsLine) {
  robust::RunOptions options;
  options.keepInputOpen = true;
  options.interruptAfter = "waiting";
  robust::RunResult r =
      robust::runScript("$print$(\"waiting\")\nk = $getchar\n$print$(\"not reached\")\n", options);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "error: interrupted\n  in line: k = $getchar\n  at main.VORK:2\n");
}

// Reads that would never end on their own: /dev/zero, and a FIFO that nobody
// opens for writing (the open itself waits). The signal comes once the script
// has written "ready"; the address-space limit keeps a read that ignores it
// from taking the machine's memory.
TEST(Interrupt, StopsReadsThatNeverEnd) {
  const std::string reads[] = {
      "x = $_readfile$(\"/dev/zero\")",
      "x = $_readbinfile$(\"/dev/zero\")",
      "x = $_readfile$(\"fifo\")",
  };
  for (const std::string& read : reads) {
    SCOPED_TRACE(read);
    robust::WorkDir dir;
    ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    dir.write("main.VORK", "$_writefile$(\"ready\" \"\")\n" + read + "\n$print$(\"after\")\n");
    robust::RunOptions options;
    options.interruptWhenExists = "ready";
    options.addressSpaceLimit = 4'000'000L * 1024;
    robust::RunResult r = robust::runVork(dir, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.afterLoad(), "");
    EXPECT_EQ(r.err, "error: interrupted\n  in line: " + read + "\n  at main.VORK:2\n");
  }
}

// A Ctrl-C while the REPL's restore helper writes the library ends it with
// neither lib nor its temporary folder left; inside exec the script goes on.
TEST(Interrupt, DuringALibraryRestoreLeavesNothingBehind) {
  std::string names, contents;
  for (int i = 0; i < 20000; ++i) {
    names += "\"f" + std::to_string(i) + ".VORK\" ";
    contents += "\"eA==\" ";
  }
  robust::WorkDir dir;
  dir.write("SLB.BUF", "((" + names + ") (" + contents + "))");
  dir.write("main.VORK",
            "s = $_readfile$(\"SLB.BUF\")\n"
            "exec \"$_writefile$('ready' '')\n$__restorelib$(s)\"\n$print$(\"went on\")\n");
  robust::RunOptions options;
  options.interruptWhenExists = "ready";
  robust::RunResult r = robust::runVork(dir, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.afterLoad(), "went on\n");
  EXPECT_EQ(r.err.rfind("error: interrupted\n", 0), 0u) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "lib"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".lib-restore"));
}

// SIGTERM and SIGHUP end the process in order: the output buffered so far is
// written, and the exit status is 128 plus the signal's number. The signal
// comes while the script waits in the open of a FIFO, its output unflushed.
TEST(Termination, EndsInOrderWithTheConventionalStatus) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    robust::WorkDir dir;
    ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    dir.write("main.VORK",
              "$print$(\"buffered\")\n$_writefile$(\"ready\" \"\")\nx = $_readfile$(\"fifo\")\n"
              "$print$(\"not reached\")\n");
    robust::RunOptions options;
    options.interruptWhenExists = "ready";
    options.interruptSignal = sig;
    robust::RunResult r = robust::runVork(dir, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 128 + sig);
    EXPECT_EQ(r.afterLoad(), "buffered\n");
    EXPECT_EQ(r.err, "");
  }
}

// Ended while it writes a large file over and over: no temporary file of the
// write stays behind, and the file is whole.
TEST(Termination, LeavesNoTemporaryFileOfAWrite) {
  constexpr std::size_t kSize = 20'000'000;
  robust::WorkDir dir;
  dir.write("main.VORK", "s = (\"x\" * " + std::to_string(kSize) +
                             ")\n$print$(\"writing\")\nx = $input\nuntil (1) {\n"
                             "    $_writefile$(\"big.txt\" s)\n}\n");
  robust::RunOptions options;
  options.input = "go\n";
  options.interruptAfter = "writing";
  options.interruptSignal = SIGTERM;
  robust::RunResult r = robust::runVork(dir, options);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 128 + SIGTERM);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".vork-write-", 0), std::string::npos)
        << entry.path();
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(dir.path() / "big.txt", ec);
  if (!ec) {
    EXPECT_EQ(size, kSize);
  }
}

// With descriptor 0 closed at start, input finds the end of input at once
// instead of reading the interpreter's own interrupt pipe for ever.
TEST(StandardStreams, ClosedInputReadsAsItsEnd) {
  robust::RunOptions options;
  options.closeStandardInput = true;
  options.timeout = std::chrono::seconds(20);
  robust::RunResult r = robust::runScript("x = $input\n$print$((\"[\" + x + \"]\"))\n", options);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.afterLoad(), "[]\n");
}

class InterruptAtTheRepl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!repltest::Terminal::available())
      GTEST_SKIP() << "tmux is not installed: the terminal session tests need it "
                      "(Debian package tmux); nothing was tested here";
    repltest::ProcessResult first = repltest::runVork(dir.work(), "\n");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    std::filesystem::create_directories(dir.work() / "lib");
    t = std::make_unique<repltest::Terminal>(dir);
    ASSERT_TRUE(t->waitForPrompts(1)) << t->screen();
  }

  // Sends Ctrl-C and waits for the prompt after the report.
  void interrupt(std::size_t promptsAfter) {
    t->type("\x03");
    EXPECT_TRUE(t->waitForPrompts(promptsAfter)) << t->screen();
  }

  repltest::TempDir dir;
  std::unique_ptr<repltest::Terminal> t;
};

TEST_F(InterruptAtTheRepl, PromptComesBackEveryTime) {
  interrupt(2);  // at the waiting prompt
  interrupt(3);  // and again

  // The loop rewrites one line ("r": a carriage return, no line end), so its
  // output cannot push the earlier prompts out of the terminal's history
  // however fast it runs; "tick" appears only once the loop runs.
  t->typeLine("until (1) { $print$((\"ti\" + \"ck\") \"r\") }");
  ASSERT_TRUE(t->waitForText("tick")) << t->screen();
  std::size_t before = t->promptCount();
  interrupt(before + 1);

  t->typeLine("$print$($getchar)");
  ASSERT_TRUE(t->waitForKeyMode()) << t->screen();
  before = t->promptCount();
  interrupt(before + 1);

  // A Ctrl-C at the waiting prompt only drops the line being typed; the two
  // that stopped running code (the loop and getchar) are reported.
  EXPECT_EQ(repltest::countOf(t->screen(), "error: interrupted"), 2u) << t->screen();
  EXPECT_FALSE(t->exitStatus().has_value());
  // Line mode is back: the typed line is echoed and runs.
  EXPECT_EQ(t->command("$print$((6 * 7))"), std::optional<std::string>("42"));
}

}  // namespace
