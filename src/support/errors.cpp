// errors.cpp - raising and reporting errors, and ending the process.
#include "support/errors.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "support/console_io.h"

namespace vork {

namespace {

// Words of other languages that people begin a line with; in VORK such a
// line is an assignment or a call, and fails in ways that hide why.
std::string hintForFirstWord(std::string_view lineText) {
  std::string_view word = lineText.substr(0, lineText.find(' '));
  if (!word.empty() && (word[0] == '#' || word.substr(0, 2) == "//"))
    return "VORK has no comments: this line was read as an assignment; keep a note in a string "
           "instead: note = \"...\"";
  if (word == "if" || word == "while" || word == "else" || word == "for")
    return "VORK has no '" + std::string(word) +
           "': a condition is 'compare (x) { ... }', a loop 'until (x) { ... }' or "
           "'each list { ... }', and there is no else";
  return "";
}

}  // namespace

const SourcePlace* placeAfter(const SourcePlace& base, int lines) {
  if (lines == 0) return &base;
  // Keyed by the base place and the distance, so finding a place takes no
  // string work: function literals ask for theirs every time they are met.
  struct Key {
    const SourcePlace* base;
    int lines;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    std::size_t operator()(const Key& k) const {
      return std::hash<const void*>{}(k.base) * 31 + static_cast<std::size_t>(k.lines);
    }
  };
  static std::mutex m;
  static std::unordered_map<Key, std::unique_ptr<SourcePlace>, Hash> places;
  std::lock_guard lock(m);
  auto& slot = places[Key{&base, lines}];
  if (!slot) slot = std::make_unique<SourcePlace>(SourcePlace{base.file, base.line + lines});
  return slot.get();
}

const SourcePlace* placeOfFile(std::string_view file) {
  static std::mutex m;
  static std::map<std::string, std::unique_ptr<SourcePlace>, std::less<>> files;
  std::lock_guard lock(m);
  auto it = files.find(file);
  if (it == files.end())
    it = files
             .emplace(std::string(file),
                      std::make_unique<SourcePlace>(SourcePlace{std::string(file), 1}))
             .first;
  return it->second.get();
}

SourceOrigin originOfCurrentLine(int extraLines) {
  const ExecFrame* f = currentFrame();
  if (!f || !f->origin.base || !f->text || f->index >= f->text->lineCount()) return {};
  return {f->origin.base, f->origin.lines + f->text->lineOffset(f->index) + extraLines};
}

VorkError::VorkError(const std::string& what, const std::string& hint)
    : std::runtime_error(what), hint_(hint) {
  const ExecFrame* f = currentFrame();
  if (!f || !f->text || f->index >= f->text->lineCount()) return;
  lineText_ = f->text->lineText(f->index);
  SourceOrigin o = originOfCurrentLine();
  if (o.base) location_ = o.base->file + ":" + std::to_string(o.base->line + o.lines);
  // A line begun with another language's word: that is the cause, whatever
  // failed on it.
  std::string wordHint = hintForFirstWord(lineText_);
  if (!wordHint.empty()) hint_ = wordHint;
}

void fail(const std::string& message) {
  throw VorkError(message);
}

void failNotANumber(const std::string& message) {
  throw NotANumberError(message);
}

void fail(const std::string& message, const std::string& hint) {
  throw VorkError(message, hint);
}

void reportError(const VorkError& e) {
  flushOut();
  std::string report = "error: " + std::string(e.what()) + "\n";
  if (!e.lineText().empty()) report += "  in line: " + e.lineText() + "\n";
  if (!e.location().empty()) report += "  at " + e.location() + "\n";
  if (!e.hint().empty()) report += "  hint: " + e.hint() + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  noteFreshLine();
}

void reportNotes(const std::string& notes) {
  flushOut();
  std::string text = (outputMidLine() ? "\n" : "") + notes;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  noteFreshLine();
}

void reportError(const std::string& message) {
  flushOut();
  std::string report = "error: " + message + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  noteFreshLine();
}

}  // namespace vork
