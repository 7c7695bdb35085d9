// runner.cpp - end-to-end script tests: runs the real `vork` binary on case files.
//
// Every file under the cases folder (searched recursively, any name ending in
// ".case") is one test, named after its path ("calls/pass_list.case" becomes
// "calls_pass_list"). A case is a sequence of sections; each starts with a
// marker line
//
//     === KIND [NAME] [(FLAG, FLAG)]
//
// and its body is every following line up to the next marker line (a line
// that begins with "=== ") or the end of the file. Lines before the first
// marker are a free description. A body is its lines, each with its "\n";
// an empty body is "". Flags:
//   no final newline  the body's last "\n" is dropped;
//   escaped           after that, \r \n \t \e \a \0 \\ and \xHH in the body
//                     stand for their bytes (other backslashes are an error).
//
// What is run:
//   === main.VORK          the script (same as `=== file main.VORK`);
//   === file NAME          a file to create before the run (relative path,
//                          folders created as needed);
//   === dir NAME           an empty folder to create before the run;
//   === stdin              standard input (empty when the section is absent);
//   === args               command-line arguments, one a line (none when the
//                          section is absent);
//   === env                environment variables to set, NAME=VALUE a line
//                          ("@WORKDIR@" stands for the work folder). VORK_PATH
//                          is removed from the environment unless set here.
// What is checked (every comparison is byte for byte):
//   === stdout             the whole standard output;
//   === output             standard output after its first "OK.\n", i.e.
//                          after the loader's progress lines for main.VORK;
//   === stderr             the whole standard error;
//   === stderr-contains    each non-empty line must occur in standard error,
//                          in the order given (each after the previous one);
//                          without a stderr or stderr-contains section,
//                          standard error must be empty;
//   === exit               the exit code (0 when the section is absent);
//   === expect-file NAME   the file must exist afterwards with this content;
//   === expect-nonempty NAME  the file must exist afterwards and not be empty;
//   === expect-absent NAME the file must not exist afterwards.
// In expected texts "@WORKDIR@" stands for the absolute path of the folder
// the interpreter was started in, "@INSTALLED@" for the installed library
// folder compiled into it.
//
// Each case runs in a fresh temporary folder; output is
// captured to files, and a run that takes longer than kTimeout is killed and
// fails. Set VORK_E2E_KEEP=1 to keep the folders of the runs for inspection.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The interpreter under test: the build's own, or the one VORK_TEST_BINARY
// names (scripts/test.sh runs the cases again with the general-only build).
const char* vorkBinary() {
  const char* other = std::getenv("VORK_TEST_BINARY");
  return other && *other ? other : VORK_BINARY;
}

// Generous: the slowest case (deep recursion) takes well under a second.
constexpr std::chrono::seconds kTimeout{20};

// ---------------------------------------------------------------------------
// Case files

struct Section {
  std::string kind;  // "file", "stdout", ... ("main.VORK" is turned into "file")
  std::string name;  // file name for file, dir, expect-file, expect-nonempty
  std::string body;
  int line = 0;  // line of the marker in the case file, for messages
};

struct Case {
  std::vector<Section> sections;
  std::vector<std::string> problems;  // malformed markers or escapes
};

std::string readWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the escapes of an "(escaped)" body; returns nothing on a bad escape.
std::optional<std::string> unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (i + 1 >= s.size()) return std::nullopt;
    char c = s[++i];
    switch (c) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'e':
        out += '\x1b';
        break;
      case 'a':
        out += '\x07';
        break;
      case '0':
        out += '\0';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x': {
        if (i + 2 >= s.size() || hexDigit(s[i + 1]) < 0 || hexDigit(s[i + 2]) < 0)
          return std::nullopt;
        out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

const std::vector<std::string> kKindsWithName = {"file", "dir", "expect-file", "expect-nonempty",
                                                 "expect-absent"};
const std::vector<std::string> kKindsWithoutName = {
    "stdin", "args", "env", "stdout", "output", "stderr", "stderr-contains", "exit"};

