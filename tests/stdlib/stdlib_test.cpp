// stdlib_test.cpp - tests of the standard library in lib/, run by the real
// interpreter: every script loads printing only the loader's progress lines,
// the functions give what the case files expect, the naming rule that keeps
// library functions out of their callers' variables holds in the sources, the
// README documents exactly the functions there are, and the REPL's snapshot
// of lib/ restores it.
//
// Case files (cases/*.case) hold any number of cases:
//
//     === case NAME         the script: the lines up to the next marker
//     === output            its expected standard output, up to the next marker
//
// Lines before the first marker describe the file. Each case runs in a fresh
// temporary folder holding a copy of the repository's lib/, with a main.VORK
// that first loads every library script (`also "NAME"`) and then runs the
// case's lines; standard output must be exactly the loader's lines followed by
// the expected output, standard error empty and the exit code 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A run that takes longer is killed and fails (the REPL's prompt loop never
// ends by itself, so a session that misses its way out would hang otherwise).
constexpr std::chrono::seconds kTimeout{60};

// What the bootstrap prints before it runs main.VORK.
const std::string kStartLine = "Starting VORK 3\n";

fs::path sourceDir() {
  return fs::path(VORK_SOURCE_DIR);
}
fs::path libDir() {
  return sourceDir() / "lib";
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// A fresh folder under the system's temporary folder, removed with its content
// when the object goes. The interpreter runs in work(); the captured streams
// live beside it so that the interpreter's folder holds only what a test puts.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vork-stdlib-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directory(work());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  fs::path root() const { return root_; }
  fs::path work() const { return root_ / "work"; }

 private:
  fs::path root_;
};

struct RunResult {
  int exitCode = -1;  // -1 when the process did not exit normally
  bool timedOut = false;
  std::string out, err;
};

// Runs the interpreter in dir.work() with `input` as its whole standard input.
RunResult runVork(const TempDir& dir, const std::string& input) {
  fs::path inPath = dir.root() / "stdin", outPath = dir.root() / "stdout",
           errPath = dir.root() / "stderr";
  writeFile(inPath, input);
  RunResult result;
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    setpgid(0, 0);  // its own group, so a timeout kills everything it started
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.work().c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execl(VORK_BINARY, "vork", static_cast<char*>(nullptr));
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + kTimeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

std::vector<std::string> splitAtLineEnds(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What `also` prints while it reads a file with this content: a header, one
// "line N\r" counter per line (a last line without a line end counts too),
// then a line end and "OK.".
std::string loaderLines(const std::string& content) {
  std::string text = "reading file...\n";
  std::size_t count = splitAtLineEnds(content).size();
  for (std::size_t n = 0; n < count; ++n) text += "line " + std::to_string(n) + "\r";
  return text + "\nOK.\n";
}

// The library scripts of the repository, by name without ".VORK", sorted.
std::vector<std::string> libraryNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(libDir()))
    if (entry.path().extension() == ".VORK") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh folder with a copy of the repository's lib/ and the given main.VORK.
void prepare(const TempDir& dir, const std::string& script) {
  fs::copy(libDir(), dir.work() / "lib", fs::copy_options::recursive);
  writeFile(dir.work() / "main.VORK", script);
}

// ---------------------------------------------------------------------------
// Reading the library sources

// The tokens of one line as the interpreter splits it: at spaces and tabs
// outside quotes, parentheses and braces (a group still open at the line's
// end, such as a block's opening brace, stays in its token).
std::vector<std::string> tokensOf(const std::string& line) {
  std::vector<std::string> tokens;
  std::string token;
  char quote = 0;
  int parens = 0, braces = 0;
  for (char c : line) {
    bool grouped = quote != 0 || parens > 0 || braces > 0;
    if (!grouped && (c == ' ' || c == '\t')) {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
      continue;
    }
    token += c;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (parens > 0) {
      parens += (c == '(') - (c == ')');
    } else if (braces > 0) {
      braces += (c == '{') - (c == '}');
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      parens = 1;
    } else if (c == '{') {
      braces = 1;
    }
  }
  if (!token.empty()) tokens.push_back(token);
  return tokens;
}

int braceBalance(const std::string& line) {
  return static_cast<int>(std::count(line.begin(), line.end(), '{')) -
         static_cast<int>(std::count(line.begin(), line.end(), '}'));
}

// A name bound by a library line, with the line it stands on.
struct Binding {
  std::string name;
  std::string function;  // the top-level function whose body holds it; "" at top level
  bool definesFunction;  // a top-level assignment of a block
  int lineNumber;
};

// The names a line binds: the target of an assignment, of `list` and `class`,
// and the target name of `index` and `where`. An attribute path "(a b)" binds
// through its first name.
std::vector<std::string> boundNames(const std::vector<std::string>& tokens) {
  if (tokens.empty()) return {};
  const std::string& first = tokens[0];
  if ((first == "list" || first == "class") && tokens.size() > 1) return {tokens[1]};
  if ((first == "index" || first == "where") && tokens.size() > 3) return {tokens[3]};
  static const std::set<std::string> others = {"compare", "each", "until", "end",    "add",
                                               "remove",  "exec", "also",  "delete", "}"};
  if (others.count(first) || first[0] == '$' || tokens.size() < 2) return {};
  if (first[0] == '(') return {tokensOf(first.substr(1, first.size() - 2)).at(0)};
  return {first};
}

std::vector<Binding> bindingsOf(const fs::path& script) {
  std::vector<Binding> bindings;
  std::vector<std::string> lines = splitAtLineEnds(readFile(script));
  int depth = 0;
  std::string function;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> tokens = tokensOf(lines[i]);
    bool opensFunction = depth == 0 && tokens.size() == 3 && tokens[1] == "=" && tokens[2] == "{";
    for (const std::string& name : boundNames(tokens))
      bindings.push_back(
          {name, depth == 0 ? "" : function, opensFunction, static_cast<int>(i) + 1});
    if (depth == 0) function = opensFunction ? tokens[0] : "";
    depth += braceBalance(lines[i]);
  }
  return bindings;
}

