// harness.cpp - temporary folders, child processes and the tmux terminal used
// by the REPL tests (see harness.h).
#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef VORK_BINARY
#error "VORK_BINARY must name the interpreter under test"
#endif

namespace repltest {

namespace {

constexpr std::chrono::milliseconds kPoll{50};

std::string randomTag() {
  std::random_device rd;
  std::ostringstream s;
  s << std::hex << rd() << rd();
  return s.str();
}

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The last line of `lines` that holds more than spaces, or "".
std::string lastNonBlank(const std::vector<std::string>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string t = rtrim(*it);
    if (!t.empty()) return t;
  }
  return "";
}

}  // namespace

// ---------------------------------------------------------------------------
// Files and folders

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "vork-repl-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  root_ = fs::canonical(pattern);
  work_ = root_ / "work";
  fs::create_directory(work_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::optional<std::string> decodeBase64(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      if (i + 2 < text.size()) return std::nullopt;  // padding only at the end
      continue;
    }
    std::size_t v = kAlphabet.find(text[i]);
    if (v == std::string::npos) return std::nullopt;
    bits = (bits << 6) | unsigned(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += char((bits >> count) & 0xFF);
    }
  }
  return out;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::size_t countOf(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size()))
    ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Processes

std::optional<std::string> findInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

