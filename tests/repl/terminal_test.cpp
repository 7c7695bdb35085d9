// terminal_test.cpp - the built-in REPL used as a person would: the real
// interpreter runs in a terminal (a detached tmux server), keys are typed into
// it and the screen is read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <regex>

#include "harness.h"

namespace repltest {
namespace {

const std::string kQuestion = "Do you want to reconstruct the lib folder from a snapshot? y/n ";
const std::string kRed = "\x1b[31m";

class ReplTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Terminal::available())
      GTEST_SKIP() << "tmux is not installed: the terminal session tests need it "
                      "(Debian package tmux); nothing was tested here";
  }

  // Lets the bootstrap write the REPL to main.VORK, as the first start does.
  void installRepl() {
    ProcessResult r = runVork(dir.work(), "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir.work() / "main.VORK"));
  }

  // Starts the REPL with a library folder present, so no question is asked,
  // and waits for the first prompt.
  std::unique_ptr<Terminal> startWithLib() {
    fs::create_directories(dir.work() / "lib");
    auto t = std::make_unique<Terminal>(dir);
    EXPECT_TRUE(t->waitForPrompts(1)) << t->screen();
    return t;
  }

  // Starts the REPL without a library folder, answers "n" and waits for the
  // first prompt.
  std::unique_ptr<Terminal> startDecliningRestore() {
    auto t = std::make_unique<Terminal>(dir);
    EXPECT_TRUE(t->waitForText(kQuestion)) << t->screen();
    t->typeLine("n");
    EXPECT_TRUE(t->waitForPrompts(1)) << t->screen();
    return t;
  }

  TempDir dir;
};

TEST_F(ReplTerminal, FirstStartWritesTheReplAndWaitsForEnter) {
  Terminal t(dir);
  ASSERT_TRUE(t.waitForText("press enter to exit. ")) << t.screen();
  // Still running: it waits for the Enter key.
  EXPECT_FALSE(t.exitStatus().has_value());
  std::string screen = t.screen();
  std::vector<std::string> lines = splitLines(screen);
  ASSERT_GE(lines.size(), 4u) << screen;
  EXPECT_EQ(lines[0], "Starting VORK 3");
  EXPECT_EQ(lines[1], "file main.VORK not found!");
  EXPECT_EQ(lines[2], "restoring file with built-in REPL.");
  EXPECT_EQ(lines[3], "press enter to exit. ");

  t.enter();
  int status = -1;
  ASSERT_TRUE(t.waitForExit(&status)) << t.screen();
  EXPECT_EQ(status, 0);

  std::string repl = readFile(dir.work() / "main.VORK");
  EXPECT_EQ(repl.rfind("$print$(\"-----VORK V3 made by Quorlen-----\")\n", 0), 0u) << repl;
  EXPECT_EQ(repl.back(), '\n');
  EXPECT_EQ(repl.find('\r'), std::string::npos);
  EXPECT_EQ(repl.find('\t'), std::string::npos);
  EXPECT_EQ(repl.find("@BONUS_BASE64@"), std::string::npos) << "farewell script not embedded";
}

TEST_F(ReplTerminal, MissingLibAsksUntilYesOrNoAndMarksEveryPrompt) {
  installRepl();
  Terminal t(dir);
  ASSERT_TRUE(t.waitForText(kQuestion)) << t.screen();
  EXPECT_NE(t.screen().find("lib folder is missing! Standard library unavailable.\n" + kQuestion),
            std::string::npos)
      << t.screen();

  t.typeLine("maybe");
  ASSERT_TRUE(t.waitForText(kQuestion, 2)) << t.screen();
  t.typeLine("n");
  ASSERT_TRUE(t.waitForPrompts(1)) << t.screen();
  std::string screen = t.screen();
  EXPECT_EQ(countOf(screen, kQuestion), 2u) << screen;
  EXPECT_NE(screen.find(kQuestion + "n\nOK\n" + t.prompt(true)), std::string::npos) << screen;

  // The marker is red, and shows again at the next prompt.
  ASSERT_TRUE(t.command("$print$(1)").has_value()) << t.screen();
  std::string coloured = t.screen(true);
  EXPECT_EQ(countOf(coloured, kRed + " !stdlib"), 2u) << coloured;
  EXPECT_EQ(t.promptCount(), 2u);
  EXPECT_EQ(countOf(t.screen(), t.prompt(true)), 2u);
  EXPECT_FALSE(fs::exists(dir.work() / "lib"));
}

