// Splitting text into lines of tokens.
#include "front/splitter.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "support/console_io.h"

namespace vork {
namespace {

using Lines = std::vector<std::vector<std::string>>;

// The tokens as strings: a split's tokens are views into its own text.
Lines split(std::string_view text) {
  LineList l = splitLines(text);
  Lines out;
  for (const TokenLine& line : l.lines) out.emplace_back(line.begin(), line.end());
  return out;
}

struct SplitCase {
  const char* text;
  Lines expected;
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

// The debug level reports every character as it splits; it must give the
// same tokens and line numbers as the ordinary split.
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

// splitPart steps over groups using where each closes in the whole text; it
// must split every part of a text exactly as splitLines splits a copy of that
// part, and fail with the same markers.
std::string splitOutcome(const std::function<LineList()>& split) {
  try {
    LineList l = split();
    std::string out;
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
      out += std::to_string(l.lineOffsets[i]) + ":";
      for (std::string_view t : l.lines[i]) out += "[" + std::string(t) + "]";
      out += "\n";
    }
    return out;
  } catch (const UnclosedGroup& e) {
    return e.message();
  }
}

TEST(Splitter, PartsSplitLikeCopiesOfThem) {
  std::vector<std::string> texts = {
      "compare 1 {\n  x = (a + {b})\n  y = \"}\"\n}\nz = 'q(' w",
      "f = {\n compare (x) {\n  $print$(\"(\")\n }\n}\n(a\tb) {c\n\n d}",
      "{(}) \"{\" '\n' ({)} }{ )( \"\"''"};
  // And texts made of the characters that matter, from a fixed seed.
  std::mt19937 random(12);
  const char alphabet[] = "{}()\"' \t\nab";
  for (int n = 0; n < 300; ++n) {
    std::string t;
    for (int i = 0, size = static_cast<int>(random() % 24); i < size; ++i)
      t += alphabet[random() % (sizeof alphabet - 1)];
    texts.push_back(t);
  }
  for (const std::string& text : texts) {
    LineList whole;
    try {
      whole = splitLines(text);
    } catch (const UnclosedGroup&) {
      whole.source = std::make_shared<const SourceText>(text);
    }
    std::string_view own = whole.source->text();
    for (std::size_t b = 0; b <= own.size(); ++b)
      for (std::size_t e = b; e <= own.size(); ++e) {
        std::string_view part = own.substr(b, e - b);
        ASSERT_EQ(splitOutcome([&] { return splitPart(*whole.source, part); }),
                  splitOutcome([&] { return splitLines(std::string(part)); }))
            << "text: " << text << "\npart: " << part;
      }
  }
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
                                           UnclosedCase{"f = {\n y = \"}\"\n}", "0/0/1/0/0/"},
                                           UnclosedCase{"x = \"a\nb", "0/0/1/0/0/"},
                                           UnclosedCase{"x = 'a\" b", "0/0/0/1/0/"}),
                         [](const ::testing::TestParamInfo<UnclosedCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace vork