std::string vorkBinary() {
  return VORK_BINARY;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const fs::path& cwd,
                         const std::string& input, std::chrono::seconds timeout) {
  // Input and output go through files in a private folder: no pipe can fill
  // up and block either side.
  static std::atomic<int> serial{0};
  fs::path io = fs::temp_directory_path() /
                ("vork-repl-io-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
  fs::create_directories(io);
  writeFile(io / "in", input);

  ProcessResult result;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    int in = ::open((io / "in").c_str(), O_RDONLY);
    int out = ::open((io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::unsetenv("TMUX");  // a test run from inside tmux must not talk to that server
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (pid > 0) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
      pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (std::chrono::steady_clock::now() > deadline) {
        result.timedOut = true;
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  }
  result.out = readFile(io / "out");
  result.err = readFile(io / "err");
  std::error_code ec;
  fs::remove_all(io, ec);
  return result;
}

ProcessResult runVork(const fs::path& cwd, const std::string& input) {
  return runProcess({vorkBinary()}, cwd, input);
}

// ---------------------------------------------------------------------------
// Terminal

bool Terminal::available() {
  return findInPath("tmux").has_value();
}

Terminal::Terminal(const TempDir& dir, const std::vector<std::string>& command)
    : workDir_(fs::canonical(dir.work())) {
  static std::atomic<int> serial{0};
  socket_ = "vork-repl-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + "-" +
            randomTag();
  // Keep the pane after the interpreter ends (its screen and exit status are
  // read afterwards); a long history so nothing scrolls away.
  fs::path conf = dir.root() / ("tmux-" + socket_ + ".conf");
  writeFile(conf,
            "set -g remain-on-exit on\n"
            "set -g history-limit 50000\n");
  bool ok = false;
  std::vector<std::string> args = {"-f", conf.string(), "new-session", "-d",
                                   "-s", "vork",        "-x",          "250",
                                   "-y", "50",          "-c",          workDir_.string()};
  // The command runs under a wrapper that records how it ended (see
  // status_wrapper.cpp).
  statusFile_ = dir.root() / ("status-" + socket_);
  args.insert(args.end(), {VORK_STATUS_WRAPPER, statusFile_.string()});
  if (command.empty()) args.push_back(vorkBinary());
  args.insert(args.end(), command.begin(), command.end());
  tmux(args, &ok);
  if (!ok) throw std::runtime_error("tmux could not start a session on socket " + socket_);
  socketPath_ = tmux({"display-message", "-p", "#{socket_path}"});
  while (!socketPath_.empty() && socketPath_.back() == '\n') socketPath_.pop_back();
}

Terminal::~Terminal() {
  tmux({"kill-server"});
  // The server leaves its socket file behind; only this server's own goes.
  std::error_code ec;
  if (socketPath_.find(socket_) != std::string::npos) fs::remove(socketPath_, ec);
}

std::string Terminal::tmux(std::vector<std::string> args, bool* ok) {
  args.insert(args.begin(), {"tmux", "-L", socket_});
  ProcessResult r = runProcess(args, workDir_, "");
  if (ok) *ok = r.exitCode == 0;
  return r.out;
}

void Terminal::type(const std::string& text) {
  tmux({"send-keys", "-t", "vork", "-l", text});
}

void Terminal::enter() {
  tmux({"send-keys", "-t", "vork", "Enter"});
}

void Terminal::press(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "vork"};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(args);
}

std::string Terminal::screen(bool escapes) {
  std::vector<std::string> args = {"capture-pane", "-p", "-J", "-N", "-S", "-", "-t", "vork"};
  if (escapes) args.push_back("-e");
  return tmux(args);
}

std::optional<std::string> Terminal::waitFor(const std::function<bool(const std::string&)>& done,
                                             std::chrono::seconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    std::string s = screen();
    if (done(s)) return s;
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(kPoll);
  }
}

bool Terminal::waitForText(const std::string& needle, std::size_t times) {
  return waitFor([&](const std::string& s) { return countOf(s, needle) >= times; }).has_value();
}

std::string Terminal::prompt(bool withMarker) const {
  return workDir_.string() + (withMarker ? " !stdlib" : "") + " $ ";
}

std::size_t Terminal::promptCount() {
  std::size_t n = 0;
  for (const std::string& line : splitLines(screen()))
    if (startsWith(line, prompt(false)) || startsWith(line, prompt(true))) ++n;
  return n;
}

bool Terminal::waitForPrompts(std::size_t count) {
  std::string bare = rtrim(prompt(false)), marked = rtrim(prompt(true));
  return waitFor([&](const std::string& s) {
           std::vector<std::string> lines = splitLines(s);
           std::size_t n = 0;
           for (const std::string& line : lines)
             if (startsWith(line, prompt(false)) || startsWith(line, prompt(true))) ++n;
           std::string last = lastNonBlank(lines);
           return n >= count && (last == bare || last == marked);
         })
      .has_value();
}

bool Terminal::waitForContinuations(std::size_t count) {
  return waitFor([&](const std::string& s) {
           std::vector<std::string> lines = splitLines(s);
           std::size_t n = 0;
           for (const std::string& line : lines)
             if (startsWith(line, "... ")) ++n;
           return n >= count && lastNonBlank(lines) == "...";
         })
      .has_value();
}

std::optional<std::string> Terminal::command(const std::string& line) {
  std::size_t before = promptCount();
  typeLine(line);
  if (!waitForPrompts(before + 1)) return std::nullopt;
  std::vector<std::string> lines = splitLines(screen());
  std::string out;
  std::size_t seen = 0;
  bool inside = false;
  for (const std::string& l : lines) {
    bool isPrompt = startsWith(l, prompt(false)) || startsWith(l, prompt(true));
    if (isPrompt) {
      ++seen;
      if (seen == before) {
        inside = true;  // the line the command was typed on
        continue;
      }
      if (seen == before + 1) break;
    }
    if (inside) out += (out.empty() ? "" : "\n") + rtrim(l);
  }
  return out;
}

bool Terminal::waitForKeyMode() {
  std::string tty = rtrim(tmux({"display-message", "-p", "-t", "vork", "#{pane_tty}"}));
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  auto end = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() <= end) {
    ProcessResult r = runProcess({"stty", "-F", tty, "-a"}, workDir_, "");
    // The line editor also turns canonical mode and echo off while a line is
    // typed, but it turns iexten off too; key mode keeps it.
    if (r.exitCode == 0 && r.out.find("-icanon") != std::string::npos &&
        r.out.find("-echo ") != std::string::npos && r.out.find(" iexten") != std::string::npos)
      return true;
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

void Terminal::signal(int signal) {
  // The pane runs the wrapper; the interpreter is its child.
  std::string shell = rtrim(tmux({"display-message", "-p", "-t", "vork", "#{pane_pid}"}));
  std::string children = readFile("/proc/" + std::to_string(std::atoi(shell.c_str())) + "/task/" +
                                  std::to_string(std::atoi(shell.c_str())) + "/children");
  int pid = std::atoi(children.c_str());
  if (pid > 0) ::kill(pid, signal);
}

std::optional<int> Terminal::exitStatus() {
  std::error_code ec;
  if (!fs::exists(statusFile_, ec)) return std::nullopt;
  std::string outcome = readFile(statusFile_);
  if (startsWith(outcome, "exit ")) return std::atoi(outcome.c_str() + 5);
  // Killed by a signal: a status no orderly exit has.
  return 1000 + std::atoi(outcome.c_str() + 7);
}

bool Terminal::waitForExit(int* status) {
  auto end = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() <= end) {
    if (std::optional<int> st = exitStatus()) {
      *status = *st;
      return true;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

}  // namespace repltest
