// splitter.cpp - splitting text into lines of tokens, and the split cache.
#include "front/splitter.h"

#include <algorithm>
#include <string>

#include "front/text_cache.h"
#include "host/errors.h"
#include "host/output.h"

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

// Inside quotes only the closing quote matters, so the text up to it (or to
// the end) goes into the token at once instead of one character at a time:
// string literals such as the bootstrap's embedded REPL script are long.
// Returns the position of the closing quote, or the text's size.
std::size_t appendQuoted(std::string_view text, std::size_t from, char quote, std::string& token,
                         int& lineBreaks) {
  std::size_t end = std::min(text.find(quote, from), text.size());
  std::string_view inside = text.substr(from, end - from);
  token.append(inside);
  for (std::size_t at = inside.find('\n'); at != inside.npos; at = inside.find('\n', at + 1))
    ++lineBreaks;
  return end;
}

[[noreturn]] void unclosedGroup(const GroupState& g) {
  std::string message = "parser error, markers over 1, grammatically not valid." +
                        std::to_string(g.braces) + "/" + std::to_string(g.parens) + "/" +
                        std::to_string(g.doubleQuote) + "/" + std::to_string(g.singleQuote) + "/0/";
  writeOut(message);
  exitProcess(51);
}

}  // namespace

LineList splitLines(std::string_view text, int debugLevel) {
  LineList result;
  GroupState g;
  std::string token;
  TokenLine line;
  bool atLineStart = false;
  int lineBreaks = 0;
  int currentLineOffset = 0;

  if (debugLevel == 1)
    writeOut("debugging mode is activated, printing debug information while parsing.\n");

  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool wasOpen = g.open();
    if (debugLevel != 0) writeOut(std::to_string(i) + "/" + std::string(1, c) + "\n");
    if (c == '\n') {
      ++lineBreaks;
      if (debugLevel != 0) writeOut("detected newline, reset\n");
      if (!wasOpen) {
        line.push_back(std::move(token));
        token.clear();
        result.lines.push_back(std::move(line));
        result.lineOffsets.push_back(currentLineOffset);
        line.clear();
        currentLineOffset = lineBreaks;
        atLineStart = true;
        continue;
      }
    }
    updateGroups(g, c);
    if ((c == ' ' || c == '\t') && atLineStart) continue;
    if (g.open()) {
      token += c;
      atLineStart = false;
      // The debug level reports every character, so it takes the long way.
      if (debugLevel == 0 && (g.doubleQuote || g.singleQuote))
        i = appendQuoted(text, i + 1, g.doubleQuote ? '"' : '\'', token, lineBreaks) - 1;
      continue;
    }
    if (c == ' ' || c == '\t') {
      line.push_back(std::move(token));
      token.clear();
    } else {
      token += c;
    }
    atLineStart = false;
  }
  line.push_back(std::move(token));
  result.lines.push_back(std::move(line));
  result.lineOffsets.push_back(currentLineOffset);
  if (g.open()) unclosedGroup(g);
  return result;
}

bool groupsClose(std::string_view text) {
  GroupState g;
  for (char c : text) updateGroups(g, c);
  return !g.open();
}

namespace {

// Texts larger than kMaxCachedText (data, whole files) are split but not kept.
constexpr std::size_t kMaxCachedText = 1u << 20;

}  // namespace

namespace {

TextCache<LineList>& splitCache() {
  thread_local TextCache<LineList> cache(8u << 20);
  return cache;
}

}  // namespace

std::shared_ptr<const LineList> splitCached(std::string_view text) {
  if (text.size() > kMaxCachedText) return std::make_shared<const LineList>(splitLines(text));
  return splitCache().get(text, [](std::string_view t) { return splitLines(t); });
}

void clearSplitCache() {
  splitCache().clear();
}

}  // namespace vork
