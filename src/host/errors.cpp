// errors.cpp - raising and reporting errors, and ending the process.
#include "host/errors.h"

#include <cstdio>
#include <cstdlib>

#include "front/splitter.h"
#include "host/output.h"

namespace vork {

namespace {

// The text of a line as the user wrote it, cut to its first physical line.
std::string lineTextOf(const TokenLine& line) {
  std::string text;
  for (const std::string& token : line) {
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

// Words of other languages that people begin a line with; in VORK such a
// line is an assignment or a call, and fails in ways that hide why.
std::string hintForFirstWord(const TokenLine& line) {
  for (const std::string& token : line) {
    if (token.empty()) continue;
    if (token == "if" || token == "while" || token == "else" || token == "for")
      return "VORK has no '" + token +
             "': a condition is 'compare (x) { ... }', a loop 'until (x) { ... }' or "
             "'each list { ... }', and there is no else";
    return "";
  }
  return "";
}

}  // namespace

VorkError::VorkError(const std::string& what, const std::string& hint)
    : std::runtime_error(what), hint_(hint) {
  const ExecFrame* f = currentFrame();
  if (!f || !f->lines || f->index >= f->lines->lines.size()) return;
  const TokenLine& line = f->lines->lines[f->index];
  lineText_ = lineTextOf(line);
  if (!f->lines->originFile.empty()) {
    int number = f->lines->originLine + f->lines->lineOffsets[f->index];
    location_ = f->lines->originFile + ":" + std::to_string(number);
  }
  // A line begun with another language's word: that is the cause, whatever
  // failed on it.
  std::string wordHint = hintForFirstWord(line);
  if (!wordHint.empty()) hint_ = wordHint;
}

void fail(const std::string& message) {
  throw VorkError(message);
}

void fail(const std::string& message, const std::string& hint) {
  throw VorkError(message, hint);
}

void reportError(const VorkError& e) {
  flushOut();
  std::string report = "error: " + std::string(e.what()) + "\n";
  if (!e.lineText().empty()) report += "  in line: " + e.lineText() + "\n";
  if (!e.location().empty()) report += "  at " + e.location() + "\n";
  if (!e.hint().empty()) report += "  hint: " + e.hint() + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  noteFreshLine();
}

void reportError(const std::string& message) {
  flushOut();
  std::string report = "error: " + message + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  noteFreshLine();
}

void exitProcess(int code) {
  flushOut();
  settleConsoleAtExit(code != 0);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace vork
