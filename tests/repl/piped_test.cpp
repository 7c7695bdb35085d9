// piped_test.cpp - the built-in REPL with its input piped in (no terminal):
// the exact start-up dialogue, prompt lines, and the library snapshot's
// failure and safety cases. Each session ends with a line holding a single
// double quote, which stops the interpreter with the splitter's exit code 51.
#include <gtest/gtest.h>

#include "harness.h"

namespace repltest {
namespace {

const std::string kLoaderEnd = "\nOK.\n";  // end of the progress lines for main.VORK
const std::string kBanner =
    "-----VORK V3 made by Quorlen-----\nThis is the built-in REPL.\ninitializing...\n";
const std::string kQuestion = "Do you want to reconstruct the lib folder from a snapshot? y/n ";
const std::string kMissing = "lib folder is missing! Standard library unavailable.\n\a";
const std::string kQuit = "\"\n";
const std::string kParserError = "parser error, markers over 1, grammatically not valid.0/0/1/0/0/";
// What standard error says about that line.
const std::string kQuitReport =
    "error: unclosed double quote: the \" at line 1 of the entry typed at the prompt is never "
    "closed\n  \"\n  ^\n";

class ReplPiped : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessResult r = runVork(dir.work(), "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // Runs one REPL session on `input` and returns standard output after the
  // loader's lines; the session must end with the splitter's exit code.
  std::string session(const std::string& input) {
    ProcessResult r = runVork(dir.work(), input);
    EXPECT_FALSE(r.timedOut) << r.out;
    EXPECT_EQ(r.exitCode, 51) << r.err;
    std::size_t at = r.out.find(kLoaderEnd);
    EXPECT_NE(at, std::string::npos) << r.out;
    lastErr = r.err;
    return at == std::string::npos ? r.out : r.out.substr(at + kLoaderEnd.size());
  }

  std::string prompt(bool marker) const {
    return fs::canonical(dir.work()).string() + (marker ? "\x1b[31m !stdlib\x1b[0m" : "") + " $ ";
  }

  TempDir dir;
  std::string lastErr;
};

// The first start writes the REPL script exactly as its source, with the
// farewell script carried as base64 in place of the placeholder.
TEST_F(ReplPiped, FirstStartWritesTheScriptsUnchanged) {
  std::string written = readFile(dir.work() / "main.VORK");
  std::string repl = readFile(fs::path(VORK_SOURCE_DIR) / "src/host/repl.vork");
  std::string bonus = readFile(fs::path(VORK_SOURCE_DIR) / "src/host/bonus.vork");
  ASSERT_FALSE(repl.empty());
  ASSERT_FALSE(bonus.empty());
  const std::string placeholder = "@BONUS_BASE64@";
  std::size_t at = repl.find(placeholder);
  ASSERT_NE(at, std::string::npos);
  std::size_t tail = repl.size() - at - placeholder.size();
  ASSERT_GT(written.size(), at + tail);
  EXPECT_EQ(written.substr(0, at), repl.substr(0, at));
  EXPECT_EQ(written.substr(written.size() - tail), repl.substr(at + placeholder.size()));
  std::optional<std::string> carried = decodeBase64(written.substr(at, written.size() - tail - at));
  ASSERT_TRUE(carried.has_value());
  EXPECT_EQ(*carried, bonus);
}

TEST_F(ReplPiped, StartWithoutLibraryIsExact) {
  std::string out = session("maybe\nn\n$print$(\"hi\")\n" + kQuit);
  EXPECT_EQ(out, kBanner + kMissing + kQuestion + kQuestion + "OK\n" + prompt(true) + "hi\n" +
                     prompt(true) + kParserError);
  EXPECT_FALSE(fs::exists(dir.work() / "lib"));
  EXPECT_FALSE(fs::exists(dir.work() / "SLB.BUF"));
}

TEST_F(ReplPiped, StartWithLibraryWritesTheSnapshot) {
  fs::create_directories(dir.work() / "lib");
  writeFile(dir.work() / "lib" / "a.VORK", "x = 1");
  std::string out = session(kQuit);
  EXPECT_EQ(out, kBanner + "saving SLB...\rsaved SLB.     \nOK\n" + prompt(false) + kParserError);
  EXPECT_EQ(readFile(dir.work() / "SLB.BUF"), "((\"a.VORK\") (\"eCA9IDE=\"))");
}

TEST_F(ReplPiped, EmptyLibraryFolderRoundTrips) {
  fs::create_directories(dir.work() / "lib");
  session(kQuit);
  EXPECT_EQ(readFile(dir.work() / "SLB.BUF"), "(() ())");
  fs::remove_all(dir.work() / "lib");
  std::string out = session("y\n" + kQuit);
  EXPECT_EQ(out, kBanner + kMissing + kQuestion + "OK\n" + prompt(false) + kParserError);
  ASSERT_TRUE(fs::is_directory(dir.work() / "lib"));
  EXPECT_TRUE(fs::is_empty(dir.work() / "lib"));
}

TEST_F(ReplPiped, RestoreFailsWithoutAUsableSnapshot) {
  struct Case {
    const char* what;
    bool snapshotFile;  // whether SLB.BUF exists (then empty)
    std::string messages;
  };
  const Case cases[] = {
      {"empty snapshot", true,
       "passed failed\n\alib folder backup file corrupted, incapable of restoring.\n"
       "Standard library unavailable.\n"},
      {"no snapshot", false,
       "\alib folder backup file missing, incapable of restoring.\n"
       "Standard library unavailable.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir.work() / "SLB.BUF");
    if (c.snapshotFile) writeFile(dir.work() / "SLB.BUF", "");
    std::string out = session("y\n" + kQuit);
    EXPECT_EQ(out,
              kBanner + kMissing + kQuestion + c.messages + "OK\n" + prompt(true) + kParserError);
    EXPECT_FALSE(fs::exists(dir.work() / "lib"));
  }
}

// A crafted snapshot must not write outside lib: names with a path
// separator, "." and ".." (and the empty name) are skipped with a message.
TEST_F(ReplPiped, RestoreWritesOnlyPlainNames) {
  fs::create_directories(dir.work() / "sub");
  writeFile(dir.work() / "SLB.BUF",
            "((\"../escaped.txt\" \".\" \"..\" \"sub/inner.txt\" \"a\\b\" \"\" \"good.txt\") "
            "(\"ZXZpbA==\" \"ZXZpbA==\" \"ZXZpbA==\" \"ZXZpbA==\" \"ZXZpbA==\" \"ZXZpbA==\" "
            "\"Z29vZA==\"))");
  std::string out = session("y\n$print$($_whereami)\n" + kQuit);
  for (const char* name : {"../escaped.txt", ".", "..", "sub/inner.txt", "a\\b", ""})
    EXPECT_NE(out.find(std::string("skipping unsafe name in snapshot: ") + name + "\n"),
              std::string::npos)
        << name << "\n"
        << out;
  EXPECT_FALSE(fs::exists(dir.root() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(dir.work() / "sub" / "inner.txt"));
  EXPECT_FALSE(fs::exists(dir.work() / "lib" / "a\\b"));
  ASSERT_TRUE(fs::is_directory(dir.work() / "lib"));
  EXPECT_EQ(readFile(dir.work() / "lib" / "good.txt"), "good");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.work() / "lib")) ++files;
  EXPECT_EQ(files, 1u);
  EXPECT_NE(out.find(prompt(false) + fs::canonical(dir.work()).string() + "\n"), std::string::npos)
      << out;
}

// Restoring reads the snapshot as data: a braced block in it is never run,
// whatever becomes of the restore itself.
TEST_F(ReplPiped, RestoreNeverRunsCodeFromTheSnapshot) {
  writeFile(dir.work() / "SLB.BUF",
            "(({ $_writefile$(\"../ran.txt\" \"x\") } \"ok\") ({ $_writefile$(\"ran.txt\" \"x\") } "
            "\"YQ==\"))");
  ProcessResult r = runVork(dir.work(), "y\n" + kQuit);
  EXPECT_FALSE(r.timedOut);
  EXPECT_FALSE(fs::exists(dir.root() / "ran.txt")) << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir.work() / "ran.txt")) << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir.work() / "lib" / "ran.txt")) << r.out << r.err;
}

