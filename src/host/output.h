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
// Tells the console that the cursor is at the start of a line although
// standard output did not end one (an error report on standard error did).
void noteFreshLine();
// Leaves the console as the process ends: the terminal restored, the cursor
// on a fresh line (a line break on standard error when standard output is a
// terminal left mid-line), and on a `fatal` end typed-ahead input discarded.
void settleConsoleAtExit(bool fatal);

// Flushes standard output, restores the terminal and ends the process with
// `code` at once, from any thread.
[[noreturn]] void exitProcess(int code);

}  // namespace vork
