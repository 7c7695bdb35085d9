// The executor's special forms (a condition of one comparison of two whole
// numbers, `x op= y` done in the record) against the general path they stand
// for: each row runs a script that uses the special form and one that spells
// the same thing out, and both must leave the same `r`, or fail alike.
#include <gtest/gtest.h>

#include "builtins/registry.h"
#include "execution/executor.h"
#include "front/splitter.h"
#include "support/errors.h"
#include "values/convert.h"

namespace vork {
namespace {

// The type and text form of `r` after running `script`, or the error.
std::string outcome(const char* script) {
  registerBuiltins();
  Scope global;
  try {
    runText(script, &global, nullptr, "");
  } catch (const VorkError& e) {
    return std::string("error: ") + e.what();
  }
  const Ref* r = global.find("r");
  if (!r || !*r) return "r unbound";
  return std::string(typeName((*r)->type)) + " " + toText(**r);
}

struct SpecialCase {
  const char* special;
  const char* general;
};

class SpecialForms : public ::testing::TestWithParam<SpecialCase> {};

TEST_P(SpecialForms, AgreeWithTheGeneralForm) {
  EXPECT_EQ(outcome(GetParam().special), outcome(GetParam().general))
      << "special form:\n"
      << GetParam().special << "\ngeneral form:\n"
      << GetParam().general;
}

// A condition c, as compare reads it in place and as a value first.
#define CONDITION(setup, c)                                                     \
  SpecialCase {                                                                 \
    setup "r = 0\ncompare " c " {\n  r = 1\n}", setup "v = " c                  \
                                                      "\nr = 0\n"               \
                                                      "compare v {\n  r = 1\n}" \
  }
// `x op= y` against `x = (x op y)`.
#define COMPOUND(x, op, y)                                       \
  SpecialCase {                                                  \
    "r = " x "\nr " op "= " y, "r = " x "\nr = (r " op " " y ")" \
  }

INSTANTIATE_TEST_SUITE_P(
    Conditions, SpecialForms,
    ::testing::Values(CONDITION("", "(not < 3)"), CONDITION("", "(not 0 < 3)"),
                      CONDITION("a = 2\nb = 3\n", "(a < b)"),
                      CONDITION("a = 3\nb = 3\n", "(a < b)"),
                      CONDITION("a = 3\nb = 2\n", "(a > b)"), CONDITION("a = -3\n", "(a + 3)"),
                      CONDITION("a = 5\n", "(a - 5)"), CONDITION("a = 0\n", "(a * 7)"),
                      CONDITION("a = 7\n", "(a <= 7)"), CONDITION("a = 7\n", "(a == 7)"),
                      CONDITION("a = 7\n", "(a / 8)"), CONDITION("a = 1.5\n", "(a < 2)"),
                      CONDITION("a = \"2\"\n", "(a < 3)"), CONDITION("", "(< 3 5)"),
                      CONDITION("big = (2147483647 * 2147483647 * 4)\n", "(big * big)"),
                      CONDITION("a = 1\n", "(a < nosuch)"), CONDITION("a = \"x\"\n", "(a < 1)"),
                      SpecialCase{
                          "i = 0\nuntil (i < 5) {\n  i += 1\n}\nr = i",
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
                      COMPOUND("\"ab\"", "-", "\"a\"")));

}  // namespace
}  // namespace vork
