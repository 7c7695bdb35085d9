// check.cpp - `vork --check` (see check.h).
#include "host/check.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "front/splitter.h"
#include "syntax/mistakes.h"

namespace vork {

namespace {

// The file's text as the loader makes it: each line with "\n", a "\r"
// before the line end dropped. False when it cannot be read.
bool readAsLoader(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream raw;
  raw << in.rdbuf();
  if (in.bad()) return false;
  std::string bytes = raw.str();
  std::string line;
  for (char c : bytes) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      text += line + "\n";
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) {
    if (line.back() == '\r') line.pop_back();
    text += line + "\n";
  }
  return true;
}

const char* label(Finding::Kind kind) {
  return kind == Finding::Kind::Unclosed || kind == Finding::Kind::Incomplete ? "error" : "warning";
}

}  // namespace

int checkScripts(const std::vector<std::string>& files) {
  bool found = false;
  for (const std::string& file : files) {
    std::string text;
    if (!readAsLoader(file, text)) {
      std::fprintf(stderr, "vork: cannot read %s\n", file.c_str());
      found = true;
      continue;
    }
    std::string report;
    for (const Finding& f : findMistakes(text, true)) {
      report += file + ":" + std::to_string(f.line + 1) + ": " + label(f.kind) + ": " + f.message +
                "\n" + caretLines(f.lineText, f.column);
      found = true;
    }
    std::fputs(report.c_str(), stderr);
  }
  return found ? 1 : 0;
}

}  // namespace vork
