// Expressions and operators, evaluated in a small Scope.
#include <gtest/gtest.h>

#include "builtins/registry.h"
#include "execution/evaluator.h"
#include "execution/operators.h"
#include "values/convert.h"

namespace vork {
namespace {

// Feeds expression text to the evaluator and checks the type and text form of what comes back, or
// that an error is thrown. The fixture is built anew for each test, with the builtins and three
// integers bound in its Scope, so names resolve the same way in each. Most tests go through eval;
// the wrapping test calls applyOperator directly because it needs operands at the 64-bit limits.
class Expressions : public ::testing::Test {
 protected:
  void SetUp() override {
    registerBuiltins();
    scope.bindBuiltins();
    scope.set("low", Value::makeInteger(1));
    scope.set("high", Value::makeInteger(100));
    scope.set("x", Value::makeInteger(4));
  }
  // With runBlocks true a parenthesised block runs, so ({ end 5 }) gives 5; with false it stays a
  // function.
  Ref eval(std::string_view text, bool runBlocks = true) {
    return evaluateExpression(text, ScopeView{&scope}, runBlocks);
  }
  Scope scope;
};

struct Case {
  const char* text;
  const char* type;
  const char* value;  // text form
};

TEST_F(Expressions, EvaluateLeftToRight) {
  // Operators have no precedence: (1 + 2 * 3) is 3 * 3 = 9. A missing right operand counts as -1,
  // so (5 +) is 4. `not` covers the rest of its group and parentheses matter: (not 0 - 3) gives 1,
  // (not (0 - 3)) gives 0. Division by zero gives 0, and integer division truncates toward zero:
  // -7 / 2 is -3.
  const Case cases[] = {
      {"(1 + 2 * 3)", "integer", "9"},
      {"(2 * 3 + 1)", "integer", "7"},
      {"(10 - 4 - 3)", "integer", "3"},
      {"((low + high) / 2)", "integer", "50"},
      {"\"abc\"", "string", "abc"},
      {"'abc'", "string", "abc"},
      {"\"\"", "string", ""},
      {"007", "integer", "7"},
      {"-12", "integer", "-12"},
      {"1.5", "float", "1.5"},
      {".5", "float", "0.5"},
      {"1.5abc", "float", "1.5"},
      {"1.2.3", "float", "1.2"},
      {"3.", "float", "3"},
      {"2.5e2", "float", "250"},
      {"(- 5)", "integer", "-5"},
      {"(5 +)", "integer", "4"},
      {"(5 :)", "list", "[5, -1]"},
      {"(+)", "integer", "-1"},
      {"(not 0)", "integer", "1"},
      {"(not 3)", "integer", "0"},
      {"(not 0 - 3)", "integer", "1"},
      {"(not (0 - 3))", "integer", "0"},
      {"(not \"abc\")", "string", "abc"},
      {"((x))", "integer", "4"},
      {"(x x x)", "unspecified", ""},
      {"(7 / 2)", "integer", "3"},
      {"(-7 / 2)", "integer", "-3"},
      {"(7 / 0)", "integer", "0"},
      {"(0 / 0)", "integer", "0"},
      {"(7.0 / 2)", "float", "3.5"},
      {"(1.5 / 0)", "float", "0"},
      {"(1 + 2.5)", "float", "3.5"},
      {"(\"a\" + \"b\")", "string", "ab"},
      {"(\"5\" + 3)", "integer", "8"},
      {"(\"5\" + \"3\")", "string", "53"},
      {"(\"10\" > \"9\")", "integer", "1"},
      {"(0.5 and 1)", "integer", "0"},
      {"(1 == 1.0)", "integer", "1"},
      {"(\"a\" != \"b\")", "integer", "1"},
      {"(2 : 5)", "list", "[2, 3, 4]"},
      {"(5 : 2)", "list", "[]"},
      {"(3 : -1)", "list", "[3, -1]"},
      {"(-3 : -1)", "list", "[-3, -1, -3, -2]"},
      {"(\"-\" * 3)", "string", "---"},
      {"(\"ab\" * 0)", "string", ""},
      {"(2 * \"5\")", "integer", "10"},
      {"(1 or 0)", "integer", "1"},
      {"(x >= 4)", "integer", "1"},
      {"(x <= 3)", "integer", "0"},
      {"({ end 5 })", "integer", "5"},
  };
  for (const Case& c : cases) {
    Ref v = eval(c.text);
    // The text alone cannot tell integer 53 from string "53", so the type is checked too.
    EXPECT_EQ(typeName(v->type()), c.type) << c.text;
    EXPECT_EQ(toText(*v), c.value) << c.text;
  }
}

TEST_F(Expressions, BlocksAreFunctionsUnlessRun) {
  EXPECT_EQ(eval("{ x = 1 }", false)->type(), Type::Func);
  EXPECT_EQ(eval("({ x = 1 })", false)->text(), "{ x = 1 }");
  // The extra parentheses make the inner block run even though runBlocks is false.
  EXPECT_EQ(toText(*eval("(({ end 5 }))", false)), "5");
}

TEST_F(Expressions, OnlyTheFirstLineCounts) {
  // The group is still open when the line ends, yet it yields 1 + 1 = 2.
  EXPECT_EQ(toText(*eval("(1 + 1\n5)")), "2");
}

TEST_F(Expressions, IntegerArithmeticWraps) {
  Ref big = Value::makeInteger(INT64_MAX);
  EXPECT_EQ(applyOperator(*big, *Value::makeInteger(1), Operator::Add)->integer(), INT64_MIN);
  // The quotient would be 2^63, one past INT64_MAX; unlike Add, Divide throws here instead of
  // wrapping.
  EXPECT_THROW(
      applyOperator(*Value::makeInteger(INT64_MIN), *Value::makeInteger(-1), Operator::Divide),
      std::exception);
}

TEST_F(Expressions, UndefinedCasesAreErrors) {
  // Several rows border on valid ones: "1e5" fails though 2.5e2 is a float, (not) fails though (+)
  // gives -1, and "a" * -1 fails though a count of 0 gives empty text.
  for (const char* text :
       {"nosuch", "1e5", "()", "( x + 1 )", "(\"abc\" + 1)", "(2 * \"ab\")", "(\"x\" > 1)",
        "(x -> \"a\")", "(\"a\" * -1)", "abc.def", "99999999999", "(not)", "(1 : 2000000000)"}) {
    EXPECT_THROW(eval(text), std::exception) << text;
  }
}

TEST_F(Expressions, ReadingANameGivesTheBoundValue) {
  Ref v = eval("x");
  // Compares the Refs themselves, not their text forms.
  EXPECT_EQ(v, *scope.find("x"));
}

}  // namespace
}  // namespace vork
