// fuzz_support.h - what the libFuzzer targets in this folder share.
//
// The targets (one per *_fuzz.cpp) feed arbitrary bytes to the parts of the
// interpreter that read text: the splitter, the executor and evaluator on
// whole scripts, list text, class text, byte text, base64 and LZ77 streams.
// They are built by fuzz/CMakeLists.txt (a project of its own, clang only)
// and run by scripts/fuzz.sh, which keeps the seed corpora in
// fuzz/corpus/<target>/ and the figures of the long runs in fuzz/RESULTS.md.
//
// Two things make the interpreter fuzzable without changing what it does:
// - The interpreter recurses on the native stack and relies on a large stack
//   (4 GiB reserved, as the real program has); the targets run every input on
//   one persistent worker thread with that stack.
// - The core is compiled with VORK_FUZZ_CONFINE: the file-system builtins
//   refuse absolute paths and ".." components, and the script target runs in
//   a throwaway directory, so a fuzzed script cannot touch anything else.
//   Ranges are limited to 100 000 elements there (10 million otherwise) and
//   strings made by + and * to 16 MB (2 GB otherwise): such values are merely
//   slow or large, and would end a run as a timeout or out of memory.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

namespace vork::fuzz {

// Runs `job` on a thread with the interpreter's large stack and waits for it.
// An exception escaping `job` is a finding: the worker lets it terminate.
void runOnBigStack(const std::function<void()>& job);

// Runs `job` (on the calling thread), taking an orderly end for what it is:
// an error report, running out of memory, the splitter's UnclosedGroup
// (which ends the real program with exit code 51) or a ProgramEnd (a read
// past the end of input). Anything else escapes and is a finding. Then the
// cycles the job left unreachable are collected.
void toleratingOrderlyEnds(const std::function<void()>& job);

// The two places of a target that runs whole scripts: the throwaway
// directory the scripts run in (the file builtins are confined to it), and
// the directory libFuzzer was started in (its corpus paths may be relative
// to it). Set by prepareScriptRuns.
std::filesystem::path& workDir();
std::filesystem::path& startDir();

// Prepares a target that runs whole scripts: makes the throwaway directory
// (/tmp/<prefix>-XXXXXX), notes the start directory, reads standard input
// from /dev/null (input and getchar never wait), hides any display (no
// window opens), lets SIGVTALRM run `onAlarm` (the target's CPU budget) and
// registers the builtins.
void prepareScriptRuns(const char* prefix, void (*onAlarm)(int));

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace vork::fuzz
