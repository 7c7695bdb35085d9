// The compiled form of code: what the compiler makes of a text, what it
// leaves for later, and the code cache.
#include <gtest/gtest.h>

#include "syntax/code_cache.h"
#include "syntax/tree.h"

namespace vork {
namespace {

// A statement's shape: its kind and its non-empty tokens, joined by "|".
std::string shape(const Statement& s) {
  std::string out = std::to_string(static_cast<int>(s.kind)) + ":";
  // The separator goes before each token but the first, so a statement with no tokens, such as the
  // one made of blanks, gives just the kind's number and a colon.
  for (int i = 0; i < s.count; ++i) out += (i ? "|" : "") + std::string(s.at[i]);
  return out;
}

// Writes the expected side in the form shape() writes the real one. The two must change together,
// or the comparison fails for every case.
std::string shapeOf(StatementKind kind, const char* tokens) {
  return std::to_string(static_cast<int>(kind)) + ":" + tokens;
}

TEST(Syntax, StatementsAreKnownByTheirFirstToken) {
  struct Case {
    const char* line;
    StatementKind kind;
    const char* tokens;
  };
  // The whole first token decides, not how it starts: `ends = 1` is an assignment, not an `end`.
  // Surplus tokens differ by kind: the call statement keeps `ignored`, while `index` stops at four
  // tokens and drops `extra more`.
  const Case cases[] = {
      {"x = (a + b)", StatementKind::Assignment, "x|=|(a + b)"},
      {"(o size) += 1", StatementKind::Assignment, "(o size)|+=|1"},
      {"$print$(x) ignored", StatementKind::CallStatement, "$print$(x)|ignored"},
      {"compare  (x)   {y}", StatementKind::Compare, "compare|(x)|{y}"},
      {"each l {e}", StatementKind::Each, "each|l|{e}"},
      {"until c {b}", StatementKind::Until, "until|c|{b}"},
      {"end", StatementKind::End, "end"},
      {"index l 0 t extra more", StatementKind::Index, "index|l|0|t"},
      {"class C {x = 1}", StatementKind::Class, "class|C|{x = 1}"},
      {"   ", StatementKind::Empty, ""},
      {"ends = 1", StatementKind::Assignment, "ends|=|1"},
  };
  for (const Case& c : cases) {
    Code code{c.line};
    // Fatal on purpose, since statements[0] is read next. Even a line of blanks must give one
    // statement, of kind Empty.
    ASSERT_EQ(code.block().statements.size(), 1u) << c.line;
    EXPECT_EQ(shape(code.block().statements[0]), shapeOf(c.kind, c.tokens)) << c.line;
  }
}

TEST(Syntax, TermsAreKnownByTheirForm) {
  // Thirteen tokens give thirteen terms: `not` and `-` stay terms of kind Name and are told apart
  // by isNot and op. The last number is too large for 32 bits, which makes a BadNumber term here
  // instead of an exception.
  Code code{"(not a - \"s\" 1.5 7 {b} $f$(x) C(x 1) (y) n[2] n[ 99999999999)"};
  const std::vector<Term>& t = code.expression().terms;
  const TermKind kinds[] = {TermKind::Name,     TermKind::Name,    TermKind::Name,
                            TermKind::Literal,  TermKind::Literal, TermKind::Literal,
                            TermKind::Block,    TermKind::Call,    TermKind::ClassText,
                            TermKind::Group,    TermKind::Bracket, TermKind::Name,
                            TermKind::BadNumber};
  // The loop below indexes kinds by the number of terms, so a different count has to end the test
  // first.
  ASSERT_EQ(t.size(), std::size(kinds));
  for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].kind, kinds[i]) << t[i].token;
  EXPECT_TRUE(t[0].isNot);
  EXPECT_EQ(t[2].op, Operator::Subtract);
  EXPECT_EQ(t[0].op, Operator::None);
  EXPECT_EQ(code.expression().firstOperator, "-");
  EXPECT_EQ(t[11].name, "n");  // "n[" reads n
  // Only what a later call or block could change needs a copy when read.
  EXPECT_TRUE(t[1].effectsAfter);
  EXPECT_FALSE(t[12].effectsAfter);
  EXPECT_EQ(t[9].group.get().terms[0].token, "y");
}

