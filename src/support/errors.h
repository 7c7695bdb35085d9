// errors.h - how the interpreter reports what it cannot do.
//
// A case the language leaves undefined and that cannot go on normally raises a
// VorkError. The error carries the place where it was raised (the text of the
// running line, and the file and line number when the line came from a file),
// taken from the execution frames when it is constructed. `exec` catches it,
// reports it and goes on; anywhere else it ends the process with exit code 1.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vork {

// A place in a script file, for error reports: the file name and a line
// number from 1. Places are made once each and never freed, so a plain
// pointer names one and costs nothing to copy.
struct SourcePlace {
  std::string file;
  int line = 0;
};
// The place `lines` line breaks after `base` (same file).
const SourcePlace* placeAfter(const SourcePlace& base, int lines);
// The place of the first line of the file `file`.
const SourcePlace* placeOfFile(std::string_view file);

// Where a text's first line was written: `lines` line breaks after `base`;
// no base for text that is not from a file (exec, eval). Taken apart this
// way, a run gets its origin without looking a place up: blocks run far more
// often than errors are reported.
struct SourceOrigin {
  const SourcePlace* base = nullptr;
  int lines = 0;
  SourceOrigin() = default;
  SourceOrigin(const SourcePlace* at, int after = 0) : base(at), lines(after) {}
};

// The lines of one text as a frame runs them, as an error report needs them.
class FrameText {
 public:
  // Line `index` as the user wrote it (its tokens, its first physical line).
  virtual std::string lineText(std::size_t index) const = 0;
  // How many line breaks come before line `index` in the text.
  virtual int lineOffset(std::size_t index) const = 0;
  virtual std::size_t lineCount() const = 0;

 protected:
  ~FrameText() = default;
};

// The line a run is executing; runs push one frame each, so the innermost
// frame names the line an error comes from.
struct ExecFrame {
  const FrameText* text = nullptr;
  std::size_t index = 0;
  // Where the text's first line was written. It belongs to the run, not to
  // the text: the same text run from two places reports each its own place.
  SourceOrigin origin;
  const ExecFrame* parent = nullptr;
};
inline thread_local const ExecFrame* currentFrameOfThread = nullptr;
inline const ExecFrame*& currentFrame() {
  return currentFrameOfThread;
}
// Where the line the innermost frame runs was written, `extraLines` line
// breaks further down, as an origin (no base when that text is not from a
// file); placeAfter makes it a place to keep.
SourceOrigin originOfCurrentLine(int extraLines = 0);

class VorkError : public std::runtime_error {
 public:
  explicit VorkError(const std::string& what, const std::string& hint = "");
  const std::string& lineText() const { return lineText_; }
  const std::string& location() const { return location_; }  // "file:line" or ""
  // A short pointer at the likely cause, shown under the report ("" if none).
  const std::string& hint() const { return hint_; }
  void setHint(const std::string& hint) { hint_ = hint; }

 private:
  std::string lineText_;
  std::string location_;
  std::string hint_;
};

// Text that was to be read as a number and is none. Arithmetic catches it to
// add a hint (join numbers to text with $str$).
class NotANumberError : public VorkError {
 public:
  using VorkError::VorkError;
};

// Raises a VorkError with the given message (and hint).
[[noreturn]] void fail(const std::string& message);
[[noreturn]] void fail(const std::string& message, const std::string& hint);
// Raises a NotANumberError. Out of line like fail, so the conversions that
// may raise it stay small on their common path.
[[noreturn]] void failNotANumber(const std::string& message);

// Writes the report of `e` to standard error (standard output is flushed
// first, so the report follows what was printed before it).
void reportError(const VorkError& e);
// Reports a failure that is not a VorkError (out of memory, for instance).
void reportError(const std::string& message);
// Writes `notes` (lines that each end in "\n") to standard error, after what
// standard output shows, beginning on a line of their own.
void reportNotes(const std::string& notes);

// Runs `code`; a failure (an error raised by the interpreter, exhausted
// memory, any other exception) is reported and gives false. The one place
// that decides how failures that end a run are shown: at the top and in exec.
template <class F>
bool runReportingFailures(F&& code) {
  try {
    code();
    return true;
  } catch (const VorkError& e) {
    reportError(e);
  } catch (const std::bad_alloc&) {
    reportError("out of memory");
  } catch (const std::length_error&) {
    reportError("out of memory");
  } catch (const std::exception& e) {
    reportError(std::string("internal error: ") + e.what());
  }
  return false;
}

}  // namespace vork