bool isOneOf(const std::string& s, const std::vector<std::string>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Reads a marker line (without its "=== ") into a section; flags are
// returned separately and applied once the body is complete.
bool parseMarker(std::string text, Section& section, std::vector<std::string>& flags,
                 std::string& problem) {
  text = trim(text);
  size_t open = text.rfind(" (");
  if (!text.empty() && text.back() == ')' && open != std::string::npos) {
    std::stringstream list(text.substr(open + 2, text.size() - open - 3));
    std::string flag;
    while (std::getline(list, flag, ',')) flags.push_back(trim(flag));
    text = trim(text.substr(0, open));
  }
  size_t space = text.find(' ');
  section.kind = text.substr(0, space);
  if (space != std::string::npos) section.name = trim(text.substr(space + 1));
  if (section.kind == "main.VORK" && section.name.empty()) {
    section.kind = "file";
    section.name = "main.VORK";
  }
  for (const std::string& flag : flags) {
    if (flag != "escaped" && flag != "no final newline") {
      problem = "unknown flag '" + flag + "'";
      return false;
    }
  }
  if (isOneOf(section.kind, kKindsWithName)) {
    if (section.name.empty()) problem = "section '" + section.kind + "' needs a name";
  } else if (isOneOf(section.kind, kKindsWithoutName)) {
    if (!section.name.empty()) problem = "section '" + section.kind + "' takes no name";
  } else {
    problem = "unknown section '" + section.kind + "'";
  }
  return problem.empty();
}

Case parseCase(const std::string& text) {
  Case result;
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  Section* current = nullptr;
  std::vector<std::string> flags;
  auto finish = [&]() {
    if (!current) return;
    bool escaped = std::count(flags.begin(), flags.end(), "escaped") > 0;
    bool noFinal = std::count(flags.begin(), flags.end(), "no final newline") > 0;
    if (noFinal && !current->body.empty() && current->body.back() == '\n') current->body.pop_back();
    if (escaped) {
      std::optional<std::string> decoded = unescape(current->body);
      if (decoded)
        current->body = *decoded;
      else
        result.problems.push_back("bad escape in section at line " + std::to_string(current->line));
    }
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("=== ", 0) == 0) {
      finish();
      Section section;
      section.line = static_cast<int>(i + 1);
      flags.clear();
      std::string problem;
      if (!parseMarker(line.substr(4), section, flags, problem))
        result.problems.push_back("line " + std::to_string(i + 1) + ": " + problem);
      result.sections.push_back(section);
      current = &result.sections.back();
    } else if (current) {
      current->body += line + "\n";
    }
  }
  finish();
  return result;
}

// ---------------------------------------------------------------------------
// Showing differences

