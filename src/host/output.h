// output.h - what the interpreter core needs of the console: buffered
// standard output and an orderly way to end the process.
#pragma once

#include <string_view>

namespace vork {

// Buffered write to standard output.
void writeOut(std::string_view text);
// Makes everything written so far visible.
void flushOut();
// Puts the terminal back the way it was found (idempotent).
void restoreTerminal();

// Flushes standard output, restores the terminal and ends the process with
// `code` at once, from any thread.
[[noreturn]] void exitProcess(int code);

}  // namespace vork
