// line_editor.h - reading a line the way a person at a terminal expects:
// cursor keys, Home/End, the usual Ctrl keys, Up/Down through the lines typed
// before (kept across starts in a bounded history file) and Ctrl-R to search
// them. Used by console_io only while standard input and standard output are
// both terminals; anywhere else input is read byte for byte.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vork {

enum class EditedLine {
  Line,         // `out` holds the line typed, without its line end
  End,          // Ctrl-D on an empty line: the end of input
  Cancelled,    // a Ctrl-C (interruptRequested() is set): the line is dropped
  Unavailable,  // no line editor (not built in, or it could not start)
};

// What the Tab key completes, as the reader's caller works it out from the
// text before the cursor on the line being typed.
struct Completion {
  std::size_t wordLength = 0;           // the bytes before the cursor that are being completed
  std::vector<std::string> candidates;  // the whole words they may become
  std::string closer;                   // appended to a word completed to its only candidate
};
using Completer = std::function<Completion(std::string_view before)>;

// Reads one line. `shownLine` is the text already printed on the current
// output line (a prompt written with "nah"); the editor takes it as its own
// prompt, so the line stays correct while it is edited. The caller has
// flushed standard output. With `complete`, Tab completes the word before
// the cursor: as far as the candidates agree, and when that is no further a
// second Tab lists them; without it Tab is an ordinary character.
EditedLine readEditedLine(std::string_view shownLine, std::string& out,
                          const Completer* complete = nullptr);

// Adds `entry` (one line, or the lines of a REPL entry joined with "\n") to
// the history and writes the history file. Nothing without an editor.
void rememberEditedLine(const std::string& entry);

}  // namespace vork
