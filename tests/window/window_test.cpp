// window_test.cpp - the pixel window builtins, tested as a person would see
// them: the real interpreter runs a script that opens a window on a virtual X
// server (Xvfb), the window is photographed from outside with xwd and read
// back pixel by pixel, and key presses are typed into it with xdotool.
//
// The script and this driver take turns: the script prints a marker line when
// it reaches a point the driver must look at, and waits for a line on its
// standard input before going on.
//
// Without Xvfb the tests that need a display are skipped (and say so); the
// error cases without any display always run. Every wait has a generous
// limit so that a hung interpreter fails the test instead of stalling it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the driver waits for the interpreter or the X server before it
// gives up on a hung process (a guard, not a measurement).
constexpr auto kPatience = std::chrono::seconds(60);

bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command and returns everything it wrote to standard output.
std::string capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The environment of this process with DISPLAY set to `display`, or removed
// when `display` is empty.
std::vector<std::string> environmentWithDisplay(const std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
  }
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A virtual X server on a display number of its own. Tests run side by side
// in separate processes, and one test's server may still be shutting down
// (removing its socket) while the next one starts: a server that took over
// the same number just then would lose its socket. So a process first takes
// a lock of its own on the number (flock on a file named after it), and
// keeps it until its server has ended; a number whose lock is taken is
// skipped. Numbers are spread by process id, so that processes seldom try
// the same ones. The server writes the number to -displayfd once it accepts
// connections. It runs with -noreset: by default the server resets itself
// when its last client leaves, and a window opened again right after a
// close could meet the server in the middle of that reset and be refused.
class VirtualDisplay {
 public:
  // Empty when no server could be started; `problem` says why.
  static std::unique_ptr<VirtualDisplay> start(std::string& problem) {
    const unsigned first = 100 + static_cast<unsigned>(getpid()) * 7 % 800;
    for (unsigned attempt = 0; attempt < 8; ++attempt) {
      std::unique_ptr<VirtualDisplay> display = startOn(first + attempt * 101 % 800, problem);
      if (display) return display;
    }
    return nullptr;
  }

 private:
  static std::unique_ptr<VirtualDisplay> startOn(unsigned number, std::string& problem) {
    const std::string lockPath =
        "/tmp/vork-window-test-display-" + std::to_string(number) + ".lock";
    int lock = open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
      if (lock >= 0) close(lock);
      problem = "display :" + std::to_string(number) + " is taken by another test";
      return nullptr;
    }
    int ready[2];
    if (pipe(ready) != 0) {
      close(lock);
      problem = "no pipe";
      return nullptr;
    }
    std::vector<std::string> argv = {"Xvfb",       ":" + std::to_string(number),
                                     "-displayfd", std::to_string(ready[1]),
                                     "-screen",    "0",
                                     "320x240x24", "-nolisten",
                                     "tcp",        "-noreset"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env = environmentWithDisplay("");
    pid_t pid = 0;
    int rc =
        posix_spawnp(&pid, "Xvfb", &actions, nullptr, pointers(argv).data(), pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (rc != 0) {
      close(ready[0]);
      close(lock);
      problem = "Xvfb could not be started";
      return nullptr;
    }
    // The number comes once the server accepts connections; a server that
    // found its number in use ends without writing it.
    std::string written;
    pollfd pfd{ready[0], POLLIN, 0};
    auto deadline = Clock::now() + kPatience;
    char c;
    while (Clock::now() < deadline && poll(&pfd, 1, 1000) >= 0) {
      if (!(pfd.revents & (POLLIN | POLLHUP))) continue;
      if (read(ready[0], &c, 1) != 1 || c == '\n') break;
      written += c;
    }
    close(ready[0]);
    std::unique_ptr<VirtualDisplay> display(new VirtualDisplay(pid, ":" + written, lock));
    if (written.empty()) {
      problem = "Xvfb did not report a display";
      return nullptr;  // the destructor ends that server
    }
    return display;
  }

 public:
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    close(lock_);  // only now: the server and its socket are gone
  }
  const std::string& name() const { return name_; }

