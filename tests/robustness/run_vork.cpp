// run_vork.cpp - fork/exec of the interpreter with pipes, limits and signals.
#include "run_vork.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace robust {

// Runs the interpreter as a child process and collects how it ended and what it wrote. A temporary
// folder holds the script; a fork wires three pipes to the child, applies the requested limits and
// executes the binary there. The parent then feeds input, drains both outputs and sends any
// requested signal from one poll loop, and reaps the child after the loop. Small helpers pick the
// captured text apart.
WorkDir::WorkDir() {
  std::string templ = (fs::temp_directory_path() / "vork-robust-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

// Owner rights are added back to the folder first, since a test that took them away would block
// the removal. The error code overloads keep a failed cleanup from throwing out of a destructor.
WorkDir::~WorkDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void WorkDir::write(const std::string& name, const std::string& content) const {
  fs::create_directories((path_ / name).parent_path());
  std::ofstream(path_ / name, std::ios::binary) << content;
}

std::string WorkDir::read(const std::string& name) const {
  return readFile(path_ / name);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool addressSanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

bool addressSpaceLimitsApply() {
  return !addressSanitizerBuild();
}

std::string RunResult::afterLoad() const {
  std::size_t at = out.find("OK.\n");
  return at == std::string::npos ? out : out.substr(at + 4);
}

RunResult runVork(const WorkDir& dir, const RunOptions& options) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must drop its copy of in[1] too: while it held a write end, its own standard input
    // would never reach its end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (options.closeStandardInput) close(0);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    // The test runner may ignore these.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    // A blocked signal mask survives exec, so it is cleared or the interrupt might never be
    // delivered.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.fileSizeLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                   static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.addressSpaceLimit >= 0 && addressSpaceLimitsApply()) {
      rlimit limit{static_cast<rlim_t>(options.addressSpaceLimit),
                   static_cast<rlim_t>(options.addressSpaceLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    // The build's own interpreter, or the one VORK_TEST_BINARY names
    // (scripts/test.sh runs the guide's examples again with the general-only
    // build).
    const char* other = std::getenv("VORK_TEST_BINARY");
    const char* binary = other && *other ? other : VORK_BINARY;
    execl(binary, binary, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Writing to a child that has already exited then fails with an error instead of killing the
  // test program. The setting stays for the whole process.
  signal(SIGPIPE, SIG_IGN);

  RunResult r;
  std::size_t written = 0;
  bool inOpen = true;
  // With nothing to wait for this starts true; otherwise the search for an empty text would match
  // at once and send a signal.
  bool interrupted = options.interruptAfter.empty() && options.interruptWhenExists.empty();
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    if (inOpen && written == options.input.size() && !options.keepInputOpen) {
      close(in[1]);
      inOpen = false;
    }
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    bool wantWrite = inOpen && written < options.input.size();
    if (wantWrite) fds[n++] = {in[1], POLLOUT, 0};
    // A file to wait for is looked for often: nothing else wakes the poll.
    poll(fds, n, options.interruptWhenExists.empty() ? 100 : 5);
    for (int i = 0; i < n; ++i) {
      // A hang-up or error counts as well as readiness: the read or write below then reports it.
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        ssize_t w = write(in[1], options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A failed write counts the input as fully sent, which ends the writing.
        if (w < 0) written = options.input.size();
        continue;
      }
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      bool isOut = fds[i].fd == out[0];
      if (got <= 0) {
        (isOut ? outOpen : errOpen) = false;
        continue;
      }
      (isOut ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
    }
    // The search covers all output so far, so a text split over two reads is still found.
    bool triggered = options.interruptWhenExists.empty()
                         ? r.out.find(options.interruptAfter) != std::string::npos
                         : fs::exists(dir.path() / options.interruptWhenExists);
    if (!interrupted && triggered) {
      interrupted = true;
      kill(pid, options.interruptSignal);
    }
    // The poll's short timeout brings the loop here even when the child is silent.
    if (std::chrono::steady_clock::now() > deadline) {
      r.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
  }
  if (inOpen) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

RunResult runScript(const std::string& script, const RunOptions& options) {
  WorkDir dir;
  dir.write("main.VORK", script);
  return runVork(dir, options);
}

// For "a\nab\n" and prefix "a" the starts 0 and 2 both match, giving 2; the final newline starts
// no further line.
int countLinesStartingWith(const std::string& text, const std::string& prefix) {
  int n = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, prefix.size(), prefix) == 0) ++n;
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return n;
}

}  // namespace robust
