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
// Splitting is a pure function of the text; the compiler (syntax/) splits
// each text once and keeps what it builds from it.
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
struct LineList final : FrameText {
  // What the tokens are views into, when the split owns it (splitLines); a
  // part split from a text (splitPart) leaves it to the owner of that text.
  std::shared_ptr<const SourceText> source;
  std::vector<TokenLine> lines;  // never empty
  // For each TokenLine, the number of line breaks in the text before it: its
  // line number counted from 0 within the split text.
  std::vector<int> lineOffsets;

  std::string lineText(std::size_t index) const override;
  int lineOffset(std::size_t index) const override { return lineOffsets[index]; }
  std::size_t lineCount() const override { return lines.size(); }
};

// What splitLines throws when a group is still open at the end of the text:
// the state of the four groups there, and where the group that never closed
// was opened. It is deliberately not a std::exception, so no handler for the
// errors of running code (exec's included) takes it for one: it passes up to
// the program's entry point, which prints `message()` on standard output,
// `report()` on standard error, and ends the process with exit code 51.
//
// On its way up it is placed: the first run that knows where the text it
// opened in was written (a file and its line, the prompt, exec) says so
// with place(); runs further out leave it as it is.
struct UnclosedGroup {
  int braces = 0;
  int parens = 0;
  int doubleQuote = 0;
  int singleQuote = 0;
  // The opening character of the group that never closed, in the split
  // text (a pointer to compare with the texts of the runs it passes, not to
  // read: the text may be gone by the time the report is made).
  const char* openAt = nullptr;
  char opener = 0;       // '{', '(', '"' or '\''
  int lineInText = 0;    // line breaks before it in the whole text it is in
  int column = 0;        // bytes before it on its line
  std::string lineText;  // that line, without its line break
  // Where it was written, once placed: "main.VORK:3", "line 2 of the entry
  // typed at the prompt", ...; empty until then.
  std::string where;
  // A quote is the usual cause, closing the text of an earlier quote that
  // was left open: the first quoted text before the group that runs over a
  // line break, if any (else suspectLine is -1), placed like the group.
  int suspectLine = -1;  // line breaks before it in the whole text
  int suspectColumn = 0;
  std::string suspectLineText;
  std::string suspectWhere;

  // "parser error, markers over 1, grammatically not valid.B/P/D/S/0/"
  std::string message() const;
  // "brace", "parenthesis", "double quote" or "single quote".
  std::string kind() const;
  // True when the group opened inside `text`.
  bool openedIn(std::string_view text) const;
  bool placed() const { return !where.empty(); }
  // Places it at `at`, and the suspect (if any) at `suspectAt`.
  void place(std::string at, std::string suspectAt) {
    if (placed()) return;
    where = std::move(at);
    suspectWhere = std::move(suspectAt);
  }
  // The lines for standard error: what is open and where it was opened,
  // the line with a caret under the opening character; each line ends with
  // a line break.
  std::string report() const;
};

// The line of `lineText` and a caret under the byte at `column` below it,
// both indented by two spaces (tabs before the column are kept, so the
// caret stays under its character).
std::string caretLines(std::string_view lineText, int column);

// True when `text`, split from its start, leaves a quote, brace or
// parenthesis open at its end (the splitter's own rules: splitLines would
// throw UnclosedGroup).
bool leavesGroupOpen(std::string_view text);
// The position of the character that closes the group opened at
// text[open] by the splitter's rules, or npos when it does not close.
std::size_t groupEnd(std::string_view text, std::size_t open);

// The text between a token's first and last character: the inside of a group
// ("{...}", "(...)", a quoted text), whatever the two characters are. Empty
// for a token shorter than two characters, and then still a view into the
// token (its end), since parts are located in their text by address.
inline std::string_view innerText(std::string_view token) {
  return token.size() >= 2 ? token.substr(1, token.size() - 2) : token.substr(token.size());
}

// Splits `text`. An unclosed group throws UnclosedGroup.
LineList splitLines(std::string_view text, int debugLevel = 0);
// Splits `part`, a view into `source` (the whole text, or the inside of one
// of its groups), exactly as splitLines(part) would, but without copying it:
// the tokens are views into `source`. Inside the text, groups are stepped
// over, so splitting the parts nested in a text is linear in the text.
LineList splitPart(const SourceText& source, std::string_view part);

}  // namespace vork