 private:
  VirtualDisplay(pid_t pid, std::string name, int lock)
      : pid_(pid), name_(std::move(name)), lock_(lock) {}
  pid_t pid_;
  std::string name_;
  int lock_;  // the flock on this display number
};

// The interpreter running main.VORK in a fresh directory, with a pipe to its
// standard input and one from its standard output; standard error goes to a
// file read at the end. `extraEnvironment` holds NAME=VALUE entries added to
// its environment.
class Interpreter {
 public:
  Interpreter(const std::string& script, const std::string& display,
              const std::vector<std::string>& extraEnvironment = {}) {
    dir_ = fs::temp_directory_path() /
           ("vork_window_" + std::to_string(getpid()) + "_" + std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "main.VORK") << script;

    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    std::vector<std::string> argv = {VORK_BINARY};
    std::vector<std::string> env = environmentWithDisplay(display);
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    if (posix_spawn(&pid_, VORK_BINARY, &actions, nullptr, pointers(argv).data(),
                    pointers(env).data()) != 0) {
      pid_ = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }

  ~Interpreter() {
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  bool started() const { return pid_ > 0; }

  // Reads standard output until a line equal to `marker`; false when the
  // output ends first or the interpreter hangs.
  bool waitForLine(const std::string& marker) {
    auto deadline = Clock::now() + kPatience;
    std::size_t seen = 0;
    for (;;) {
      takeLines();
      for (; seen < lines_.size(); ++seen) {
        if (lines_[seen] == marker) return true;
      }
      if (Clock::now() > deadline || !readSome()) return false;
    }
  }

  void sendLine(const std::string& line) {
    std::string text = line + "\n";
    ssize_t written = write(toChild_, text.data(), text.size());
    (void)written;
  }

  // Closes standard input, waits for the end and returns the exit code (-1
  // when it hung or died of a signal). Output lines are kept for output().
  int finish() {
    close(toChild_);
    toChild_ = -1;
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline && readSome()) {
    }
    takeLines();
    if (!pending_.empty()) lines_.push_back(pending_);
    pending_.clear();
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Output lines read so far, without the interpreter's start-up lines.
  std::vector<std::string> scriptOutput() const {
    std::vector<std::string> out;
    bool started = false;
    for (const auto& line : lines_) {
      if (started) out.push_back(line);
      if (line == "OK.") started = true;
    }
    return out;
  }

  std::string errors() const {
    std::ifstream in(dir_ / "stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // Moves every complete line of pending_ into lines_.
  void takeLines() {
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      lines_.push_back(pending_.substr(0, end));
      pending_.erase(0, end + 1);
    }
  }
  // Reads what arrives within a second (nothing, when the interpreter is busy);
  // false once its output has ended.
  bool readSome() {
    pollfd pfd{fromChild_, POLLIN, 0};
    if (poll(&pfd, 1, 1000) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(fromChild_, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  static inline int counter_ = 0;
  fs::path dir_;
  pid_t pid_ = 0;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string pending_;             // output not yet split into lines
  std::vector<std::string> lines_;  // every complete output line so far
};

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// A screenshot read back from a binary PPM image.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  Rgb at(int x, int y) const {
    std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

std::optional<Picture> readPpm(const std::string& data) {
  std::istringstream in(data);
  // The header: four fields separated by whitespace, with "#" comments.
  auto field = [&in]() {
    std::string word;
    while (in >> word && word[0] == '#') {
      std::string rest;
      std::getline(in, rest);
    }
    return word;
  };
  Picture p;
  std::string magic = field();
  p.width = std::atoi(field().c_str());
  p.height = std::atoi(field().c_str());
  int maxValue = std::atoi(field().c_str());
  in.get();  // the one whitespace byte before the pixels
  if (magic != "P6" || maxValue != 255 || p.width <= 0 || p.height <= 0) return std::nullopt;
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
  if (in.gcount() != static_cast<std::streamsize>(p.rgb.size())) return std::nullopt;
  return p;
}

// The X window id of the window titled exactly `title`, or "".
std::string findWindow(const std::string& display, const std::string& title) {
  std::string out = capture("DISPLAY=" + display + " xdotool search --name '^" + title + "$'");
  std::istringstream lines(out);
  std::string id;
  lines >> id;
  return id;
}

std::optional<Picture> photograph(const std::string& display, const std::string& windowId) {
  return readPpm(capture("DISPLAY=" + display + " xwd -silent -id " + windowId +
                         " | convert xwd:- -depth 8 ppm:-"));
}

// Pixels a test expects at given places; every other pixel of the window is
// expected to be `background`.
struct ExpectedPicture {
  int width, height;
  Rgb background;
  std::map<std::pair<int, int>, Rgb> pixels;
};

// Lists every pixel that differs from `expected` (at most a few, to keep the
// message readable); empty when the picture matches exactly.
std::string differences(const Picture& shot, const ExpectedPicture& expected) {
  std::ostringstream out;
  if (shot.width != expected.width || shot.height != expected.height) {
    out << "window is " << shot.width << "x" << shot.height << ", expected " << expected.width
        << "x" << expected.height;
    return out.str();
  }
  int shown = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      auto it = expected.pixels.find({x, y});
      Rgb want = it == expected.pixels.end() ? expected.background : it->second;
      if (shot.at(x, y) != want && shown++ < 8) {
        out << "pixel (" << x << "," << y << ") is " << shot.at(x, y) << ", expected " << want
            << "\n";
      }
    }
  }
  return out.str();
}

// Photographs the window until it matches (the X server may still be
// painting the last frame when the script reports it) or a few tries failed;
// returns the differences of the last try.
std::string compareWindow(const std::string& display, const std::string& windowId,
                          const ExpectedPicture& expected) {
  std::string diff = "no screenshot could be taken";
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto shot = photograph(display, windowId);
    if (!shot) continue;
    diff = differences(*shot, expected);
    if (diff.empty()) break;
  }
  return diff;
}

// The main.VORK of an example program under examples/ ("" when missing).
std::string exampleScript(const std::string& name) {
  std::ifstream file(std::string(VORK_EXAMPLES_DIR) + "/" + name + "/main.VORK");
  std::stringstream script;
  script << file.rdbuf();
  return script.str();
}

// Waits for a window titled `title` to appear; its id, or "" when none did.
std::string waitForWindow(const std::string& display, const std::string& title) {
  auto deadline = Clock::now() + kPatience;
  std::string id;
  while ((id = findWindow(display, title)).empty() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return id;
}

// Photographs the window until three shots in a row, half a second apart,
// agree: the script has stopped drawing (a second is far longer than one
// frame takes, even on a busy machine). Empty when it never settles.
std::optional<Picture> steadyPicture(const std::string& display, const std::string& windowId) {
  auto deadline = Clock::now() + kPatience;
  std::optional<Picture> last = photograph(display, windowId);
  int agreeing = 0;
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::optional<Picture> now = photograph(display, windowId);
    bool same = last && now && last->rgb == now->rgb && last->width == now->width;
    agreeing = same ? agreeing + 1 : 0;
    if (agreeing == 2) return now;
    last = now;
  }
  return std::nullopt;
}

// Starts a virtual display for one test, or skips the test without Xvfb.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed: window tests skipped";
    for (const char* tool : {"xdotool", "xwd", "convert"}) {
      ASSERT_TRUE(onPath(tool)) << tool << " is needed by the window tests";
    }
    std::string problem;
    display_ = VirtualDisplay::start(problem);
    ASSERT_TRUE(display_) << problem;
  }
  const std::string& display() const { return display_->name(); }

  // Types `key` (an xdotool key name) into the window. The key release may
  // find the window already gone (after Escape); xdotool's complaint about
  // that does not matter.
  void pressKey(const std::string& windowId, const std::string& key) const {
    std::string command = "DISPLAY=" + display() + " xdotool key --window " + windowId + " " + key +
                          " >/dev/null 2>&1";
    std::system(command.c_str());
  }

  // Starts an example program under examples/ and waits for its window;
  // `windowId` stays empty when the script is missing or no window opened.
  std::unique_ptr<Interpreter> startExample(const std::string& name, const std::string& title,
                                            std::string& windowId) {
    std::string script = exampleScript(name);
    auto vork = std::make_unique<Interpreter>(script, display());
    if (!script.empty() && vork->started()) windowId = waitForWindow(display(), title);
    return vork;
  }

  std::unique_ptr<VirtualDisplay> display_;
};

// Frames, colours and coordinates as they reach the screen. The first frame
// draws a pixel queued before the window opened, colours reduced to their low
// 8 bits, a place drawn twice (the later pixel wins), an x beyond 32 bits
// (reduced to 32 bits it is 4) and pixels outside the window (not drawn). The
// second frame has nothing queued and must leave the picture as it was; the
// third adds one pixel over the unchanged rest.
TEST_F(WindowTest, FramesShowQueuedPixelsOverWhatWasDrawn) {
  const std::string script =
      "$__setpixel$(0 0 255 255 0)\n"
      "$__initwin$(64 48 \"vork pixels\")\n"
      "$__setpixel$(2 1 256 -1 511)\n"
      "$__setpixel$(3 1 10 20 30)\n"
      "$__setpixel$(3 1 40 50 60)\n"
      "far = ((65536 * 65536) + 4)\n"
      "$__setpixel$(far 2 0 0 255)\n"
      "$__setpixel$(-1 -1 255 255 255)\n"
      "$__setpixel$(64 10 255 255 255)\n"
      "$__setpixel$(63 47 -255 128 1023)\n"
      "$__winupdate\n"
      "$print$(\"frame one\")\n"
      "go = $input\n"
      "$__winupdate\n"
      "$print$(\"frame two\")\n"
      "go = $input\n"
      "$__setpixel$(10 20 7 8 9)\n"
      "$__winupdate\n"
      "$print$(\"frame three\")\n"
      "go = $input\n"
      "$__closewin\n"
      "$print$(\"closed\")\n";
  Interpreter vork(script, display());
  ASSERT_TRUE(vork.started());

  ExpectedPicture expected{64, 48, {0, 0, 0}, {}};
  expected.pixels[{0, 0}] = {255, 255, 0};
  expected.pixels[{2, 1}] = {0, 255, 255};
  expected.pixels[{3, 1}] = {40, 50, 60};
  expected.pixels[{4, 2}] = {0, 0, 255};
  expected.pixels[{63, 47}] = {1, 128, 255};

  ASSERT_TRUE(vork.waitForLine("frame one")) << vork.errors();
  std::string id = findWindow(display(), "vork pixels");
  ASSERT_FALSE(id.empty()) << "no window titled 'vork pixels'";
  EXPECT_EQ(compareWindow(display(), id, expected), "") << "after the first frame";

  vork.sendLine("");
  ASSERT_TRUE(vork.waitForLine("frame two")) << vork.errors();
  EXPECT_EQ(compareWindow(display(), id, expected), "") << "after an empty frame";

  vork.sendLine("");
  ASSERT_TRUE(vork.waitForLine("frame three")) << vork.errors();
  expected.pixels[{10, 20}] = {7, 8, 9};
  EXPECT_EQ(compareWindow(display(), id, expected), "") << "after the third frame";

  vork.sendLine("");
  ASSERT_TRUE(vork.waitForLine("closed")) << vork.errors();
  EXPECT_EQ(findWindow(display(), "vork pixels"), "") << "the window is still there";
  EXPECT_EQ(vork.finish(), 0) << vork.errors();
}

// Key presses reach the script only through frames: keys typed before the
// first frame are not seen, however often __getkey asks, until __winupdate
// runs; then they come oldest first with their usual codes (A 65, Escape 256,
// Enter 257), as whole numbers, and 0 once all were read.
TEST_F(WindowTest, KeyPressesArriveAfterAFrameOldestFirst) {
  const std::string script =
      "$__initwin$(40 30 \"vork keys\")\n"
      "$print$(\"opened\")\n"
      "go = $input\n"
      "$print$($__getkey)\n"
      "$print$($__getkey)\n"
      "$print$($__getkey)\n"
      "n = 0\n"
      "until (n < 3) {\n"
      "  $__winupdate\n"
      "  k = $__getkey\n"
      "  until (k != 0) {\n"
      "    $print$(k)\n"
      "    $print$((k + 1000))\n"
      "    n += 1\n"
      "    k = $__getkey\n"
      "  }\n"
      "}\n"
      "$__winupdate\n"
      "$print$($__getkey)\n"
      "$__closewin\n";
  Interpreter vork(script, display());
  ASSERT_TRUE(vork.started());
  ASSERT_TRUE(vork.waitForLine("opened")) << vork.errors();
  std::string id = findWindow(display(), "vork keys");
  ASSERT_FALSE(id.empty()) << "no window titled 'vork keys'";
  ASSERT_EQ(
      std::system(
          ("DISPLAY=" + display() + " xdotool key --window " + id + " a Escape Return").c_str()),
      0);
  vork.sendLine("");
  EXPECT_EQ(vork.finish(), 0) << vork.errors();
  std::vector<std::string> expected = {"opened", "0",    "0",   "0",    "65", "1065",
                                       "256",    "1256", "257", "1257", "0"};
  EXPECT_EQ(vork.scriptOutput(), expected);
}

// Closing does not drop queued pixels, and a window can be opened again after
// it was closed; opening a second window while one is open is an error.
TEST_F(WindowTest, ReopenedWindowDrawsPixelsQueuedBeforeTheClose) {
  const std::string script =
      "$__initwin$(20 10 \"vork first\")\n"
      "$__setpixel$(5 5 200 100 50)\n"
      "$__closewin\n"
      "$__initwin$(30 20 \"vork second\")\n"
      "$__winupdate\n"
      "$print$(\"drawn\")\n"
      "go = $input\n"
      "$__initwin$(30 20 \"vork third\")\n"
      "$print$(\"not reached\")\n";
  Interpreter vork(script, display());
  ASSERT_TRUE(vork.started());
  ASSERT_TRUE(vork.waitForLine("drawn")) << vork.errors();
  EXPECT_EQ(findWindow(display(), "vork first"), "");
  std::string id = findWindow(display(), "vork second");
  ASSERT_FALSE(id.empty()) << "no window titled 'vork second'";
  ExpectedPicture expected{30, 20, {0, 0, 0}, {{{5, 5}, {200, 100, 50}}}};
  EXPECT_EQ(compareWindow(display(), id, expected), "");

  vork.sendLine("");
  EXPECT_EQ(vork.finish(), 1);
  EXPECT_NE(vork.errors().find("already open"), std::string::npos) << vork.errors();
  EXPECT_EQ(vork.scriptOutput(), std::vector<std::string>{"drawn"});
}

// The example script draws the smiley it promises (face, both eyes, mouth,
// border, gradient) one row per frame, and Escape closes it.
TEST_F(WindowTest, SmileyExampleDrawsItsPictureAndClosesOnEscape) {
  auto deadline = Clock::now() + kPatience;
  std::string id;
  std::unique_ptr<Interpreter> vork = startExample("smiley", "VORK smiley", id);
  ASSERT_FALSE(id.empty()) << "the example opened no window titled 'VORK smiley'\n"
                           << vork->errors();
  // The bottom border is drawn last; wait until it shows.
  const Rgb white{255, 255, 255};
  std::optional<Picture> shot;
  while (Clock::now() < deadline) {
    shot = photograph(display(), id);
    if (shot && shot->width == 160 && shot->height == 160 && shot->at(80, 157) == white) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(shot && shot->width == 160 && shot->height == 160) << "no 160x160 screenshot";
  const std::pair<std::pair<int, int>, Rgb> landmarks[] = {
      {{80, 80}, {255, 220, 0}},   // face
      {{55, 60}, {0, 0, 0}},       // left eye
      {{105, 60}, {0, 0, 0}},      // right eye
      {{80, 121}, {140, 30, 20}},  // mouth
      {{80, 6}, {0, 66, 249}},     // gradient above the face
      {{1, 1}, white},             // border
      {{80, 157}, white},
  };
  for (const auto& [place, colour] : landmarks) {
    EXPECT_EQ(shot->at(place.first, place.second), colour)
        << "at (" << place.first << "," << place.second << ")";
  }
  pressKey(id, "Escape");
  EXPECT_EQ(vork->finish(), 0) << vork->errors();
}

// Game of Life, computed here on its own: a 40 x 30 board whose edges wrap
// around, starting from the R-pentomino the example places in the middle.
constexpr int kLifeCols = 40, kLifeRows = 30, kLifeCell = 4;
using Board = std::vector<int>;  // 1 for a live cell, row by row

Board lifeStart() {
  Board b(kLifeCols * kLifeRows, 0);
  for (auto [x, y] : {std::pair{21, 14}, {22, 14}, {20, 15}, {21, 15}, {21, 16}})
    b[y * kLifeCols + x] = 1;
  return b;
}

Board lifeStep(const Board& b) {
  Board next(b.size(), 0);
  for (int y = 0; y < kLifeRows; ++y) {
    for (int x = 0; x < kLifeCols; ++x) {
      int n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dx || dy)
            n += b[((y + dy + kLifeRows) % kLifeRows) * kLifeCols +
                   (x + dx + kLifeCols) % kLifeCols];
      int alive = b[y * kLifeCols + x];
      next[y * kLifeCols + x] = n == 3 || (n == 2 && alive);
    }
  }
  return next;
}

// The board as the example draws it: each cell a 4 x 4 square, green when
// alive, dark blue when dead; any other colour is reported in `problem`.
Board boardOnScreen(const Picture& shot, std::string& problem) {
  const Rgb alive{90, 220, 120}, dead{20, 24, 40};
  Board b(kLifeCols * kLifeRows, 0);
  for (int y = 0; y < kLifeRows; ++y) {
    for (int x = 0; x < kLifeCols; ++x) {
      Rgb c = shot.at(x * kLifeCell + 1, y * kLifeCell + 2);
      if (c == alive) b[y * kLifeCols + x] = 1;
      if (!(c == alive) && !(c == dead) && problem.empty()) {
        std::ostringstream out;
        out << "cell (" << x << "," << y << ") shows " << c;
        problem = out.str();
      }
    }
  }
  return b;
}

std::string showBoard(const Board& b) {
  std::string out;
  for (int y = 0; y < kLifeRows; ++y) {
    for (int x = 0; x < kLifeCols; ++x) out += b[y * kLifeCols + x] ? '#' : '.';
    out += '\n';
  }
  return out;
}

// The number in the output line that begins with `prefix`, or -1.
int numberAfter(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& line : lines)
    if (line.rfind(prefix, 0) == 0) return std::atoi(line.c_str() + prefix.size());
  return -1;
}

