// stack.h - how much native stack the interpreter has left.
//
// Nested runs, expressions and calls recurse on the native stack, so the
// depth they may reach depends on the stack the interpreter actually got: a
// large reserved one normally, a much smaller one when the address space is
// limited (ulimit -v). The run notes its stack's bounds when it starts; the depth
// guard of the executor then refuses to go deeper once less than a safety
// margin is left, whatever the count of nested levels.
#pragma once

#include <cstddef>

namespace vork {

// Notes the bounds of the calling thread's stack. Until it is called (and on
// systems that do not tell), the stack counts as never full.
void noteStackBounds();
// The same for a stack the caller made itself and knows: `size` bytes from
// `low` up (asking the system would cost a few system calls).
void noteStackBounds(const void* low, std::size_t size);

// True when the stack in use reaches into the safety margin. Out of line (its
// own frame lies just below the caller's), so that a caller that looks only
// now and then sets up no frame of its own for it.
bool stackNearlyFull();

// The usable size of the noted stack in bytes (0 while unknown).
std::size_t usableStackBytes();

}  // namespace vork