TEST_F(ReplPiped, PromptLinesShareTheSessionScope) {
  struct Step {
    std::string line;
    std::string printed;
  };
  const std::vector<Step> steps = {
      // range counts from 0 and is empty for n <= 0
      {"$print$($range$(3))", "[0, 1, 2]\n"},
      {"$print$($range$(0))", "[]\n"},
      {"$print$($range$(-2))", "[]\n"},
      // names are dynamic: range's x is the caller's x, its own out is not
      {"x = 7", ""},
      {"out = \"mine\"", ""},
      {"r = $range$(3)", ""},
      {"$print$(x)", "3\n"},
      {"$print$(out)", "mine\n"},
      {"$print$(r)", "[0, 1, 2]\n"},
      // varexists sees the script's functions and the prompt's own names
      {"$print$($varexists$(\"savelib\"))", "1\n"},
      {"$print$($varexists$(\"extractlib\"))", "1\n"},
      {"$print$($varexists$(\"r\"))", "1\n"},
      {"$print$($varexists$(\"neverboundname\"))", "0\n"},
      {"$print$($typeof$(bonus))", "string\n"},
      // a new name lasts, a rebinding of an existing one only for its line
      {"y = 5", ""},
      {"list y", ""},
      {"$print$(y)", "5\n"},
  };
  std::string input = "n\n";
  std::string expected = kBanner + kMissing + kQuestion + "OK\n";
  for (const Step& s : steps) {
    input += s.line + "\n";
    expected += prompt(true) + s.printed;
  }
  std::string out = session(input + kQuit);
  EXPECT_EQ(out, expected + prompt(true) + kParserError);
}

