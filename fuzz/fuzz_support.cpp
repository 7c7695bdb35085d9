// fuzz_support.cpp - the big-stack worker thread and the orderly ends of a run.
#include "fuzz_support.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "builtins/registry.h"
#include "front/splitter.h"
#include "support/errors.h"
#include "support/process.h"
#include "values/value.h"

namespace vork::fuzz {

namespace {

constexpr std::size_t kStack = std::size_t(4) << 30;  // as the real program (reserved only)

struct Worker {
  std::mutex m;
  std::condition_variable cv;
  const std::function<void()>* job = nullptr;  // set while a job waits or runs
  bool done = false;

  Worker() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStack);
    pthread_t t;
    if (pthread_create(&t, &attr, &Worker::loop, this) != 0) std::abort();
    pthread_attr_destroy(&attr);
    pthread_detach(t);
  }

  static void* loop(void* self) {
    Worker& w = *static_cast<Worker*>(self);
    for (;;) {
      std::unique_lock lock(w.m);
      w.cv.wait(lock, [&] { return w.job && !w.done; });
      const std::function<void()>* job = w.job;
      lock.unlock();
      (*job)();
      lock.lock();
      w.done = true;
      w.cv.notify_all();
    }
  }
};

}  // namespace

void runOnBigStack(const std::function<void()>& job) {
  // Never destroyed: destroying the condition variable at exit, while the
  // worker waits on it, would hang the process.
  static Worker& worker = *new Worker;
  std::unique_lock lock(worker.m);
  worker.job = &job;
  worker.done = false;
  worker.cv.notify_all();
  worker.cv.wait(lock, [&] { return worker.done; });
  worker.job = nullptr;
}

void toleratingOrderlyEnds(const std::function<void()>& job) {
  try {
    job();
  } catch (const VorkError&) {
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  } catch (const ProgramEnd&) {
  } catch (const UnclosedGroup&) {
  }
  // What the input left in cycles is freed now, as a long run would free it
  // in time: the leak checker looks after every input.
  collectCycles();
}

std::filesystem::path& workDir() {
  static std::filesystem::path dir;
  return dir;
}

std::filesystem::path& startDir() {
  static std::filesystem::path dir;
  return dir;
}

void prepareScriptRuns(const char* prefix, void (*onAlarm)(int)) {
  std::string templ = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!mkdtemp(templ.data())) std::abort();
  workDir() = templ;
  startDir() = std::filesystem::current_path();
  int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
  close(null);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  struct sigaction alarm {};
  alarm.sa_handler = onAlarm;
  sigemptyset(&alarm.sa_mask);
  sigaction(SIGVTALRM, &alarm, nullptr);
  registerBuiltins();
}

}  // namespace vork::fuzz
