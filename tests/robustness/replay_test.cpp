// replay_test.cpp - every input the fuzz targets once found (fuzz/regressions/
// <target>/) is run again in-process, the way its target runs it. In the
// sanitizer build this checks the fixed memory errors and leaks (LeakSanitizer
// looks at the end of this test program); elsewhere that they still end in an
// orderly way. Script inputs run in a throwaway folder with standard input
// empty, on a thread with the interpreter's large stack.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <sstream>
#include <string>

#include "builtins/codecs.h"
#include "builtins/registry.h"
#include "execution/evaluator.h"
#include "execution/executor.h"
#include "support/errors.h"
#include "values/scope.h"
#include "values/textforms.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `job` on a thread with a 4 GiB (reserved) stack, as the interpreter
// has. The thread stays for the life of the program, like the interpreter's:
// the Value records it keeps for reuse are thread-local, and would count as
// leaked after its end.
void onBigStack(const std::function<void()>& job) {
  struct Worker {
    std::mutex m;
    std::condition_variable cv;
    const std::function<void()>* job = nullptr;
    bool done = false;
  };
  static Worker& w = *[] {
    auto* worker = new Worker;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::size_t(4) << 30);
    pthread_t t;
    auto loop = [](void* self) -> void* {
      Worker& w = *static_cast<Worker*>(self);
      for (;;) {
        std::unique_lock lock(w.m);
        w.cv.wait(lock, [&] { return w.job && !w.done; });
        (*w.job)();
        w.done = true;
        w.cv.notify_all();
      }
    };
    if (pthread_create(&t, &attr, loop, worker) != 0) std::abort();
    pthread_detach(t);
    pthread_attr_destroy(&attr);
    return worker;
  }();
  std::unique_lock lock(w.m);
  w.job = &job;
  w.done = false;
  w.cv.notify_all();
  w.cv.wait(lock, [&] { return w.done; });
  w.job = nullptr;
}

// Runs one input the way its fuzz target does; errors are ordinary outcomes.
void replay(const std::string& target, const std::string& input) {
  onBigStack([&] {
    try {
      // A differential input is a script; the comparison of the shortcuts
      // with the general paths is its target's (and is made again whenever
      // that target runs: its inputs are also in its seed corpus).
      if (target == "script" || target == "differential") {
        vork::Scope global;
        vork::runText(input, &global, nullptr, "fuzz.VORK");
      } else if (target == "listtext") {
        (void)vork::writeListText(vork::readListText(input));
      } else if (target == "classtext") {
        (void)vork::writeClassText(*vork::readClassData(input));
      } else if (target == "bytetext") {
        (void)vork::decodeByteText(input);
      } else if (target == "base64") {
        std::string error;
        (void)vork::base64Decode(input, error);
      } else if (target == "lz77") {
        std::string error;
        (void)vork::lz77Decompress(input, error);
      } else if (target == "splitter") {
        (void)vork::splitLines(input);
      } else {
        ADD_FAILURE() << "no fuzz target named " << target;
      }
    } catch (const vork::VorkError&) {
    } catch (const std::bad_alloc&) {
    }
  });
}

TEST(FuzzRegressions, EveryFoundInputEndsInAnOrderlyWay) {
  vork::registerBuiltins();
  int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
  close(null);
  fs::path start = fs::current_path();
  fs::path work = fs::temp_directory_path() / ("vork-replay-" + std::to_string(getpid()));
  fs::create_directories(work);
  int replayed = 0;
  for (const auto& dir : fs::directory_iterator(fs::path(VORK_SOURCE_DIR) / "fuzz/regressions")) {
    for (const auto& file : fs::directory_iterator(dir.path())) {
      SCOPED_TRACE(file.path().string());
      std::string input = readAll(file.path());
      fs::current_path(work);
      replay(dir.path().filename().string(), input);
      fs::current_path(start);
      ++replayed;
    }
  }
  fs::remove_all(work);
  EXPECT_GT(replayed, 0);
}

}  // namespace