// The Life example runs until P pauses it; the paused board must be the
// generation it reports, computed here independently, and N must then show
// exactly the next one. Output through a pipe arrives only at the end (it is
// flushed at exit), so the screen is read first and the numbers afterwards.
TEST_F(WindowTest, LifeExampleShowsTheGenerationsItReports) {
  std::string id;
  std::unique_ptr<Interpreter> vork = startExample("life", "VORK life", id);
  ASSERT_FALSE(id.empty()) << "the example opened no window titled 'VORK life'\n" << vork->errors();
  std::this_thread::sleep_for(std::chrono::seconds(1));  // let a few generations pass

  pressKey(id, "p");
  std::optional<Picture> paused = steadyPicture(display(), id);
  ASSERT_TRUE(paused && paused->width == kLifeCols * kLifeCell &&
              paused->height == kLifeRows * kLifeCell)
      << "no steady 160x120 picture after P";
  pressKey(id, "n");
  // Wait for the step to show (the next generation differs early on).
  auto deadline = Clock::now() + std::chrono::seconds(10);
  std::optional<Picture> stepped;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stepped = photograph(display(), id);
  } while (Clock::now() < deadline && (!stepped || stepped->rgb == paused->rgb));
  stepped = steadyPicture(display(), id);
  ASSERT_TRUE(stepped) << "no steady picture after N";
  pressKey(id, "Escape");
  ASSERT_EQ(vork->finish(), 0) << vork->errors();

  std::vector<std::string> out = vork->scriptOutput();
  int at = numberAfter(out, "paused at generation ");
  int after = numberAfter(out, "generation ");
  ASSERT_GE(at, 0) << "no pause reported";  // 0 on a slow machine: paused before the first step
  ASSERT_EQ(after, at + 1) << "N did not step one generation";
  Board expected = lifeStart();
  for (int g = 0; g < at; ++g) expected = lifeStep(expected);
  std::string problem;
  Board shown = boardOnScreen(*paused, problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(showBoard(shown), showBoard(expected)) << "generation " << at;
  shown = boardOnScreen(*stepped, problem);
  EXPECT_EQ(showBoard(shown), showBoard(lifeStep(expected))) << "generation " << after;
}

