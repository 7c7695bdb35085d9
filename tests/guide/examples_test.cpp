// examples_test.cpp - the console example programs of examples/, run with
// the real interpreter and the standard library, as a user would run them:
// word frequency over a fixture text, and the to-do manager driven through
// piped input across two sessions, checking the file it keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../robustness/run_vork.h"

namespace {

namespace fs = std::filesystem;

// A work folder holding the example's main.VORK and a copy of lib/.
void install(const robust::WorkDir& dir, const std::string& example) {
  fs::path source = fs::path(VORK_SOURCE_DIR) / "examples" / example;
  dir.write("main.VORK", robust::readFile(source / "main.VORK"));
  fs::copy(fs::path(VORK_SOURCE_DIR) / "lib", dir.path() / "lib", fs::copy_options::recursive);
}

// The program's own output: what follows the loader's last "OK." line (the
// examples load library scripts before they print anything).
std::string programOutput(const robust::RunResult& run) {
  std::size_t at = run.out.rfind("OK.\n");
  return at == std::string::npos ? run.out : run.out.substr(at + 4);
}

robust::RunResult run(const robust::WorkDir& dir, const std::string& input) {
  robust::RunOptions options;
  options.input = input;
  options.timeout = std::chrono::seconds(60);
  return robust::runVork(dir, options);
}

// Case is folded, anything but letters and apostrophes separates words
// (digits and hyphens included), and equal counts are ordered by the word.
TEST(WordFrequencyExample, CountsAFixtureMostFrequentFirst) {
  robust::WorkDir dir;
  install(dir, "wordfreq");
  dir.write("words.txt",
            robust::readFile(fs::path(VORK_SOURCE_DIR) / "tests/guide/fixtures/words.txt"));
  robust::RunResult r = run(dir, "words.txt\n");
  EXPECT_EQ(programOutput(r),
            "file (Enter for sample.txt)? 9 words, 6 different\n"
            "    3  apple\n"
            "    2  banana\n"
            "    1  cherry\n"
            "    1  date\n"
            "    1  date's\n"
            "    1  time\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

TEST(WordFrequencyExample, TakesTheSampleByDefaultAndReportsAMissingFile) {
  struct Case {
    std::string input, expectedStart;
  };
  const Case cases[] = {
      {"\n", "file (Enter for sample.txt)? 41 words, 21 different\n    6  the\n"},
      {"nosuch.txt\n", "file (Enter for sample.txt)? no file named nosuch.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    robust::WorkDir dir;
    install(dir, "wordfreq");
    dir.write("sample.txt",
              robust::readFile(fs::path(VORK_SOURCE_DIR) / "examples/wordfreq/sample.txt"));
    robust::RunResult r = run(dir, c.input);
    EXPECT_EQ(programOutput(r).substr(0, c.expectedStart.size()), c.expectedStart);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
}

// Two sessions on one folder: the first adds items (one refused, since its
// parentheses would break the class text), marks one done and quits; the
// saved class text is checked, and the second session sees the same list,
// clears the done item (renumbering the rest) and ends at the end of input.
TEST(TodoExample, KeepsItsListInAClassTextBetweenSessions) {
  robust::WorkDir dir;
  install(dir, "todo");
  robust::RunResult first = run(dir,
                                "list\n"
                                "add buy milk\n"
                                "add call (mum)\n"
                                "add call mum\n"
                                "add   water the plants  \n"
                                "done 2\n"
                                "done 7\n"
                                "list\n"
                                "quit\n"
                                "add never read\n");
  EXPECT_EQ(programOutput(first),
            "todo> nothing to do\n"
            "todo> added 1\n"
            "todo> sorry: no double quotes or parentheses in an item\n"
            "todo> added 2\n"
            "todo> added 3\n"
            "todo> done: call mum\n"
            "todo> there is no item 7\n"
            "todo> 1. [ ] buy milk\n"
            "2. [x] call mum\n"
            "3. [ ] water the plants\n"
            "todo> bye\n");
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(dir.read("todo.txt"),
            "C((d1 0) (d2 1) (d3 0) (next 4) (t1 \"buy milk\") (t2 \"call mum\") "
            "(t3 \"water the plants\"))");

  robust::RunResult second = run(dir, "list\nclear\n");
  EXPECT_EQ(programOutput(second),
            "todo> 1. [ ] buy milk\n"
            "2. [x] call mum\n"
            "3. [ ] water the plants\n"
            "todo> added 1\n"
            "added 2\n"
            "1. [ ] buy milk\n"
            "2. [ ] water the plants\n"
            "todo> bye\n");
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(dir.read("todo.txt"),
            "C((d1 0) (d2 0) (next 3) (t1 \"buy milk\") (t2 \"water the plants\"))");
}

}  // namespace
