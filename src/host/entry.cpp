// entry.cpp - the program's start: register the builtins, split the
// bootstrap script and run it with the global Scope holding __REPL__.
//
// The interpreter recurses on the native stack for every nested block, call
// and parenthesised expression, so it runs on a thread with a large stack;
// the depth limit of the executor keeps it inside that stack.
#include "host/entry.h"

#include <pthread.h>

#include <new>
#include <string>

#include "builtins/registry.h"
#include "front/splitter.h"
#include "host/errors.h"
#include "host/interrupt.h"
#include "host/output.h"
#include "statements/executor.h"

namespace vork {

namespace {

constexpr std::size_t kInterpreterStack = std::size_t(4) << 30;  // reserved, not committed

int runBootstrap() {
  registerBuiltins();
  LineList lines = splitLines(bootstrapText());
  Scope global;
  global.set("__REPL__", Value::makeString(std::string(bootstrapText())));
  bool ok = runReportingFailures([&] { runBlock(lines, &global, nullptr); });
  collectCycles();
  return ok ? 0 : 1;
}

void* interpreterThread(void* result) {
  installInterruptHandler();
  *static_cast<int*>(result) = runBootstrap();
  flushOut();
  return nullptr;
}

}  // namespace

int runInterpreter() {
  int result = 1;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kInterpreterStack);
  pthread_t thread;
  if (pthread_create(&thread, &attr, interpreterThread, &result) != 0) {
    // No room for the large stack: run on the main thread instead.
    pthread_attr_destroy(&attr);
    interpreterThread(&result);
    return result;
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  return result;
}

}  // namespace vork
