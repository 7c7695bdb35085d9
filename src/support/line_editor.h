// line_editor.h - reading a line the way a person at a terminal expects:
// cursor keys, Home/End, the usual Ctrl keys, Up/Down through the lines typed
// before (kept across starts in a bounded history file) and Ctrl-R to search
// them. Used by console_io only while standard input and standard output are
// both terminals; anywhere else input is read byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace vork {

enum class EditedLine {
  Line,         // `out` holds the line typed, without its line end
  End,          // Ctrl-D on an empty line: the end of input
  Cancelled,    // a Ctrl-C (interruptRequested() is set): the line is dropped
  Unavailable,  // no line editor (not built in, or it could not start)
};

// Reads one line. `shownLine` is the text already printed on the current
// output line (a prompt written with "nah"); the editor takes it as its own
// prompt, so the line stays correct while it is edited. The caller has
// flushed standard output.
EditedLine readEditedLine(std::string_view shownLine, std::string& out);

}  // namespace vork