// The library snapshot: taken at a start with lib present ("saving SLB..."
// overwritten in place), and used to rebuild lib after it was removed.
TEST_F(ReplTerminal, SnapshotIsTakenAndRestoresTheLibraryFolder) {
  installRepl();
  // Contents without a final line end: the file reader drops that one.
  const std::map<std::string, std::string> files = {
      {"tool.VORK", "greeting = \"hi there\"\n$print$(greeting)"},
      {"notes.txt", "line one\n\nline (three) with \"quotes\" and {braces}"},
      {"empty.VORK", ""},
  };
  fs::create_directories(dir.work() / "lib");
  for (const auto& [name, content] : files) writeFile(dir.work() / "lib" / name, content);

  {
    Terminal t(dir);
    ASSERT_TRUE(t.waitForPrompts(1)) << t.screen();
    std::string screen = t.screen();
    std::vector<std::string> lines = splitLines(screen);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "saved SLB.     "), lines.end()) << screen;
    EXPECT_EQ(screen.find("saving SLB..."), std::string::npos) << screen;
    EXPECT_EQ(screen.find(kQuestion), std::string::npos) << screen;
    EXPECT_EQ(countOf(t.screen(true), " !stdlib"), 0u);
  }

  // SLB.BUF: the list text of (names) (base64 contents), in listing order.
  std::string slb = readFile(dir.work() / "SLB.BUF");
  std::regex shape(R"re(\(\(("[^"]*"( "[^"]*")*)\) \(("[^"]*"( "[^"]*")*)\)\))re");
  ASSERT_TRUE(std::regex_match(slb, shape)) << slb;
  std::vector<std::string> quoted;
  std::regex item(R"re("([^"]*)")re");
  for (auto it = std::sregex_iterator(slb.begin(), slb.end(), item); it != std::sregex_iterator();
       ++it)
    quoted.push_back((*it)[1]);
  ASSERT_EQ(quoted.size(), 2 * files.size()) << slb;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& name = quoted[i];
    ASSERT_TRUE(files.count(name)) << name;
    std::optional<std::string> content = decodeBase64(quoted[files.size() + i]);
    ASSERT_TRUE(content.has_value()) << quoted[files.size() + i];
    EXPECT_EQ(*content, files.at(name)) << name;
  }

  fs::remove_all(dir.work() / "lib");
  Terminal t(dir);
  ASSERT_TRUE(t.waitForText(kQuestion)) << t.screen();
  t.typeLine("y");
  ASSERT_TRUE(t.waitForPrompts(1)) << t.screen();
  EXPECT_EQ(countOf(t.screen(), t.prompt(false)), 1u) << t.screen();

  std::map<std::string, std::string> restored;
  for (const auto& entry : fs::directory_iterator(dir.work() / "lib"))
    restored[entry.path().filename().string()] = readFile(entry.path());
  EXPECT_EQ(restored, files);
  // Back in the working folder after the restore went into lib.
  EXPECT_EQ(t.command("$print$($_whereami)"), fs::canonical(dir.work()).string());
  EXPECT_EQ(t.command("$print$($_exists$(\"SLB.BUF\"))"), "1");
}

TEST_F(ReplTerminal, AutorunRunsBeforeThePrompt) {
  installRepl();
  writeFile(dir.work() / "autorun.VORK", "$print$(\"autorun says hello\")\n");
  auto t = startWithLib();
  std::string screen = t->screen();
  std::size_t ok = screen.find("\nOK\nRunning autorun...\nreading file...\n");
  std::size_t said = screen.find("\nautorun says hello\n");
  ASSERT_NE(ok, std::string::npos) << screen;
  ASSERT_NE(said, std::string::npos) << screen;
  EXPECT_LT(ok, said);
  EXPECT_LT(said, screen.find(t->prompt(false)));
}

TEST_F(ReplTerminal, PromptLinesRunInOneSession) {
  installRepl();
  auto t = startDecliningRestore();
  struct Step {
    std::string line;
    std::string shown;  // what the screen shows between this line and the next prompt
  };
  const std::vector<Step> steps = {
      {"$print$($range$(3))", "[0, 1, 2]"},
      {"$print$($varexists$(\"savelib\"))", "1"},
      {"$print$($varexists$(\"neverboundname\"))", "0"},
      {"y = 5", ""},
      {"$print$(y)", "5"},
      {"y += 2", ""},
      {"$print$(y)", "7"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    EXPECT_EQ(t->command(step.line), step.shown) << t->screen();
  }
}

TEST_F(ReplTerminal, MistypedLineIsReportedAndThePromptComesBack) {
  installRepl();
  auto t = startDecliningRestore();
  ASSERT_EQ(t->command("kept = \"still here\""), "");
  for (const char* bad : {"$print$(nosuch)", "$nosuchfunction$(1)", "index nosuchlist 0 t",
                          "z = (\"abc\" * \"x\")"}) {
    SCOPED_TRACE(bad);
    std::optional<std::string> shown = t->command(bad);
    ASSERT_TRUE(shown.has_value()) << t->screen();
    EXPECT_NE(shown->find("error:"), std::string::npos) << *shown;
    EXPECT_FALSE(t->exitStatus().has_value());
  }
  EXPECT_EQ(t->command("$print$(kept)"), "still here");
}

TEST_F(ReplTerminal, GetcharTakesOneKeyWithoutEnter) {
  installRepl();
  auto t = startDecliningRestore();
  std::size_t before = t->promptCount();
  t->typeLine("k = $getchar");
  ASSERT_TRUE(t->waitForKeyMode()) << t->screen();
  t->type("q");  // one key, no Enter
  ASSERT_TRUE(t->waitForPrompts(before + 1)) << t->screen();
  // The key is not echoed: the next prompt follows the typed line directly.
  EXPECT_NE(t->screen().find("$ k = $getchar\n" + t->prompt(true)), std::string::npos)
      << t->screen();
  EXPECT_EQ(t->command("$print$(k)"), "q");
  EXPECT_EQ(t->command("$print$($size$(k))"), "1");
}

// ---- The prompt as a person uses it: line editing, history, Ctrl-C, Ctrl-D ----

// The screen without the spaces at line ends (the editor clears the rest of
// a line it redraws with spaces).
std::string withoutTrailingSpaces(const std::string& screen) {
  std::string out;
  for (std::string line : splitLines(screen)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

// One piece of typing: text typed as it is, then named keys pressed.
struct Stroke {
  std::string text;
  std::vector<std::string> keys = {};
};

// Types `strokes` at the prompt and presses Enter; gives the line as the
// screen shows it after the prompt, and the output below it, up to the next
// prompt (nothing when the prompt does not come back).
std::optional<std::string> runEdited(Terminal& t, bool marker, const std::vector<Stroke>& strokes) {
  std::size_t before = t.promptCount();
  for (const Stroke& stroke : strokes) {
    if (!stroke.text.empty()) t.type(stroke.text);
    if (!stroke.keys.empty()) t.press(stroke.keys);
  }
  t.enter();
  if (!t.waitForPrompts(before + 1)) return std::nullopt;
  const std::string prompt = t.prompt(marker);
  const std::string bare = prompt.substr(0, prompt.size() - 1);  // as an empty prompt line shows
  std::string shown;
  std::size_t seen = 0;
  for (const std::string& line : splitLines(withoutTrailingSpaces(t.screen()))) {
    if (line.rfind(bare, 0) == 0 && ++seen > before) break;
    if (seen == before && shown.empty()) {
      shown = line.substr(prompt.size());
    } else if (seen == before) {
      shown += "\n" + line;
    }
  }
  return shown;
}

TEST_F(ReplTerminal, UpRecallsAndLeftEditsALine) {
  installRepl();
  auto t = startWithLib();
  ASSERT_EQ(t->command("n = 1"), "");
  ASSERT_EQ(t->command("n += 10"), "");
  // Up brings back "n += 10"; Enter runs it again.
  EXPECT_EQ(runEdited(*t, false, {{"", {"Up"}}}), "n += 10");
  EXPECT_EQ(t->command("$print$(n)"), "21");
  // The 2 is put in before the last two characters.
  EXPECT_EQ(runEdited(*t, false, {{"$print$((n + ))", {"Left", "Left"}}, {"2"}}),
            "$print$((n + 2))\n23");
  // Home goes to the start of the typed text, not over the prompt: the
  // editor knows the prompt the REPL printed.
  EXPECT_EQ(runEdited(*t, false, {{"print$((n + 3))", {"Home"}}, {"$"}}), "$print$((n + 3))\n24");
}

// The same with the red marker in the prompt: its colour sequences take no
// room on the line.
TEST_F(ReplTerminal, EditingKeepsAColouredPromptIntact) {
  installRepl();
  auto t = startDecliningRestore();
  EXPECT_EQ(runEdited(*t, true, {{"print$(\"ok\")", {"Home"}}, {"$", {"End"}}}),
            "$print$(\"ok\")\nok");
}

TEST_F(ReplTerminal, AVeryLongLineIsReadWhole) {
  installRepl();
  auto t = startWithLib();
  const std::string text(5000, 'a');
  std::size_t before = t->promptCount();
  t->typeLine("s = \"" + text + "z\"");
  ASSERT_TRUE(t->waitForPrompts(before + 1)) << t->screen();
  EXPECT_EQ(t->command("$print$($size$(s))"), "5001");
  EXPECT_EQ(t->command("$print$(s)"), text + "z");
}

TEST_F(ReplTerminal, CtrlCWhileTypingGivesAFreshPromptAndNoError) {
  installRepl();
  auto t = startWithLib();
  std::size_t before = t->promptCount();
  t->type("dropped = 1");
  t->press({"C-c"});
  ASSERT_TRUE(t->waitForPrompts(before + 1)) << t->screen();
  EXPECT_EQ(t->screen().find("error"), std::string::npos) << t->screen();
  // The line was thrown away, not run.
  EXPECT_EQ(t->command("$print$($varexists$(\"dropped\"))"), "0");
}

TEST_F(ReplTerminal, AlsoOfAMissingFileIsReportedAndThePromptGoesOn) {
  installRepl();
  auto t = startWithLib();
  std::optional<std::string> shown = t->command("also \"nosuchscript\"");
  ASSERT_TRUE(shown.has_value()) << t->screen();
  EXPECT_NE(shown->find("reading file...\nerror: cannot find the script nosuchscript.VORK"),
            std::string::npos)
      << *shown;
  EXPECT_EQ(shown->find("OK."), std::string::npos) << *shown;
  EXPECT_EQ(t->command("$print$(\"still here\")"), "still here");
}

TEST_F(ReplTerminal, CtrlDLeavesAndTheHistoryStaysForTheNextStart) {
  installRepl();
  {
    auto t = startWithLib();
    ASSERT_EQ(t->command("$print$(\"from the first session\")"), "from the first session");
    std::size_t prompts = t->promptCount();
    t->press({"C-d"});
    int status = -1;
    ASSERT_TRUE(t->waitForExit(&status)) << t->screen();
    EXPECT_EQ(status, 0);
    // At once: no second prompt.
    EXPECT_EQ(t->promptCount(), prompts) << t->screen();
  }
  EXPECT_NE(readFile(dir.work() / ".vork_history").find("from"), std::string::npos);
  Terminal t(dir);
  ASSERT_TRUE(t.waitForPrompts(1)) << t.screen();
  t.press({"Up", "Enter"});
  ASSERT_TRUE(t.waitForText("\nfrom the first session\n")) << t.screen();
}

TEST_F(ReplTerminal, HistoryFileIsBounded) {
  installRepl();
  std::string history = "_HiStOrY_V2_\n";
  for (int i = 0; i < 1500; ++i) history += "old" + std::to_string(i) + "\n";
  writeFile(dir.work() / ".vork_history", history);
  auto t = startWithLib();
  ASSERT_EQ(t->command("newest = 1"), "");
  std::vector<std::string> lines = splitLines(readFile(dir.work() / ".vork_history"));
  EXPECT_LE(lines.size(), 1001u);  // the header and at most 1000 lines
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "newest\\040=\\0401");  // spaces are stored escaped
}

// libedit is loaded when a line is first read at a terminal: the program is
// not linked against it, nor against the terminal libraries behind it.
TEST(LineEditorLibrary, IsNotLinkedIntoTheProgram) {
  if (!findInPath("ldd")) GTEST_SKIP() << "ldd is not installed";
  ProcessResult r = runProcess({"ldd", vorkBinary()}, fs::current_path(), "");
  ASSERT_NE(r.out.find("libc.so"), std::string::npos) << r.out << r.err;
  for (const char* library : {"libedit", "libtinfo", "libbsd"}) {
    EXPECT_EQ(r.out.find(library), std::string::npos) << library << " is linked:\n" << r.out;
  }
}

// A libedit that cannot be loaded (here a broken file found first on the
// library path) leaves the terminal's own line reading: lines still run,
// nothing is kept in the history, and Ctrl-D still leaves with exit 0.
TEST_F(ReplTerminal, UnloadableLibeditFallsBackToPlainReads) {
  installRepl();
  fs::create_directories(dir.work() / "lib");
  fs::path libraries = dir.root() / "broken";
  fs::create_directories(libraries);
  writeFile(libraries / "libedit.so.2", "not a shared object\n");
  Terminal t(dir, {"env", "LD_LIBRARY_PATH=" + libraries.string(), vorkBinary()});
  ASSERT_TRUE(t.waitForPrompts(1)) << t.screen();
  EXPECT_EQ(t.command("$print$((40 + 2))"), "42");
  EXPECT_EQ(t.screen().find("error"), std::string::npos) << t.screen();
  EXPECT_FALSE(fs::exists(dir.work() / ".vork_history"));
  t.press({"C-d"});
  int status = -1;
  ASSERT_TRUE(t.waitForExit(&status)) << t.screen();
  EXPECT_EQ(status, 0);
}

// ---- Entries of several lines, completion, notes ----

// A function of three lines, typed at the prompt: each line with a brace
// still open is followed by "... ", and the whole entry runs when the last
// brace closes. Up brings the whole entry back, as one.
TEST_F(ReplTerminal, ThreeLineFunctionTypedWithContinuationLinesThenCalled) {
  installRepl();
  auto t = startWithLib();
  std::size_t before = t->promptCount();
  t->typeLine("fact = {");
  ASSERT_TRUE(t->waitForContinuations(1)) << t->screen();
  t->typeLine("    compare (arg0 < 2) { end 1 }");
  ASSERT_TRUE(t->waitForContinuations(2)) << t->screen();
  t->typeLine("    end (arg0 * $fact$((arg0 - 1)))");
  ASSERT_TRUE(t->waitForContinuations(3)) << t->screen();
  t->typeLine("}");
  ASSERT_TRUE(t->waitForPrompts(before + 1)) << t->screen();
  EXPECT_NE(withoutTrailingSpaces(t->screen())
                .find(t->prompt(false) + "fact = {\n...     compare (arg0 < 2) { end 1 }\n"
                                         "...     end (arg0 * $fact$((arg0 - 1)))\n... }\n"),
            std::string::npos)
      << t->screen();
  EXPECT_EQ(t->command("$print$($fact$(5))"), "120");

  // Recalled with Up (past the two lines after it) and run again, the whole
  // function comes back.
  ASSERT_EQ(t->command("fact = 0"), "");
  before = t->promptCount();
  t->press({"Up", "Up", "Up", "Enter"});
  ASSERT_TRUE(t->waitForPrompts(before + 1)) << t->screen();
  EXPECT_EQ(t->command("$print$($fact$(6))"), "720");
  // One entry in the history file, its line breaks kept.
  EXPECT_NE(readFile(dir.work() / ".vork_history").find("fact\\040=\\040{\\012"), std::string::npos)
      << readFile(dir.work() / ".vork_history");
}

TEST_F(ReplTerminal, CtrlCInsideAContinuationAbandonsTheWholeEntry) {
  installRepl();
  auto t = startWithLib();
  std::size_t before = t->promptCount();
  t->typeLine("g = {");
  ASSERT_TRUE(t->waitForContinuations(1)) << t->screen();
  t->type("    y = 1");
  t->press({"C-c"});
  ASSERT_TRUE(t->waitForPrompts(before + 1)) << t->screen();
  EXPECT_EQ(t->screen().find("error"), std::string::npos) << t->screen();
  // Nothing of it ran, and the REPL goes on.
  EXPECT_EQ(t->command("$print$($varexists$(\"g\"))"), "0");
  EXPECT_EQ(t->command("$print$(\"still here\")"), "still here");
}

// Ctrl-D on an empty continuation line hands the entry over as it was
// typed: the splitter's message and exit code 51, where the group opened on
// standard error, then a fresh line. What was typed after it never reaches
// the shell, and the entry is not kept in the history.
TEST_F(ReplTerminal, CtrlDOnAnEmptyContinuationEndsWith51AndTheMessage) {
  installRepl();
  fs::create_directories(dir.work() / "lib");
  Terminal t(dir, {"bash", "-c",
                   "\"$0\"; echo \"exit $?\"; read -r -t 3 line; echo \"shell read [$line]\"",
                   vorkBinary()});
  ASSERT_TRUE(t.waitForPrompts(1)) << t.screen();
  ASSERT_EQ(t.command("kept = 1"), "");
  t.press({"x = \"abc", "Enter"});
  ASSERT_TRUE(t.waitForContinuations(1)) << t.screen();
  t.press({"C-d", "echo pasted", "Enter"});
  ASSERT_TRUE(t.waitForText("shell read [")) << t.screen();
  std::string screen = t.screen();
  EXPECT_NE(screen.find("grammatically not valid.0/0/1/0/0/\n"
                        "error: unclosed double quote: the \" at line 1 of the entry typed at "
                        "the prompt is never closed\n"
                        "  x = \"abc\n"
                        "      ^\n"
                        "exit 51\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("shell read []"), std::string::npos) << screen;
  std::string history = readFile(dir.work() / ".vork_history");
  EXPECT_NE(history.find("kept"), std::string::npos) << history;
  EXPECT_EQ(history.find("abc"), std::string::npos) << history;
}

// Tab completes a variable, a builtin, a keyword, and inside the quotes
// after `also` a script of lib or of the working folder.
TEST_F(ReplTerminal, TabCompletesNamesKeywordsAndScripts) {
  installRepl();
  fs::create_directories(dir.work() / "lib");
  writeFile(dir.work() / "lib" / "mytool.VORK", "$print$(\"from the tool\")\n");
  writeFile(dir.work() / "hereonly.VORK", "$print$(\"from here\")\n");
  auto t = startWithLib();
  ASSERT_EQ(t->command("myvariable = 7"), "");
  EXPECT_EQ(runEdited(*t, false, {{"$print$(myv", {"Tab"}}, {")"}}), "$print$(myvariable)\n7");
  EXPECT_EQ(runEdited(*t, false, {{"$print$($typeo", {"Tab"}}, {"$(5))"}}),
            "$print$($typeof$(5))\ninteger");
  EXPECT_EQ(runEdited(*t, false, {{"compa", {"Tab"}}, {" 1 { $print$(\"k\") }"}}),
            "compare 1 { $print$(\"k\") }\nk");
  std::optional<std::string> shown = runEdited(*t, false, {{"also \"myt", {"Tab"}}});
  ASSERT_TRUE(shown.has_value()) << t->screen();
  EXPECT_EQ(shown->rfind("also \"mytool\"\n", 0), 0u) << *shown;
  EXPECT_NE(shown->find("from the tool"), std::string::npos) << *shown;
  shown = runEdited(*t, false, {{"also \"hereo", {"Tab"}}});
  ASSERT_TRUE(shown.has_value()) << t->screen();
  EXPECT_EQ(shown->rfind("also \"hereonly\"\n", 0), 0u) << *shown;
  // Two Tabs on a word with several candidates list them.
  t->type("$print$(__G");
  t->press({"Tab", "Tab"});
  ASSERT_TRUE(t->waitForText("__GREEN")) << t->screen();
  t->press({"C-u"});
}

// After a line of a kind that is almost surely a mistake, one line on
// standard error says what it did and what was meant; the line itself ran.
TEST_F(ReplTerminal, LikelyMistakeIsNotedAfterTheLineRuns) {
  installRepl();
  auto t = startWithLib();
  ASSERT_EQ(t->command("x = 4"), "");
  EXPECT_EQ(t->command("$print$(x + 1)"),
            "4\nnote: `$print$(x + 1)` passes 3 arguments: `x`, `+` and `1`. An expression is one "
            "argument in parentheses of its own: `$print$((x + 1))`.");
  EXPECT_EQ(t->command("$print$((x + 1))"), "5");
}

// SIGTERM or SIGHUP while getchar holds the terminal in key mode end the
// process in order, with exit status 128 plus the signal's number. (Whether
// the terminal's mode was put back cannot be read once the process is gone:
// its terminal goes with it.)
TEST_F(ReplTerminal, EndingSignalDuringGetcharEndsInOrder) {
  installRepl();
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    auto t = startDecliningRestore();
    t->typeLine("k = $getchar");
    ASSERT_TRUE(t->waitForKeyMode()) << t->screen();
    t->signal(sig);
    int status = -1;
    ASSERT_TRUE(t->waitForExit(&status)) << t->screen();
    EXPECT_EQ(status, 128 + sig) << t->screen();
  }
}

// Plays the farewell script's guessing game, answering each guess for
// `secret` from the screen (1 too low, 2 too high, 3 right). Returns the
// number of guesses shown and the screen after the game.
std::pair<int, std::string> playGuessingGame(Terminal& t, int secret) {
  std::size_t before = t.promptCount();
  t.typeLine("exec $_base64decode$(bonus)");
  EXPECT_TRUE(t.waitForText("Press Enter")) << t.screen();
  std::size_t gamesBefore = countOf(t.screen(), "Try 1: ");
  t.typeLine("nein danke");
  std::regex guessLine(R"(Try (\d+): is it (\d+)\?)");
  int guesses = 0;
  for (;;) {
    std::optional<std::string> s = t.waitFor([&](const std::string& screen) {
      if (countOf(screen, "Try 1: ") <= gamesBefore) return false;
      std::string game = screen.substr(screen.rfind("No thanks?"));
      return (countOf(game, "Try ") > std::size_t(guesses) ||
              game.find("I win!") != std::string::npos ||
              game.find("I lose!") != std::string::npos);
    });
    if (!s) {
      ADD_FAILURE() << "the game stopped answering:\n" << t.screen();
      return {guesses, t.screen()};
    }
    std::string game = s->substr(s->rfind("No thanks?"));
    if (game.find("I win!") != std::string::npos || game.find("I lose!") != std::string::npos)
      break;
    std::smatch m;
    std::string last = game.substr(game.rfind("Try "));
    if (!std::regex_search(last, m, guessLine)) {
      ADD_FAILURE() << "no guess on the screen:\n" << game;
      return {guesses, *s};
    }
    ++guesses;
    EXPECT_EQ(std::stoi(m[1]), guesses);
    int guess = std::stoi(m[2]);
    t.typeLine(guess < secret ? "1" : guess > secret ? "2" : "3");
    if (guesses > 20) {
      ADD_FAILURE() << "the game does not end";
      break;
    }
  }
  EXPECT_TRUE(t.waitForPrompts(before + 1)) << t.screen();
  std::string screen = t.screen();
  return {guesses, screen.substr(screen.rfind("No thanks?"))};
}

TEST_F(ReplTerminal, FarewellGameIsWonWithinSevenTries) {
  installRepl();
  auto t = startDecliningRestore();
  // 100 takes all seven halvings (50 75 88 94 97 99 100); 1 and 37 fewer.
  for (int secret : {37, 1, 100}) {
    SCOPED_TRACE("secret " + std::to_string(secret));
    auto [guesses, game] = playGuessingGame(*t, secret);
    EXPECT_LE(guesses, 7);
    EXPECT_NE(game.find("Found it in " + std::to_string(guesses) + " tries. I win!"),
              std::string::npos)
        << game;
    EXPECT_EQ(game.find("I lose!"), std::string::npos) << game;
  }
}

TEST_F(ReplTerminal, FarewellGameIsLostAfterMoreThanSevenTries) {
  installRepl();
  auto t = startDecliningRestore();
  // A number above the range: every answer is "too low", nothing is found.
  auto [guesses, game] = playGuessingGame(*t, 1000);
  EXPECT_EQ(guesses, 7);
  EXPECT_NE(game.find("I lose!"), std::string::npos) << game;
  EXPECT_EQ(game.find("I win!"), std::string::npos) << game;
  EXPECT_EQ(game.find("Try 8"), std::string::npos) << game;
}

}  // namespace
}  // namespace repltest
