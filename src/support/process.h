// process.h - ending the process in an orderly way.
#pragma once

namespace vork {

// Flushes standard output, restores the terminal and ends the process with
// `code` at once, from any thread.
[[noreturn]] void exitProcess(int code);

}  // namespace vork
