// Splitting text into lines of tokens.
#include "front/splitter.h"

#include <gtest/gtest.h>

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

struct UnclosedCase {
  const char* text;
  const char* numbers;
};

class SplitterUnclosed : public ::testing::TestWithParam<UnclosedCase> {};

TEST_P(SplitterUnclosed, ThrowsTheMarkers) {
  // The splitter only reports; printing and the exit are the entry point's.
  try {
    splitLines(GetParam().text);
    FAIL() << "no UnclosedGroup for " << GetParam().text;
  } catch (const UnclosedGroup& e) {
    EXPECT_EQ(e.message(), std::string("parser error, markers over 1, grammatically not valid.") +
                               GetParam().numbers);
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, SplitterUnclosed,
                         ::testing::Values(UnclosedCase{"{", "1/0/0/0/0/"},
                                           UnclosedCase{"(", "0/1/0/0/0/"},
                                           UnclosedCase{"'", "0/0/0/1/0/"},
                                           UnclosedCase{"$print$(\":)\")", "0/0/1/0/0/"},
                                           UnclosedCase{"f = {\n y = \"}\"\n}", "0/0/1/0/0/"}),
                         [](const ::testing::TestParamInfo<UnclosedCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace vork
