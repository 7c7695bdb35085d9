// guide_test.cpp - runs the examples of docs/guide.md, so the guide cannot
// drift away from what the interpreter does.
//
// An example is a fenced block whose info word is "vork". Fenced blocks that
// follow it (only blank lines in between) belong to it:
//
//     ```input       standard input of the run
//     ```output      what the script prints (the console's view, see below)
//     ```stderr      the whole standard error
//
// An example with an output or a stderr block is run as main.VORK in a fresh
// folder; one with neither is only shown. Any of its blocks may carry
// "exit=N" after the info word (exit code N expected; 0 otherwise), and a
// block whose text does not end with a line break carries "nonl" (a fenced
// block always ends with one). Without a stderr block standard error must be
// empty.
//
// The output block holds standard output after the loader's first "OK." line
// (the lines before it are the interpreter starting main.VORK), as a console
// shows it: a carriage return moves back to the start of the line, so later
// text overwrites earlier text there; the escape byte is shown as \e, the
// bell as \a and other control bytes (line feed and tab aside) as \xHH.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../robustness/run_vork.h"

namespace {

struct Example {
  int line = 0;         // line of the opening fence of the vork block
  std::string heading;  // the guide's section the example stands in
  std::string script, input, output, errors;
  bool hasOutput = false, hasErrors = false;
  int exitCode = 0;
};

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Fence {
  int line;
  std::string kind;  // first word of the info string
  int exitCode = 0;
  std::string body;
};

// A fenced block in its context: `follows` tells whether nothing but blank
// lines separates it from the previous block.
struct FenceRun {
  Fence fence;
  bool follows;
  std::string heading;
};

std::vector<FenceRun> findFences(const std::vector<std::string>& lines) {
  std::vector<FenceRun> fences;
  std::string heading;
  bool onlyBlankSinceFence = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("#", 0) == 0) heading = line;
    if (line.rfind("```", 0) != 0) {
      if (!line.empty()) onlyBlankSinceFence = false;
      continue;
    }
    Fence fence;
    fence.line = static_cast<int>(i + 1);
    std::stringstream info(line.substr(3));
    info >> fence.kind;
    bool noFinalLineBreak = false;
    for (std::string word; info >> word;)
      if (word.rfind("exit=", 0) == 0)
        fence.exitCode = std::stoi(word.substr(5));
      else if (word == "nonl")
        noFinalLineBreak = true;
    size_t j = i + 1;
    for (; j < lines.size() && lines[j].rfind("```", 0) != 0; ++j) fence.body += lines[j] + "\n";
    if (noFinalLineBreak && !fence.body.empty()) fence.body.pop_back();
    fences.push_back({fence, onlyBlankSinceFence, heading});
    i = j;
    onlyBlankSinceFence = true;
  }
  return fences;
}

std::vector<Example> findExamples() {
  std::vector<FenceRun> fences = findFences(splitLines(robust::readFile(VORK_GUIDE)));
  std::vector<Example> examples;
  for (size_t i = 0; i < fences.size(); ++i) {
    if (fences[i].fence.kind != "vork") continue;
    Example ex;
    ex.line = fences[i].fence.line;
    ex.heading = fences[i].heading;
    ex.script = fences[i].fence.body;
    for (size_t j = i + 1; j < fences.size() && fences[j].follows; ++j) {
      const Fence& f = fences[j].fence;
      if (f.kind == "input") {
        ex.input = f.body;
      } else if (f.kind == "output") {
        ex.output = f.body;
        ex.hasOutput = true;
      } else if (f.kind == "stderr") {
        ex.errors = f.body;
        ex.hasErrors = true;
      } else {
        break;
      }
      if (f.exitCode != 0) ex.exitCode = f.exitCode;
    }
    if (ex.hasOutput || ex.hasErrors) examples.push_back(ex);
  }
  return examples;
}

// Standard output as a console shows it (see the header).
std::string asConsoleShowsIt(const std::string& raw) {
  std::string out, line;
  size_t column = 0;
  auto put = [&](const std::string& text) {
    line.replace(column, std::min(text.size(), line.size() - column), text);
    column += text.size();
  };
  for (unsigned char c : raw) {
    if (c == '\n') {
      out += line + "\n";
      line.clear();
      column = 0;
    } else if (c == '\r') {
      column = 0;
    } else if (c == 0x1b) {
      put("\\e");
    } else if (c == 7) {
      put("\\a");
    } else if (c < 0x20 && c != '\t') {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      put(buf);
    } else {
      put(std::string(1, static_cast<char>(c)));
    }
  }
  return out + line;
}

class GuideExample : public ::testing::TestWithParam<Example> {};

TEST_P(GuideExample, PrintsWhatTheGuideShows) {
  const Example& ex = GetParam();
  SCOPED_TRACE("docs/guide.md:" + std::to_string(ex.line) + " under " + ex.heading);
  robust::RunOptions options;
  options.input = ex.input;
  options.timeout = std::chrono::seconds(30);
  robust::RunResult run = robust::runScript(ex.script, options);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(asConsoleShowsIt(run.afterLoad()), ex.output);
  if (ex.hasErrors)
    EXPECT_EQ(run.err, ex.errors);
  else
    EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, ex.exitCode);
}

INSTANTIATE_TEST_SUITE_P(Guide, GuideExample, ::testing::ValuesIn(findExamples()),
                         [](const ::testing::TestParamInfo<Example>& info) {
                           return "line_" + std::to_string(info.param.line);
                         });

// The console view the comparison relies on: overwriting after a carriage
// return, the loader's counter and visible control bytes.
TEST(ConsoleView, CarriageReturnsOverwriteAndControlBytesShow) {
  EXPECT_EQ(asConsoleShowsIt("line 0\rline 1\r\nOK.\n"), "line 1\nOK.\n");
  EXPECT_EQ(asConsoleShowsIt("saving...\rsaved\n"), "savedg...\n");
  EXPECT_EQ(asConsoleShowsIt("\x1b[31mx\a\x01\ty"), "\\e[31mx\\a\\x01\ty");
}

// Every builtin the interpreter registers has an entry in the guide (a
// heading naming it), and the guide holds examples at all.
TEST(GuideCoverage, EveryBuiltinHasAnEntry) {
  std::string registry = robust::readFile(VORK_SOURCE_DIR "/src/builtins/registry.cpp");
  std::string guide = robust::readFile(VORK_GUIDE);
  std::regex entry(R"re(\{"([_A-Za-z0-9]+)",)re");
  std::set<std::string> names;
  for (std::sregex_iterator it(registry.begin(), registry.end(), entry), end; it != end; ++it)
    names.insert((*it)[1]);
  EXPECT_EQ(names.size(), 55u) << "the registry's table was not read as expected";
  for (const std::string& name : names)
    EXPECT_NE(guide.find("\n#### `" + name + "`"), std::string::npos) << "no entry for " << name;
  EXPECT_GT(findExamples().size(), 55u);
}

}  // namespace
