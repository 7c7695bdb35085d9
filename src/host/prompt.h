// prompt.h - the REPL prompt's own line: the host helper `__promptline`,
// which the REPL script runs with exec in place of `input`.
//
// Where standard input or standard output is not a terminal it is `input`
// exactly: one line, "" at the end of input, and a later read there ends the
// program. Typed at a terminal, an entry goes on over "... " lines while a
// group stays open (console_io's readPromptEntry), Tab completes the names
// the prompt sees, the statement keywords and, inside the quotes after
// `also`, the scripts of lib and the working folder; and the likely mistakes
// of the entry (syntax/mistakes.h) are noted on standard error after it ran
// (exec shows them).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/line_editor.h"

namespace vork {

// Registers the host helper `__promptline`.
void registerPromptReader();

// What Tab completes after `before` (the text before the cursor on the line
// typed), given the names the prompt sees and the scripts `also` can load
// from lib and the working folder (names without ".VORK").
Completion completeAtPrompt(std::string_view before, const std::vector<std::string>& names,
                            const std::vector<std::string>& scripts);

// The notes shown after `entry` ran: one line each, "" when none.
std::string notesForEntry(std::string_view entry);

}  // namespace vork
