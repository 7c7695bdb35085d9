// splitter.h - the one lexer of VORK: text -> lines of tokens.
//
// A token is a run of characters between top-level spaces or tabs; the four
// groups (double quotes, single quotes, braces, parentheses) keep everything
// inside them, line breaks included, so a block is one token. Groups are not
// interpreted: their delimiters stay in the token.
//
// A split keeps its text whole, once, in a SourceText, and its tokens are
// views into it. The blocks inside a text are split from that same text
// (`splitPart`), not from copies, so a text's nested blocks share one buffer.
//
// Splitting is a pure function of the text, and the same texts (block bodies,
// expressions, argument lists) are split again and again, so results are
// cached (`splitCached`).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/errors.h"

namespace vork {

// Views into the split's SourceText.
using TokenLine = std::vector<std::string_view>;

// A text as the splitter keeps it: the characters, and (made when first
// needed) where each of its groups closes, so that its parts can be split
// without reading their groups again.
class SourceText {
 public:
  explicit SourceText(std::string text);
  ~SourceText();
  SourceText(const SourceText&) = delete;
  SourceText& operator=(const SourceText&) = delete;
  std::string_view text() const { return text_; }
  struct Groups;
  const Groups& groups() const;

 private:
  std::string text_;
  mutable std::unique_ptr<Groups> groups_;
};
struct CompiledExpression;
struct CompiledStatements;

struct LineList final : FrameText {
  std::shared_ptr<const SourceText> source;  // what the tokens are views into
  std::vector<TokenLine> lines;              // never empty
  // For each TokenLine, the number of line breaks in the text before it: its
  // line number counted from 0 within the split text.
  std::vector<int> lineOffsets;

  std::string lineText(std::size_t index) const override;
  int lineOffset(std::size_t index) const override { return lineOffsets[index]; }
  std::size_t lineCount() const override { return lines.size(); }

  // The first line read as an expression: each token classified once and
  // literals made once (built by the evaluator on first use).
  mutable std::shared_ptr<const CompiledExpression> compiled;
  // Every line read as a statement: its first tokens and the split of each
  // operand (built by the executor on first use).
  mutable std::shared_ptr<const CompiledStatements> statements;
};

// What splitLines throws when a group is still open at the end of the text:
// the state of the four groups there. It is deliberately not a
// std::exception, so no handler for the errors of running code (exec's
// included) takes it for one: it passes up to the program's entry point,
// which prints `message()` and ends the process with exit code 51.
struct UnclosedGroup {
  int braces = 0;
  int parens = 0;
  int doubleQuote = 0;
  int singleQuote = 0;
  // "parser error, markers over 1, grammatically not valid.B/P/D/S/0/"
  std::string message() const;
};

// The text between a token's first and last character: the inside of a group
// ("{...}", "(...)", a quoted text), whatever the two characters are. Empty
// for a token shorter than two characters.
inline std::string_view innerText(std::string_view token) {
  return token.size() >= 2 ? token.substr(1, token.size() - 2) : std::string_view();
}

// Splits `text`. An unclosed group throws UnclosedGroup.
LineList splitLines(std::string_view text, int debugLevel = 0);
// Splits `part`, a view into the text `lines` was split from (the inside of
// one of its block tokens), exactly as splitLines(part) would, but without
// copying it: the result shares `lines`' SourceText. Its groups are stepped
// over, so splitting the blocks nested in a text is linear in the text.
LineList splitPart(const LineList& lines, std::string_view part);


// splitLines at debug level 0, cached by text.
std::shared_ptr<const LineList> splitCached(std::string_view text);
// Forgets every cached split (what nothing else holds is freed).
void clearSplitCache();

}  // namespace vork