// The plot example draws y = (x^3 - 6x) / 4 over its axes. The curve's
// pixels are computed here from the formula in whole pixels (40 to a unit,
// origin at (140, 100)); a few axis, tick and background pixels are checked
// at places the curve does not reach.
TEST_F(WindowTest, PlotExampleDrawsTheCurveOverItsAxes) {
  std::string id;
  std::unique_ptr<Interpreter> vork = startExample("plot", "VORK plot", id);
  ASSERT_FALSE(id.empty()) << "the example opened no window titled 'VORK plot'\n" << vork->errors();
  std::optional<Picture> shot;
  const Rgb curve{255, 220, 0}, axis{128, 128, 128}, background{10, 20, 40};
  auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {  // everything shows in one frame
    shot = photograph(display(), id);
    if (shot && shot->width == 280 && shot->height == 200 && shot->at(140, 100) == curve) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(shot && shot->width == 280 && shot->height == 200) << "no 280x200 screenshot";
  int curvePoints = 0;
  for (int x : {20, 45, 70, 100, 139, 140, 141, 180, 200, 235, 260}) {
    long long d = x - 140;
    long long y = 100 - ((d * d * d) / 1600 - 6 * d) / 4;
    if (y < 0 || y >= 200) continue;
    ++curvePoints;
    EXPECT_EQ(shot->at(x, static_cast<int>(y)), curve) << "curve at x = " << x;
  }
  EXPECT_GE(curvePoints, 9);
  const std::pair<std::pair<int, int>, Rgb> landmarks[] = {
      {{5, 100}, axis},        {{140, 10}, axis},      {{140, 190}, axis},
      {{180, 97}, axis},       {{100, 103}, axis},     {{143, 60}, axis},
      {{270, 10}, background}, {{20, 20}, background}, {{240, 180}, background},
  };
  for (const auto& [place, colour] : landmarks) {
    EXPECT_EQ(shot->at(place.first, place.second), colour)
        << "at (" << place.first << "," << place.second << ")";
  }
  pressKey(id, "Escape");
  EXPECT_EQ(vork->finish(), 0) << vork->errors();
  EXPECT_EQ(vork->scriptOutput(), std::vector<std::string>{"Plotted. Escape closes the window."});
}

// Without any display: opening fails with a report instead of a crash, the
// calls that need a window report that none is open, and __setpixel alone
// works.
TEST(WindowWithoutDisplay, ReportsErrorsAndQueuesPixels) {
  struct Case {
    std::string script;
    int exitCode;
    std::string message;  // expected in the error report; "" for none
  };
  const Case cases[] = {
      {"$__initwin$(100 80 \"vork\")\n$print$(\"not reached\")\n", 1, "cannot open window: "},
      {"$__initwin$(0 80 \"vork\")\n", 1, "cannot open window: width and height must be positive"},
      {"$__winupdate\n$print$(\"not reached\")\n", 1, "no window is open"},
      {"k = $__getkey\n$print$(\"not reached\")\n", 1, "no window is open"},
      {"$__closewin\n$print$(\"not reached\")\n", 1, "no window is open"},
      {"$__setpixel$(1 2 300 -4 5)\n$print$(\"queued\")\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Interpreter vork(c.script, "");
    ASSERT_TRUE(vork.started());
    EXPECT_EQ(vork.finish(), c.exitCode);
    std::string errors = vork.errors();
    if (c.message.empty()) {
      EXPECT_EQ(errors, "");
      EXPECT_EQ(vork.scriptOutput(), std::vector<std::string>{"queued"});
    } else {
      EXPECT_NE(errors.find("error: "), std::string::npos) << errors;
      EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
      EXPECT_EQ(vork.scriptOutput(), std::vector<std::string>{});
    }
  }
}

// The window libraries are loaded when a script opens its first window, not
// when the program starts: the program is not linked against them.
TEST(WindowLibraries, AreNotLinkedIntoTheProgram) {
  if (!onPath("ldd")) GTEST_SKIP() << "ldd is not installed";
  std::string linked = capture("ldd " VORK_BINARY);
  ASSERT_NE(linked.find("libc.so"), std::string::npos) << linked;
  for (const char* library : {"libglfw", "libGL", "libOpenGL", "libX11"}) {
    EXPECT_EQ(linked.find(library), std::string::npos) << library << " is linked:\n" << linked;
  }
}

// A GLFW library that cannot be loaded (here a broken file found first on the
// library path) makes __initwin report it, like a missing display; the script
// runs until then.
TEST(WindowLibraries, UnloadableGlfwIsReportedByInitwin) {
  if (std::string(VORK_WINDOW_BACKEND) != "glfw") GTEST_SKIP() << "built without GLFW";
  fs::path libraries = fs::temp_directory_path() / ("vork_nolib_" + std::to_string(getpid()));
  fs::create_directories(libraries);
  std::ofstream(libraries / "libglfw.so.3") << "not a shared object\n";
  {
    Interpreter vork("$print$(\"before\")\n$__initwin$(40 30 \"vork\")\n$print$(\"not reached\")\n",
                     ":0", {"LD_LIBRARY_PATH=" + libraries.string()});
    ASSERT_TRUE(vork.started());
    EXPECT_EQ(vork.finish(), 1);
    std::string errors = vork.errors();
    EXPECT_NE(
        errors.find("error: __initwin: cannot open window: the GLFW library could not be loaded ("),
        std::string::npos)
        << errors;
    EXPECT_NE(errors.find("libglfw.so.3"), std::string::npos) << errors;
    EXPECT_EQ(vork.scriptOutput(), std::vector<std::string>{"before"});
  }
  fs::remove_all(libraries);
}

}  // namespace