// One byte string as readable text: control bytes, backslashes and bytes
// outside ASCII are escaped, "\n" included.
std::string visible(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0x1b:
        out += "\\e";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// Lines that keep their "\n", so a missing final line end shows.
std::vector<std::string> linesWithEnds(const std::string& s) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t nl = s.find('\n', pos);
    size_t end = nl == std::string::npos ? s.size() : nl + 1;
    lines.push_back(s.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

// A line diff (longest common subsequence; outputs are small) with
// "-" for expected-only and "+" for actual-only lines.
std::string lineDiff(const std::string& expected, const std::string& actual) {
  std::vector<std::string> a = linesWithEnds(expected), b = linesWithEnds(actual);
  std::ostringstream out;
  if (a.size() * b.size() > 4'000'000) {
    out << "expected:\n" << visible(expected) << "\nactual:\n" << visible(actual) << "\n";
    return out.str();
  }
  std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (size_t i = a.size(); i-- > 0;)
    for (size_t j = b.size(); j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      out << "  " << visible(a[i++]) << "\n";
      ++j;
    } else if (i < a.size() && (j == b.size() || lcs[i + 1][j] >= lcs[i][j + 1])) {
      out << "- " << visible(a[i++]) << "\n";
    } else {
      out << "+ " << visible(b[j++]) << "\n";
    }
  }
  return out.str();
}

std::string describeDifference(const std::string& what, const std::string& expected,
                               const std::string& actual) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  std::ostringstream out;
  out << what << " differs at byte " << at << " (expected " << expected.size() << " bytes, got "
      << actual.size() << "); - expected, + actual:\n"
      << lineDiff(expected, actual);
  return out.str();
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

// ---------------------------------------------------------------------------
// Running the interpreter

struct RunResult {
  std::string out, err;
  int exitCode = -1;
  std::string trouble;  // timeout, signal or start failure; empty when it exited
};

RunResult runInterpreter(const fs::path& base, const fs::path& workDir,
                         const std::string& stdinText, const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
  RunResult result;
  fs::path inPath = base / "stdin", outPath = base / "stdout", errPath = base / "stderr";
  {
    std::ofstream in(inPath, std::ios::binary);
    in << stdinText;
  }
  pid_t pid = fork();
  if (pid < 0) {
    result.trouble = "fork failed";
    return result;
  }
  if (pid == 0) {
    setpgid(0, 0);  // its own group, so a timeout kills everything it started
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(workDir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    unsetenv("VORK_PATH");  // the user's own must not change what a case finds
    for (const std::string& setting : env) {
      size_t eq = setting.find('=');
      if (eq != std::string::npos)
        setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> argv = {const_cast<char*>("vork")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(vorkBinary(), argv.data());
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + kTimeout;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.trouble = "timed out after " + std::to_string(kTimeout.count()) + " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.out = readWholeFile(outPath);
  result.err = readWholeFile(errPath);
  if (result.trouble.empty()) {
    if (WIFEXITED(status)) {
      result.exitCode = WEXITSTATUS(status);
      if (result.exitCode == 126 || result.exitCode == 127)
        result.trouble = "could not start " + std::string(vorkBinary()) + " (exit " +
                         std::to_string(result.exitCode) + ")";
    } else if (WIFSIGNALED(status)) {
      result.trouble = "killed by signal " + std::to_string(WTERMSIG(status));
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Discovery and the test

fs::path casesDir() {
  return fs::path(VORK_CASES_DIR);
}

std::vector<std::string> findCases() {
  std::vector<std::string> found;
  if (!fs::is_directory(casesDir())) return found;
  for (const auto& entry : fs::recursive_directory_iterator(casesDir()))
    if (entry.is_regular_file() && entry.path().extension() == ".case")
      found.push_back(fs::relative(entry.path(), casesDir()).generic_string());
  std::sort(found.begin(), found.end());
  return found;
}

std::string testNameOf(const std::string& relative) {
  std::string name = relative.substr(0, relative.size() - std::string(".case").size());
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

fs::path makeTempBase() {
  std::string pattern = (fs::temp_directory_path() / "vork-e2e-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  return fs::path(buf.data());
}

// Paths in case files must stay inside the work folder.
bool safeRelative(const std::string& name) {
  fs::path p(name);
  if (p.is_absolute()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

class ScriptCase : public ::testing::TestWithParam<std::string> {};

TEST_P(ScriptCase, Runs) {
  fs::path caseFile = casesDir() / GetParam();
  Case c = parseCase(readWholeFile(caseFile));
  for (const std::string& problem : c.problems) ADD_FAILURE() << caseFile << ": " << problem;
  if (!c.problems.empty()) return;
  for (const Section& s : c.sections)
    if (!s.name.empty() && !safeRelative(s.name))
      FAIL() << "path leaves the work folder: " << s.name;

  fs::path base = makeTempBase();
  ASSERT_FALSE(base.empty()) << "cannot create a temporary folder";
  fs::path work = base / "work";
  fs::create_directories(work);
  std::string workDir = fs::canonical(work).string();

  std::string stdinText;
  std::vector<std::string> args, env;
  for (const Section& s : c.sections) {
    if (s.kind == "file") {
      fs::path target = work / s.name;
      fs::create_directories(target.parent_path());
      std::ofstream(target, std::ios::binary) << s.body;
    } else if (s.kind == "dir") {
      fs::create_directories(work / s.name);
    } else if (s.kind == "stdin") {
      stdinText = s.body;
    } else if (s.kind == "args" || s.kind == "env") {
      for (std::string line : linesWithEnds(s.body)) {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        replaceAll(line, "@WORKDIR@", workDir);
        (s.kind == "args" ? args : env).push_back(line);
      }
    }
  }

  RunResult run = runInterpreter(base, work, stdinText, args, env);
  SCOPED_TRACE("case " + caseFile.string() + "\nstdout: " + visible(run.out) +
               "\nstderr: " + visible(run.err));
  EXPECT_TRUE(run.trouble.empty()) << run.trouble;

  int expectedExit = 0;
  bool stderrChecked = false;
  for (const Section& s : c.sections) {
    std::string expected = s.body;
    replaceAll(expected, "@WORKDIR@", workDir);
    replaceAll(expected, "@INSTALLED@", VORK_INSTALLED_LIBRARY);
    if (s.kind == "stdout") {
      EXPECT_TRUE(run.out == expected) << describeDifference("stdout", expected, run.out);
    } else if (s.kind == "output") {
      size_t ok = run.out.find("OK.\n");
      if (ok == std::string::npos) {
        ADD_FAILURE() << "stdout holds no \"OK.\\n\" (the loader did not finish)";
      } else {
        std::string after = run.out.substr(ok + 4);
        EXPECT_TRUE(after == expected)
            << describeDifference("output after the first OK.", expected, after);
      }
    } else if (s.kind == "stderr") {
      stderrChecked = true;
      EXPECT_TRUE(run.err == expected) << describeDifference("stderr", expected, run.err);
    } else if (s.kind == "stderr-contains") {
      stderrChecked = true;
      size_t from = 0;  // each needle is looked for after the previous one
      for (const std::string& line : linesWithEnds(expected)) {
        std::string needle = line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
        if (needle.empty()) continue;
        size_t at = run.err.find(needle, from);
        if (at == std::string::npos) {
          ADD_FAILURE() << "stderr lacks \"" << visible(needle) << "\""
                        << (run.err.find(needle) != std::string::npos ? " in this order" : "");
          continue;
        }
        from = at + needle.size();
      }
    } else if (s.kind == "exit") {
      expectedExit = std::atoi(trim(s.body).c_str());
    } else if (s.kind == "expect-file") {
      fs::path target = work / s.name;
      if (!fs::is_regular_file(target)) {
        ADD_FAILURE() << "file " << s.name << " does not exist";
      } else {
        std::string content = readWholeFile(target);
        EXPECT_TRUE(content == expected) << describeDifference("file " + s.name, expected, content);
      }
    } else if (s.kind == "expect-absent") {
      EXPECT_FALSE(fs::exists(work / s.name)) << "file " << s.name << " should not exist";
    } else if (s.kind == "expect-nonempty") {
      fs::path target = work / s.name;
      EXPECT_TRUE(fs::is_regular_file(target) && fs::file_size(target) > 0)
          << "file " << s.name << " is missing or empty";
    }
  }
  if (!stderrChecked) {
    EXPECT_TRUE(run.err.empty()) << "stderr should be empty but holds:\n" << visible(run.err);
  }
  if (run.trouble.empty()) {
    EXPECT_EQ(run.exitCode, expectedExit) << "exit code";
  }

  if (std::getenv("VORK_E2E_KEEP"))
    std::cout << "kept " << base << "\n";
  else
    fs::remove_all(base);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptCase, ::testing::ValuesIn(findCases()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return testNameOf(info.param);
                         });

// The case format itself: a slip here would quietly weaken every case.
TEST(CaseFormat, BodiesKeepTheirLineEndsUnlessToldOtherwise) {
  Case c = parseCase(
      "description\n=== stdout\na\n\n=== output (no final newline)\nb\n"
      "=== stdin (escaped, no final newline)\nx\\r\\e\\x07\\\\\n=== exit\n=== file d/f.txt\n");
  ASSERT_TRUE(c.problems.empty());
  ASSERT_EQ(c.sections.size(), 5u);
  EXPECT_EQ(c.sections[0].body, "a\n\n");
  EXPECT_EQ(c.sections[1].body, "b");
  EXPECT_EQ(c.sections[2].body, "x\r\x1b\x07\\");
  EXPECT_EQ(c.sections[3].body, "");
  EXPECT_EQ(c.sections[4].kind, "file");
  EXPECT_EQ(c.sections[4].name, "d/f.txt");
}

TEST(CaseFormat, MainScriptIsAFile) {
  Case c = parseCase("=== main.VORK\nx = 1\n");
  ASSERT_EQ(c.sections.size(), 1u);
  EXPECT_EQ(c.sections[0].kind, "file");
  EXPECT_EQ(c.sections[0].name, "main.VORK");
}

TEST(CaseFormat, MistakesAreReported) {
  EXPECT_FALSE(parseCase("=== stdot\n").problems.empty());
  EXPECT_FALSE(parseCase("=== file\n").problems.empty());
  EXPECT_FALSE(parseCase("=== stdout (escapd)\n").problems.empty());
  EXPECT_FALSE(parseCase("=== stdout (escaped)\n\\q\n").problems.empty());
  EXPECT_FALSE(parseCase("=== stdout (escaped)\n\\x4\n").problems.empty());
}

// Guards the discovery itself: an empty or missing cases folder must not pass
// silently as "no tests".
TEST(ScriptCases, AreFound) {
  EXPECT_FALSE(findCases().empty()) << "no cases in " << casesDir();
}

}  // namespace
