// running.cpp - exec and also: running code text and script files in the
// current run's Scopes.
//
// An error inside code run by exec is reported and ends only that code, so a
// mistyped line at the REPL prompt does not end the session.
#include <sys/stat.h>

#include <cstdio>
#include <new>
#include <string>

#include "expressions/evaluator.h"
#include "statements/statements.h"
#include "support/console_io.h"
#include "support/errors.h"
#include "values/convert.h"

namespace vork {

namespace {

bool pathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Reads a script file line by line, showing the loader's progress: a line
// counter that changes in place, then a line break and "OK.". A file that
// cannot be opened (missing, or a directory) gives no lines and no counter
// line: just "reading file..." and "OK.".
std::string readScript(const std::string& path) {
  writeOut("reading file...\n");
  std::string text;
  FILE* f = std::fopen(path.c_str(), "r");
  int c = f ? std::fgetc(f) : EOF;
  if (!f || (c == EOF && std::ferror(f))) {
    if (f) std::fclose(f);
    writeOut("OK.\n");
    return text;
  }
  std::string line;
  long n = 0;
  bool pending = false;
  auto finishLine = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    writeOut("line " + std::to_string(n++) + "\r");
    text += line;
    text += '\n';
    line.clear();
    pending = false;
  };
  for (; c != EOF; c = std::fgetc(f)) {
    if (c == '\n') {
      finishLine();
    } else {
      line += static_cast<char>(c);
      pending = true;
    }
  }
  if (pending) finishLine();
  std::fclose(f);
  writeOut("\nOK.\n");
  return text;
}

}  // namespace

void runExec(Run& run, const Tokens& t) {
  requireOperands(t, 1, "exec CODE");
  std::string code = toText(*evaluateOperand(t, 1, run.view(), true));
  run.beforeScopeChange();
  runReportingFailures([&] { runText(code, run.outer, run.local, ""); });
}

void runAlso(Run& run, const Tokens& t) {
  requireOperands(t, 1, "also NAME");
  std::string name = toText(*evaluateOperand(t, 1, run.view(), true)) + ".VORK";
  if (pathExists("lib/" + name)) name = "lib/" + name;
  std::string code = readScript(name);
  run.beforeScopeChange();
  runText(code, run.outer, run.local, name);
}

}  // namespace vork