// extractlib called by hand: its argument is bound as target (not arg0), it
// creates lib, and it returns to the folder it started in.
TEST_F(ReplPiped, ExtractlibTakesItsArgumentAsTarget) {
  std::string out = session(
      "n\n$print$($extractlib$('((\"t.txt\") (\"aGk=\"))'))\n$print$($_whereami)\n" + kQuit);
  std::string work = fs::canonical(dir.work()).string();
  EXPECT_EQ(out, kBanner + kMissing + kQuestion + "OK\n" + prompt(true) + "0\n" + prompt(false) +
                     work + "\n" + prompt(false) + kParserError);
  EXPECT_EQ(readFile(dir.work() / "lib" / "t.txt"), "hi");
}

// A restore is all or nothing: one that fails reports what failed and leaves
// neither lib nor its temporary folder, SLB.BUF stays as it was, and the
// session goes on. The next start (lib still missing) keeps SLB.BUF too.
TEST_F(ReplPiped, FailedRestoreLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::string snapshot;
    std::string reason;
  };
  const Case cases[] = {
      {"bad base64 in the second entry", "((\"a.VORK\" \"b.VORK\") (\"eCA9IDE=\" \"e!==\"))",
       "the content of 'b.VORK' in the snapshot: "},
      {"a name that is a list", "((\"a.VORK\" (\"b.VORK\")) (\"eCA9IDE=\" \"eCA9IDE=\"))",
       "the snapshot is damaged: item 1 of the names is a list, not a quoted text"},
      {"an unclosed quote", "((\"a.VORK\" \"b.VORK) (\"eCA9IDE=\" \"eCA9IDE=\"))",
       "the snapshot is damaged: a quote or parenthesis in the names is not closed"},
      {"more names than contents", "((\"a.VORK\" \"b.VORK\") (\"eCA9IDE=\"))",
       "the snapshot is damaged: it holds 2 names but 1 contents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir.work() / "SLB.BUF", c.snapshot);
    std::string out = session("y\n$print$(\"still here\")\n" + kQuit);
    EXPECT_EQ(out, kBanner + kMissing + kQuestion + "Standard library unavailable.\nOK\n" +
                       prompt(true) + "still here\n" + prompt(true) + kParserError);
    EXPECT_EQ(lastErr.rfind("error: __restorelib: cannot restore the library: " + c.reason, 0), 0u)
        << lastErr;
    EXPECT_FALSE(fs::exists(dir.work() / "lib"));
    EXPECT_FALSE(fs::exists(dir.work() / ".lib-restore"));
    session("n\n" + kQuit);
    EXPECT_EQ(readFile(dir.work() / "SLB.BUF"), c.snapshot);
  }
}

// Names that the list text cannot carry (a double quote, unbalanced
// parentheses) are left out of the snapshot with a warning naming the file;
// the snapshot written then restores everything else.
TEST_F(ReplPiped, SnapshotLeavesOutNamesItCannotCarry) {
  const std::string kept[] = {"c.VORK", "ok(x).VORK"};
  const std::string skipped[] = {"a(b.VORK", "b)(c.VORK", "q\"uote.VORK"};
  fs::create_directories(dir.work() / "lib");
  for (const std::string& name : kept) writeFile(dir.work() / "lib" / name, "kept " + name);
  for (const std::string& name : skipped) writeFile(dir.work() / "lib" / name, "x");
  std::string out = session(kQuit);
  for (const std::string& name : skipped)
    EXPECT_EQ(countOf(out, "skipping lib/" + name +
                               " in the snapshot: its name cannot be stored "
                               "there\n"),
              1u)
        << out;
  EXPECT_EQ(countOf(out, "skipping"), 3u) << out;

  fs::remove_all(dir.work() / "lib");
  session("y\n" + kQuit);
  EXPECT_EQ(lastErr, kQuitReport);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.work() / "lib")) ++files;
  EXPECT_EQ(files, 2u);
  for (const std::string& name : kept)
    EXPECT_EQ(readFile(dir.work() / "lib" / name), "kept " + name);
}

