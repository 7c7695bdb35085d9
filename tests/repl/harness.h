// harness.h - what the REPL tests need to drive the real `vork` binary: temporary
// working folders, plain runs with piped standard input, and a terminal session
// in a detached tmux server whose screen the tests read back.
//
// Every wait polls with a generous deadline instead of sleeping a fixed time,
// so a slow machine makes the tests slower, not flaky.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace repltest {

namespace fs = std::filesystem;

// Deadline for anything the interpreter is waited for (a prompt, a message).
inline constexpr std::chrono::seconds kWait{30};

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes. `work()` is the interpreter's working folder;
// the root beside it holds the harness's own files (tmux configuration, input
// files), so the interpreter sees only what a test puts there.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& root() const { return root_; }
  const fs::path& work() const { return work_; }

 private:
  fs::path root_;
  fs::path work_;
};

struct ProcessResult {
  int exitCode = -1;  // -1 when the process did not end normally
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] is looked up in PATH) in `cwd` with `input` as its
// whole standard input; the process is killed when it outlives `timeout`.
ProcessResult runProcess(const std::vector<std::string>& argv, const fs::path& cwd,
                         const std::string& input, std::chrono::seconds timeout = kWait);

// Runs the interpreter under test in `cwd` with piped standard input.
ProcessResult runVork(const fs::path& cwd, const std::string& input);

// Path of the interpreter under test.
std::string vorkBinary();

// Full path of `name` found in PATH, or nothing.
std::optional<std::string> findInPath(const std::string& name);

// Reads a whole file as bytes ("" when it cannot be read).
std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, const std::string& content);

// Standard base64 decoding, for checking the snapshot file independently of
// the interpreter's own codec. Returns nothing for text that is not base64.
std::optional<std::string> decodeBase64(const std::string& text);

// Splits text into lines at "\n" (a final line end gives no empty last line).
std::vector<std::string> splitLines(const std::string& text);

// Counts the non-overlapping occurrences of `needle` in `text`.
std::size_t countOf(const std::string& text, const std::string& needle);

// The interpreter running in a terminal: a detached tmux server of its own
// (unique socket), one window of a fixed size, started in `cwd`. The pane
// stays after the process ends so that its last screen and exit status can
// be read. The server is killed when the object goes.
class Terminal {
 public:
  // `command` replaces the interpreter as what the terminal runs (argv).
  explicit Terminal(const TempDir& dir, const std::vector<std::string>& command = {});
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Whether tmux is there at all (tests skip with a message when not).
  static bool available();

  // Sends keys literally, without Enter; `enter` sends the Enter key.
  void type(const std::string& text);
  void enter();
  // Sends named keys ("Up", "Left", "C-c", "C-d", ...), as tmux names them.
  void press(const std::vector<std::string>& keys);
  void typeLine(const std::string& text) {
    type(text);
    enter();
  }

  // The whole screen with its history, wrapped lines joined and trailing
  // spaces kept; with `escapes` the colour sequences are included.
  std::string screen(bool escapes = false);

  // Polls the screen until `done` holds for it; returns the last screen when
  // it does, nothing when the deadline passes first.
  std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& done,
                                     std::chrono::seconds deadline = kWait);
  // Waits until `needle` occurs at least `times` times on the screen.
  bool waitForText(const std::string& needle, std::size_t times = 1);

  // The REPL prompt for the working folder, as it shows on the screen (the
  // colour marker for a missing library folder appears in plain capture as
  // " !stdlib").
  std::string prompt(bool withMarker) const;
  // How many REPL prompts the screen shows so far.
  std::size_t promptCount();
  // Waits until the screen shows `count` prompts, the last one waiting for
  // input at the end of the screen.
  bool waitForPrompts(std::size_t count);

  // Waits until the screen shows `count` continuation lines ("... ", an
  // entry typed with a group still open), the last one waiting for input at
  // the end of the screen.
  bool waitForContinuations(std::size_t count);

  // Types `line` at the prompt and waits for the next prompt; returns the
  // lines shown between the typed line and the new prompt, joined with "\n"
  // (nothing when the prompt does not come back in time).
  std::optional<std::string> command(const std::string& line);

  // Waits until the interpreter has put its terminal into key mode (no line
  // editing, no echo), as it does while `getchar` waits for a key.
  bool waitForKeyMode();

  // Sends `signal` to the interpreter's process (the command the pane's
  // wrapper runs).
  void signal(int signal);

  // The exit status once the interpreter has ended, else nothing; 1000 plus
  // the signal's number when a signal killed it.
  std::optional<int> exitStatus();
  bool waitForExit(int* status);

 private:
  // Runs one tmux command on this server; its standard output, and whether it
  // succeeded in `ok` when given.
  std::string tmux(std::vector<std::string> args, bool* ok = nullptr);

  std::string socket_;      // unique -L name, so parallel runs never meet
  std::string socketPath_;  // the server's socket file, removed at the end
  fs::path workDir_;        // canonical working folder, as the prompt shows it
  // Where the wrapper of the pane's command writes how it ended.
  fs::path statusFile_;
};

}  // namespace repltest
