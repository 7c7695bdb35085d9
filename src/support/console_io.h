// console_io.h - the console as the interpreter sees it: standard output,
// standard input read by lines, and single key presses.
//
// This is the one place that talks to the terminal. Everything the program
// prints goes through writeOut, and everything it reads from standard input
// goes through readLine or readKey, which share one input buffer (a byte read
// ahead by one of them is seen by the other).
//
// Output is buffered in a large stdio buffer for speed. It is made visible
// (flushed) before any read from standard input, before an error report
// (callers use flushOut), at a normal exit (stdio does that), and at each line
// end of `print` when standard output is a terminal.
#pragma once

#include <string>
#include <string_view>

namespace vork {

// Appends `text` to standard output's buffer. Write failures are ignored.
void writeOut(std::string_view text);
// Makes everything written so far visible.
void flushOut();
// True when standard output is a terminal (decided once, at first use).
bool stdoutIsTerminal();

// Reads one line from standard input, up to and including "\n"; the "\n" is
// not kept. Output is flushed first. At the end of input it gives false and an
// empty `out`, and so does every later call, even if more input would come.
// A last line without "\n" is returned as a line. A Ctrl-C while it waits
// makes it give false and an empty `out` (without ending the input).
bool readLine(std::string& out);

// Reads one byte of a key press: on a terminal without waiting for Enter and
// without echo (the terminal's mode is changed only for the read and always
// put back, also when a signal ends the process during the read); otherwise
// the next byte of standard input. Keys that send several bytes deliver the
// rest to later calls. Output is flushed first. Gives -1 at the end of input
// and after a Ctrl-C.
int readKey();

// Puts the terminal back into the mode it had before readKey changed it.
// Safe to call at any time, repeatedly, and from a signal handler.
void restoreTerminal();

}  // namespace vork