// A file named lib is no library: no snapshot is taken of it, the prompt
// shows the missing-library marker, and a restore reports it in the way.
TEST_F(ReplPiped, LibraryNameTakenByAFile) {
  const std::string snapshot = "((\"a.VORK\") (\"eCA9IDE=\"))";
  writeFile(dir.work() / "lib", "a plain file");
  writeFile(dir.work() / "SLB.BUF", snapshot);
  std::string out = session("y\n" + kQuit);
  EXPECT_EQ(out, kBanner + kMissing + kQuestion + "Standard library unavailable.\nOK\n" +
                     prompt(true) + kParserError);
  EXPECT_EQ(lastErr.rfind("error: __restorelib: cannot restore the library: something that is "
                          "not a folder is in the way at 'lib'",
                          0),
            0u)
      << lastErr;
  EXPECT_EQ(readFile(dir.work() / "lib"), "a plain file");
  EXPECT_EQ(readFile(dir.work() / "SLB.BUF"), snapshot);
}

TEST_F(ReplPiped, AutorunInLibIsPreferred) {
  fs::create_directories(dir.work() / "lib");
  writeFile(dir.work() / "autorun.VORK", "$print$(\"from the working folder\")\n");
  writeFile(dir.work() / "lib" / "autorun.VORK", "$print$(\"from lib\")\n");
  std::string out = session(kQuit);
  EXPECT_NE(out.find("OK\nRunning autorun...\nreading file...\nline 0\r\nOK.\nfrom lib\n" +
                     prompt(false)),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("from the working folder"), std::string::npos) << out;
}

TEST_F(ReplPiped, FarewellWithoutTheGame) {
  std::string out = session("n\nexec $_base64decode$(bonus)\n\n$print$(\"after\")\n" + kQuit);
  std::size_t credit = out.find("-----Was made by Quorlen in 2024-----\n");
  ASSERT_NE(credit, std::string::npos) << out;
  std::size_t after = out.find("Press Enter to say goodbye... " + prompt(true) + "after\n", credit);
  EXPECT_NE(after, std::string::npos) << out;
  EXPECT_EQ(out.find("Try 1"), std::string::npos) << out;
}

// Piped in, an entry is one line, as always: a line that leaves a group
// open ends the session with the splitter's message and exit code 51, and the
// lines after it are never read. Standard error says where the group opened.
TEST_F(ReplPiped, AnOpenGroupEndsThePipedSessionAtItsLine) {
  fs::create_directories(dir.work() / "lib");
  std::string out = session("f = {\n    x = 1\n}\n$print$(\"never\")\n");
  EXPECT_EQ(out, kBanner + "saving SLB...\rsaved SLB.     \nOK\n" + prompt(false) +
                     "parser error, markers over 1, grammatically not valid.1/0/0/0/0/");
  EXPECT_EQ(lastErr,
            "error: unclosed brace: the { at line 1 of the entry typed at the prompt is never "
            "closed\n  f = {\n      ^\n");
}

// The notes on likely mistakes are for a person at a terminal only: piped
// lines run as they always did, and standard error holds nothing of them.
TEST_F(ReplPiped, NoNotesForPipedLines) {
  fs::create_directories(dir.work() / "lib");
  std::string out =
      session("x = 4\nCount = 3\n$print$(x + 1)\nif (x > 3) { }\n1 + 2\n$print$(x)\n" + kQuit);
  std::string p = prompt(false);
  EXPECT_EQ(out, kBanner + "saving SLB...\rsaved SLB.     \nOK\n" + p + p + p + "4\n" + p + p + p +
                     "4\n" + p + kParserError);
  EXPECT_EQ(lastErr, kQuitReport);
}

// The end of input: the first read there gives "" (the prompt runs an empty
// line), the next one ends the session with exit code 0 and nothing more.
TEST_F(ReplPiped, EndOfInputEndsTheSession) {
  fs::create_directories(dir.work() / "lib");
  const struct {
    std::string input;
    std::string afterBanner;
  } cases[] = {
      {"", "saving SLB...\rsaved SLB.     \nOK\n" + prompt(false) + prompt(false)},
      {"$print$(1)\n$print$(2)", "saving SLB...\rsaved SLB.     \nOK\n" + prompt(false) + "1\n" +
                                     prompt(false) + "2\n" + prompt(false) + prompt(false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    ProcessResult r = runVork(dir.work(), c.input);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::size_t at = r.out.find(kLoaderEnd + kBanner);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at + kLoaderEnd.size() + kBanner.size()), c.afterBanner);
  }
}

// Without lib the restore question reads first: an answer that never comes
// ends the session there, before any prompt.
TEST_F(ReplPiped, EndOfInputAtTheRestoreQuestion) {
  ProcessResult r = runVork(dir.work(), "");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::size_t at = r.out.find(kLoaderEnd + kBanner);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at + kLoaderEnd.size() + kBanner.size()),
            kMissing + kQuestion + kQuestion);
}

}  // namespace
}  // namespace repltest
