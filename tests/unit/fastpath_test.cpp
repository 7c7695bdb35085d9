// The shortcuts against the general paths they stand for (the register in
// docs/internals.md names the rows that test each one). This binary links
// the core with the shortcuts' switch as a variable (support/shortcuts.h):
// a script is run with the shortcuts on and again with them off, and both
// runs must leave the same `r`, or fail alike. Operators: the number
// shortcuts against the general rules (applyGeneralOperator), over a table
// of operands.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <type_traits>

#include "builtins/registry.h"
#include "execution/evaluator.h"
#include "execution/executor.h"
#include "execution/operators.h"
#include "front/splitter.h"
#include "support/errors.h"
#include "support/shortcuts.h"
#include "syntax/code_cache.h"
#include "values/convert.h"

namespace vork {
namespace {

static_assert(!std::is_const_v<decltype(shortcutsEnabled)>,
              "the unit tests need the switchable core (tests/CMakeLists.txt)");

// The type and text form of `r` after running `script`, or the error.
std::string outcome(const char* script) {
  registerBuiltins();
  Scope global;
  std::string failure;
  try {
    runText(script, &global, &global, "");  // global keeps the names made
  } catch (const VorkError& e) {
    failure = std::string("error: ") + e.what() + "; ";  // what r held by then too
  }
  const Ref* r = global.find("r");
  if (!r || !*r) return failure + "r unbound";
  return failure + std::string(typeName((*r)->type())) + " " + toText(**r);
}

// The same with every shortcut off: the general paths only.
std::string generalOutcome(const char* script) {
  struct Off {
    Off() { shortcutsEnabled = false; }
    ~Off() { shortcutsEnabled = true; }
  } off;
  return outcome(script);
}

// Runs `script` both ways and expects the same outcome.
void expectSameBothWays(const std::string& script) {
  EXPECT_EQ(outcome(script.c_str()), generalOutcome(script.c_str())) << script;
}

struct SpecialCase {
  const char* special;
  const char* general;
};

class SpecialForms : public ::testing::TestWithParam<SpecialCase> {};

// The special form with its shortcuts against the general paths; and, on
// the general paths, against the form that spells the same thing out.
TEST_P(SpecialForms, AgreeWithTheGeneralPath) {
  const std::string general = generalOutcome(GetParam().special);
  EXPECT_EQ(outcome(GetParam().special), general) << GetParam().special;
  EXPECT_EQ(generalOutcome(GetParam().general), general) << "special form:\n"
                                                         << GetParam().special << "\nspelled out:\n"
                                                         << GetParam().general;
}

// A condition c, as compare reads it in place and as a value first.
#define CONDITION(setup, c)                                                     \
  SpecialCase {                                                                 \
    setup "r = 0\ncompare " c " {\n  r = 1\n}", setup "r = 0\nv = " c           \
                                                      "\n"                      \
                                                      "compare v {\n  r = 1\n}" \
  }
// `x op= y` against `x = (x op y)`.
#define COMPOUND(x, op, y)                                       \
  SpecialCase {                                                  \
    "r = " x "\nr " op "= " y, "r = " x "\nr = (r " op " " y ")" \
  }

INSTANTIATE_TEST_SUITE_P(
    Conditions, SpecialForms,
    ::testing::Values(
        CONDITION("", "(not < 3)"), CONDITION("", "(not 0 < 3)"),
        CONDITION("a = 2\nb = 3\n", "(a < b)"), CONDITION("a = 3\nb = 3\n", "(a < b)"),
        CONDITION("a = 3\nb = 2\n", "(a > b)"), CONDITION("a = -3\n", "(a + 3)"),
        CONDITION("a = 5\n", "(a - 5)"), CONDITION("a = 0\n", "(a * 7)"),
        CONDITION("a = 7\n", "(a <= 7)"), CONDITION("a = 7\n", "(a == 7)"),
        CONDITION("a = 7\n", "(a / 8)"), CONDITION("a = 1.5\n", "(a < 2)"),
        CONDITION("a = \"2\"\n", "(a < 3)"), CONDITION("", "(< 3 5)"),
        CONDITION("big = (2147483647 * 2147483647 * 4)\n", "(big * big)"),
        CONDITION("a = 1\n", "(a < nosuch)"), CONDITION("a = \"x\"\n", "(a < 1)"),
        CONDITION("a = \"5.0\"\n", "(a == 5)"), CONDITION("a = \"5.0\"\n", "(5 != a)"),
        CONDITION("a = \"5.0\"\nb = \"5\"\n", "(a == b)"), CONDITION("a = 2\n", "(a == 2.0)"),
        CONDITION("a = 2\n", "(a >= 2.5)"), CONDITION("a = \"b\"\n", "(a == \"b\")"),
        CONDITION("a = \"b\"\n", "(a != \"b\")"), CONDITION("a = \"10\"\n", "(a > \"9\")"),
        CONDITION("list a\nadd a 1\nlist b\nadd b 1.0\n", "(a == b)"),
        CONDITION("list a\nadd a 1\nlist b\nadd b \"1\"\n", "(a != b)"),
        CONDITION("a = 1\nb = 2\ndelete a\ndelete b\n", "(a == b)"),
        CONDITION("a = 1\ndelete a\n", "(a == 0)"), CONDITION("n = $float$(\"nan\")\n", "(n != n)"),
        CONDITION("n = $float$(\"nan\")\n", "(n == n)"),
        CONDITION("n = $float$(\"nan\")\n", "(n <= 1)"),
        CONDITION("a = \"e\"\n", "((a == \"a\") or (a == \"e\") or (a == \"i\"))"),
        CONDITION("a = \"x\"\n", "((a == \"a\") or (a == \"e\"))"),
        CONDITION("a = 3\n", "((a > 1) and (a < 5) == 1)"),
        CONDITION("a = 3\n", "((a > 1) + (a > 2) > 1)"),
        CONDITION("a = 3\n", "((a > 1) / (a > 5) == 0)"),
        CONDITION("a = 3\n", "((a > 1) : 3 == 0)"), CONDITION("a = 3\n", "((a > 1) -> 3 == 0)"),
        CONDITION("a = 7\n", "(a x 1 == 0)"), CONDITION("", "(\"abc\" or 1)"),
        CONDITION("", "(1 or \"abc\")"), CONDITION("", "(0 and \"abc\")"),
        CONDITION("a = 0.5\n", "(a or 0)"), CONDITION("a = 0.5\n", "(a * 2 and 1)"),
        CONDITION("a = 2147483647\n", "((a * a * a * a) < 0)"),
        // The right operand runs before the left one is read as a number.
        SpecialCase{"r = 0\ncompare (\"abc\" or ({ r = 5 })) {\n  r = 1\n}",
                    "r = 0\nv = (\"abc\" or ({ r = 5 }))\ncompare v {\n  r = 1\n}"},
        SpecialCase{"i = 0\nuntil (i < 5) {\n  i += 1\n}\nr = i",
                    "i = 0\nc = (i < 5)\nuntil c {\n  i += 1\n  c = (i < 5)\n}\nr = i"},
        SpecialCase{"i = 0\nuntil (not i > 2) {\n  i += 1\n}\nr = i",
                    "i = 0\nc = (not i > 2)\nuntil c {\n  i += 1\n"
                    "  c = (not i > 2)\n}\nr = i"}));

INSTANTIATE_TEST_SUITE_P(
    CompoundAssignment, SpecialForms,
    ::testing::Values(COMPOUND("5", "+", "3"), COMPOUND("5", "-", "8"), COMPOUND("5", "*", "-3"),
                      COMPOUND("7", "/", "2"), COMPOUND("-7", "/", "2"), COMPOUND("7", "/", "0"),
                      COMPOUND("(2147483647 * 2147483647 * 4)", "*", "(2147483647 * 4)"),
                      COMPOUND("(0 - 2147483647 * 2147483647 * 4)", "-", "2147483647"),
                      COMPOUND("1.5", "+", "2"), COMPOUND("1.5", "*", "2.5"),
                      COMPOUND("2", "/", "0.5"), COMPOUND("7", "-", "0.25"),
                      COMPOUND("\"ab\"", "+", "\"cd\""), COMPOUND("\"ab\"", "*", "3"),
                      COMPOUND("\"5\"", "+", "3"), COMPOUND("\"abc\"", "+", "1"),
                      COMPOUND("\"ab\"", "-", "\"a\""), COMPOUND("2", "<", "3"),
                      COMPOUND("2", ">", "2.5"),
                      COMPOUND("(-2147483648 * -2147483648 * 2)", "/", "-1"),
                      COMPOUND("1.5", "a", "1"), COMPOUND("1.5", "=", "1")));

// Results written into fresh temporaries (a call's result, a nested
// expression's) against the same steps through variables, which are never
// written into. Literals must survive a loop that reuses them.
INSTANTIATE_TEST_SUITE_P(
    FreshTemporaries, SpecialForms,
    ::testing::Values(
        SpecialCase{"a = 5\nr = ((a + 1) * (a - 2))",
                    "a = 5\nx = (a + 1)\ny = (a - 2)\nr = (x * y)"},
        SpecialCase{"a = 7\nr = ((a + 1) / 0)", "a = 7\nx = (a + 1)\nr = (x / 0)"},
        SpecialCase{"a = 7\nr = ((a * 2) / (a - 7))",
                    "a = 7\nx = (a * 2)\ny = (a - 7)\nr = (x / y)"},
        SpecialCase{"a = 1.5\nr = ((a + 1) * 2)", "a = 1.5\nx = (a + 1)\nr = (x * 2)"},
        SpecialCase{"a = 3\nr = ((a + 0.5) - (a * 2))",
                    "a = 3\nx = (a + 0.5)\ny = (a * 2)\nr = (x - y)"},
        SpecialCase{"a = \"5\"\nr = ((a + 1) * 2)", "a = \"5\"\nx = (a + 1)\nr = (x * 2)"},
        SpecialCase{"a = 2147483647\nr = ((a * a * 4) * (a * a * 4))",
                    "a = 2147483647\nx = (a * a * 4)\nr = (x * x)"},
        SpecialCase{"a = 3\nr = ((a < 5) + (a == 3))",
                    "a = 3\nx = (a < 5)\ny = (a == 3)\nr = (x + y)"},
        SpecialCase{"a = 3\nr = (not a - 5)", "a = 3\nx = (a - 5)\nr = (x <= 0)"},
        SpecialCase{"r = ((1 : 3) + 1)", "x = (1 : 3)\nr = (x + 1)"},
        SpecialCase{"a = 5\nr = ((a + 1) -> \"x\")", "a = 5\nx = (a + 1)\nr = (x -> \"x\")"},
        SpecialCase{"f = {\n  end (arg0 + 1)\n}\nr = ($f$(1) * 3)", "r = 6"},
        SpecialCase{"f = {\n  x = (arg0 * 2)\n  end x\n}\nr = ($f$(3) + 1)", "r = 7"},
        SpecialCase{"s = 0\ni = 0\nuntil (i < 3) {\n  s += ((7 + i) * 2)\n  i += 1\n}\nr = (s + 7)",
                    "r = 55"},
        SpecialCase{"a = 5\nb = 6\nr = ((a + b) + a)\nr = (r + a + b)", "r = 27"}));

// "a op b" on two names or literals, read in place, against the same step
// with parenthesised operands (evaluated as values first).
#define PAIR(setup, a, op, b)                                              \
  SpecialCase {                                                            \
    setup "r = (" a " " op " " b ")", setup "r = ((" a ") " op " (" b "))" \
  }

INSTANTIATE_TEST_SUITE_P(
    PlainPairs, SpecialForms,
    ::testing::Values(PAIR("x = 7\n", "x", "*", "3"), PAIR("x = 7\n", "x", "/", "0"),
                      PAIR("x = 7\n", "x", "-", "2.5"), PAIR("x = \"5.0\"\n", "x", "==", "5"),
                      PAIR("x = \"5.0\"\n", "x", "+", "\"5\""), PAIR("x = \"ab\"\n", "x", "*", "3"),
                      PAIR("x = 2\n", "x", ":", "5"), PAIR("x = 2\n", "x", "and", "0"),
                      PAIR("list x\nadd x 1\n", "x", "==", "\"[1]\""),
                      PAIR("list x\nadd x 1\n", "x", "+", "1"), PAIR("x = 2\n", "x", "->", "\"y\""),
                      PAIR("x = 2\n", "x", "x", "1"), PAIR("x = 2\n", "x", "+", "nosuch"),
                      PAIR("x = 2\ndelete x\n", "x", "!=", "\"\"")));

// `s = (s + y)` and `s += y` on a text, appended in the target's record,
// against the sum made first (the left operand parenthesised) and assigned.
// The right operand may be the target itself, or no text (the general rules
// of + then apply, or fail alike).
#define APPEND(setup, y)                                                                   \
  SpecialCase {                                                                            \
    setup "r = (r + " y ")\nr = (r + " y ")", setup "r = ((r) + " y ")\nr = ((r) + " y ")" \
  }
#define APPEND_COMPOUND(setup, y)              \
  SpecialCase {                                \
    setup "r += " y, setup "r = ((r) + " y ")" \
  }
#define METHOD_TEXT "class P {\n  m = {\n    end 1\n  }\n}\np = $P\nr = $str$((p -> \"m\"))\n"

INSTANTIATE_TEST_SUITE_P(
    AppendInPlace, SpecialForms,
    ::testing::Values(APPEND("r = \"ab\"\n", "\"cd\""), APPEND("r = \"\"\n", "\"\""),
                      APPEND("r = \"ab\"\n", "r"), APPEND("r = \"ab\"\nc = \"x\"\n", "c"),
                      APPEND("r = \"5\"\n", "3"), APPEND("r = \"5\"\n", "2.5"),
                      APPEND("r = \"5\"\nc = \"1\"\n", "c"), APPEND("r = \"ab\"\n", "1"),
                      APPEND("r = \"ab\"\nlist l\n", "l"), APPEND("r = 5\n", "\"x\""),
                      APPEND("r = \"ab\"\n", "nosuch"), APPEND("r = \"ab\"\ndelete r\n", "\"x\""),
                      APPEND(METHOD_TEXT, "\"x\""),
                      APPEND("class P {\n  x = 1\n}\np = $P\nr = (p -> \"origin\")\n", "\"x\""),
                      APPEND_COMPOUND("r = \"ab\"\n", "\"cd\""),
                      APPEND_COMPOUND("r = \"ab\"\n", "r"), APPEND_COMPOUND("r = \"5\"\n", "1"),
                      APPEND_COMPOUND(METHOD_TEXT, "\"x\"")));

// A function remembers its compiled body: calls must still run the text the
// function holds at that moment, however it came to hold it.
INSTANTIATE_TEST_SUITE_P(
    FunctionBodies, SpecialForms,
    ::testing::Values(
        SpecialCase{"f = {\n  end 1\n}\na = $f\nf = {\n  end 2\n}\nr = ($f * 10 + a)", "r = 21"},
        // The same length of text, perhaps in the same buffer.
        SpecialCase{"f = {\n  end 1\n}\na = $f\nf = {\n  end 3\n}\nr = $f", "r = 3"},
        SpecialCase{"f = {\n  end 1\n}\na = $f\ng = f\nf = {\n  end 2\n}\nr = ($g * 10 + $f)",
                    "r = 12"},
        SpecialCase{"f = {\n  end 1\n}\na = $f\ndelete f\nf = {\n  end 2\n}\nr = $f", "r = 2"},
        SpecialCase{"f = {\n  end 1\n}\na = $f\nf = $str$(f)\nr = $f", "f = 5\nr = $f"},
        SpecialCase{"f = {\n  end (x + 1)\n}\nx = 0\na = $f\nlist n\nadd n \"x\"\n"
                    "f = $setargmap$(f n)\nr = $f$(5)",
                    "r = 6"},
        // A body that gives its own function another text while it runs.
        SpecialCase{"f = {\n  f = {\n    end 2\n  }\n  end 1\n}\na = $f\nr = ($f * 10 + a)",
                    "r = 21"}));

// Members: a method read with `->` and called with arguments that run no
// code is called as the member itself, not a copy; `obj -> "name"` and an
// attribute path look a member up where it was found last time. Against
// the same steps through a copy held in a variable, parenthesised operands
// (which take the general path), or the plain result.
#define POINT "class P {\n  x = 1\n  m = {\n    end ((self -> \"x\") + arg0)\n  }\n}\np = $P\n"
INSTANTIATE_TEST_SUITE_P(
    Members, SpecialForms,
    ::testing::Values(
        SpecialCase{POINT "r = $(p -> \"m\")$(3)", POINT "m = (p -> \"m\")\nr = $m$((3))"},
        SpecialCase{POINT "r = $(p -> \"m\")", POINT "m = (p -> \"m\")\nr = $m"},
        SpecialCase{POINT "r = $(p -> \"nosuch\")$(3)", POINT "r = $((p) -> (\"nosuch\"))$(3)"},
        SpecialCase{POINT "q = 5\nr = $(q -> \"m\")$(3)", POINT "q = 5\nr = $((q) -> (\"m\"))$(3)"},
        // An argument that gives the member another value runs before the
        // call: the call still runs the method it read.
        SpecialCase{POINT "g = {\n  (p m) = {\n    end 7\n  }\n  end 2\n}\nr = $(p -> \"m\")$($g)",
                    POINT "g = {\n  (p m) = {\n    end 7\n  }\n  end 2\n}\nm = (p -> \"m\")\n"
                          "r = $m$($g)"},
        // A method that gives itself another value while it runs.
        SpecialCase{"class P {\n  m = {\n    (self m) = 5\n    end arg0\n  }\n}\np = $P\n"
                    "a = $(p -> \"m\")$(3)\nr = ($str$(a) + $typeof$((p -> \"m\")))",
                    "class P {\n  m = {\n    (self m) = 5\n    end arg0\n  }\n}\np = $P\n"
                    "m = (p -> \"m\")\na = $m$(3)\nr = ($str$(a) + $typeof$((p -> \"m\")))"},
        // A method that is a class, and one that is a builtin.
        SpecialCase{"class P {\n  class Q {\n    y = 4\n  }\n}\np = $P\n"
                    "q = $(p -> \"Q\")$(4)\nr = (q -> \"y\")",
                    "r = 4"},
        SpecialCase{"class P {\n  t = typeof\n}\np = $P\nr = $(p -> \"t\")$(p)",
                    "r = \"scaffold\""},
        // The read is a copy: changing it leaves the member as it was.
        SpecialCase{POINT "c = (p -> \"x\")\nc = 9\nr = ((p -> \"x\") + c)", "r = 10"},
        // One `->` (in get) and one path (in set) meet members of classes
        // that hold them at different places, and a value with none.
        SpecialCase{"class A {\n  a = 1\n  b = 2\n  z = 3\n}\nclass B {\n  z = 9\n}\n"
                    "get = {\n  end (arg0 -> \"z\")\n}\nset = {\n  (arg0 z) = arg1\n}\n"
                    "a = $A\nb = $B\n$set$(a 4)\n$set$(b 8)\n$set$(a 5)\n"
                    "r = ($get$(a) * 100 + $get$(b) * 10 + $get$(a))",
                    "r = 5085"},
        SpecialCase{"class A {\n  z = 3\n}\nget = {\n  end (arg0 -> \"z\")\n}\na = $A\n"
                    "r = $get$(a)\nr = $get$(5)",
                    "class A {\n  z = 3\n}\nget = {\n  end ((arg0) -> (\"z\"))\n}\na = $A\n"
                    "r = $get$(a)\nr = $get$(5)"},
        // A class's origin keeps its compiled body: a new origin text, also
        // one of the same length, or one that is a function, is built anew.
        SpecialCase{"class P {\n  x = 1\n}\na = $P\n(P origin) = \"{x = 5}\"\nb = $P\n"
                    "(P origin) = \"{x = 6}\"\nc = $P\n"
                    "r = ((a -> \"x\") * 100 + (b -> \"x\") * 10 + (c -> \"x\"))",
                    "r = 1056"},
        SpecialCase{"class P {\n  x = 1\n}\na = $P\n(P origin) = {x = 7}\nb = $P\nc = $b\n"
                    "r = ((a -> \"x\") * 100 + (b -> \"x\") * 10 + (c -> \"x\"))",
                    "r = 1077"}));
#undef POINT

// Expressions of whole numbers are worked out without a record per step;
// each row's `r` must be the same as the general paths give, also where an
// operand is no whole number or a step fails.
struct WholeCase {
  const char* setup;
  const char* expression;
};

class WholeSteps : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeSteps, AgreeWithTheGeneralPath) {
  expectSameBothWays(std::string(GetParam().setup) + "r = (" + GetParam().expression + ")");
}

#define AB "a = 5\nb = 7\n"
#define OBJ "class P {\n  s = 3\n  t = \"x\"\n  f = 1.5\n}\np = $P\n"
#define MIN "m = (0 - 2147483647)\nm = (m - 1)\nm = ((m * m) * -2)\n"
INSTANTIATE_TEST_SUITE_P(
    Expressions, WholeSteps,
    ::testing::Values(
        WholeCase{AB, "(((a * 3) + b) - (b / 2))"}, WholeCase{AB, "a + b * 2 - 1"},
        WholeCase{AB, "((((a))))"}, WholeCase{AB, "(a / 0) + (0 / b)"},
        WholeCase{AB, "((a < b) and (b > 3)) + (a == 5) + (a != 5)"},
        WholeCase{AB, "((a <= 5) or (b >= 8)) - 1"},
        WholeCase{MIN "a = (m - 1)\n", "((a + 1) * 1) - 1"},
        WholeCase{"a = 2147483647\n", "(a * a * a) + 1"}, WholeCase{MIN, "(m / -1) + 0"},
        WholeCase{MIN, "(m / 1) + 0"}, WholeCase{"a = 1.5\n", "((a * 2) + 1)"},
        WholeCase{AB, "(a * 2.5) + b"}, WholeCase{"a = \"12\"\n", "((a * 2) + 1)"},
        WholeCase{"a = \"x\"\n", "((a * 2) + 1)"}, WholeCase{"list a\n", "((a + 1) + 1)"},
        WholeCase{AB, "((nosuch * 2) + a)"}, WholeCase{AB, "((not a) + 1) + b"},
        WholeCase{AB, "(a : b) + 1"}, WholeCase{"f = {\n}\n", "(f + 1) + 2"},
        WholeCase{AB, "(a + ) + 1"}, WholeCase{"a = 5\n(a x) = 1\n", "(a + 1) + 1"},
        WholeCase{"e = $_getvars\ndelete e\n", "(e + 1) + 1"},
        WholeCase{OBJ, "((p -> \"s\") + 1) * (p -> \"s\")"},
        WholeCase{OBJ, "(1 + (p -> \"t\")) + 1"}, WholeCase{OBJ, "((p -> \"f\") + 1) + 1"},
        WholeCase{OBJ, "(1 + (p -> \"nosuch\")) + 1"}, WholeCase{OBJ, "(1 + (p -> 5)) + 1"},
        // The assignment stores a number straight into `r` when `r` holds
        // only a number or nothing: whole steps, a pair of numbers (floats
        // too), a member.
        WholeCase{AB, "a * 3"}, WholeCase{AB, "a / 0"}, WholeCase{AB, "a + 1.5"},
        WholeCase{"a = 1.5\n", "a * a"}, WholeCase{"a = 1.5\n", "a / 0"}, WholeCase{AB, "a / 2.5"},
        WholeCase{AB "r = 2.5\n", "b < 2.5"}, WholeCase{OBJ "r = 1\n", "p -> \"f\""},
        WholeCase{OBJ "r = 1\n", "p -> \"t\""}, WholeCase{OBJ "r = 1\n", "p -> \"nosuch\""},
        WholeCase{OBJ "r = 1\n", "p -> 5"},
        WholeCase{"a = 2147483647\nb = 0\nb = (b - a - 2)\n", "b / -1"},
        WholeCase{AB "r = 2.5\n", "a - b"}, WholeCase{AB "r = \"s\"\n", "a * 3"},
        WholeCase{AB "list r\n", "a + 1"}, WholeCase{AB "r = {\n}\n", "(a + 1) * b"},
        WholeCase{AB "r = 1\n(r x) = 2\n", "a < b"}, WholeCase{OBJ "r = 1\n", "p -> \"s\""},
        // A number literal, also into a record that is no bare scalar.
        WholeCase{"r = 1\n", "7"}, WholeCase{"r = 1\n", "-2.5"}, WholeCase{"r = 1\n", "\"7\""},
        WholeCase{"r = \"s\"\n", "7"}, WholeCase{"r = 1\n(r x) = 2\n", "7"},
        WholeCase{"r = 2.5\nr = $func$(r)\n", "7"}, WholeCase{"list r\n", "0.5"},
        // A group that missed once, met again with whole numbers.
        WholeCase{"f = {\n  end ((((arg0)) * 2) + 1)\n}\nx = $f$(1.5)\n", "$f$(3) + x"}));
#undef OBJ
#undef MIN
#undef AB

// A class body that only binds literals and functions gives later instances
// copies of the members an earlier run made. Each row's script must end as
// it does on the general paths, where every instance runs the body. The
// script makes instances before and after the copies start, one whose
// caller binds a member's name (that line then assigns the caller's
// variable), changes members through one instance and not the next, and
// runs methods on copied members.
struct TemplateCase {
  const char* body;  // the class statement without its closing brace
  const char* script;
};

class ClassTemplates : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(ClassTemplates, AgreeWithRunningTheBody) {
  expectSameBothWays(std::string(GetParam().body) + "}\n" + GetParam().script);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ClassTemplates,
    ::testing::Values(
        TemplateCase{"class K {\n  x = 0\n  s = \"hi\"\n  f = 1.5\n  m = {\n"
                     "    (self x) = ((self -> \"x\") + arg0)\n    end (self -> \"x\")\n  }\n"
                     "  x = 2\n  e = \"\"\n",
                     "mk = {\n  end $K\n}\nmkx = {\n  x = 5\n  i = $K\n  add r x\n  end i\n}\n"
                     "list r\nadd r $mk\nadd r $mk\nadd r $mk\nadd r $mkx\nadd r $mk\n"
                     "a = $mk\n(a x) = 9\n(a s) = \"changed\"\nadd r a\nb = $mk\nadd r b\n"
                     "add r $(a -> \"m\")$(1)\nadd r $(b -> \"m\")$(1)\nadd r $K\nx = 1\n"
                     "add r $K\nadd r x\nr = r"},
        // Members named twice, and a body with no members at all.
        TemplateCase{"class D {\n  y = 1\n  y = \"two\"\n  z = {\n  }\n  y = 3.5\n",
                     "list r\nadd r $D\nadd r $D\nadd r $D\nd = $D\nr = r"},
        TemplateCase{"class E {\n", "list r\nadd r $E\nadd r $E\nadd r $E\nr = r"},
        // A member named as an argument: called with arguments, and from a
        // function whose own argument its caller's view shows.
        TemplateCase{"class A {\n  arg0 = 1\n  y = 2\n",
                     "g = {\n  end $A\n}\nlist r\nadd r $A\nadd r $A\nadd r $A\n"
                     "add r $g$(7)\nadd r $g$(7)\nadd r $A$(4)\nadd r $A$(4)\nadd r $A\n"
                     "r = r"},
        // The caller's names taken as known to lack the members: called
        // again and again from the same Scopes, which then get one of the
        // names (at the top, in a loop pass, in a function), or a pass
        // list that shows one.
        TemplateCase{"class N {\n  x = 0\n  m = {\n    end (self -> \"x\")\n  }\n",
                     "list r\ni = 0\nuntil (i < 3) {\n  add r $N\n  i += 1\n}\nx = 7\n"
                     "add r $N\nadd r x\nf = {\n  add r $N\n  add r $N\n  m = 3\n  add r $N\n"
                     "  add r m\n}\n$f\n$f\nh = {\n  end $N\n}\nadd r $h$L(N)\n"
                     "add r $h$L(N x)\nadd r $N\nr = r"}));

// A callee is read before the arguments: arguments that give it another
// value in place do not change what is called. Arguments without calls,
// blocks or index reads cannot, and the callee's own Value is called.
// One operator between two terms that are not both names or literals:
// against the same step applied to variables holding the terms' values,
// the left term evaluated first.
#define TWICE "f = {\n  s += arg0\n  end (arg0 + arg0)\n}\ns = \"\"\n"
#define DOUBLE "g = {\n  end (arg0 * 2)\n}\n"
INSTANTIATE_TEST_SUITE_P(
    TwoTerms, SpecialForms,
    ::testing::Values(
        SpecialCase{TWICE "r = ($f$(\"a\") + $f$(\"b\"))\nr = (r + s)",
                    TWICE "x = $f$(\"a\")\ny = $f$(\"b\")\nr = (x + y)\nr = (r + s)"},
        SpecialCase{DOUBLE "r = ($g$(2) * $g$(3))", DOUBLE "x = $g$(2)\ny = $g$(3)\nr = (x * y)"},
        SpecialCase{DOUBLE "r = ($g$(2) < \"5\")", DOUBLE "x = $g$(2)\nr = (x < \"5\")"},
        SpecialCase{"r = (\"a\" + $str$(5))", "x = $str$(5)\nr = (\"a\" + x)"},
        SpecialCase{"a = 4\nr = ((a - 1) - (a * 2))",
                    "a = 4\nx = (a - 1)\ny = (a * 2)\nr = (x - y)"},
        SpecialCase{"r = ($str$(1) -> 2)", "x = $str$(1)\nr = (x -> 2)"},
        SpecialCase{"r = ($str$(1) nosuch 2)", "x = $str$(1)\nr = (x nosuch 2)"},
        SpecialCase{"r = 0\nr = ($nosuch$(1) + 2)", "r = 0\nx = $nosuch$(1)\nr = (x + 2)"}));
#undef TWICE
#undef DOUBLE

#define TWO_FUNCTIONS "f = {\n  end (arg0 * 2)\n}\ng = {\n  f = {\n    end 7\n  }\n  end 3\n}\n"
INSTANTIATE_TEST_SUITE_P(
    Callees, SpecialForms,
    ::testing::Values(SpecialCase{TWO_FUNCTIONS "r = $f$($g)", "r = 6"},
                      SpecialCase{TWO_FUNCTIONS "r = $(f)$($g)", "r = 6"},
                      SpecialCase{TWO_FUNCTIONS "r = $f$({\n  end $g\n})", "r = 6"},
                      SpecialCase{TWO_FUNCTIONS "r = $f$((1 + 2))", "r = 6"},
                      SpecialCase{TWO_FUNCTIONS "x = $f$($g)\nr = ($f$(0) + x)", "r = 13"},
                      SpecialCase{TWO_FUNCTIONS "h = f\nr = $h$($g)", "r = 6"}));
#undef TWO_FUNCTIONS

// `end NAME` keeps the Value bound to NAME until the result is taken: it
// must come out as the Value was at `end`, whether the name was an
// argument (handed over as the call lets go of it), a local (reset as its
// run ends), a list element, or a caller's variable changed later on.
INSTANTIATE_TEST_SUITE_P(
    EndValues, SpecialForms,
    ::testing::Values(
        SpecialCase{"f = {\n  end arg0\n}\na = 5\nr = $f$(a)\na = 6", "a = 6\nr = 5"},
        SpecialCase{"f = {\n  t = 5\n  end t\n}\nr = $f$()", "r = 5"},
        SpecialCase{"f = {\n  t = 7\n  compare 1 {\n    end t\n  }\n}\nr = $f$()", "r = 7"},
        SpecialCase{"f = {\n  list t\n  add t 1\n  end t\n}\nr = $f$()", "list r\nadd r 1\nr = r"},
        SpecialCase{"f = {\n  list t\n  add t 4\n  index t 0 e\n  end e\n}\nr = $f$()", "r = 4"},
        SpecialCase{"f = {\n  list t\n  add t arg0\n  end arg0\n}\nr = $f$(3)", "r = 3"},
        SpecialCase{"f = {\n  each arg0 {\n    end element\n  }\n}\nlist l\nadd l \"e\"\n"
                    "r = $f$(l)\nr = (r + \"!\")",
                    "r = \"e!\""},
        SpecialCase{"x = 1\nf = {\n  end x\n}\ng = {\n  x = 5\n  end 0\n}\n"
                    "r = ($f$() + $g$())",
                    "r = 1"},
        SpecialCase{"x = 1\nf = {\n  end x\n}\ng = {\n  x = 5\n  end 0\n}\n"
                    "h = {\n  end (arg0 + arg1)\n}\nr = $h$($f$() $g$())",
                    "r = 1"},
        SpecialCase{"f = {\n  compare (arg0 < 2) {\n    end arg0\n  }\n"
                    "  end ($f$((arg0 - 1)) + $f$((arg0 - 2)))\n}\nr = $f$(15)",
                    "r = 610"},
        SpecialCase{"f = {\n  end arg0\n}\nlist l\nadd l 2\nr = $f$(l)\nadd r 3\nr = l",
                    "list r\nadd r 2\nr = r"},
        // A loop left by `end` lets its run go on: later lines must not
        // change the value.
        SpecialCase{"f = {\n  until 1 {\n    end arg0\n  }\n  arg0 = 99\n}\nr = $f$(5)", "r = 5"},
        SpecialCase{"x = 3\nf = {\n  each \"ab\" {\n    compare 1 {\n      end x\n    }\n  }\n"
                    "  x = 7\n}\nr = $f$()",
                    "x = 7\nr = 3"}));

// `each` over a text walks the characters the text had when the loop
// began, one new string each, whatever the body does to the text or to
// `element`; an `end` in the body hands its element out of the loop.
INSTANTIATE_TEST_SUITE_P(
    EachOverText, SpecialForms,
    ::testing::Values(
        SpecialCase{"w = \"abc\"\nr = \"\"\neach w {\n  w = \"zz\"\n  r = (r + element)\n}",
                    "r = \"abc\""},
        SpecialCase{"w = \"ab\"\nr = \"\"\neach w {\n  r = (r + element)\n  element = \"q\"\n}\n"
                    "r = (r + w)",
                    "r = \"abab\""},
        SpecialCase{"w = \"xy\"\nlist r\neach w {\n  add r element\n}\nadd r w\nr = r",
                    "list r\nadd r \"x\"\nadd r \"y\"\nadd r \"xy\"\nr = r"},
        SpecialCase{"f = {\n  each arg0 {\n    compare (element == \"b\") {\n      end element\n"
                    "    }\n  }\n}\nr = $f$(\"abc\")",
                    "r = \"b\""}));

// A function literal keeps where it was written: the same text run from two
// files (one compiled tree) makes functions that report errors at their own
// file's line.
TEST(FunctionLiterals, ReportTheirOwnPlace) {
  registerBuiltins();
  Scope global;
  const char* define = "f = {\n  end nosuch\n}";
  for (const char* file : {"one.VORK", "two.VORK", "one.VORK"}) {
    runText(define, &global, &global, file);  // f stays in global
    try {
      runText("r = $f", &global, &global, "");
      ADD_FAILURE() << "no error";
    } catch (const VorkError& e) {
      EXPECT_EQ(e.location(), std::string(file) + ":2");
    }
  }
  runText(define, &global, &global, "");  // from no file
  try {
    runText("r = $f", &global, &global, "");
    ADD_FAILURE() << "no error";
  } catch (const VorkError& e) {
    EXPECT_EQ(e.location(), "");
  }
}

// A call binds "arg0", "arg1", ... and a method's "self" straight into its
// argument Scope in name order; the same names given through setargmap are
// bound the general way. A recursion deeper than layers stack rebinds a
// global name in every call: each call reads the value its caller bound,
// and the top level keeps its own.
#define NAMES_LIST "list n\nadd n \"arg0\"\nadd n \"arg1\"\n"
#define RECURSION(named)                                                        \
  "g = 0\nlist lst\ni = 0\nuntil (i < 30) {\n  add lst (i + 10)\n  i += 1\n}\n" \
  "list out\nf = {\n  add out g\n  index lst arg0 g\n"                          \
  "  compare (arg0 < 25) {\n    $f$((arg0 + 1))\n  }\n}\n" named "$f$(0)\nadd out g\nr = out"
INSTANTIATE_TEST_SUITE_P(
    ArgumentBinding, SpecialForms,
    ::testing::Values(
        SpecialCase{"f = {\n  end ((arg0 * 10) + arg1)\n}\nr = $f$(4 \"5\")",
                    "f = {\n  end ((arg0 * 10) + arg1)\n}\n" NAMES_LIST
                    "f = $setargmap$(f n)\nr = $f$(4 \"5\")"},
        // One argument: the callee reads its caller's arg1.
        SpecialCase{"f = {\n  end (arg0 + arg1)\n}\ng = {\n  end $f$(100)\n}\nr = $g$(1 2)",
                    "f = {\n  end (arg0 + arg1)\n}\nlist n\nadd n \"arg0\"\n"
                    "f = $setargmap$(f n)\ng = {\n  end $f$(100)\n}\nr = $g$(1 2)"},
        SpecialCase{
            "class Pt {\n  v = 5\n  m = {\n    end (((self -> \"v\") * 10) + arg0)\n  }\n}\n"
            "p = $Pt\nr = $(p -> \"m\")$(7)",
            "class Pt {\n  v = 5\n  m = {\n    end (((self -> \"v\") * 10) + arg0)\n  }\n"
            "  " NAMES_LIST "  m = $setargmap$(m n)\n}\np = $Pt\nr = $(p -> \"m\")$(7)"},
        SpecialCase{RECURSION(""), RECURSION("list n\nadd n \"arg0\"\nf = $setargmap$(f n)\n")},
        SpecialCase{RECURSION(""),
                    "list out\nadd out 0\ni = 0\nuntil (i < 25) {\n  add out (i + 10)\n"
                    "  i += 1\n}\nadd out 0\nr = out"}));

TEST(FunctionBodies, GoWithTheTextOfAFunction) {
  CodeRef code = compileText("end 1");
  Ref f = Value::makeFunc("{end 1}");
  f->rememberCode(code);
  EXPECT_EQ(f->rememberedCode(), code);
  EXPECT_EQ(Value::copyOf(*f)->rememberedCode(), code);
  Ref assigned = Value::makeList({Value::make()});
  *assigned = *f;
  EXPECT_EQ(assigned->rememberedCode(), code);
  assigned->assignFrom(Value::makeFunc("{end 2}"));
  EXPECT_EQ(assigned->rememberedCode(), nullptr);
  assigned->assignFrom(Value::copyOf(*f));  // taken over from a fresh copy
  EXPECT_EQ(assigned->rememberedCode(), code);
  assigned->assignFrom(Value::makeString("{end 1}"));
  EXPECT_EQ(assigned->rememberedCode(), nullptr);
  // Converted to a string, the same text keeps the same code.
  EXPECT_EQ(convertTo(*f, "string")->rememberedCode(), code);
  Ref trimmed = Value::copyOf(*f);
  trimmed->setType(Type::String);  // as a conversion leaves it
  trimmed->trimToType();
  trimmed->setType(Type::Func);
  EXPECT_EQ(trimmed->rememberedCode(), nullptr);
  Ref number = Value::makeInteger(1);
  number->rememberCode(code);  // only a record with text keeps one
  EXPECT_EQ(number->rememberedCode(), nullptr);
  f->reset();
  f->setType(Type::Func);
  EXPECT_EQ(f->rememberedCode(), nullptr);
  // A string (a class's origin) keeps one too, for readers that check it.
  Ref origin = Value::makeString("{end 1}");
  origin->rememberCode(code);
  EXPECT_EQ(origin->rememberedCode(), code);
  number->rememberCode(code);
  EXPECT_EQ(number->rememberedCode(), nullptr);
}

// A recursive call runs the body its caller runs without holding it again:
// the outermost call holds it. Here the deepest level gives the function
// another text while the levels above it still have lines of the old body to
// run. The old body is held by nothing else: the function was made by code
// that exec ran and let go of (a literal's tree keeps its body while the
// literal's code lives), and the text is too large for the code cache to
// keep, so a missing hold shows as a use-after-free under the sanitizers.
// The levels then call the new text.
TEST(FunctionBodies, StayWhileRecursiveCallsRunThem) {
  const std::string pad(1200000, 'x');  // past what the code cache keeps
  const std::string script =
      "nl = $chr$(10)\nq = $chr$(34)\n"
      "t = (\"{\" + nl + \"pad = \" + q + \"" +
      pad +
      "\" + q + nl + \"compare (arg0 > 0) {\" + nl + \"n = $f$((arg0 - 1))\" + nl + \"}\" + nl"
      " + \"compare (arg0 == 0) {\" + nl + \"f = {\" + nl + \"end 100\" + nl + \"}\" + nl"
      " + \"}\" + nl + \"end (arg0 + $f$(0))\" + nl + \"}\")\n"
      "s = (\"f = \" + t)\nexec s\n"
      "r = ($f$(3) * 1000 + $f)";
  EXPECT_EQ(outcome(script.c_str()), "integer 103100");
}

// Shortcuts of the executor, the calls and the name lookups, each row a
// script that takes the shortcut named above it: with the shortcuts on it
// must end as on the general paths.
class Shortcuts : public ::testing::TestWithParam<const char*> {};

TEST_P(Shortcuts, AgreeWithTheGeneralPath) {
  expectSameBothWays(GetParam());
}

// A runaway recursion through a body of one `end` line (runLoneEndBody) ends
// as on the general path: "recursion too deep". Under AddressSanitizer levels
// are counted, to a depth this thread's default stack does not hold; the
// fuzz targets, which run on a stack of their own, take this case there
// (seed shortcut-lone-end-body-deep).
TEST(LoneEndBody, RunawayRecursionEndsAsOnTheGeneralPath) {
#ifdef VORK_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer build: levels are counted, to a depth a thread's "
                  "default stack does not hold";
#endif
  const char* script = "f = {\n  end $f$(arg0)\n}\nr = 1\nr = $f$(1)";
  EXPECT_NE(outcome(script).find("recursion too deep"), std::string::npos) << outcome(script);
  expectSameBothWays(script);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, Shortcuts,
    ::testing::Values(
        // Argument sharing: a builtin that only reads is given the caller's
        // Values themselves (print, size, typeof, chr, hasattr, getattr).
        "s = \"abc\"\nr = ($size$(s) * 10 + $size$((s + \"d\")))\nr = (r + $size$(s))",
        "list l\nadd l 1\nadd l 2\nr = ($size$(l) + $chr$(65) + $typeof$(l))",
        "class P {\n  x = 3\n}\np = $P\nr = ($hasattr$(p \"x\") + $getattr$(p \"x\"))",
        "f = {\n  s = \"xy\"\n  end $size$(s)\n}\nr = ($f + $size$(\"abc\"))",
        // runLoneEnd: a compare block that is one `end` line, run in place.
        "f = {\n  compare (arg0 < 2) {\n    end arg0\n  }\n  end 7\n}\nr = ($f$(1) * 10 + $f$(5))",
        "f = {\n  x = 4\n  compare (arg0 < 2) {\n    end x\n  }\n  end\n}\nr = ($f$(1) + $f$(3))",
        "f = {\n  compare 1 {\n    end\n  }\n  end 5\n}\nr = $f",
        // The compare borrow: a compare block reads its caller's outer Scope
        // in place, and gets a layer only when it rebinds.
        "a = 1\ncompare 1 {\n  a = 2\n  b = 3\n  list a\n}\nr = a",
        "a = 1\ncompare 1 {\n  list a\n  add a 5\n}\nr = a",
        "list a\nadd a 1\ni = 0\nuntil (i < 3) {\n  compare (i > 0) {\n    index a 0 a\n  }\n"
        "  i += 1\n}\nr = a",
        "f = {\n  compare (arg0 > 0) {\n    arg0 = (arg0 + 1)\n    list q\n  }\n  end arg0\n}\n"
        "r = $f$(4)",
        // ... also inside an until pass that has changed no name yet (its
        // loop scope is its outer and local Scope at once).
        "i = 0\nr = 0\nuntil (i < 3) {\n  k = (i * 2)\n  compare (i > 0) {\n    list k\n    m = 1\n"
        "    r += i\n  }\n  compare (k > 1) {\n    r += (k * 10)\n    end\n  }\n  i += 1\n}",
        "list a\nadd a 5\ni = 0\nr = 0\nuntil (i < 3) {\n  compare (i < 2) {\n    index a 0 i\n"
        "    r += i\n  }\n  i += 1\n}",
        // The lazy copy of the outer Scope of an until pass: rebinding a name
        // that existed before the pass is lost at its end; new names last.
        "a = 1\ni = 0\nuntil (i < 3) {\n  list a\n  n = (i + 10)\n  i += 1\n}\nr = (a + i)",
        "a = 1\ni = 0\nuntil (i < 2) {\n  compare (i == 0) {\n    m = 5\n  }\n  k = i\n"
        "  i += 1\n}\nr = (a + i)",
        "i = 0\nr = 0\nuntil (i < 4) {\n  compare (i > 1) {\n    list r\n  }\n  r += i\n"
        "  i += 1\n}",
        // A text appended in place: every holder of the record sees it (a
        // list element, a caller's variable as an argument or in a block).
        "list l\nadd l \"a\"\nindex l 0 s\ns = (s + \"b\")\ns += s\nindex l 0 r",
        "s = \"a\"\nf = {\n  s = (s + arg0)\n}\n$f$(\"b\")\n$f$(\"c\")\nr = s",
        "f = {\n  arg0 = (arg0 + \"!\")\n  end arg0\n}\ns = \"a\"\nr = ($f$(s) + s)",
        "r = \"\"\neach \"abc\" {\n  element = (element + element)\n  r = (r + element)\n}",
        "r = \"\"\ni = 0\nuntil (i < 5) {\n  r = (r + $str$(i))\n  compare (i == 2) {\n"
        "    r = (r + r)\n  }\n  i += 1\n}",
        "list l\nadd l \"a\"\nindex l 0 s\nindex l 0 t\ns = (t + \"b\")\nr = (s + t)",
        // The light nested runs (runPasses, runEachPasses, runBorrowingBlock):
        // an `end` in a pass, an each pass and a compare block that reads in
        // place, with a value bound to one of the run's own locals (copied
        // before they are reset) or to a name outside; names made in a pass
        // last into the next, rebindings of outer names do not.
        "f = {\n  i = 0\n  until (i < 5) {\n    k = (i * 3)\n    compare (i == 3) {\n"
        "      end k\n    }\n    i += 1\n  }\n  end 99\n}\nr = ($f * 100 + $f)",
        "f = {\n  each \"abc\" {\n    y = (element + \"!\")\n    end y\n  }\n}\nr = $f",
        "f = {\n  each \"abc\" {\n    x = (element + \"?\")\n    compare (element == \"b\") {\n"
        "      end x\n    }\n  }\n  end 0\n}\nr = $f",
        "f = {\n  compare 1 {\n    z = 5\n    end z\n  }\n}\nr = ($f + $f)",
        // ... and a compare block in a block scope (the run has locals).
        "f = {\n  x = 5\n  compare (arg0 > 1) {\n    y = (x + arg0)\n    end y\n  }\n  compare 1 "
        "{\n"
        "    end x\n  }\n}\nr = ($f$(3) * 100 + $f$(1))",
        "a = 1\ni = 0\nr = 0\nuntil (i < 3) {\n  list a\n  compare (i > 0) {\n    r += i\n    z = "
        "1\n"
        "    a = 7\n  }\n  i += 1\n}\nr = (r + a * 10)",
        "f = {\n  compare (arg0 > 1) {\n    end arg0\n  }\n  end 0\n}\nr = ($f$(3) + $f$(1))",
        "a = 1\ni = 0\nr = 0\nuntil (i < 3) {\n  compare (i > 0) {\n    r += m\n  }\n  m = (i + "
        "10)\n"
        "  a = 5\n  i += 1\n}\nr = (r + a * 1000)",
        "r = 0\neach \"abc\" {\n  print = 5\n  r += 1\n}\nr = (r + $size$(\"xyz\"))",
        "r = \"\"\ni = 0\nuntil (i < 3) {\n  compare (i == 1) {\n    r = (r + \"x\")\n    q = 1\n"
        "  }\n  r = (r + $str$(i))\n  i += 1\n}",
        "r = 0\neach \"ab\" {\n  compare (element == \"b\") {\n    r = nosuch\n  }\n  r += 1\n}",
        // runLoneAssignment: a borrowing compare block of one assignment
        // line into a record it finds, run in the run itself; one that would
        // bind a name (a name not found, a path) runs as a block.
        "r = 0\ni = 0\nuntil (i < 4) {\n  compare (i > 1) {\n    r += i\n  }\n  compare (i == 0) "
        "{\n"
        "    t = 5\n  }\n  i += 1\n}",
        "r = 0\ncompare 1 {\n  t = 5\n}\ncompare 1 {\n  r = t\n}",
        "s = \"a\"\ni = 0\nuntil (i < 3) {\n  compare (i > 0) {\n    s = (s + \"b\")\n  }\n"
        "  i += 1\n}\nr = s",
        "f = {\n  r = 0\n  compare (arg0 > 1) {\n    r = arg0\n  }\n  end r\n}\nr = ($f$(5) + "
        "$f$(1))",
        "r = 1\ncompare 1 {\n  r = $nosuch$(1)\n}",
        "class P {\n  x = 1\n}\np = $P\ni = 0\nuntil (i < 2) {\n  compare 1 {\n    (p x) += 5\n  "
        "}\n"
        "  i += 1\n}\nr = (p -> \"x\")",
        "r = 0\nf = {\n  r += 1\n  end r\n}\ni = 0\nuntil (i < 3) {\n  compare 1 {\n"
        "    r = ($f + 1)\n  }\n  i += 1\n}",
        "list l\nadd l $bytes$((0 : 3))\nadd l $str$(5)\nr = 0\neach l {\n  compare 1 {\n"
        "    r += $size$(element)\n  }\n  r += (not element)\n}",
        // An assignment to a name found in place: number literals into bare
        // scalars, `op=` with a literal, and every other target and value
        // the general way (a text, a list, a float, a name with no Value, a
        // path, a value that is no number, an empty expression).
        "r = 1\ni = 0\nuntil (i < 3) {\n  r = 7\n  r += 2\n  r *= 3\n  r -= 0.5\n  i += 1\n}",
        "r = \"ab\"\nr = 7\nr += 1", "list r\nr = 7", "r = 1.5\nr = 7\nr /= 2",
        "r = \"5\"\nr += 1\nr += \"x\"", "r = 1\ndelete r\nr = 7", "r = 1\nr = \"abc\"",
        "r = 1\nr = 2.5\nr = -3", "r = 1\nr = ()", "r = 5\nr += ()", "r = 5\nr = 7 8",
        "class P {\n  x = 1\n}\nr = $P\n(r x) = 7\n(r x) += 1\nr = (r -> \"x\")",
        "r = 2\nr = (r * r)\nr += r\nr = (r / 0)", "r = 3\nr ?= 1",
        "r = 3\nr =", "f = {\n  end 0\n}\nr = f\nr = 7\nr = ($f + r)",
        // `x op= value` on a whole number with a value worked out without a
        // record, and a lone name's number stored into the target; values
        // that are floats, texts, lists, converted records, unbound, or
        // steps the general way takes (a division by 0, one that overflows).
        "r = 5\ni = 0\nuntil (i < 3) {\n  r += (r * 3)\n  r -= i\n  i += 1\n}",
        "r = 5\nx = 2.5\nr += x", "r = 5\nx = \"3\"\nr += x", "r = 5\nlist x\nr += x",
        "r = 7\nr /= (r - 7)", "r = -9223372036854775807\nr -= 1\nr /= -1", "r = 5\nr += nosuch",
        "r = 5\nr *= (2.5 * 2)", "r = 2147483647\nr *= (r * r)", "x = 3\nr = 1\nr = x",
        "x = 2.5\nr = 1\nr = x", "x = \"s\"\nr = 1\nr = x", "list x\nr = 1\nr = x",
        "x = $str$(5)\nx = $int$(x)\nr = 0\nr = x\nr = (r + $str$(r))",
        "f = {\n  end 1\n}\nr = 0\nr = f\nr = $r", "r = 1\nr = nosuch",
        // A choice of texts, "(n == \"a\") or (n == \"b\")", read by its
        // name's text from the second time on: names bound to texts, to
        // numbers, to a number's text, to nothing; chains of two names, with
        // `and` or `not`, of other operators.
        "r = 0\neach \"aexiou7\" {\n  compare ((element == \"a\") or (element == \"e\") or "
        "(element == \"i\")) {\n    r += 1\n  }\n}",
        "list l\nadd l \"a\"\nadd l 5\nadd l \"5\"\nadd l 5.0\nadd l $str$(5)\nr = 0\neach l {\n"
        "  compare ((element == \"a\") or (element == \"5\")) {\n    r += 1\n  }\n}",
        "a = \"x\"\nr = 0\ni = 0\nuntil (i < 4) {\n  compare ((a == \"x\") or (a == \"y\")) {\n"
        "    r += 1\n  }\n  compare (i == 1) {\n    delete a\n  }\n  i += 1\n}",
        "a = \"x\"\nb = \"y\"\nr = 0\ni = 0\nuntil (i < 3) {\n  compare ((a == \"q\") or (b == "
        "\"y\")) {\n    r += 1\n  }\n  i += 1\n}",
        "a = \"x\"\nr = 0\ni = 0\nuntil (i < 3) {\n  compare ((a == \"x\") and (a == \"y\")) {\n"
        "    r += 1\n  }\n  compare ((a == \"q\") or not (a == \"y\")) {\n    r += 10\n  }\n"
        "  compare ((a != \"q\") or (a == \"\")) {\n    r += 100\n  }\n  i += 1\n}",
        "r = 0\neach \"abcab\" {\n  compare ((element == \"\") or (element == \"ab\") or (element "
        "== \"b\")) {\n    r += 1\n  }\n}",
        // `each` over a text: the record of one pass's character made the
        // next one in place when nothing else holds it. Bodies that keep,
        // change, rebind or hand on `element`.
        "list l\neach \"abc\" {\n  add l element\n  element = (element + \"z\")\n}\nr = l",
        "r = 0\neach \"abc\" {\n  element = 5\n  r += element\n}",
        "list l\nadd l \"q\"\neach \"abc\" {\n  index l 0 element\n  element = (element + "
        "\"x\")\n}\n"
        "index l 0 r",
        "r = \"\"\neach \"ab\" {\n  list element\n  each \"cd\" {\n    r = (r + element)\n  }\n}",
        "f = {\n  each \"abc\" {\n    compare (element == \"b\") {\n      end element\n    }\n  "
        "}\n}\n"
        "r = $f",
        "f = {\n  arg0 = (arg0 + \"!\")\n  end arg0\n}\nr = \"\"\neach \"abc\" {\n"
        "  r = (r + $f$(element) + element)\n}",
        "list l\nadd l \"xy\"\nr = \"\"\neach \"abc\" {\n  each l {\n    r = (r + element)\n  }\n"
        "  r = (r + element)\n}",
        // The trim of a line's names, skipped when the run (or the until
        // pass before) looked since the last record waited: a record seen by
        // no line keeps what a conversion left, one a line sees does not.
        "class K {\n  x = 0\n}\no = $K\n(o x) = $bytes$((0 : 4))\ni = 0\nr = 0\n"
        "until (i < 3) {\n  y = $bytes$((0 : 3))\n  r += $size$(y)\n  r += $size$((o -> \"x\"))\n"
        "  i += 1\n}",
        "list l\nadd l $bytes$((0 : 3))\nr = $size$($eval$(\"q\" (0 : 0)))\nindex l 0 e\n"
        "r = ($size$(e) * 10 + $size$(l))",
        "list l\nadd l $bytes$((0 : 3))\nadd l $str$(5)\nr = 0\neach l {\n  r += $size$(element)\n"
        "  r += (not element)\n}",
        "class K {\n  x = 0\n}\no = $K\n(o x) = $str$(7)\nf = {\n  end (not o -> \"x\")\n}\n"
        "r = ($f * 10 + (not o -> \"x\"))",
        // The steal path of assignFrom: a fresh result's payload is taken.
        "a = \"x\"\nb = a\na = (a + \"y\")\nr = (b + a)",
        "list l\nadd l 1\nm = l\nl = (0 : 3)\nr = ($size$(m) * 10 + $size$(l))",
        "class P {\n  x = 1\n}\np = $P\nq = p\np = $P\n(p x) = 5\nr = ((q -> \"x\") + (p -> "
        "\"x\"))",
        "x = 1\nx = \"s\"\nx = 2.5\nx = (0 : 2)\nx = 7\nr = x",
        // The builtin filter: names that are no builtin's, and builtins
        // rebound by the script.
        "print = 5\nr = (print + 1)", "_x = 1\nsize = {\n  end 9\n}\nr = ($size$(\"ab\") + _x)",
        "l = 5\nlisT = 6\nr = (l + lisT)",
        // The no-hold of a recursive call, and the reuse of its body: a
        // function that replaces itself while it runs.
        "f = {\n  compare (arg0 > 0) {\n    end ($f$((arg0 - 1)) + 1)\n  }\n  end 0\n}\nr = "
        "$f$(30)",
        "f = {\n  g = f\n  f = {\n    end 100\n  }\n  compare (arg0 > 0) {\n"
        "    end ($g$((arg0 - 1)) + $f$(0))\n  }\n  end 1\n}\nr = $f$(3)",
        // callInPlace and its CallFrame: a function reads its caller's names
        // in place and its arguments from a frame; fewer arguments read the
        // caller's; a change of name binds the frame's arguments in a layer.
        "f = {\n  end (arg0 + arg1)\n}\ng = {\n  end $f$((arg0 * 10))\n}\nr = $g$(1 2)",
        "f = {\n  arg0 = 5\n  x = 1\n  end (arg0 + arg1)\n}\nr = $f$(1 2)",
        "f = {\n  list arg0\n  end $size$(arg0)\n}\nr = $f$(7)",
        "y = 1\nf = {\n  y = (y + arg0)\n}\n$f$(5)\n$f$(6)\nr = y",
        "f = {\n  exec \"z = (arg0 * 2)\"\n  end z\n}\nr = $f$(21)",
        "f = {\n  end $_getvars\n}\nr = $size$($f$(1 2))",
        "class C {\n  v = 2\n  m = {\n    end ((self -> \"v\") * arg0)\n  }\n}\nc = $C\n"
        "f = {\n  end $(c -> \"m\")$(arg0)\n}\nr = $f$(4)",
        // Lookup caches: a name found where it was last time, through layers
        // of recursive calls, a name that goes missing, a name bound anew.
        "n = 0\nf = {\n  n += 1\n  compare (arg0 > 0) {\n    $f$((arg0 - 1))\n  }\n}\n"
        "$f$(20)\nr = n",
        "i = 0\nr = 0\nuntil (i < 3) {\n  compare (i == 1) {\n    exec \"q = 1\"\n  }\n"
        "  r += i\n  i += 1\n}",
        "a = 1\nf = {\n  end a\n}\nx = $f\na = 2\ny = $f\ndelete a\nr = (x * 10 + y)",
        "f = {\n  end $g\n}\ng = {\n  end arg0\n}\nr = $f$(3)",
        // Member reads and attribute paths with hints, over classes that hold
        // a name at different places.
        "class A {\n  a = 1\n  z = 2\n}\nclass B {\n  z = 3\n}\nlist l\n"
        "add l $A\nadd l $B\nadd l $A\nr = 0\neach l {\n  r = ((r * 10) + (element -> \"z\"))\n"
        "  (element z) = 0\n}",
        // Class templates: instances copied from a template.
        "class K {\n  x = 1\n  m = {\n    (self x) += 1\n  }\n}\na = $K\nb = $K\n$(a -> \"m\")\n"
        "r = ((a -> \"x\") * 10 + (b -> \"x\"))",
        // A body of one `end` line run without runBlock (runLoneEndBody):
        // values, `end` without one, an error in the line, an argument the
        // caller's frame lends, a method's self, a nested call in the line.
        "f = {\n  end (arg0 * 2)\n}\nr = ($f$(3) + $f$(4))", "f = {\n  end\n}\nr = ($f$(1) + 5)",
        "f = {\n  end (arg0 + q)\n}\nr = 1\nr = $f$(2)",
        "f = {\n  end (arg0 + arg1)\n}\ng = {\n  end $f$(1)\n}\nr = $g$(5 6)",
        "f = {\n  end $g$((arg0 + 1))\n}\ng = {\n  end (arg0 * 3)\n}\nr = ($f$(1) + $f$(2))",
        "class C {\n  v = 2\n  m = {\n    end ((self -> \"v\") * arg0)\n  }\n}\nc = $C\n"
        "r = ($(c -> \"m\")$(4) + $(c -> \"m\")$(5))",
        // A body of `end` and `compare` lines run without runBlock
        // (runResultBody): a compare block that binds and rebinds names,
        // one whose condition fails, a body that ends without `end`, an
        // error in a condition, a record that waits for a trim.
        "f = {\n  compare (arg0 > 1) {\n    x = (arg0 * 2)\n    arg0 = 7\n    end (x + arg0)\n  }\n"
        "  end arg0\n}\nx = 1\nr = ($f$(3) * 100 + $f$(1) * 10 + x)",
        "f = {\n  compare (arg0 > 1) {\n    y = 5\n  }\n\n  compare 0 {\n    end 9\n  }\n}\n"
        "r = ($f$(3) + 1)",
        "f = {\n  compare (arg0 > q) {\n    end 1\n  }\n  end 2\n}\nr = 1\nr = $f$(1)",
        "class K {\n  x = 0\n}\no = $K\n(o x) = $str$(7)\nf = {\n  compare 1 {\n    y = 1\n  }\n"
        "  end (not o -> \"x\")\n}\nr = ($f * 10 + (not o -> \"x\"))",
        // While a record waits for a trim, a call's run that reads its
        // caller's Scope in place starts from the caller's look
        // (adoptCallerLook): two calls in one line, recursion, a callee
        // that reads the waiting record, one that makes another wait.
        "class K {\n  x = 0\n}\no = $K\n(o x) = $bytes$((0 : 4))\nf = {\n  compare (arg0 > 0) {\n"
        "    end ($f$((arg0 - 1)) + $f$((arg0 - 2)))\n  }\n  end 1\n}\nr = $f$(6)",
        "list l\nadd l $bytes$((0 : 3))\nf = {\n  compare (arg0 > 0) {\n"
        "    end ($f$((arg0 - 1)) + $size$(l))\n  }\n  end $size$(l)\n}\nr = ($f$(3) * 10 + "
        "$size$(l))",
        "class K {\n  x = 0\n}\no = $K\n(o x) = $str$(7)\nf = {\n  end (not o -> \"x\")\n}\n"
        "g = {\n  end ($f$(1) + $f$(2))\n}\nr = ($g * 10 + (not o -> \"x\"))",
        "list l\nadd l 1\nf = {\n  end arg0\n}\ng = {\n  compare 1 {\n    (arg0 x) = $bytes$((0 : "
        "2))\n"
        "  }\n  end $f$(arg0)\n}\nclass K {\n  x = 0\n}\no = $K\n"
        "r = ($size$(($g$(o) -> \"x\")) * 10 + $size$($eval$(\"q\" (0 : 0))))",
        // Arguments a body that only reads is given uncopied (from its
        // second call on, once its body is compiled): a variable, a literal,
        // a list; handed back by `end` as a copy of its own; a body that
        // runs code, or changes its argument, still gets copies; a record
        // waiting for a trim is copied.
        "f = {\n  end arg0\n}\nx = 5\ny = $f$(x)\ny = $f$(x)\ny += 1\nr = (x * 10 + y)",
        "f = {\n  end arg0\n}\na = $f$(5)\nb = $f$(5)\nb += 1\nr = ($f$(5) * 100 + a * 10 + b)",
        "f = {\n  end arg0\n}\nlist l\nadd l 1\nm = $f$(l)\nm = $f$(l)\nadd m 2\n"
        "r = ($size$(l) * 10 + $size$(m))",
        "f = {\n  end ((arg0 * 3) + (arg1 - (arg2 / 2)))\n}\nx = 4\nr = 0\ni = 0\n"
        "until (i < 3) {\n  r += $f$(x i (x + i))\n  i += 1\n}",
        "f = {\n  end $g$(arg0)\n}\ng = {\n  arg0 += 1\n  end arg0\n}\nx = 1\ny = $f$(x)\n"
        "y = $f$(x)\nr = (x * 10 + y)",
        "f = {\n  arg0 += 1\n  end arg0\n}\nx = 1\n$f$(x)\n$f$(x)\nr = x",
        "x = 5\ng = {\n  x = $str$(7)\n  end 1\n}\nf = {\n  end (not arg0)\n}\n$f$(1)\n"
        "r = ($g * 10 + $f$(x))",
        // A call statement takes no result: an `end` value that is an
        // argument, a local, a list, and a body without `end`.
        "f = {\n  end arg0\n}\nx = 3\n$f$(x)\n$f$(x)\nr = x",
        "f = {\n  v = (0 : 3)\n  end v\n}\n$f\n$f\nr = $size$($f)",
        "n = 0\nf = {\n  n += arg0\n}\n$f$(2)\n$f$(3)\nr = n",
        // Values handed on without a copy (privateCopy): an argument ended
        // with, an `end` value, an element added.
        "f = {\n  end arg0\n}\nx = 5\ny = $f$(x)\ny = 6\nr = x",
        "list l\nx = 1\nadd l x\nx = 2\nindex l 0 r", "f = {\n  v = 3\n  end v\n}\nr = ($f + $f)",
        "x = 5\ny = $int$(x)\ny = 6\nr = (x * 10 + y)"));

// `n op= $int$(x)` on a whole number and `s = (s + $str$(x))` on a text:
// the conversion's number or text read without a record (callToWholeNumber,
// callToText), or, for every case they do not take, the general path.
// Errors must be the general path's too.
class ConversionOperands : public ::testing::TestWithParam<const char*> {};

TEST_P(ConversionOperands, AgreeWithTheGeneralPath) {
  expectSameBothWays(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ConversionOperands,
    ::testing::Values(
        // Taken: a text, a text with spaces and a sign, floats, a number, a
        // text of a number (waiting for a trim), an alias of the builtin,
        // each character of a text.
        "r = 1\nr += $int$(\"41\")", "r = 2\nr *= $int$(\" -12x\")",
        "r = 10\nr -= $int$(2.9)\nr += $int$(-7.5)", "r = 3\nx = 4\nr *= $int$(x)",
        "x = $str$(41)\nr = 1\nr += $int$(x)\nr = (r + $size$(x))",
        "c = int\nr = 1\nr += $c$(\"5\")", "r = 0\neach \"40917\" {\n  r += $int$(element)\n}",
        "r = 2147483647\nr += $int$(\"1\")",
        // A step that is no whole number's: the general path evaluates it.
        "r = 7\nr /= $int$(\"0\")", "r = 7\nr %= $int$(\"0\")", "r = 7\nr /= $int$(\"2\")",
        // Errors of the argument.
        "r = 1\nr += $int$(\"seven\")", "r = 1\nr += $int$(nosuch)", "list l\nr = 1\nr += $int$(l)",
        "r = 1\nx = {\n  end 2\n}\nr += $int$(x)",
        // Left to the general path: no argument (arg0 is the caller's), two,
        // code in the argument, a pass list, another builtin, a user function
        // of that name, a float or text target.
        "arg0 = \"6\"\nr = 1\nr += $int", "r = 1\nr += $int$(\"2\" \"5\")",
        "r = 1\nr += $int$($str$(3))", "x = \"3\"\nr = 1\nr += $int$(x)$L(x)",
        "r = 1\nr += $float$(\"2.5\")", "int = {\n  end 100\n}\nr = 1\nr += $int$(\"1\")",
        "r = 1.5\nr += $int$(\"2\")", "r = \"a\"\nr += $int$(\"2\")",
        // $str$ appended: a number, a float, a list, a text of a number
        // (waiting for a trim), a function, a class, the target itself, an
        // alias of the builtin, a loop.
        "r = \"a\"\nj = 5\nr = (r + $str$(j))", "r = \"a\"\nr = (r + $str$(-2.5))",
        "list l\nadd l 1\nadd l \"x\"\nr = \"a\"\nr = (r + $str$(l))",
        "x = $str$(41)\nr = \"a\"\nr = (r + $str$(x))\nr = (r + $str$((not x)))",
        "f = {\n  end 1\n}\nr = \"a\"\nr = (r + $str$(f))",
        "class P {\n  x = 3\n}\nr = \"a\"\nr = (r + $str$(P))", "r = \"ab\"\nr = (r + $str$(r))",
        "s = str\nr = \"a\"\nr = (r + $s$(3))",
        "r = \"\"\nj = 0\nuntil (j < 12) {\n  r = (r + $str$(j))\n  j += 1\n}",
        // Errors, and the cases left to the general path: a target that is
        // no bare text, no argument, two, code in the argument, another
        // builtin, a user function of that name.
        "r = \"a\"\nr = (r + $str$(nosuch))", "r = $str$(5)\nr = (r + $str$(6))",
        "r = 1\nr = (r + $str$(2))", "arg0 = 7\nr = \"a\"\nr = (r + $str)",
        "r = \"a\"\nr = (r + $str$(1 2))", "r = \"a\"\nr = (r + $str$($int$(\"4\")))",
        "r = \"a\"\nr = (r + $int$(\"4\"))",
        "str = {\n  end \"z\"\n}\nr = \"a\"\nr = (r + $str$(1))"));

// The names an until pass rebinds, kept in a layer from pass to pass
// (PassNames): each row takes it, and must end as on the general path (a
// copy of the loop scope for every pass that changes a name) with the `r`
// the rules give. The rebinding is seen by the rest of the pass's lines, by
// calls, exec, eval and _getvars in it, and not by blocks nested in it
// (their local names win); it is lost at the end of the pass.
struct PassCase {
  const char* script;
  const char* expected;
};

class PassNamesRows : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassNamesRows, AgreeWithTheGeneralPathAndTheRules) {
  EXPECT_EQ(outcome(GetParam().script), GetParam().expected) << GetParam().script;
  EXPECT_EQ(generalOutcome(GetParam().script), GetParam().expected) << GetParam().script;
}

#define XS "list xs\nadd xs 5\nadd xs 7\n"
INSTANTIATE_TEST_SUITE_P(
    Scripts, PassNamesRows,
    ::testing::Values(
        // index, where and list on names made before the loop: read later in
        // the pass, lost at its end and after the loop.
        PassCase{XS "v = 1\np = 0\ne = 0\ni = 0\nr = \"\"\nuntil (i < 3) {\n"
                    "  r = (r + $str$(v) + \",\")\n  index xs 1 v\n  where xs 7 p\n"
                    "  r = (r + $str$((v + p)) + \";\")\n  list e\n  add e i\n"
                    "  r = (r + $str$($size$(e)))\n  i += 1\n}\n"
                    "r = (r + \"|\" + $str$(v) + $str$(p) + $str$(e))",
                 "string 1,8;11,8;11,8;1|100"},
        // Blocks nested in the pass see the loop scope: compare, each, and
        // an until whose own passes rebind the same name.
        PassCase{XS "v = 1\ni = 0\nr = \"\"\nuntil (i < 2) {\n  index xs 0 v\n"
                    "  compare 1 {\n    r = (r + $str$(v))\n    index xs 1 v\n"
                    "    r = (r + $str$(v))\n  }\n  each xs {\n    r = (r + $str$(v))\n  }\n"
                    "  j = 0\n  until (j < 2) {\n    r = (r + $str$(v))\n    where xs 7 v\n"
                    "    r = (r + $str$(v))\n    j += 1\n  }\n  r = (r + $str$(v) + \";\")\n"
                    "  i += 1\n}\nr = (r + $str$(v))",
                 "string 171111115;171111115;1"},
        // `element` made before the loop: rebound by the pass, bound by an
        // each inside it, rebound in the each body.
        PassCase{XS "element = 1\ni = 0\nr = \"\"\nuntil (i < 2) {\n  index xs 1 element\n"
                    "  r = (r + $str$(element))\n  each xs {\n    r = (r + $str$(element))\n"
                    "    where xs 99 element\n  }\n  r = (r + $str$(element) + \";\")\n"
                    "  i += 1\n}\nr = (r + $str$(element))",
                 "string 7577;7577;1"},
        // exec, eval and _getvars in the pass (the names it lists, and the
        // Value of v among them); exec making a name every pass (the loop
        // scope gains names, the layer is made anew).
        PassCase{XS "v = 1\ni = 0\nr = \"\"\ng = $_getvars\nindex g 0 nm\ns0 = $size$(nm)\n"
                    "until (i < 3) {\n  exec \"index xs 0 v\"\n"
                    "  r = (r + $str$(v) + $str$($eval$(\"v\")))\n  exec \"where xs 7 v\"\n"
                    "  r = (r + $str$(v))\n  exec (\"made\" + $str$(i) + \" = i\")\n"
                    "  g = $_getvars\n  index g 0 nm\n  index g 1 vs\n  where nm \"v\" k\n"
                    "  index vs k w\n  r = (r + $str$(w) + $str$(($size$(nm) - s0)) + \";\")\n"
                    "  i += 1\n}\nr = (r + $str$(v))",
                 "string 55113;55117;55118;1"},
        // A builtin's name rebound in the pass; exec binds the builtins
        // again in the pass's outer Scope.
        PassCase{"i = 0\nr = \"\"\nuntil (i < 2) {\n  r = (r + $typeof$(size))\n  list size\n"
                 "  r = (r + $typeof$(size))\n  compare 1 {\n    r = (r + $typeof$(size))\n  }\n"
                 "  exec \"r = (r + $typeof$(size))\"\n  r = (r + $typeof$(size) + \";\")\n"
                 "  i += 1\n}\nr = (r + $typeof$(size))",
                 "string cfunclistcfunccfunccfunc;cfunclistcfunccfunccfunc;cfunc"},
        // Calls see the rebinding, a pass list too.
        PassCase{XS "v = 1\nf = {\n  end (v * 10)\n}\ni = 0\nr = 0\nuntil (i < 2) {\n"
                    "  index xs 0 v\n  r += $f\n  r += $f$(1)$L(v)\n  i += 1\n}\n"
                    "r = ((r * 10) + v)",
                 "integer 2001"},
        // A name made by a pass and rebound in it lasts; rebound by a later
        // pass, it is restored at that pass's end.
        PassCase{"list ys\nadd ys \"y\"\ni = 0\nr = \"\"\nuntil (i < 3) {\n  compare (i > 0) {\n"
                 "    r = (r + $str$(w))\n  }\n  where ys \"q\" w\n  index ys 0 w\n"
                 "  compare (i == 1) {\n    r = (r + $str$(w))\n  }\n  i += 1\n}",
                 "string yyy"},
        // The loop scope gains a name in every pass (exec): the rebinding
        // of a name made before the loop goes on being lost.
        PassCase{"list names\nadd names \"q = 1\"\nadd names \"q2 = 2\"\nadd names \"q3 = 3\"\n"
                 "v = 0\ni = 0\nr = \"\"\nuntil (i < 3) {\n  r = (r + $str$(v))\n"
                 "  where names \"zz\" v\n  index names i c\n  exec c\n  r = (r + $str$(v))\n"
                 "  i += 1\n}\nr = (r + $str$(v))",
                 "string 0-10-10-10"},
        // A record a line sees is trimmed, one no line sees is not: what
        // bytes leaves of a list in a list element, bound by index in the
        // pass, read through eval's pairs before and after.
        PassCase{"list l\nadd l 1\nadd l 2\nlist pr\nadd pr \"x\"\nadd pr $bytes$(l)\n"
                 "list ps\nadd ps pr\ne = 0\ni = 0\nr = \"\"\nuntil (i < 2) {\n"
                 "  r = (r + $str$($size$($eval$(\"x\" ps))))\n  index pr 1 e\n"
                 "  r = (r + $str$($size$(e)) + $str$($size$($eval$(\"x\" ps))))\n  i += 1\n}",
                 "string 200000"},
        // class rebinds too; an `end` leaves a pass after a rebinding.
        PassCase{"v = 1\ni = 0\nr = \"\"\nuntil (i < 2) {\n  class v {\n    x = 5\n  }\n"
                 "  r = (r + $str$((v -> \"x\")))\n  i += 1\n}\nr = (r + $str$(v))",
                 "string 551"},
        PassCase{XS "v = 1\nf = {\n  until 1 {\n    index xs 1 v\n    end v\n  }\n}\n"
                    "r = (($f * 10) + v)",
                 "integer 71"},
        // Until loops in a recursion deeper than layers stack.
        PassCase{XS "v = 0\ns = 0\nf = {\n  k = 0\n  until (k < 2) {\n    index xs 0 v\n"
                    "    s += v\n    k += 1\n  }\n  compare (arg0 > 0) {\n    $f$((arg0 - 1))\n"
                    "  }\n}\n$f$(12)\nr = ((s * 10) + v)",
                 "integer 1300"}));
#undef XS

// index's usual case read in place (indexInPlace): a list bound to the
// name and a whole-number position (a literal or a name bound to one); every
// other case, and every error, on the general path. Each row ends as on the
// general path.
class IndexInPlace : public ::testing::TestWithParam<const char*> {};

TEST_P(IndexInPlace, AgreesWithTheGeneralPath) {
  expectSameBothWays(GetParam());
}

#define ABC "list xs\nadd xs \"a\"\nadd xs \"b\"\nadd xs \"c\"\n"
INSTANTIATE_TEST_SUITE_P(
    Scripts, IndexInPlace,
    ::testing::Values(
        ABC "index xs 1 r", ABC "z = 2\nindex xs z r", ABC "z = 2\nindex xs z xs\nr = xs",
        ABC "index xs 0 r\nr = \"q\"\nindex xs 0 r", ABC "z = 1.7\nindex xs z r",
        ABC "z = \"1\"\nindex xs z r", ABC "z = 3\nindex xs z r", ABC "z = -1\nindex xs z r",
        ABC "index xs nosuch r", ABC "index xs 1", ABC "index nosuch 1 r",
        "s = \"abc\"\nz = 1\nindex s z r",
        ABC "z = 0\nr = \"\"\nuntil (z < 3) {\n  index xs z v\n  r = (r + v)\n  z += 1\n}",
        ABC "i = 0\nz = 0\nr = \"\"\nuntil (i < 3) {\n  index xs i z\n  r = (r + z)\n"
            "  z = \"q\"\n  i += 1\n}\nindex xs 2 w\nr = (r + $str$(z) + w)"));
#undef ABC

// What an operator gives, shown as "type text", or the error it raises.
std::string shown(const std::function<Ref()>& apply) {
  try {
    Ref v = apply();
    return std::string(typeName(v->type())) + " " + toText(*v);
  } catch (const VorkError& e) {
    return std::string("error: ") + e.what();
  }
}

// Operands for the operator table: numbers at the edges, floats that are
// not numbers, strings that read as numbers and one that does not, lists
// compared by their display forms, a reset and a new Value.
std::vector<Ref> operands() {
  Ref reset = Value::makeInteger(3);
  reset->reset();
  return {Value::makeInteger(0),
          Value::makeInteger(1),
          Value::makeInteger(-7),
          Value::makeInteger(7),
          Value::makeInteger(INT64_MAX),
          Value::makeInteger(INT64_MIN),
          Value::makeInteger(-1),
          Value::makeFloat(0),
          Value::makeFloat(2.5),
          Value::makeFloat(-0.5),
          Value::makeFloat(7),
          Value::makeFloat(NAN),
          Value::makeFloat(INFINITY),
          Value::makeString("5.0"),
          Value::makeString("7"),
          Value::makeString("abc"),
          Value::makeString(""),
          Value::makeList({Value::makeInteger(1)}),
          Value::makeList({Value::makeFloat(1)}),
          reset,
          Value::make()};
}

TEST(OperatorShortcuts, AgreeWithTheGeneralRules) {
  registerBuiltins();
  const std::vector<Ref> values = operands();
  for (int o = 0; o <= static_cast<int>(Operator::Range); ++o) {
    const auto op = static_cast<Operator>(o);
    for (const Ref& l : values) {
      for (const Ref& r : values) {
        const std::string general = shown([&] { return applyGeneralOperator(*l, *r, op); });
        const std::string where = "operator " + std::to_string(o) + " on " +
                                  std::string(typeName(l->type())) + " " + toText(*l) + ", " +
                                  std::string(typeName(r->type())) + " " + toText(*r);
        EXPECT_EQ(shown([&] { return applyOperator(*l, *r, op); }), general) << where;
        // Fresh temporaries: the result may be written into either.
        EXPECT_EQ(shown([&] { return applyOperator(Value::copyOf(*l), Value::copyOf(*r), op); }),
                  general)
            << where;
        // Operands something else holds (a variable, a literal) are never written into.
        Ref heldLeft = Value::copyOf(*l);
        Ref heldRight = Value::copyOf(*r);
        const std::string before =
            shown([&] { return heldLeft; }) + shown([&] { return heldRight; });
        EXPECT_EQ(shown([&] { return applyOperator(Ref(heldLeft), Ref(heldRight), op); }), general)
            << where;
        EXPECT_EQ(shown([&] { return heldLeft; }) + shown([&] { return heldRight; }), before)
            << where;
        if (givesTruth(op)) {
          EXPECT_EQ(shown([&] { return Value::makeInteger(operatorTruth(*l, *r, op)); }), general)
              << where;
        }
        NumberResult number;
        if (numberOperation(*l, *r, op, number)) {
          Ref stored = Value::makeString("");  // is a bare scalar
          storeNumber(*stored, number);
          EXPECT_EQ(shown([&] { return stored; }), general) << where;
        }
      }
    }
  }
}

// "a OP b" as an expression: two names read in place, a pair of whole
// numbers worked out inline. Every operator token (and one that is none)
// over the operand table, against the general rules.
TEST(OperatorShortcuts, PlainPairsAgreeWithTheGeneralRules) {
  registerBuiltins();
  const std::vector<Ref> values = operands();
  const char* const tokens[] = {"and", "or", "==", "!=", ">", ">=", "<",
                                "<=",  "+",  "-",  "*",  "/", ":",  "x"};
  for (const char* token : tokens) {
    const Operator op = operatorOf(token);
    const std::string text = std::string("a ") + token + " b";
    for (const Ref& l : values) {
      for (const Ref& r : values) {
        Scope names;
        names.set("a", Value::copyOf(*l));
        names.set("b", Value::copyOf(*r));
        const ScopeView view{&names};
        const std::string general = shown([&] { return applyGeneralOperator(*l, *r, op); });
        EXPECT_EQ(shown([&] { return evaluateExpression(text, view, true); }), general)
            << text << " with a = " << typeName(l->type()) << " " << toText(*l)
            << ", b = " << typeName(r->type()) << " " << toText(*r);
        // Neither name's Value is written into.
        EXPECT_EQ(shown([&] { return *names.find("a"); }), shown([&] { return l; })) << text;
        EXPECT_EQ(shown([&] { return *names.find("b"); }), shown([&] { return r; })) << text;
      }
    }
  }
}

TEST(OperatorShortcuts, NumberResultsTakeTheRecordOfAFreshOperand) {
  Ref left = Value::makeInteger(6);
  Value* record = left.get();
  Ref sum = applyOperator(std::move(left), Value::makeInteger(1), Operator::Add);
  EXPECT_EQ(sum.get(), record);
  EXPECT_EQ(sum->integer(), 7);
  Ref right = Value::makeFloat(0.5);
  record = right.get();
  Ref held = Value::makeInteger(2);
  Ref product = applyOperator(Ref(held), std::move(right), Operator::Multiply);
  EXPECT_EQ(product.get(), record);
  EXPECT_EQ(product->type(), Type::Float);
  EXPECT_EQ(held->integer(), 2);
  // A record holding more than a number is not taken.
  Ref text = Value::makeString("5");
  record = text.get();
  EXPECT_NE(applyOperator(std::move(text), Value::makeInteger(1), Operator::Add).get(), record);
}

// Instances and methods freed as soon as only they hold each other
// (noteRelease) against the cycle collector, which frees them otherwise:
// each script ends alike both ways, the same records are alive after a
// collection, and with the shortcut an instance dropped in every pass leaves
// nothing for the collector. The scripts drop instances whose methods were
// called, taken out, handed on and called later, given other values, or
// whose self was kept.
TEST(InstanceFreeing, LeavesWhatTheCollectorLeaves) {
  const char* kClass =
      "class P {\n  x = 0\n  get = {\n    end (self -> \"x\")\n  }\n"
      "  bump = {\n    (self x) += arg0\n    end self\n  }\n}\n";
  const char* loops[] = {
      "p = $P\n$(p -> \"bump\")$(i)\nr += $(p -> \"get\")",
      "p = $P\nm = (p -> \"get\")\np = 0\nr += $m",
      "p = $P\nq = $(p -> \"bump\")$(2)\np = 0\nr += (q -> \"x\")",
      "p = $P\n(p get) = 5\nr += (p -> \"get\")",
      "p = $P\nlist l\nadd l (p -> \"get\")\np = $P\nindex l 0 g\nr += $g",
      "p = $P\nq = $p\n$(q -> \"bump\")$(3)\nr += ($(p -> \"get\") + $(q -> \"get\"))",
  };
  for (const char* loop : loops) {
    const std::string script =
        std::string(kClass) + "r = 0\ni = 0\nuntil (i < 200) {\n" + loop + "\ni += 1\n}\n";
    SCOPED_TRACE(script);
    expectSameBothWays(script);
    auto alive = [&](bool collected) {
      collectCycles();
      const std::size_t before = Value::liveCount();
      Scope global;
      runText(script.c_str(), &global, &global, "");
      if (collected) collectCycles();
      return Value::liveCount() - before;
    };
    const std::size_t atOnce = alive(false);
    const std::size_t withShortcut = alive(true);
    struct Off {
      Off() { shortcutsEnabled = false; }
      ~Off() { shortcutsEnabled = true; }
    };
    std::size_t general;
    {
      Off off;
      general = alive(true);
    }
    EXPECT_EQ(withShortcut, general);
    EXPECT_LT(atOnce, withShortcut + 20);
  }
}

// A fresh record is handed on as itself, alone; a record something else
// holds is copied, and the holder's record stays as it was (its count too).
TEST(PrivateCopy, HandsOnAFreshRecordAndCopiesAHeldOne) {
  Ref fresh = Value::makeInteger(4);
  Value* record = fresh.get();
  Ref taken = Value::privateCopy(std::move(fresh));
  EXPECT_EQ(taken.get(), record);
  EXPECT_EQ(taken->refs, 1u);
  Ref held = Value::makeString("x");
  Ref copy = Value::privateCopy(held);
  EXPECT_NE(copy.get(), held.get());
  EXPECT_EQ(copy->refs, 1u);
  EXPECT_EQ(held->refs, 1u);
  EXPECT_EQ(copy->text(), "x");
}

// A builtin's arguments live in place up to a few and beyond that in a list;
// either way a name reads its last binding, else the caller's, and the whole
// argument Scope shows the same. Checked against a plain list of bindings.
TEST(CallArgsStorage, ReadsAsAPlainListOfBindingsWould) {
  const std::vector<std::vector<const char*>> orders = {
      {},
      {"arg0"},
      {"arg0", "arg1", "arg2", "arg3"},
      {"arg0", "arg1", "arg2", "arg3", "arg4", "arg5", "arg6"},
      {"a", "b", "a", "c", "b", "a"},
      {"a", "b", "c", "d", "a"},
      {"x", "a", "b", "c", "d", "e", "x"},
  };
  Scope callerNames;
  callerNames.set("x", Value::makeString("caller"));
  callerNames.set("e", Value::makeString("caller e"));
  for (const auto& names : orders) {
    CallArgs args(nullptr, ScopeView{&callerNames, nullptr});
    std::vector<std::pair<std::string, Ref>> plain;
    for (std::size_t i = 0; i < names.size(); ++i) {
      Ref v = Value::makeInteger(static_cast<std::int64_t>(i));
      args.bind(names[i], v);
      plain.emplace_back(names[i], v);
    }
    Scope all = args.all();
    for (const char* name : {"arg0", "arg4", "arg6", "a", "b", "c", "d", "e", "x", "y"}) {
      Ref expected;
      for (const auto& [n, v] : plain)
        if (n == name) expected = v;
      if (!expected)
        if (const Ref* r = callerNames.find(name)) expected = *r;
      SCOPED_TRACE(std::string(name) + " after " + std::to_string(names.size()) + " bindings");
      EXPECT_EQ(args.get(name).get(), expected.get());
      const Ref* shown = all.find(name);
      EXPECT_EQ(shown ? shown->get() : nullptr, expected.get());
    }
  }
}

}  // namespace
}  // namespace vork
