// running.cpp - exec and also: running code text and script files in the
// current run's Scopes.
//
// An error inside code run by exec is reported and ends only that code, so a
// mistyped line at the REPL prompt does not end the session.
//
// `also NAME` looks for NAME.VORK in the folder lib, in the working
// directory, in each folder listed in VORK_PATH (separated by colons) and in
// the installed library folder, and takes the first path that exists. A path
// that exists but cannot be read as a file (a directory in the way), or no
// path at all, is an error that names the paths tried.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "execution/evaluator.h"
#include "execution/statements.h"
#include "front/splitter.h"
#include "support/console_io.h"
#include "support/errors.h"
#include "support/interrupt.h"
#include "values/convert.h"

namespace vork {

namespace {

#ifndef VORK_INSTALLED_LIBRARY
#define VORK_INSTALLED_LIBRARY ""
#endif

// `vork -q`: the loader's progress lines are not shown.
bool loaderQuiet = false;

void writeProgress(std::string_view text) {
  if (!loaderQuiet) writeOut(text);
}

bool pathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Reads a script file line by line, showing the loader's progress: a line
// counter that changes in place, then a line break and "OK.". A file that
// cannot be opened (missing, or a directory) is an error after
// "reading file...", naming `tried`.
std::string readScript(const std::string& path, const std::string& tried) {
  writeProgress("reading file...\n");
  std::string text;
  FILE* f = std::fopen(path.c_str(), "r");
  int c = f ? std::fgetc(f) : EOF;
  if (!f || (c == EOF && std::ferror(f))) {
    if (f) std::fclose(f);
    fail("cannot open the script " + path + (tried.empty() ? "" : " (tried " + tried + ")"));
  }
  std::string line;
  long n = 0;
  bool pending = false;
  auto finishLine = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!loaderQuiet) writeOut("line " + std::to_string(n) + "\r");
    ++n;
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
  writeProgress("\nOK.\n");
  return text;
}

}  // namespace

std::vector<std::string> scriptFolders() {
  std::vector<std::string> folders = {"lib/", ""};
  if (const char* path = std::getenv("VORK_PATH")) {
    std::string list = path;
    std::size_t from = 0;
    while (from <= list.size()) {
      std::size_t colon = list.find(':', from);
      if (colon == std::string::npos) colon = list.size();
      if (colon > from) {
        std::string folder = list.substr(from, colon - from);
        if (folder.back() != '/') folder += '/';
        folders.push_back(folder);
      }
      from = colon + 1;
    }
  }
  if (*VORK_INSTALLED_LIBRARY) folders.push_back(std::string(VORK_INSTALLED_LIBRARY) + "/");
  return folders;
}

std::string installedLibraryFolder() {
  return VORK_INSTALLED_LIBRARY;
}

void runExec(Run& run, const Statement& t) {
  requireOperands(t, 1, "exec CODE");
  std::string code = toText(*evaluateOperand(t, 1, run.view(), true));
  // The line was being typed when Ctrl-C came: it is dropped, nothing to run
  // and nothing to report (the prompt simply comes again).
  if (takeCancelledLine()) return;
  // What the REPL prompt read (host/prompt.h), with the notes on its likely
  // mistakes, shown once it ran without an error.
  std::string notes;
  bool typed = takePromptEntry(code, notes);
  static constexpr std::string_view kTyped = "the entry typed at the prompt";
  static constexpr std::string_view kGiven = "the code exec ran";
  run.beforeScopeChange();
  bool ok = false;
  try {
    ok = runReportingFailures(
        [&] { runText(code, run.outer, run.local, "", typed ? kTyped : kGiven); });
  } catch (UnclosedGroup& e) {
    if (!typed && e.where.ends_with(kGiven)) {
      SourceOrigin here = originOfCurrentLine();
      if (here.base) {
        std::string at =
            " at " + here.base->file + ":" + std::to_string(here.base->line + here.lines);
        e.where += at;
        if (!e.suspectWhere.empty()) e.suspectWhere += at;
      }
    }
    throw;
  }
  if (ok && !notes.empty()) reportNotes(notes);
}

void runAlso(Run& run, const Statement& t) {
  requireOperands(t, 1, "also NAME");
  std::string name = toText(*evaluateOperand(t, 1, run.view(), true)) + ".VORK";
  std::string path, tried;
  for (const std::string& folder : scriptFolders()) {
    path = folder + name;
    tried += (tried.empty() ? "" : ", ") + path;
    if (pathExists(path)) break;
    path.clear();
  }
  if (path.empty()) {
    writeProgress("reading file...\n");
    fail("cannot find the script " + name + " (tried " + tried + ")");
  }
  std::string code = readScript(path, tried);
  run.beforeScopeChange();
  runText(code, run.outer, run.local, path);
}

void setLoaderQuiet(bool quiet) {
  loaderQuiet = quiet;
}

void runScriptFile(const std::string& path, Scope* outer, Scope* local) {
  std::string code = readScript(path, "");
  runText(code, outer, local, path);
}

}  // namespace vork
