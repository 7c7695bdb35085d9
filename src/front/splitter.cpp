// splitter.cpp - splitting text and parts of it into lines of tokens.
#include "front/splitter.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "support/console_io.h"

namespace vork {

namespace {

// The four kinds of group; at most one is open at a time.
struct GroupState {
  int braces = 0;
  int parens = 0;
  int doubleQuote = 0;
  int singleQuote = 0;
  bool open() const { return braces || parens || doubleQuote || singleQuote; }
};

void updateGroups(GroupState& g, char c) {
  if (g.doubleQuote) {
    if (c == '"') g.doubleQuote = 0;
  } else if (g.singleQuote) {
    if (c == '\'') g.singleQuote = 0;
  } else if (g.braces) {
    if (c == '{') ++g.braces;
    if (c == '}') --g.braces;
  } else if (g.parens) {
    if (c == '(') ++g.parens;
    if (c == ')') --g.parens;
  } else {
    switch (c) {
      case '"':
        g.doubleQuote = 1;
        break;
      case '\'':
        g.singleQuote = 1;
        break;
      case '{':
        g.braces = 1;
        break;
      case '(':
        g.parens = 1;
        break;
      default:
        break;
    }
  }
}

bool opensGroup(char c) {
  return c == '"' || c == '\'' || c == '{' || c == '(';
}

// The state of the groups at the end of text[open, end), which begins with
// the opening character of a group that does not close in it, and where that
// character is in the whole text.
UnclosedGroup unclosedAt(std::string_view text, std::size_t begin, std::size_t open,
                         std::size_t end) {
  GroupState g;
  for (char c : text.substr(open, end - open)) updateGroups(g, c);
  UnclosedGroup e;
  e.braces = g.braces;
  e.parens = g.parens;
  e.doubleQuote = g.doubleQuote;
  e.singleQuote = g.singleQuote;
  e.openAt = text.data() + open;
  e.opener = text[open];
  std::size_t lineStart = text.rfind('\n', open);
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  std::size_t lineEnd = text.find('\n', open);
  if (lineEnd == std::string_view::npos) lineEnd = text.size();
  for (std::size_t i = 0; i < lineStart; ++i) e.lineInText += text[i] == '\n';
  e.column = static_cast<int>(open - lineStart);
  e.lineText = std::string(text.substr(lineStart, lineEnd - lineStart));
  // The first top-level quoted text before it that holds a line break.
  for (std::size_t i = begin; i < open; ++i) {
    char c = text[i];
    if (!opensGroup(c)) continue;
    std::size_t close = i + 1;
    GroupState g;
    updateGroups(g, c);
    while (close < open && g.open()) updateGroups(g, text[close++]);
    if ((c == '"' || c == '\'') && text.substr(i, close - i).find('\n') != std::string_view::npos) {
      std::size_t start = text.rfind('\n', i);
      start = start == std::string_view::npos ? 0 : start + 1;
      std::size_t stop = text.find('\n', i);
      e.suspectLine = static_cast<int>(std::count(text.begin(), text.begin() + start, '\n'));
      e.suspectColumn = static_cast<int>(i - start);
      e.suspectLineText = std::string(text.substr(start, stop - start));
      break;
    }
    i = close - 1;
  }
  return e;
}

// The splitter's trace in debug mode: every character, and every line break
// again (also inside groups, where nothing is reset).
void traceCharacters(std::string_view text, int debugLevel) {
  if (debugLevel == 1)
    writeOut("debugging mode is activated, printing debug information while parsing.\n");
  for (std::size_t i = 0; i < text.size(); ++i) {
    writeOut(std::to_string(i) + "/" + std::string(1, text[i]) + "\n");
    if (text[i] == '\n') writeOut("detected newline, reset\n");
  }
}

}  // namespace

// Where each group of the text closes, and how many line breaks come before
// each position: with these, splitting a part of the text steps over a group
// at once instead of reading it again, so the blocks nested in a text are
// split in time linear in the text, however deep they go.
struct SourceText::Groups {
  // For a position holding an opening character ({ ( " '), the position of
  // the character that closes that group when it opens there (the matching
  // brace or parenthesis, the next equal quote); -1 when it never closes.
  // Unused elsewhere.
  std::vector<std::int32_t> closeAt;
  // lineBreaks[i]: the line breaks among the first i characters.
  std::vector<std::int32_t> lineBreaks;
};

SourceText::SourceText(std::string text) : text_(std::move(text)) {}
SourceText::~SourceText() = default;

const SourceText::Groups& SourceText::groups() const {
  if (groups_) return *groups_;
  auto g = std::make_unique<Groups>();
  const std::size_t n = text_.size();
  g->closeAt.assign(n, -1);
  g->lineBreaks.resize(n + 1);
  std::vector<std::int32_t> braces;
  std::vector<std::int32_t> parens;
  std::int32_t breaks = 0;
  for (std::size_t i = 0; i < n; ++i) {
    g->lineBreaks[i] = breaks;
    char c = text_[i];
    auto at = static_cast<std::int32_t>(i);
    if (c == '\n') ++breaks;
    if (c == '{') braces.push_back(at);
    if (c == '(') parens.push_back(at);
    if (c == '}' && !braces.empty()) {
      g->closeAt[braces.back()] = at;
      braces.pop_back();
    }
    if (c == ')' && !parens.empty()) {
      g->closeAt[parens.back()] = at;
      parens.pop_back();
    }
  }
  g->lineBreaks[n] = breaks;
  // A quote closes at the next equal quote.
  std::int32_t nextDouble = -1;
  std::int32_t nextSingle = -1;
  for (std::size_t i = n; i-- > 0;) {
    if (text_[i] == '"') {
      g->closeAt[i] = nextDouble;
      nextDouble = static_cast<std::int32_t>(i);
    } else if (text_[i] == '\'') {
      g->closeAt[i] = nextSingle;
      nextSingle = static_cast<std::int32_t>(i);
    }
  }
  groups_ = std::move(g);
  return *groups_;
}

namespace {

// Collects the lines of one split; tokens are views into the source text.
struct LineBuilder {
  LineList& out;
  TokenLine line;
  void endToken(std::string_view token) { line.push_back(token); }
  void endLine(int offset) {
    out.lines.push_back(std::move(line));
    out.lineOffsets.push_back(offset);
    line.clear();
  }
};

// Splits the part [begin, end) of `text`. `groups` (when given) tells where
// each group closes; without it the groups are read character by character.
void splitRange(std::string_view text, std::size_t begin, std::size_t end,
                const SourceText::Groups* groups, LineList& out) {
  LineBuilder b{out, {}};
  std::size_t tokenStart = begin;
  bool atLineStart = false;
  int lineBreaks = 0;
  int lineOffset = 0;
  std::size_t i = begin;
  while (i < end) {
    char c = text[i];
    if (c == '\n') {
      b.endToken(text.substr(tokenStart, i - tokenStart));
      b.endLine(lineOffset);
      lineOffset = ++lineBreaks;
      tokenStart = ++i;
      atLineStart = true;
      continue;
    }
    if (c == ' ' || c == '\t') {
      // Dropped after a line break; elsewhere it ends the token.
      if (!atLineStart) b.endToken(text.substr(tokenStart, i - tokenStart));
      tokenStart = ++i;
      continue;
    }
    atLineStart = false;
    if (!opensGroup(c)) {
      ++i;
      continue;
    }
    // A group: everything up to its closing character is part of the token.
    std::size_t close = end;
    if (groups) {
      std::int32_t at = groups->closeAt[i];
      if (at >= 0 && static_cast<std::size_t>(at) < end) {
        close = static_cast<std::size_t>(at);
        lineBreaks += groups->lineBreaks[close] - groups->lineBreaks[i];
      }
    } else {
      GroupState g;
      for (std::size_t j = i; j < end; ++j) {
        updateGroups(g, text[j]);
        if (text[j] == '\n') ++lineBreaks;
        if (!g.open()) {
          close = j;
          break;
        }
      }
    }
    if (close == end) throw unclosedAt(text, begin, i, end);
    i = close + 1;
  }
  b.endToken(text.substr(tokenStart, end - tokenStart));
  b.endLine(lineOffset);
}

}  // namespace

LineList splitLines(std::string_view text, int debugLevel) {
  if (debugLevel != 0) traceCharacters(text, debugLevel);
  LineList result;
  result.source = std::make_shared<const SourceText>(std::string(text));
  std::string_view own = result.source->text();
  splitRange(own, 0, own.size(), nullptr, result);
  return result;
}

LineList splitPart(const SourceText& source, std::string_view part) {
  std::string_view text = source.text();
  LineList result;
  const auto at = reinterpret_cast<std::uintptr_t>(part.data());
  const auto from = reinterpret_cast<std::uintptr_t>(text.data());
  if (at < from || at + part.size() > from + text.size())
    throw std::logic_error("a part to split lies outside its text");
  std::size_t begin = static_cast<std::size_t>(at - from);
  // The whole text is split as it is read: where its groups close is worth
  // working out only for the parts inside it.
  bool whole = begin == 0 && part.size() == text.size();
  splitRange(text, begin, begin + part.size(), whole ? nullptr : &source.groups(), result);
  return result;
}

std::string LineList::lineText(std::size_t index) const {
  std::string text;
  for (std::string_view token : lines[index]) {
    if (token.empty()) continue;
    if (!text.empty()) text += ' ';
    text += token;
  }
  std::size_t nl = text.find('\n');
  if (nl != std::string::npos) text = text.substr(0, nl) + " ...";
  constexpr std::size_t kMax = 200;
  if (text.size() > kMax) text = text.substr(0, kMax) + " ...";
  return text;
}

std::string UnclosedGroup::message() const {
  return "parser error, markers over 1, grammatically not valid." + std::to_string(braces) + "/" +
         std::to_string(parens) + "/" + std::to_string(doubleQuote) + "/" +
         std::to_string(singleQuote) + "/0/";
}

std::string UnclosedGroup::kind() const {
  switch (opener) {
    case '{':
      return "brace";
    case '(':
      return "parenthesis";
    case '"':
      return "double quote";
    default:
      return "single quote";
  }
}

bool UnclosedGroup::openedIn(std::string_view text) const {
  const auto at = reinterpret_cast<std::uintptr_t>(openAt);
  const auto from = reinterpret_cast<std::uintptr_t>(text.data());
  return openAt && at - from < text.size();
}

std::string UnclosedGroup::report() const {
  std::string text = "error: unclosed " + kind() + ": the " + std::string(1, opener) +
                     (placed() ? " at " + where : std::string(" below")) + " is never closed\n";
  text += caretLines(lineText, column);
  if (suspectLine >= 0) {
    std::string q(1, suspectLineText[static_cast<std::size_t>(suspectColumn)]);
    text += "  hint: the text in quotes that begins " +
            (suspectWhere.empty() ? std::string("here") : "at " + suspectWhere) +
            " runs over a line break: a closing " + q + " is probably missing there\n";
    std::string lines = caretLines(suspectLineText, suspectColumn);
    // Indented under the hint.
    for (std::size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1)
      lines.insert(at, "  ");
    text += lines;
  }
  return text;
}

std::string caretLines(std::string_view lineText, int column) {
  std::string_view line = lineText;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A long line is shown around the column only.
  constexpr std::size_t kBefore = 60, kShown = 150;
  std::string shown;
  auto at = static_cast<std::size_t>(column < 0 ? 0 : column);
  if (line.size() > kShown && at > kBefore) {
    std::size_t from = std::min(at - kBefore, line.size() - std::min(line.size(), kShown - 4));
    while (from > 0 && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80) --from;
    shown = "... ";
    line.remove_prefix(from);
    at -= from;
    at += 4;
  }
  shown += line.substr(0, kShown);
  if (line.size() > kShown) shown += " ...";
  std::string caret;
  for (std::size_t i = 0; i < at && i < shown.size(); ++i) {
    auto c = static_cast<unsigned char>(shown[i]);
    if (c == '\t') {
      caret += '\t';
    } else if ((c & 0xC0) != 0x80) {
      caret += ' ';  // one column per character (UTF-8 lead byte)
    }
  }
  return "  " + shown + "\n  " + caret + "^\n";
}

bool leavesGroupOpen(std::string_view text) {
  GroupState g;
  for (char c : text) updateGroups(g, c);
  return g.open();
}

std::size_t groupEnd(std::string_view text, std::size_t open) {
  GroupState g;
  for (std::size_t j = open; j < text.size(); ++j) {
    updateGroups(g, text[j]);
    if (!g.open()) return j;
  }
  return std::string_view::npos;
}

}  // namespace vork