TEST(Syntax, ShortWaysAreDecidedWhenCompiled) {
  struct Case {
    const char* text;
    bool lone;
    bool pair;
    bool truthChain;
  };
  // The three flags are independent: `(a < 3)` is both a pair and a truth chain, `(a + 3)` only a
  // pair, and `($f < 3)` only a truth chain, because a call is no plain operand. One layer of
  // parentheses is looked through for a lone term, so `(x)` counts and `((x))` does not.
  const Case cases[] = {{"x", true, false, false},
                        {"(x)", true, false, false},
                        {"((x))", false, false, false},
                        {"(a < 3)", false, true, true},
                        {"(not < 3)", false, false, false},
                        {"(not a < 3)", false, false, false},
                        {"(a <= 3)", false, true, true},
                        {"($f < 3)", false, false, true},
                        {"(< 3 5)", false, false, false},
                        {"(a + 3)", false, true, false},
                        {"(a b c)", false, true, false},
                        {"(a + (b))", false, false, false},
                        {"(a < 3 + 1)", false, false, false},
                        {"(a + 1 < 3)", false, false, true},
                        {"((a == 1) or (b == 2) or c)", false, false, true},
                        {"(a and not)", false, true, true},  // `not` is read as a name there
                        {"(a < b and not == c)", false, false, false},
                        {"(a < b  c == d)", false, false, false},  // an empty pending token
                        {"(a < b < c <)", false, false, false}};
  for (const Case& c : cases) {
    Code code{c.text};
    EXPECT_EQ(code.expression().loneTerm, c.lone) << c.text;
    EXPECT_EQ(code.expression().plainPair, c.pair) << c.text;
    EXPECT_EQ(code.expression().truthChain, c.truthChain) << c.text;
  }
}

TEST(Syntax, OperatorsAreDecodedOnce) {
  struct Case {
    const char* token;
    Operator op;
  };
  // The match is exact in case and length: `AND`, `and ` with a trailing blank and `<<` all give
  // None.
  const Case cases[] = {
      {"and", Operator::And},      {"or", Operator::Or},        {"==", Operator::Equal},
      {"!=", Operator::NotEqual},  {">", Operator::Greater},    {">=", Operator::GreaterEqual},
      {"<", Operator::Less},       {"<=", Operator::LessEqual}, {"+", Operator::Add},
      {"-", Operator::Subtract},   {"*", Operator::Multiply},   {"/", Operator::Divide},
      {"->", Operator::Attribute}, {":", Operator::Range},      {"", Operator::None},
      {"=", Operator::None},       {"AND", Operator::None},     {"=>", Operator::None},
      {"and ", Operator::None},    {"<<", Operator::None},      {"not", Operator::None}};
  for (const Case& c : cases) EXPECT_EQ(operatorOf(c.token), c.op) << c.token;
  // A compound assignment applies the operator its first character names.
  struct Compound {
    const char* line;
    Operator op;
  };
  // At the start of a line `<=` is an assignment, not a comparison: its first character `<` gives
  // Less. Both `==` and `=` begin with `=`, which alone is no operator, hence None.
  const Compound compounds[] = {{"x += 1", Operator::Add},
                                {"x <= 1", Operator::Less},
                                {"x == 1", Operator::None},
                                {"x = 1", Operator::None}};
  for (const Compound& c : compounds) {
    Code code{c.line};
    EXPECT_EQ(code.block().statements[0].compound, c.op) << c.line;
  }
}

TEST(Syntax, CallsAreCutAtEveryDollar) {
  struct Case {
    const char* text;
    const char* callee;
    const char* arguments;  // the argument list's first tokens, joined by "|"
    const char* passed;     // or null for no pass list
  };
  // Traced for the last case: cutting gives `(a `, `L(y)` and ` b)`. With the pass list taken out,
  // the other two are joined by a `$` into `(a $ b)`, which is why a lone `$` appears among the
  // arguments. The same joining keeps `$g$(b)` and the quoted `$` whole.
  const Case cases[] = {
      {"$input", "input", nullptr, nullptr},
      {"$f$()", "f", nullptr, nullptr},
      {"$f$(a $g$(b))", "f", "a|$g$(b)", nullptr},
      {"$print$(\" $ \" \"nah\")", "print", "\" $ \"|\"nah\"", nullptr},
      {"$f$(x)$L(y z)", "f", "x", "y|z"},
      {"$(o -> \"m\")$(1)", "(o -> \"m\")", "1", nullptr},
      // The pass list between two argument parts: they are joined again.
      {"$f$(a $L(y)$ b)", "f", "a|$|b", "y"},
  };
  // The separator depends on the text so far being non-empty, so an empty first token would leave
  // no trace in the result.
  auto join = [](const std::vector<std::string_view>& tokens) {
    std::string out;
    for (std::string_view t : tokens) out += (out.empty() ? "" : "|") + std::string(t);
    return out;
  };
  for (const Case& c : cases) {
    Code code{c.text};
    const Term& term = code.expression().terms[0];
    ASSERT_EQ(term.kind, TermKind::Call) << c.text;
    const Call& call = *term.call;
    EXPECT_EQ(call.calleeText, c.callee) << c.text;
    // `$f$()` counts as having no arguments, just like `$input`. The argument list is therefore
    // read only when this flag is set.
    ASSERT_EQ(call.hasArguments, c.arguments != nullptr) << c.text;
    if (c.arguments) {
      std::vector<std::string_view> args;
      for (const auto& a : call.arguments.get().arguments) args.push_back(a.text());
      EXPECT_EQ(join(args), c.arguments) << c.text;
    }
    ASSERT_EQ(call.hasPassList, c.passed != nullptr) << c.text;
    if (c.passed) {
      EXPECT_EQ(join(call.passList.get().names), c.passed) << c.text;
    }
  }
}

