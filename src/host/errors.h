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

namespace vork {

struct LineList;

// The line a run is executing; runs push one frame each, so the innermost
// frame names the line an error comes from.
struct ExecFrame {
  const LineList* lines = nullptr;
  std::size_t index = 0;
  const ExecFrame* parent = nullptr;
};
inline thread_local const ExecFrame* currentFrameOfThread = nullptr;
inline const ExecFrame*& currentFrame() {
  return currentFrameOfThread;
}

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

// Writes the report of `e` to standard error (standard output is flushed
// first, so the report follows what was printed before it).
void reportError(const VorkError& e);
// Reports a failure that is not a VorkError (out of memory, for instance).
void reportError(const std::string& message);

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
