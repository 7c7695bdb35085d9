// stack.h - how much native stack the interpreter has left.
//
// Nested runs, expressions and calls recurse on the native stack, so the
// depth they may reach depends on the stack the interpreter actually got: a
// large reserved one normally, a much smaller one when the address space is
// limited (ulimit -v). The run notes its stack's bounds when it starts (a
// thread that did not is noted at its first check); the depth guard of the
// executor then refuses to go deeper once the stack reaches a floor: below
// it, only a safety margin is left, or nested code has taken its budget.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vork {

// The most stack nested code may take: deeper code ends with an error. A
// runaway recursion stops there, some 30,000 calls deep, instead of filling
// the large stack the interpreter reserves; 50,000 nested blocks still run.
inline constexpr std::size_t kRunStackBudget = std::size_t(32) << 20;

// Notes the bounds of the calling thread's stack: nested code may use what
// lies above the safety margin, at most kRunStackBudget. On systems that do
// not tell, the stack counts as never full.
void noteStackBounds();
// The same for a stack the caller made itself and knows: `size` bytes from
// `low` up (asking the system would cost a few system calls).
void noteStackBounds(const void* low, std::size_t size);

// The lowest stack address nested code may reach, as a number: 0 when
// nothing is known (never full), kFloorNotNoted until the thread's bounds are
// noted (then every check comes out full, and the one that does notes them).
// Stacks grow downwards on every platform we build for.
inline constexpr std::uintptr_t kFloorNotNoted = UINTPTR_MAX;
inline thread_local std::uintptr_t stackFloor = kFloorNotNoted;

// Where the stack is now: the stack pointer, read without a frame of our
// own where the platform lets us.
[[gnu::always_inline]] inline const char* stackPosition() {
#if defined(__x86_64__)
  const char* sp;
  asm("mov %%rsp, %0" : "=r"(sp));
  return sp;
#else
  return static_cast<const char*>(__builtin_frame_address(0));
#endif
}

// True when the stack in use reaches the floor, or the thread's bounds are
// not noted yet (stackFull tells which). Asked at every nested level: a load
// and a comparison, never true but at the end.
[[gnu::always_inline]] inline bool stackNearlyFull() {
  return reinterpret_cast<std::uintptr_t>(stackPosition()) < stackFloor;
}
// What stackNearlyFull found out of the ordinary: false when it only found
// the thread's bounds not noted (they are noted now, and the stack is not
// full), true when the stack is full.
bool stackFull();

// The usable size of the noted stack in bytes, at most kRunStackBudget (0
// while unknown).
std::size_t usableStackBytes();

}  // namespace vork
