// entry.cpp - the program's start: register the builtins, split the
// bootstrap script and run it with the global Scope holding __REPL__.
//
// The interpreter recurses on the native stack for every nested block, call
// and parenthesised expression, so it runs on a large stack of its own.
// Where the address space is limited (ulimit -v) a smaller stack is taken,
// and failing that the main thread's own; the executor's depth guard keeps
// to whichever stack it got (support/stack.h).
//
// Start-up cost. Most of what a trivial script costs is the kernel's work
// for the process, so the stack is had cheaply: it is mapped once, readable
// and writable but not reserved (pages come as the recursion touches them),
// and kept when the run ends instead of unmapped. The main thread switches
// onto it (swapcontext) and back when the run ends: a thread of its own
// would cost its creation and teardown in the kernel for nothing, since the
// main thread would only wait for it. The sanitizer builds use such a thread
// instead, as their checks do not follow a switch of stacks.
#include "host/entry.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>

#include "builtins/registry.h"
#include "execution/executor.h"
#include "front/splitter.h"
#include "host/library.h"
#include "host/prompt.h"
#include "support/console_io.h"
#include "support/errors.h"
#include "support/interrupt.h"
#include "support/process.h"
#include "support/sanitizer.h"
#include "support/stack.h"
#include "syntax/code_cache.h"

namespace vork {

namespace {

constexpr std::size_t kInterpreterStack = std::size_t(4) << 30;  // reserved, not committed
// Below this a stack of our own gains little over the main thread's.
constexpr std::size_t kSmallestStack = std::size_t(16) << 20;

// The stack to ask for first: the full size, but under an address-space
// limit no more than a quarter of it, so that values keep room to grow.
std::size_t firstStackSize() {
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return kInterpreterStack;
  return std::min<std::size_t>(kInterpreterStack, limit.rlim_cur / 4);
}

// What the command line asked for.
RunRequest request;

// An unclosed group ends the program: the splitter's message on standard
// output, unchanged, then on standard error where the group was opened,
// on a line of its own.
int endForUnclosedGroup(const UnclosedGroup& e) {
  writeOut(e.message());
  flushOut();
  std::string report = e.report();
  if (outputSharesStandardError()) report.insert(report.begin(), '\n');
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  noteFreshLine();
  return 51;
}

int runBootstrap() {
  registerBuiltins();
  registerLibraryRestore();
  registerPromptReader();
  try {
    Code bootstrap{std::string(bootstrapText())};
    Scope global;
    global.set("__REPL__", Value::makeString(std::string(bootstrapText())));
    bool ok = runReportingFailures([&] {
      if (request.script.empty()) {
        runBlock(bootstrap.block(), &global, nullptr);
      } else {
        // What the bootstrap does for main.VORK, for the file named instead,
        // with the arguments after it in ARGS.
        std::vector<Ref> arguments;
        for (const std::string& a : request.arguments) arguments.push_back(Value::makeString(a));
        global.set("ARGS", Value::makeList(std::move(arguments)));
        setLoaderQuiet(request.quiet);
        if (!request.quiet) writeOut("Starting VORK 3\n");
        runScriptFile(request.script, &global, nullptr);
      }
    });
    collectCycles();
    return ok ? 0 : 1;
  } catch (const ProgramEnd& end) {
    return end.code;
  } catch (const UnclosedGroup& e) {
    // Wherever the text came from (a file, exec, a block reached late), an
    // unclosed group ends the program here, after what was printed so far.
    return endForUnclosedGroup(e);
  }
}

// The interpreter's stack: mapped by the first run and kept for any later
// one (the mapping is large, and unmapping it is work for nothing when the
// process ends right after).
struct KeptStack {
  void* base = nullptr;
  std::size_t size = 0;
};
KeptStack keptStack;

// Runs the interpreter on the stack it is called on; `ownStack` when that
// is keptStack.
int runOnThisThread(bool ownStack) {
  if (ownStack)
    noteStackBounds(keptStack.base, keptStack.size);
  else
    noteStackBounds();
  installInterruptHandler();
  int result = runBootstrap();
  flushOut();
  return result;
}

// A stack of `size` bytes, its lowest page a guard; false when the address
// space has no room for it.
bool mapStack(std::size_t size) {
  if (keptStack.base && keptStack.size == size) return true;
  if (keptStack.base) munmap(keptStack.base, keptStack.size);
  keptStack = {};
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return false;
  mprotect(base, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE);
  keptStack = {base, size};
  return true;
}

#ifdef VORK_ADDRESS_SANITIZER

void* interpreterThread(void* result) {
  *static_cast<int*>(result) = runOnThisThread(true);
  return nullptr;
}

// Runs the interpreter on a thread with keptStack as its stack; false when
// the thread could not be made.
bool runOnKeptStack(int* result) {
  // The thread allocates from the main heap instead of making a malloc
  // arena of its own: the main thread only waits for it.
  mallopt(M_ARENA_MAX, 1);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, keptStack.base, keptStack.size);
  pthread_t thread;
  int made = pthread_create(&thread, &attr, interpreterThread, result);
  pthread_attr_destroy(&attr);
  if (made != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

#else

// The main thread's context while the interpreter runs on keptStack, and
// where the run leaves its result.
ucontext_t mainContext;
int* runResult = nullptr;

void runOnSwitchedStack() {
  *runResult = runOnThisThread(true);
}  // returns to mainContext (uc_link)

// Runs the interpreter on keptStack, switched to from the main thread's
// stack; false when the switch could not be prepared.
bool runOnKeptStack(int* result) {
  ucontext_t interpreter;
  if (getcontext(&interpreter) != 0) return false;
  interpreter.uc_stack.ss_sp = keptStack.base;
  interpreter.uc_stack.ss_size = keptStack.size;
  interpreter.uc_link = &mainContext;
  makecontext(&interpreter, runOnSwitchedStack, 0);
  runResult = result;
  return swapcontext(&mainContext, &interpreter) == 0;
}

#endif

// Runs the interpreter on the largest stack that can be had, down to
// kSmallestStack; false when none could be made.
bool runOnOwnStack(int* result) {
  for (std::size_t size = firstStackSize(); size >= kSmallestStack; size /= 2)
    if (mapStack(size) && runOnKeptStack(result)) return true;
  return false;
}

}  // namespace

int runInterpreter(const RunRequest& asked) {
  // First of all, before any pipe or file is opened: a closed standard
  // stream would otherwise be taken over by the next descriptor we open.
  openMissingStandardStreams();
  request = asked;
  int result = 1;
  if (!runOnOwnStack(&result)) result = runOnThisThread(false);  // the main thread's own
  return result;
}

}  // namespace vork