// The function name prefix of each library script.
const std::map<std::string, std::string> kFunctionPrefix = {
    {"strings", "str_"}, {"math", "math_"}, {"lists", "list_"}};

// The public functions of the library: top-level blocks not starting with "_".
std::set<std::string> publicFunctions() {
  std::set<std::string> names;
  for (const std::string& lib : libraryNames())
    for (const Binding& b : bindingsOf(libDir() / (lib + ".VORK")))
      if (b.definesFunction && b.name[0] != '_') names.insert(b.name);
  return names;
}

// ---------------------------------------------------------------------------
// Case files

struct Case {
  std::string name;  // "<file>_<case>"
  std::string script;
  std::string output;
};

std::vector<Case> loadCases() {
  std::vector<Case> cases;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(sourceDir() / "tests/stdlib/cases"))
    if (entry.path().extension() == ".case") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::string* body = nullptr;
    for (const std::string& line : splitAtLineEnds(readFile(file))) {
      if (line.rfind("=== case ", 0) == 0) {
        cases.push_back({file.stem().string() + "_" + line.substr(9), "", ""});
        body = &cases.back().script;
      } else if (line == "=== output" && !cases.empty()) {
        body = &cases.back().output;
      } else if (body != nullptr) {
        *body += line + "\n";
      }
    }
  }
  return cases;
}

// main.VORK of a case: every library script loaded, then the case's lines.
std::string caseScript(const Case& c) {
  std::string script;
  for (const std::string& lib : libraryNames()) script += "also \"" + lib + "\"\n";
  return script + c.script;
}

std::string loadedPrefix(const std::string& mainScript) {
  std::string text = kStartLine + loaderLines(mainScript);
  for (const std::string& lib : libraryNames())
    text += loaderLines(readFile(libDir() / (lib + ".VORK")));
  return text;
}

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class StdlibCase : public ::testing::TestWithParam<Case> {};

