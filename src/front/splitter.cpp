// splitter.cpp - splitting text into lines of tokens, and the split cache.
#include "front/splitter.h"

#include <string>
#include <unordered_map>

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

namespace {

// The cache keeps at most this many bytes of split text; when full it is
// emptied, so generated code run in a loop cannot make memory grow without
// bound. Texts larger than kMaxCachedText (data, whole files) are not kept.
constexpr std::size_t kCacheBudget = 8u << 20;
constexpr std::size_t kMaxCachedText = 1u << 20;

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct SplitCache {
  std::unordered_map<std::string, std::shared_ptr<const LineList>, TextHash, std::equal_to<>>
      entries;
  std::size_t bytes = 0;
};

SplitCache& cache() {
  thread_local SplitCache c;
  return c;
}

}  // namespace

std::shared_ptr<const LineList> splitCached(std::string_view text) {
  if (text.size() > kMaxCachedText) return std::make_shared<const LineList>(splitLines(text));
  SplitCache& c = cache();
  auto it = c.entries.find(text);
  if (it != c.entries.end()) return it->second;
  auto lines = std::make_shared<const LineList>(splitLines(text));
  std::size_t cost = text.size() * 6 + 1024;  // the split text and its parts
  if (c.bytes + cost > kCacheBudget) {
    c.entries.clear();
    c.bytes = 0;
  }
  c.entries.emplace(std::string(text), lines);
  c.bytes += cost;
  return lines;
}

}  // namespace vork
