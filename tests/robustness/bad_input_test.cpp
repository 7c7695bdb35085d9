// bad_input_test.cpp - malformed text for every builtin that parses, and every
// statement with missing or wrong operands: each ends in a clean error report
// (one "error: " report on standard error, exit code 1), the splitter's exit
// 51 (with its one report of where the group opened), or the result the
// language gives such input, and never in a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_vork.h"

namespace {

using robust::runScript;

// One row of a test table: a script and the result it must have. Rows are written as brace lists
// in member order, so a new field belongs at the end or every table has to change.
struct Case {
  // Written without a final newline; check() adds one before the run.
  const char* script;
  // Also selects which group of checks in check() applies: 1, 51, or everything else, which is
  // treated as a run that reports nothing.
  int exit;
  // For exit 1: a fragment of the first report line ("error: ..."). For
  // other exits: the whole standard output after the loader's lines.
  const char* expect;
};

// Runs every case and checks the outcome; collects all failures.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // All rows fail on the same source lines, so the trace is what tells which script was at
    // fault.
    SCOPED_TRACE(c.script);
    robust::RunResult r = runScript(std::string(c.script) + "\n");
    // A fatal assertion returns from check() here, so one hung script skips the rest of its table;
    // the EXPECT checks below let later rows run.
    ASSERT_FALSE(r.timedOut);
    // A process killed by a signal has crashed, whatever exit code is recorded, so this is checked
    // apart from the code.
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    if (c.exit == 1) {
      // rfind with start position 0 can match only at the very beginning, which makes it a prefix
      // test: nothing may come before the report.
      EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
      EXPECT_EQ(robust::countLinesStartingWith(r.err, "error: "), 1) << r.err;
      // A failing script must have printed nothing, so rows for exit 1 cannot print before the bad
      // statement.
      EXPECT_EQ(r.afterLoad(), "");
    } else if (c.exit == 51) {
      // Standard error says which group is open and where it was opened.
      EXPECT_EQ(r.err.rfind("error: unclosed ", 0), 0u) << r.err;
      EXPECT_EQ(robust::countLinesStartingWith(r.err, "error: "), 1) << r.err;
      // Only the start is compared, since more text may follow. The row's expect is not read for
      // exit 51, which is why those rows leave it empty.
      EXPECT_EQ(r.afterLoad().rfind("parser error, markers over 1, grammatically not valid.", 0),
                0u)
          << r.out;
    } else {
      EXPECT_EQ(r.afterLoad(), c.expect);
      // A run without an error must also be silent on standard error, so a script that reports and
      // then carries on needs a test of its own.
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(BadInput, NumberConversions) {
  // Leading spaces are skipped and text after a number is dropped, so "  -12xyz" gives -12, but a
  // text that does not start with a number fails. The two ten-digit rows lie one step outside the
  // 32-bit range, -2147483648 to 2147483647. Floats too large or too small are both refused. Later
  // rows reach the same conversions indirectly, through +, a builtin's argument or a condition.
  // Division by zero is no error: it gives 0.
  check({
      {R"v($print$($int$("abc")))v", 1, "cannot read 'abc' as a whole number"},
      {R"v($print$($int$("")))v", 1, "cannot read '' as a whole number"},
      {R"v($print$($int$("+")))v", 1, "cannot read '+'"},
      {R"v($print$($int$("2147483648")))v", 1, "'2147483648'"},
      {R"v($print$($int$("-2147483649")))v", 1, "'-2147483649'"},
      {R"v($print$($int$("  -12xyz")))v", 0, "-12\n"},
      {R"v($print$($float$("x1.5")))v", 1, "cannot read 'x1.5' as a number"},
      {R"v($print$($float$("")))v", 1, "cannot read ''"},
      {R"v($print$($float$("1e99999")))v", 1, "'1e99999'"},
      {R"v($print$($float$("1e-99999")))v", 1, "'1e-99999'"},
      {R"v($print$($float$(" 2.5kg")))v", 0, "2.5\n"},
      {R"v($print$($turn$("abc" "integer")))v", 1, "'abc'"},
      {R"v($print$(("abc" + 1)))v", 1, "'abc'"},
      {R"v($setcurspos$("a" 1))v", 1, "'a'"},
      {R"v($chr$("x"))v", 1, "'x'"},
      {"x = 99999999999999999999", 1, "99999999999999999999"},
      {"compare \"yes\" {\n}", 1, "'yes'"},
      {"until \"no\" {\n}", 1, "'no'"},
      {"$print$((1 / 0))", 0, "0\n"},
  });
}

TEST(BadInput, ListAndClassText) {
  // List text is parenthesised and separated by spaces, unlike the printed form: "(1 (2) ())"
  // prints as [1, [2], []], while "[1, 2]" is refused at '1,'. An unclosed bracket or quote inside
  // the text ends the run with 51, as it would in the script itself, not with 1. In class text
  // each attribute is a bracketed name and value, so both (a) and a bare b are refused.
  check({
      {R"v($print$($decodelist$("")))v", 1, "cannot read '' as a list text"},
      {R"v($print$($decodelist$("x")))v", 1, "'x'"},
      {R"v($print$($decodelist$("[1, 2]")))v", 1, "'1,'"},
      {R"v($print$($decodelist$("(9999999999)")))v", 1, "9999999999"},
      {R"v($print$($decodelist$("(1e+20)")))v", 1, "1e+20"},
      {R"v($print$($decodelist$("($print$(1))")))v", 1, "a call is not allowed in data"},
      {R"v($print$($decodelist$("(")))v", 51, ""},
      {R"v($print$($decodelist$('("a)')))v", 51, ""},
      {R"v($print$($decodelist$("(1 (2) ())")))v", 0, "[1, [2], []]\n"},
      {R"v($print$($reconstructclass$("")))v", 1, "cannot read '' as a class text"},
      {R"v($print$($reconstructclass$("X")))v", 1, "'X'"},
      {R"v($print$($reconstructclass$("C((a))")))v", 1, "'C((a))'"},
      {R"v($print$($reconstructclass$("C((a 1) b)")))v", 1, "'C((a 1) b)'"},
      {R"v($print$($reconstructclass$("C((a $print$(1)))")))v", 1, "a call is not allowed in data"},
      {R"v($print$($reconstructclass$("C(")))v", 51, ""},
  });
}

TEST(BadInput, ByteTextBase64AndLz77) {
  // Bytes are read in groups of three decimal digits and wrap at 256: "300" becomes 300 - 256 =
  // 44, printed as 044. A short or partly numeric last group still counts, so "0010x" splits into
  // "001" and "0x" and gives 001000. The last two rows make their binary input with _base64decode,
  // so they reach the decompressor only while that builtin works.
  check({
      {R"v($print$($decodebytes$("abc")))v", 1, "'abc'"},
      {R"v($print$($encodebytes$($decodebytes$("00"))))v", 0, "000\n"},
      {R"v($print$($encodebytes$($decodebytes$("300"))))v", 0, "044\n"},
      {R"v($print$($encodebytes$($decodebytes$("0010x"))))v", 0, "001000\n"},
      {R"v($print$($_base64decode$("!!!!")))v", 1,
       "Invalid base64 encoded data - Invalid character"},
      {R"v($print$($_base64decode$("abc")))v", 1, "Size not divisible by 4"},
      {R"v($print$($_base64decode$("====")))v", 1, "Found more than 2 padding signs"},
      {R"v($print$($_lz77decompress$("")))v", 1, "_lz77decompress: "},
      {R"v($print$($_lz77decompress$("abc")))v", 1, "_lz77decompress: "},
      // Token count 1 but no token record.
      {R"v($print$($_lz77decompress$($_base64decode$("AQAAAAAAAAA="))))v", 1, "_lz77decompress: "},
      // One token copying from offset 5 of an empty output.
      {R"v($print$($_lz77decompress$($_base64decode$("AQAAAAAAAAAFAAAAAwAAAGE="))))v", 1,
       "_lz77decompress: "},
  });
}

TEST(BadInput, StatementsWithMissingOrWrongOperands) {
  // Several rows fix the order of the checks. A list name is looked up before operands are
  // counted, so "add x" reports the unbound name and gives the usage text only once "list x" has
  // run. A block is demanded only when the condition holds: "compare 0" passes, "compare 1" does
  // not. Argument numbers in reports start at 0, so $hasattr$(1) lacks arg1. The final row shows
  // that end stops the script with exit 0 even with extra operands.
  check({
      {"compare", 1, "expected: compare CONDITION {BLOCK}"},
      {"compare 1", 1, "expected: compare CONDITION {BLOCK}"},
      {"compare 1 x", 1, "compare: the block must be written in braces"},
      {"each", 1, "expected: each LIST {BLOCK}"},
      {"each x", 1, "unbound name 'x'"},
      {"each (1 : 3)", 1, "expected: each LIST {BLOCK}"},
      {"each (1 : 1) x", 1, "each: the block must be written in braces"},
      {"compare 0", 0, ""},
      {"compare (1){$print$(\"a\")}", 51, ""},
      {"index x", 1, "index: name 'x' is not bound"},
      {"list x\nwhere x $nothing", 1, "unbound name 'nothing'"},
      {"until", 1, "expected: until CONDITION {BLOCK}"},
      {"until 0 x", 1, "until: the block must be written in braces"},
      {"add x", 1, "add: name 'x' is not bound"},
      {"list x\nadd x", 1, "expected: add LIST VALUE"},
      {"add x 1", 1, "add: name 'x' is not bound"},
      {"list", 1, "expected: list NAME"},
      {"remove x", 1, "remove: name 'x' is not bound"},
      {"list x\nremove x", 1, "expected: remove LIST POSITION"},
      {"remove x 0", 1, "remove: name 'x' is not bound"},
      {"list x\nremove x 5", 1, "position 5 is outside 'x'"},
      {"list x\nremove x -1", 1, "position -1 is outside 'x'"},
      {"list x\nremove x \"a\"", 1, "'a'"},
      {"list x\nwhere x 1", 1, "expected: where LIST VALUE TARGET"},
      {"where y 1 z", 1, "'y'"},
      {"list x\nindex x 0", 1, "expected: index LIST POSITION TARGET"},
      {"list x\nindex x 0 y", 1, "position 0 is outside 'x'"},
      {"s = \"ab\"\nindex s 9 y", 1, "position 9 is outside 's'"},
      {"exec", 1, "expected: exec CODE"},
      {"also", 1, "expected: also NAME"},
      {"class X", 1, "expected: class NAME {BODY}"},
      {"delete", 1, "expected: delete NAME"},
      {"delete x", 1, "delete: name 'x' is not bound"},
      {"x", 1, "expected: name = value"},
      {"x =", 1, "expected: name = value"},
      {"(a b) = 1", 1, "'a' is not bound"},
      {"a = 1\n(a b) = 2", 1, "no attribute 'b' on the path (a b)"},
      {"x = ()", 1, "unbound name ''"},
      {"$", 1, "unbound name ''"},
      {"$nothing$(1)", 1, "unbound name 'nothing'"},
      {"$_writefile$()", 1, "_writefile: missing argument arg0"},
      {"$size$()", 1, "size: missing argument arg0"},
      {"$hasattr$(1)", 1, "hasattr: missing argument arg1"},
      {"$getattr$(1 \"x\")", 1, "getattr: no attribute 'x'"},
      {"x = {", 51, ""},
      {"$eval$(\"(\")", 51, ""},
      {"end 1 2\n$print$(\"not reached\")", 0, ""},
  });
}

// Kept out of the tables because it combines exit 0 with a report, which check() refuses.
TEST(BadInput, ErrorInsideExecIsReportedOnceAndTheScriptGoesOn) {
  robust::RunResult r = runScript("exec \"$nothing$(1)\"\n$print$(\"after\")\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.afterLoad(), "after\n");
  EXPECT_EQ(r.err.rfind("error: unbound name 'nothing'", 0), 0u) << r.err;
  // The report must come from exec alone; a second one would mean the error had also reached the
  // outer script.
  EXPECT_EQ(robust::countLinesStartingWith(r.err, "error: "), 1);
}

}  // namespace
