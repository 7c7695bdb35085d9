// interrupt_test.cpp - Ctrl-C (SIGINT) stops running code with an
// "interrupted" error at the next line boundary; inside exec only that code
// ends; a waiting input or getchar gives up; at the REPL prompt the session
// goes on, and the terminal is back in line mode afterwards.
#include <gtest/gtest.h>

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
