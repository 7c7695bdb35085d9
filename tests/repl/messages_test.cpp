// messages_test.cpp - what the interpreter says about a mistake, run through
// the real binary: the hints of error reports (each names the form that was
// meant), the report that locates an unclosed group, and `vork --check`.
#include <gtest/gtest.h>

#include "harness.h"

namespace repltest {
namespace {

// Runs `script` as `vork -q main.vork` in a fresh folder (with `files`
// beside it).
ProcessResult runScript(const std::string& script,
                        const std::vector<std::pair<std::string, std::string>>& files = {}) {
  // The folder lives only for this call. The returned result holds its own copies of the output,
  // so callers can check the text but cannot look at files the script left behind.
  TempDir dir;
  // The fixed name main.vork is what the expected reports quote, as in "main.vork:2". The text is
  // passed on as given, so a caller that wants a final line end has to supply it.
  writeFile(dir.work() / "main.vork", script);
  // These have to be in place before the run starts, because a script can load one while it runs,
  // as `also "tool"` does with tool.VORK.
  for (const auto& [name, content] : files) writeFile(dir.work() / name, content);
  // Starting in the working folder with a bare file name keeps the temporary path out of the
  // messages, so they can be compared with fixed text. Standard input is empty, and the default
  // deadline applies: a script that hangs is killed and fails the callers' exit code checks.
  return runProcess({vorkBinary(), "-q", "main.vork"}, dir.work(), "");
}

// ---- Hints: every input the issue lists, and the hint it now gets ----

struct HintCase {
  // Written without its final line end, which the test adds; "\n" inside it separates the lines of
  // longer scripts.
  const char* script;
  // Given without the "  hint: " prefix and the line end, since the test puts both around it.
  const char* hint;  // the whole "  hint: " line
};

class Hints : public ::testing::TestWithParam<HintCase> {};

// Each case runs in a fresh folder and passes when the script fails with exit code 1 and its
// report holds the expected hint as a complete line, and no other hint.
TEST_P(Hints, NameTheFormThatWasMeant) {
  ProcessResult r = runScript(std::string(GetParam().script) + "\n");
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  // The line ends on both sides make this a match of the whole line: a hint with extra words
  // before or after the expected ones fails. The leading one also means that the hint cannot be
  // the first line of standard error.
  EXPECT_NE(r.err.find(std::string("\n  hint: ") + GetParam().hint + "\n"), std::string::npos)
      << r.err;
  // The search above would still succeed if a second hint were printed, so the count rules that
  // out. It counts "hint: " anywhere in the output, so a hint's own wording must not contain that
  // text.
  EXPECT_EQ(countOf(r.err, "hint: "), 1u) << r.err;
}

// Adjacent string pieces join into one hint line, so spaces at the breaks matter. The script with
// `list xs` needs all its steps: xs holds 5, the block binds e to that element, the element is
// emptied when the block ends, and only then does z read it, so that (z + 1) fails. GoogleTest
// numbers the cases by position, so inserting one in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Issue, Hints,
    ::testing::Values(
        HintCase{"print(\"hi\")",
                 "a call is written $print$(\"hi\"): the name between two $ signs, then the "
                 "arguments"},
        HintCase{"$print(\"hi\")",
                 "a call with arguments is written $print$(\"hi\"): a $ before and after the "
                 "name"},
        HintCase{"$print$((\"abc\" < \"abd\"))",
                 "<, >, <= and >= compare numbers; texts are compared with == and !=, and in "
                 "byte order with $str_less$(a b) of the strings library (also \"strings\")"},
        HintCase{"x = 5\ncompare x > 3 { $print$(\"big\") }",
                 "the condition is one token: write compare (x > 3) {...}"},
        HintCase{"# a comment",
                 "VORK has no comments: this line was read as an assignment; keep a note in a "
                 "string instead: note = \"...\""},
        HintCase{"exit",
                 "there is no exit command: to leave the REPL press Ctrl-D on an empty line (a "
                 "script ends after its last line)"},
        HintCase{"quit()",
                 "there is no quit command: to leave the REPL press Ctrl-D on an empty line (a "
                 "script ends after its last line)"},
        HintCase{"help",
                 "there is no help command: docs/guide.md describes the language, and at the "
                 "prompt Tab completes names and keywords"},
        HintCase{"list xs\nadd xs 5\ncompare 1 {\n    index xs 0 e\n}\nindex xs 0 z\n"
                 "$print$((z + 1))",
                 "this value was emptied: `index` inside a block binds a name to the list's "
                 "element itself, and the element is emptied when the block ends; inside blocks "
                 "and functions read an element with $list_get$(LIST POSITION) of the lists "
                 "library (also \"lists\")"},
        // The hint for joining text stays where it belongs.
        HintCase{"$print$((\"n = \" + 1))",
                 "to join a number to text, make it text first: (\"x is \" + $str$(x))"}));

// ---- Where the parser failed ----

struct UnclosedCase {
  // Run exactly as written: unlike the hint cases, nothing is appended, so each script carries its
  // own line ends.
  const char* script;
  std::vector<std::pair<std::string, std::string>> files;
  // It has no line end after the last slash. In these cases a 1 stands in the first place for an
  // open brace, the second for a parenthesis, the third for a double quote and the fourth for a
  // single quote.
  const char* out;  // standard output: the splitter's message as always
  // Source lines are shown indented by two spaces with a caret below. For "x = (1 + 2" the
  // parenthesis is at offset 4, so the caret follows 6 spaces. A tab in the source line is
  // repeated in the caret line, which keeps the two aligned at any tab width.
  const char* err;  // the whole report on standard error
};

class UnclosedGroups : public ::testing::TestWithParam<UnclosedCase> {};

TEST_P(UnclosedGroups, AreReportedWhereTheyOpened) {
  ProcessResult r = runScript(GetParam().script, GetParam().files);
  EXPECT_EQ(r.exitCode, 51);
  // Comparing the whole output also shows how far the script got: "never" must be absent when the
  // file itself is at fault, while "ran" must come before the message when the fault is in a
  // block.
  EXPECT_EQ(r.out, GetParam().out);
  EXPECT_EQ(r.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Places, UnclosedGroups,
    ::testing::Values(
        // In the file, found before anything runs.
        UnclosedCase{"$print$(\"never\")\nx = (1 + 2\n",
                     {},
                     "parser error, markers over 1, grammatically not valid.0/1/0/0/0/",
                     "error: unclosed parenthesis: the ( at main.vork:2 is never closed\n"
                     "  x = (1 + 2\n"
                     "      ^\n"},
        // A quote left open closes at the next one: the report names that
        // one, and the hint the quoted text that runs over a line break.
        UnclosedCase{"x = \"abc\n$print$(\"after\")\n",
                     {},
                     "parser error, markers over 1, grammatically not valid.0/0/1/0/0/",
                     "error: unclosed double quote: the \" at main.vork:2 is never closed\n"
                     "  $print$(\"after\")\n"
                     "                ^\n"
                     "  hint: the text in quotes that begins at main.vork:1 runs over a line "
                     "break: a closing \" is probably missing there\n"
                     "    x = \"abc\n"
                     "        ^\n"},
        // In a block, split when it runs: after what ran before it.
        UnclosedCase{"$print$(\"ran\")\ncompare 1 {\n\ty = 'abc\n}\n",
                     {},
                     "ran\nparser error, markers over 1, grammatically not valid.0/0/0/1/0/",
                     "error: unclosed single quote: the ' at main.vork:3 is never closed\n"
                     "  \ty = 'abc\n"
                     "  \t    ^\n"},
        // In a function's body, split when it is called.
        UnclosedCase{"f = {\n    $print$(\"in f\"\n}\n$f\n",
                     {},
                     "parser error, markers over 1, grammatically not valid.0/1/0/0/0/",
                     "error: unclosed parenthesis: the ( at main.vork:2 is never closed\n"
                     "      $print$(\"in f\"\n"
                     "             ^\n"},
        // In a file loaded with also.
        UnclosedCase{"also \"tool\"\n",
                     {{"tool.VORK", "a = 1\nb = {\n"}},
                     "parser error, markers over 1, grammatically not valid.1/0/0/0/0/",
                     "error: unclosed brace: the { at tool.VORK:2 is never closed\n"
                     "  b = {\n"
                     "      ^\n"},
        // In code run by exec: its line, and where the exec is.
        UnclosedCase{"code = \"x = 1\"\nexec code\nexec \"y = {\"\n",
                     {},
                     "parser error, markers over 1, grammatically not valid.1/0/0/0/0/",
                     "error: unclosed brace: the { at line 1 of the code exec ran at main.vork:3 "
                     "is never closed\n"
                     "  y = {\n"
                     "      ^\n"}));

// ---- vork --check ----

struct CheckCase {
  // A vector of pairs keeps the order, which decides the order of the command line arguments.
  std::vector<std::pair<std::string, std::string>> files;  // checked in this order
  // 0 when there is nothing to report, 1 as soon as there is an error or a warning; warnings alone
  // are enough, as the kinds.vork case shows.
  int exit;
  const char* err;
};

class Check : public ::testing::TestWithParam<CheckCase> {};

// Writes the case's files, passes all their names to a single `--check` run, and compares the exit
// code and both output streams in full.
TEST_P(Check, ReportsWithFileLineAndCaret) {
  TempDir dir;
  std::vector<std::string> argv = {vorkBinary(), "--check"};
  for (const auto& [name, content] : GetParam().files) {
    writeFile(dir.work() / name, content);
    // The bare name is enough because the process starts in the folder the files were written to,
    // and it is the name the reports begin with.
    argv.push_back(name);
  }
  ProcessResult r = runProcess(argv, dir.work(), "");
  EXPECT_EQ(r.exitCode, GetParam().exit) << r.err;
  EXPECT_EQ(r.out, "");
  // Full equality also catches surplus findings: a.vork is valid, so the expected text for that
  // pair mentions b.vork alone.
  EXPECT_EQ(r.err, GetParam().err);
  // Nothing was run.
  EXPECT_FALSE(fs::exists(dir.work() / "main.VORK"));
  // good.vork and open.vork would create this file with their `$_writefile$` call if they were
  // executed. In open.vork the call comes before the unclosed brace, so running the lines up to
  // the fault would show here too.
  EXPECT_FALSE(fs::exists(dir.work() / "ran"));
}

// inner.vork has its open quote inside a function body that is never called, yet the check finds
// it. kinds.vork puts a different mistake on each line except the second, which only closes the
// block of the first, so it shows that checking goes on after a finding. b.vork ends its line with
// "\r\n", and the quoted source line is expected without the "\r".
INSTANTIATE_TEST_SUITE_P(
    Scripts, Check,
    ::testing::Values(
        CheckCase{{{"good.vork", "x = (1 + 2)\n$_writefile$(\"ran\" \"yes\")\n"}}, 0, ""},
        CheckCase{{{"good.vork", "x = 1\n"}, {"also.vork", "$print$(x)"}}, 0, ""},
        CheckCase{{{"open.vork", "$_writefile$(\"ran\" \"yes\")\nf = {\n    x = 1\n"}},
                  1,
                  "open.vork:2: error: unclosed brace: the { is never closed\n"
                  "  f = {\n"
                  "      ^\n"},
        // The quote the parser finds open, and the one most likely missing its close.
        CheckCase{{{"quote.vork", "x = \"abc\n$print$(\"after\")\n"}},
                  1,
                  "quote.vork:2: error: unclosed double quote: the \" is never closed (the text in "
                  "quotes that begins on line 1 runs over a line break: a closing \" is probably "
                  "missing there)\n"
                  "  $print$(\"after\")\n"
                  "                ^\n"},
        CheckCase{{{"inner.vork", "f = {\n    s = \"abc\n}\n"}},
                  1,
                  "inner.vork:2: error: unclosed double quote: the \" is never closed\n"
                  "      s = \"abc\n"
                  "          ^\n"},
        CheckCase{{{"kinds.vork",
                    "if (x > 3) {\n}\n$print$(x + 1)\ny = (2 ** 3)\np.px = 5\nCount = 3\n1 + 2\n"}},
                  1,
                  "kinds.vork:1: warning: `if` is not a statement; this line is an assignment "
                  "to a variable named `if`. A condition is written `compare (x > 3) {...}`.\n"
                  "  if (x > 3) {\n"
                  "  ^\n"
                  "kinds.vork:3: warning: `$print$(x + 1)` passes 3 arguments: `x`, `+` and `1`. "
                  "An expression is one argument in parentheses of its own: `$print$((x + 1))`.\n"
                  "  $print$(x + 1)\n"
                  "            ^\n"
                  "kinds.vork:4: warning: `**` is not an operator, so `(2 ** 3)` gives an empty "
                  "value. A power is `$math_pow$(2 3)` of the math library (also \"math\").\n"
                  "  y = (2 ** 3)\n"
                  "         ^\n"
                  "kinds.vork:5: warning: this line makes a variable named `p.px`: a dot is part "
                  "of a name. An attribute is assigned with `(p px) = 5` and read with `(p -> "
                  "\"px\")`.\n"
                  "  p.px = 5\n"
                  "  ^\n"
                  "kinds.vork:6: warning: `Count` begins with a capital C, so the name can be "
                  "assigned but never read: a token beginning with C is always a class text. Use "
                  "another name, such as `count`.\n"
                  "  Count = 3\n"
                  "  ^\n"
                  "kinds.vork:7: warning: a line that begins with a value is an assignment: this "
                  "one assigns to a variable named `1`. To see a result, write `$print$((1 + "
                  "2))`.\n"
                  "  1 + 2\n"
                  "  ^\n"},
        CheckCase{{{"missing.vork", "list xs\nadd xs\nz =\neach xs\n"}},
                  1,
                  "missing.vork:2: error: incomplete statement, expected: add LIST VALUE\n"
                  "  add xs\n"
                  "  ^\n"
                  "missing.vork:3: error: incomplete statement, expected: name = value\n"
                  "  z =\n"
                  "  ^\n"
                  "missing.vork:4: error: incomplete statement, expected: each LIST {BLOCK}\n"
                  "  each xs\n"
                  "  ^\n"},
        // Several files: each is read, and one that cannot be is reported.
        CheckCase{{{"a.vork", "x = 1\n"}, {"b.vork", "Cat = 1\r\n"}},
                  1,
                  "b.vork:1: warning: `Cat` begins with a capital C, so the name can be assigned "
                  "but never read: a token beginning with C is always a class text. Use another "
                  "name, such as `cat`.\n"
                  "  Cat = 1\n"
                  "  ^\n"}));

// These runs stand apart from the table because its test creates every file it names and always
// has at least one in its cases.
TEST(CheckCommand, UnreadableFileAndUsage) {
  TempDir dir;
  ProcessResult r = runProcess({vorkBinary(), "--check", "nosuch.vork"}, dir.work(), "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "vork: cannot read nosuch.vork\n");
  r = runProcess({vorkBinary(), "--check"}, dir.work(), "");
  // A wrong command line gives 2, which keeps it distinct from the 1 for findings or an unreadable
  // file.
  EXPECT_EQ(r.exitCode, 2);
  // With start position 0, rfind can match only at the very beginning, so this is a prefix test:
  // further text may follow the first line.
  EXPECT_EQ(r.err.rfind("vork: --check needs at least one FILE\n", 0), 0u) << r.err;
}

}  // namespace
}  // namespace repltest
