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

namespace vork {

using TokenLine = std::vector<std::string>;
struct CompiledExpression;
struct CompiledStatements;

struct LineList {
  std::vector<TokenLine> lines;  // never empty
  // For each TokenLine, the number of line breaks in the text before it: its
  // line number counted from 0 within the split text.
  std::vector<int> lineOffsets;

  // Where this text came from, for error reports: the file name and the line
  // number (from 1) of the text's first line. Empty for text not from a file.
  // Set when first known; a cached text shared by two places keeps the first.
  mutable std::string originFile;
  mutable int originLine = 0;

  // The first line read as an expression: each token classified once and
  // literals made once (built by the evaluator on first use).
  mutable std::shared_ptr<const CompiledExpression> compiled;
  // Every line read as a statement: its first tokens and the split of each
  // operand (built by the executor on first use).
  mutable std::shared_ptr<const CompiledStatements> statements;
};

// Splits `text`. An unclosed group prints the parser error message to
// standard output and ends the process with exit code 51.
LineList splitLines(std::string_view text, int debugLevel = 0);

// Whether every group of `text` is closed at its end: whether splitLines
// takes it rather than ending the process. For data read from files, where
// an unclosed group is a damaged file to report.
bool groupsClose(std::string_view text);

// splitLines at debug level 0, cached by text.
std::shared_ptr<const LineList> splitCached(std::string_view text);
// Forgets every cached split (what nothing else holds is freed).
void clearSplitCache();

}  // namespace vork
