// check.h - `vork --check FILE...`: reading scripts without running them.
#pragma once

#include <string>
#include <vector>

namespace vork {

// Reads each file as the loader would and reports on standard error, with
// the file, the line and a caret, what syntax/mistakes.h finds in it:
// unclosed groups, incomplete statements, likely mistakes and names that
// begin with C on the left of an assignment. Nothing is run. Returns the
// exit code: 1 when something was found (or a file could not be read), 0
// when not.
int checkScripts(const std::vector<std::string>& files);

}  // namespace vork
