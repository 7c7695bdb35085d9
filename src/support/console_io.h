// console_io.h - the console as the interpreter sees it: standard output,
// standard input read by lines, and single key presses.
//
// This is the one place that talks to the terminal (line_editor.cpp holds the
// line-editing library it reads typed lines with). Everything the program
// prints goes through writeOut, and everything it reads from standard input
// goes through readLine or readKey, which share one input buffer (a byte read
// ahead by one of them is seen by the other).
//
// Output is buffered in a large stdio buffer for speed. It is made visible
// (flushed) before any read from standard input, before an error report
// (callers use flushOut), at a normal exit (stdio does that), and at each line
// end of `print` when standard output is a terminal.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/line_editor.h"

namespace vork {

// Forgets that standard input has ended and every byte read ahead: the next
// read starts afresh. For the fuzz targets, which run many scripts in one
// process, each of which must meet the end of input as a program would.
void forgetInputState();

// Appends `text` to standard output's buffer. Write failures are ignored.
void writeOut(std::string_view text);
// Makes everything written so far visible.
void flushOut();
// True when standard output is a terminal (decided once, at first use).
bool stdoutIsTerminal();

// Reads one line from standard input, up to and including "\n"; the "\n" is
// not kept. Output is flushed first. When standard input and standard output
// are both terminals the line is read through the line editor (line_editor.h).
// The first call at the end of input gives false and an empty `out`; a later
// call (of readLine or readKey) at the end ends the process with exit code 0,
// even if more input would come. A last line without "\n" is returned as a
// line. A Ctrl-C while it waits makes it give false and an empty `out`
// (without ending the input); at a terminal the line counts as cancelled
// (see noteCancelledLine in interrupt.h).
bool readLine(std::string& out);

// The REPL prompt's entry: what the prompt reads and exec runs. `needsMore`
// tells whether the text typed so far leaves a group open (the splitter's
// rules, which this layer does not know); `complete` serves the Tab key.
struct PromptReading {
  std::function<bool(std::string_view text)> needsMore;
  Completer complete;
};
enum class PromptRead {
  Entry,      // `out` holds the entry (possibly empty)
  Cancelled,  // a Ctrl-C while typing (noted as for readLine): `out` is empty
  NoInput,    // not at a terminal: readLine gave false (the end of input)
};
// Reads the REPL prompt's entry. Exactly readLine unless standard input and
// standard output are both terminals; there, while a typed line leaves a
// group open, "... " is shown and the next line is read and joined with
// "\n", until every group is closed. Ctrl-C abandons the whole entry.
// Ctrl-D on an empty first line leaves at once: a line break, then the
// process ends with exit code 0. Ctrl-D on an empty continuation line hands
// over the text as typed. An entry goes into the history when the next line
// is read, so one whose run ended the program is never kept, nor is one
// handed over with Ctrl-D.
PromptRead readPromptEntry(std::string& out, const PromptReading& how);
// True when the REPL's entries are typed by a person: standard input and
// standard output are both terminals.
bool promptIsInteractive();

// The entry the prompt read, from the read to the exec that runs it: the
// reader notes it with the notes to show after it ran; exec takes them,
// true only when `code` is that entry.
void notePromptEntry(const std::string& entry, std::string notes);
bool takePromptEntry(std::string_view code, std::string& notes);

// True when standard output is a terminal whose cursor is not at the start
// of a line (something was printed without a line end).
bool outputMidLine();
// True when standard output and standard error are the same file, pipe or
// terminal (2>&1): what one writes runs on in the other's line.
bool outputSharesStandardError();

// Reads one byte of a key press: on a terminal without waiting for Enter and
// without echo (the terminal's mode is changed only for the read and always
// put back, also when a signal ends the process during the read); otherwise
// the next byte of standard input. Keys that send several bytes deliver the
// rest to later calls. Output is flushed first. Gives -1 after a Ctrl-C and
// at the end of input, where a later call (of readKey or readLine) ends the
// process with exit code 0.
int readKey();

// Opens /dev/null for each of the standard descriptors 0, 1 and 2 that is
// closed, so that no descriptor opened later (the interrupt pipe, a file)
// takes its place and is read or written as if it were the console.
void openMissingStandardStreams();

// Tells the console that the cursor is at the start of a line although
// standard output did not end one (an error report on standard error did).
void noteFreshLine();
// Leaves the console as the process ends: the terminal restored, the cursor
// on a fresh line (a line break on standard error when standard output is a
// terminal left mid-line), and on a `fatal` end typed-ahead input discarded.
void settleConsoleAtExit(bool fatal);

// Puts the terminal back into the mode it had before readKey changed it.
// Safe to call at any time, repeatedly, and from a signal handler.
void restoreTerminal();

}  // namespace vork
