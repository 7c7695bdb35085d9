// entry.cpp - the program's start: register the builtins, split the
// bootstrap script and run it with the global Scope holding __REPL__.
//
// The interpreter recurses on the native stack for every nested block, call
// and parenthesised expression, so it runs on a thread with a large stack.
// Where the address space is limited (ulimit -v) a smaller stack is taken,
// and failing that the main thread's own; the executor's depth guard keeps
// to whichever stack the thread got (support/stack.h).
#include "host/entry.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <new>
#include <string>

#include "builtins/registry.h"
#include "execution/executor.h"
#include "front/splitter.h"
#include "host/library.h"
#include "support/console_io.h"
#include "support/errors.h"
#include "support/interrupt.h"
#include "support/process.h"
#include "support/stack.h"
#include "syntax/code_cache.h"

namespace vork {

namespace {

constexpr std::size_t kInterpreterStack = std::size_t(4) << 30;  // reserved, not committed
// Below this a thread of our own gains little over the main thread's stack.
constexpr std::size_t kSmallestStack = std::size_t(16) << 20;

// The stack to ask for first: the full size, but under an address-space
// limit no more than a quarter of it, so that values keep room to grow.
std::size_t firstStackSize() {
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return kInterpreterStack;
  return std::min<std::size_t>(kInterpreterStack, limit.rlim_cur / 4);
}

// The script named on the command line ("" for none).
std::string mainScript;

int runBootstrap() {
  registerBuiltins();
  registerLibraryRestore();
  try {
    Code bootstrap{std::string(bootstrapText())};
    Scope global;
    global.set("__REPL__", Value::makeString(std::string(bootstrapText())));
    bool ok = runReportingFailures([&] {
      if (mainScript.empty()) {
        runBlock(bootstrap.block(), &global, nullptr);
      } else {
        // What the bootstrap does for main.VORK, for the file named instead.
        writeOut("Starting VORK 3\n");
        runScriptFile(mainScript, &global, nullptr);
      }
    });
    collectCycles();
    return ok ? 0 : 1;
  } catch (const ProgramEnd& end) {
    return end.code;
  } catch (const UnclosedGroup& e) {
    // Wherever the text came from (a file, exec, a block reached late), an
    // unclosed group ends the program here, after what was printed so far.
    writeOut(e.message());
    return 51;
  }
}

void* interpreterThread(void* result) {
  noteStackBounds();
  installInterruptHandler();
  *static_cast<int*>(result) = runBootstrap();
  flushOut();
  return nullptr;
}

// Starts the interpreter thread with the largest stack that can be had, down
// to kSmallestStack; false when none could be made.
bool runOnOwnThread(int* result) {
  for (std::size_t size = firstStackSize(); size >= kSmallestStack; size /= 2) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size);
    pthread_t thread;
    int made = pthread_create(&thread, &attr, interpreterThread, result);
    pthread_attr_destroy(&attr);
    if (made == 0) {
      pthread_join(thread, nullptr);
      return true;
    }
  }
  return false;
}

}  // namespace

int runInterpreter(const std::string& script) {
  // First of all, before any pipe or file is opened: a closed standard
  // stream would otherwise be taken over by the next descriptor we open.
  openMissingStandardStreams();
  mainScript = script;
  int result = 1;
  if (!runOnOwnThread(&result)) interpreterThread(&result);  // the main thread's stack
  return result;
}

}  // namespace vork
