// splitter.h - the one lexer of VORK: text -> lines of tokens.
//
// A token is a run of characters between top-level spaces or tabs; the four
// groups (double quotes, single quotes, braces, parentheses) keep everything
// inside them, line breaks included, so a block is one token. Groups are not
// interpreted: their delimiters stay in the token.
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

using TokenLine = std::vector<std::string>;
struct CompiledExpression;
struct CompiledStatements;

struct LineList final : FrameText {
  std::vector<TokenLine> lines;  // never empty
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

// splitLines at debug level 0, cached by text.
std::shared_ptr<const LineList> splitCached(std::string_view text);
// Forgets every cached split (what nothing else holds is freed).
void clearSplitCache();

}  // namespace vork
