// Splitting text into lines of tokens.
#include "front/splitter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "host/output.h"

namespace vork {
namespace {

std::vector<TokenLine> split(std::string_view text) {
  return splitLines(text).lines;
}

struct SplitCase {
  const char* text;
  std::vector<TokenLine> expected;
};

class SplitterTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitterTable, SplitsAsExpected) {
  EXPECT_EQ(split(GetParam().text), GetParam().expected) << "text: " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, SplitterTable,
    ::testing::Values(SplitCase{"", {{""}}}, SplitCase{"a  b", {{"a", "", "b"}}},
                      SplitCase{"a\tb", {{"a", "b"}}}, SplitCase{"  a b", {{"", "", "a", "b"}}},
                      SplitCase{"x\n  a b", {{"x"}, {"a", "b"}}},
                      SplitCase{"a\n\n  b\n", {{"a"}, {""}, {"b"}, {""}}},
                      SplitCase{"compare (x){y}", {{"compare", "(x){y}"}}},
                      SplitCase{"\"a{b\" {c}", {{"\"a{b\"", "{c}"}}},
                      SplitCase{"} x", {{"}", "x"}}}, SplitCase{"(b c)d e", {{"(b c)d", "e"}}},
                      SplitCase{"f = {\n  x = 1\n}\ny", {{"f", "=", "{\n  x = 1\n}"}, {"y"}}},
                      SplitCase{"a \nb", {{"a", ""}, {"b"}}}, SplitCase{"a\r\nb", {{"a\r"}, {"b"}}},
                      SplitCase{"'it''s' x", {{"'it''s'", "x"}}},
                      SplitCase{"(\"(\" \")\")", {{"(\"(\" \")\")"}}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
      return "case" + std::to_string(info.index);
    });

TEST(Splitter, RecordsLineOffsetsOfTokenLines) {
  LineList l = splitLines("a\nb {\n c\n}\nd");
  ASSERT_EQ(l.lines.size(), 3u);
  EXPECT_EQ(l.lineOffsets, (std::vector<int>{0, 1, 4}));
}

TEST(Splitter, CachedSplitIsSharedAndEqual) {
  auto a = splitCached("x = 1\ny = 2");
  auto b = splitCached("x = 1\ny = 2");
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->lines, splitLines("x = 1\ny = 2").lines);
}

// splitLines at debug level 1 (which walks every character and reports it),
// with its report sent to /dev/null.
LineList splitCharacterByCharacter(std::string_view text) {
  flushOut();
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  LineList result = splitLines(text, 1);
  flushOut();
  dup2(saved, 1);
  close(null);
  close(saved);
  return result;
}

// At debug level 0 the inside of quotes is taken in one piece; it must give
// the same tokens and line numbers as the walk through every character.
TEST(Splitter, QuotesTakenWholeSplitLikeTheCharacterWalk) {
  const char* texts[] = {
      "x = \"a b\tc\" y",
      "s = \"one\ntwo\n\nthree\"\nnext line\n  \"\"\n'x\n'",
      "\"{(\" '\"' \"'\" {\"x\"} (\"x\")",
      "a\"b c\"d 'e f'g\"\"",
      "f = {\n  s = \"x\"\n}\nafter \"q\nr\" z",
      "\"ends at the end\"",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    LineList whole = splitLines(text);
    LineList walked = splitCharacterByCharacter(text);
    EXPECT_EQ(whole.lines, walked.lines);
    EXPECT_EQ(whole.lineOffsets, walked.lineOffsets);
  }
}

struct UnclosedCase {
  const char* text;
  const char* numbers;
};

class SplitterUnclosed : public ::testing::TestWithParam<UnclosedCase> {};

TEST_P(SplitterUnclosed, ExitsWith51AndTheMarkers) {
  // The message goes to standard output; the child sends it to standard
  // error so the death test can match it.
  std::string pattern = std::string("grammatically not valid\\.") + GetParam().numbers + "$";
  EXPECT_EXIT(
      {
        dup2(2, 1);
        splitLines(GetParam().text);
      },
      ::testing::ExitedWithCode(51), pattern);
}

INSTANTIATE_TEST_SUITE_P(Groups, SplitterUnclosed,
                         ::testing::Values(UnclosedCase{"{", "1/0/0/0/0/"},
                                           UnclosedCase{"(", "0/1/0/0/0/"},
                                           UnclosedCase{"'", "0/0/0/1/0/"},
                                           UnclosedCase{"$print$(\":)\")", "0/0/1/0/0/"},
                                           UnclosedCase{"f = {\n y = \"}\"\n}", "0/0/1/0/0/"},
                                           UnclosedCase{"x = \"a\nb", "0/0/1/0/0/"},
                                           UnclosedCase{"x = 'a\" b", "0/0/0/1/0/"}),
                         [](const ::testing::TestParamInfo<UnclosedCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace vork
