// stack.cpp - the bounds of the interpreter's stack (see stack.h).
#include "support/stack.h"

#include <pthread.h>

#include <algorithm>

#include "support/sanitizer.h"

namespace vork {

namespace {

thread_local std::size_t usable = 0;

// What must stay free below the deepest guarded frame: the frames between two
// guarded levels (a statement, an expression, a call and a builtin), and the
// raising, unwinding and reporting of the error itself. An eighth of the
// stack, at least 256 KiB and at most 4 MiB: about 1 MiB of an 8 MiB stack.
std::size_t marginFor(std::size_t stackSize) {
  return std::clamp(stackSize / 8, std::size_t(256) << 10, std::size_t(4) << 20);
}

}  // namespace

void noteStackBounds() {
  stackFloor = 0;  // never full, unless the system tells
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  std::size_t size = 0;
  int got = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (got == 0) noteStackBounds(low, size);
}

void noteStackBounds(const void* low, std::size_t size) {
  stackFloor = 0;
  // Under AddressSanitizer frames may live on a heap-allocated fake stack, so
  // frame addresses say nothing about the real one; its builds count the
  // nested levels instead (execution/executor.h).
#ifdef VORK_ADDRESS_SANITIZER
  return;
#endif
  if (low == nullptr || size == 0) return;
  std::size_t margin = marginFor(size);
  if (size <= margin) return;
  usable = std::min(size - margin, kRunStackBudget);
  // From the top, where the stack starts.
  stackFloor = reinterpret_cast<std::uintptr_t>(low) + size - usable;
}

bool stackFull() {
  if (stackFloor == kFloorNotNoted) {
    noteStackBounds();
    return stackNearlyFull();
  }
  return true;
}

std::size_t usableStackBytes() {
  return usable;
}

}  // namespace vork