TEST_P(StdlibCase, PrintsTheExpectedOutput) {
  const Case& c = GetParam();
  TempDir dir;
  std::string script = caseScript(c);
  prepare(dir, script);
  RunResult r = runVork(dir, "");
  ASSERT_FALSE(r.timedOut) << r.out;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  std::string prefix = loadedPrefix(script);
  ASSERT_EQ(r.out.substr(0, prefix.size()), prefix) << "the loader's lines differ";
  EXPECT_EQ(r.out.substr(prefix.size()), c.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, StdlibCase, ::testing::ValuesIn(loadCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

// ---------------------------------------------------------------------------
// Loading, naming and documentation

TEST(StdlibLoad, EachScriptAlonePrintsOnlyTheLoaderLines) {
  for (const std::string& lib : libraryNames()) {
    SCOPED_TRACE(lib);
    TempDir dir;
    std::string script = "also \"" + lib + "\"\n";
    prepare(dir, script);
    RunResult r = runVork(dir, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              kStartLine + loaderLines(script) + loaderLines(readFile(libDir() / (lib + ".VORK"))));
  }
}

// Names are dynamically scoped: a library function that assigned a name its
// caller uses would change the caller's variable. So every name a script binds
// carries a prefix of its own: functions the script's function prefix, the
// working names of a function "_" + its name + "_", other top-level names
// "_" + the script's name + "_".
TEST(StdlibNames, EveryBoundNameCarriesItsPrefix) {
  std::vector<std::string> libs = libraryNames();
  ASSERT_FALSE(libs.empty());
  for (const std::string& lib : libs) {
    ASSERT_TRUE(kFunctionPrefix.count(lib)) << "no function prefix chosen for lib/" << lib;
    const std::string& prefix = kFunctionPrefix.at(lib);
    std::string own = "_" + lib + "_";
    for (const Binding& b : bindingsOf(libDir() / (lib + ".VORK"))) {
      std::string where =
          "lib/" + lib + ".VORK:" + std::to_string(b.lineNumber) + " binds " + b.name;
      if (!b.function.empty()) {
        EXPECT_EQ(b.name.rfind("_" + b.function + "_", 0), 0u) << where;
      } else if (b.definesFunction && b.name[0] != '_') {
        EXPECT_EQ(b.name.rfind(prefix, 0), 0u) << where;
      } else {
        EXPECT_EQ(b.name.rfind(own, 0), 0u) << where;
      }
    }
  }
}

// The README's section documents every public function in a table row that
// starts with the name in backticks, and every public function is called in
// some case.
TEST(StdlibDocs, ReadmeAndCasesCoverEveryFunction) {
  std::string readme = readFile(sourceDir() / "README.md");
  std::size_t section = readme.find("\n## Standard library\n");
  ASSERT_NE(section, std::string::npos);
  std::size_t next = readme.find("\n## ", section + 1);  // the section ends at the next heading
  std::string body =
      readme.substr(section, next == std::string::npos ? std::string::npos : next - section);
  std::set<std::string> documented;
  for (const std::string& line : splitAtLineEnds(body)) {
    if (line.rfind("| `", 0) != 0) continue;
    std::size_t close = line.find('`', 3);
    documented.insert(line.substr(3, close - 3));
  }
  std::set<std::string> functions = publicFunctions();
  ASSERT_FALSE(functions.empty());
  EXPECT_EQ(documented, functions);
  std::string scripts;
  for (const Case& c : loadCases()) scripts += c.script;
  for (const std::string& name : functions)
    EXPECT_NE(scripts.find("$" + name + "$"), std::string::npos) << name << " is never called";
}

// ---------------------------------------------------------------------------
// The REPL

// Each session ends with a line holding one double quote, which stops the
// interpreter with the splitter's exit code 51 (the prompt loop never ends).
const std::string kQuit = "\"\n";
const std::string kParserError = "parser error, markers over 1, grammatically not valid.0/0/1/0/0/";
// What standard error says about that line.
const std::string kQuitReport =
    "error: unclosed double quote: the \" at line 1 of the entry typed at the prompt is never "
    "closed\n  \"\n  ^\n";

// A working folder in which the REPL is main.VORK (written at a first start).
void prepareRepl(const TempDir& dir) {
  RunResult first = runVork(dir, "\n");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  fs::copy(libDir(), dir.work() / "lib", fs::copy_options::recursive);
}

// Lines typed at the prompt load the library and use it; the names stay bound
// for the following prompt lines.
TEST(StdlibRepl, LoadsAndRunsAtThePrompt) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(prepareRepl(dir));
  std::string input, expected;
  std::string prompt = fs::canonical(dir.work()).string() + " $ ";
  for (const std::string& lib : libraryNames()) {
    input += "also \"" + lib + "\"\n";
    expected += prompt + loaderLines(readFile(libDir() / (lib + ".VORK")));
  }
  input += "$print$($str_upper$(\"abc\"))\n";
  input += "$print$($list_sort$($list_reverse$((1 : 5))))\n";
  input += "$print$($math_gcd$(12 8))\n";
  expected += prompt + "ABC\n" + prompt + "[1, 2, 3, 4]\n" + prompt + "4\n" + prompt + kParserError;
  RunResult r = runVork(dir, input + kQuit);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 51);
  EXPECT_EQ(r.err, kQuitReport);
  std::size_t ready = r.out.find("OK\n");
  ASSERT_NE(ready, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(ready + 3), expected);
}

// The REPL snapshots lib/ into SLB.BUF at a start with lib/ present; started
// again without lib/ and answered "y", it rebuilds lib/ from the snapshot.
// Each file comes back as `_readfile` read it: the whole file but for its
// trailing line end.
TEST(StdlibRepl, SnapshotRestoresTheLibraryByteForByte) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(prepareRepl(dir));
  RunResult save = runVork(dir, kQuit);
  ASSERT_EQ(save.exitCode, 51) << save.out << save.err;
  ASSERT_TRUE(fs::exists(dir.work() / "SLB.BUF"));

  fs::remove_all(dir.work() / "lib");
  RunResult restore = runVork(dir, "y\n" + kQuit);
  ASSERT_EQ(restore.exitCode, 51) << restore.out << restore.err;
  EXPECT_EQ(restore.err, kQuitReport);

  std::set<std::string> original, restored;
  for (const auto& entry : fs::directory_iterator(libDir()))
    original.insert(entry.path().filename().string());
  for (const auto& entry : fs::directory_iterator(dir.work() / "lib"))
    restored.insert(entry.path().filename().string());
  EXPECT_EQ(restored, original);
  for (const std::string& name : original) {
    SCOPED_TRACE(name);
    std::string content = readFile(libDir() / name);
    ASSERT_FALSE(content.empty());
    ASSERT_EQ(content.back(), '\n');
    EXPECT_EQ(readFile(dir.work() / "lib" / name), content.substr(0, content.size() - 1));
  }
}

}  // namespace
