// The notes on likely mistakes (syntax/mistakes.h) as the prompt shows them
// (host/prompt.h), what --check finds besides, and what Tab completes.
#include "syntax/mistakes.h"

#include <gtest/gtest.h>

#include "host/prompt.h"

namespace vork {
namespace {

// ---- Notes at the prompt: one table row per kind of line in the issue ----

struct NoteCase {
  const char* entry;
  const char* notes;  // exactly what the prompt writes to standard error
};

class PromptNotes : public ::testing::TestWithParam<NoteCase> {};

TEST_P(PromptNotes, NameWhatTheLineDidAndWhatWasMeant) {
  EXPECT_EQ(notesForEntry(GetParam().entry), GetParam().notes) << GetParam().entry;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PromptNotes,
    ::testing::Values(
        NoteCase{"if (x > 3) { $print$(\"big\") }",
                 "note: `if` is not a statement; this line is an assignment to a variable named "
                 "`if`. A condition is written `compare (x > 3) {...}`.\n"},
        NoteCase{"while (x < 10) { x += 1 }",
                 "note: `while` is not a statement; this line is an assignment to a variable "
                 "named `while`. A loop is written `until (x < 10) {...}`; it runs while the "
                 "condition holds.\n"},
        NoteCase{"$print$(x + 1)",
                 "note: `$print$(x + 1)` passes 3 arguments: `x`, `+` and `1`. An expression is "
                 "one argument in parentheses of its own: `$print$((x + 1))`.\n"},
        NoteCase{"1 + 2",
                 "note: a line that begins with a value is an assignment: this one assigns to a "
                 "variable named `1`. To see a result, write `$print$((1 + 2))`.\n"},
        NoteCase{"$print$((2 ** 3))",
                 "note: `**` is not an operator, so `(2 ** 3)` gives an empty value. A power is "
                 "`$math_pow$(2 3)` of the math library (also \"math\").\n"},
        NoteCase{"r = (7 % 2)",
                 "note: `%` is not an operator, so `(7 % 2)` gives an empty value. A remainder is "
                 "`$math_mod$(7 2)` of the math library (also \"math\").\n"},
        NoteCase{"p.px = 5",
                 "note: this line makes a variable named `p.px`: a dot is part of a name. An "
                 "attribute is assigned with `(p px) = 5` and read with `(p -> \"px\")`.\n"},
        NoteCase{"Count = 3",
                 "note: `Count` begins with a capital C, so the name can be assigned but never "
                 "read: a token beginning with C is always a class text. Use another name, such "
                 "as `count`.\n"},
        // Inside a block of an entry of several lines: the line is named.
        NoteCase{"f = {\n    Count = 3\n}",
                 "note (line 2): `Count` begins with a capital C, so the name can be assigned "
                 "but never read: a token beginning with C is always a class text. Use another "
                 "name, such as `count`.\n"},
        // Lines that mean what they say: nothing is noted.
        NoteCase{"x = (1 + 2)", ""}, NoteCase{"$print$((x + 1))", ""},
        NoteCase{"compare (x > 3) { $print$(\"big\") }", ""}, NoteCase{"(p px) = 5", ""},
        NoteCase{"count = 3", ""}, NoteCase{"$print$(\"a + b\" \"nah\")", ""},
        NoteCase{"$print$($(p -> \"move\")$(3))", ""}, NoteCase{"x = -1", ""},
        NoteCase{"if = 5", ""},
        // An unclosed group or a missing token is the run's to report, not a note.
        NoteCase{"f = {\n  x = \"a\n}", ""}, NoteCase{"add xs", ""}));

// ---- --check: the kinds the prompt leaves to the run ----

struct CheckCase {
  const char* text;
  std::vector<std::tuple<int, int, Finding::Kind>> found;  // line, column, kind
};

class CheckFindings : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckFindings, AreAtTheirPlaces) {
  std::vector<std::tuple<int, int, Finding::Kind>> got;
  for (const Finding& f : findMistakes(GetParam().text, true))
    got.emplace_back(f.line, f.column, f.kind);
  EXPECT_EQ(got, GetParam().found) << GetParam().text;
}

using K = Finding::Kind;
INSTANTIATE_TEST_SUITE_P(
    Kinds, CheckFindings,
    ::testing::Values(CheckCase{"x = 1\n$print$(x)\n", {}},
                      CheckCase{"x = \"abc\ny = 1\n", {{0, 4, K::Unclosed}}},
                      // The lines before the one a group opened on are still read.
                      CheckCase{"Count = 1\nf = {\n", {{0, 0, K::ClassName}, {1, 4, K::Unclosed}}},
                      // Inside a block, and inside a call's arguments.
                      CheckCase{"f = {\n    y = (1 + \"a)\n}\n", {{1, 13, K::Unclosed}}},
                      CheckCase{"compare (x > 1)\nadd xs\nindex xs 0\nz =\n",
                                {{0, 0, K::Incomplete},
                                 {1, 0, K::Incomplete},
                                 {2, 0, K::Incomplete},
                                 {3, 0, K::Incomplete}}},
                      CheckCase{"compare x > 3 {\n}\n", {{0, 10, K::Incomplete}}},
                      CheckCase{"each xs {\n    if (element > 1) {\n    }\n}\n",
                                {{1, 4, K::Mistake}}},
                      CheckCase{"# a comment\n", {{0, 0, K::Mistake}}}));

// ---- Hints of error reports ----

TEST(Hints, NameTheFormThatWasMeant) {
  EXPECT_EQ(hintForLoneToken("print(\"hi\")"),
            "a call is written $print$(\"hi\"): the name between two $ signs, then the arguments");
  EXPECT_EQ(hintForUnboundName("print(\"hi\")"),
            "a call with arguments is written $print$(\"hi\"): a $ before and after the name");
  EXPECT_EQ(hintForUnbracedBlock("compare", "compare x > 3 { $print$(\"y\") }"),
            "the condition is one token: write compare (x > 3) {...}");
  EXPECT_NE(hintForLoneToken("exit").find("Ctrl-D"), std::string::npos);
  EXPECT_NE(hintForLoneToken("quit()").find("Ctrl-D"), std::string::npos);
  EXPECT_NE(hintForLoneToken("help").find("docs/guide.md"), std::string::npos);
  EXPECT_EQ(hintForLoneToken("x"), "to show a value, write $print$(x)");
}

// ---- Tab at the prompt ----

TEST(PromptCompletion, NamesKeywordsAndScripts) {
  const std::vector<std::string> names = {"myvariable", "print", "printed", "range"};
  const std::vector<std::string> scripts = {"math", "strings", "tool"};
  Completion c = completeAtPrompt("$print$(myv", names, scripts);
  EXPECT_EQ(c.wordLength, 3u);
  EXPECT_EQ(c.candidates, std::vector<std::string>{"myvariable"});
  c = completeAtPrompt("$pri", names, scripts);
  EXPECT_EQ(c.candidates, (std::vector<std::string>{"print", "printed"}));
  // Keywords begin a line only.
  EXPECT_EQ(completeAtPrompt("  com", names, scripts).candidates,
            std::vector<std::string>{"compare"});
  EXPECT_TRUE(completeAtPrompt("x = com", names, scripts).candidates.empty());
  // Inside the quotes after also: a script, and the closing quote.
  c = completeAtPrompt("also \"st", names, scripts);
  EXPECT_EQ(c.wordLength, 2u);
  EXPECT_EQ(c.candidates, std::vector<std::string>{"strings"});
  EXPECT_EQ(c.closer, "\"");
  EXPECT_TRUE(completeAtPrompt("x = \"st", names, scripts).candidates.empty());
}

}  // namespace
}  // namespace vork