TEST(Syntax, BracketReadIsTheGetsqbrCall) {
  Code code{"items[(i + 1)]"};
  const Term& t = code.expression().terms[0];
  ASSERT_EQ(t.kind, TermKind::Bracket);
  EXPECT_EQ(t.name, "items");
  // Of the three parentheses around `i + 1`, the outer pair is the argument list, the next wraps
  // the index as one argument, and the inner is the index's own. Reading the argument looks
  // through the wrapper, so its first term is the Group `(i + 1)`.
  EXPECT_EQ(t.call->text, "$(items -> \"getsqbr\")$(((i + 1)))");
  EXPECT_EQ(t.call->arguments.get().arguments[0].get().terms[0].kind, TermKind::Group);
}

// A nested part is compiled when first reached; an unclosed group in it
// fails there, every time it is reached, and not before.
TEST(Syntax, NestedPartsFailOnlyWhenReached) {
  // The braces of `{(}` and the parentheses of `(a {)` do close, so the outer text splits into
  // three statements. The stray opener inside each is met only when that part is split by itself.
  Code code{"compare 0 {(}\nx = (a {)}\n$print$(\"ok\")"};
  const Block& block = code.block();
  ASSERT_EQ(block.statements.size(), 3u);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW(block.statements[0].body.get(), UnclosedGroup);
    // Operand 2 is the right side, after `x` and `=`.
    EXPECT_THROW(block.statements[1].operands[2].get(), UnclosedGroup);
  }
  EXPECT_EQ(block.statements[2].call->calleeText, "print");
}

TEST(Syntax, StatementsKnowTheirLines) {
  Code code{"a = 1\n\ncompare 1 {\n  b = 2\n\n  c = 3\n}\nd = 4"};
  const Block& outer = code.block();
  ASSERT_EQ(outer.lineCount(), 4u);
  EXPECT_EQ(outer.lineOffset(2), 2);
  EXPECT_EQ(outer.lineOffset(3), 7);
  const Block& inner = outer.statements[2].body.get();
  // Offsets count from the first line of the block's own text.
  ASSERT_EQ(inner.lineCount(), 5u);
  EXPECT_EQ(inner.lineOffset(1), 1);
  EXPECT_EQ(inner.lineOffset(3), 3);
  EXPECT_EQ(inner.lineText(3), "c = 3");
  EXPECT_EQ(outer.statements[2].lineOf[2], 2);
}

TEST(CodeCache, SameTextSameCode) {
  auto a = compileText("x = 1\ny = 2");
  // A separate buffer with equal characters: the cache must go by the content of a text, not by
  // its address.
  auto b = compileText(std::string("x = 1\ny = 2"));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->block().lines.lines, splitLines("x = 1\ny = 2").lines);
  EXPECT_NE(compileText("x = 1").get(), a.get());
  // Code held by a caller outlives the cache's copy.
  clearCodeCache();
  // Since `a` is still held, its address cannot be used again, so a different pointer proves that
  // the text was compiled anew.
  EXPECT_NE(compileText("x = 1\ny = 2").get(), a.get());
  EXPECT_EQ(a->block().statements.size(), 2u);
}

// Code generated in a loop (exec, eval) cannot make the cache grow without
// bound: past its budget it lets go of what it kept.
TEST(CodeCache, LetsGoOfTextsPastItsBudget) {
  // Starts from an empty cache, so that the count of two below and the budget used do not depend
  // on earlier tests.
  clearCodeCache();
  CodeRef first = compileText("x = 0");
  EXPECT_EQ(first.useCount(), 2u);  // held here and by the cache
  // Each result is dropped at once, leaving the cache as its only holder. The loop ends when the
  // cache gives up `first`; the limit of 20000 makes a cache that never does so fail the check
  // below instead of looping forever. Counting from 1 avoids asking for `x = 0` again.
  for (int i = 1; i < 20000 && first.useCount() > 1; ++i) compileText("x = " + std::to_string(i));
  EXPECT_EQ(first.useCount(), 1u);
}

}  // namespace
}  // namespace vork
