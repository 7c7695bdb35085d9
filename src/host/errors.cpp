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

}  // namespace

VorkError::VorkError(const std::string& what) : std::runtime_error(what) {
  const ExecFrame* f = currentFrame();
  if (!f || !f->lines || f->index >= f->lines->lines.size()) return;
  lineText_ = lineTextOf(f->lines->lines[f->index]);
  if (!f->lines->originFile.empty()) {
    int line = f->lines->originLine + f->lines->lineOffsets[f->index];
    location_ = f->lines->originFile + ":" + std::to_string(line);
  }
}

void fail(const std::string& message) {
  throw VorkError(message);
}

void reportError(const VorkError& e) {
  flushOut();
  std::string report = "error: " + std::string(e.what()) + "\n";
  if (!e.lineText().empty()) report += "  in line: " + e.lineText() + "\n";
  if (!e.location().empty()) report += "  at " + e.location() + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

void reportError(const std::string& message) {
  flushOut();
  std::string report = "error: " + message + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

void exitProcess(int code) {
  flushOut();
  restoreTerminal();
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace vork
