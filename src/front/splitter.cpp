// splitter.cpp - splitting text into lines of tokens, and the split cache.
#include "front/splitter.h"

#include <string>

#include "front/text_cache.h"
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

}  // namespace

std::string LineList::lineText(std::size_t index) const {
  std::string text;
  for (const std::string& token : lines[index]) {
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
  if (g.open()) throw UnclosedGroup{g.braces, g.parens, g.doubleQuote, g.singleQuote};
  return result;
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
