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

const SourcePlace* placeOfCurrentLine(int extraLines) {
  SourceOrigin o = originOfCurrentLine(extraLines);
  return o.base ? placeAfter(*o.base, o.lines) : nullptr;
}

VorkError::VorkError(const std::string& what) : std::runtime_error(what) {
  const ExecFrame* f = currentFrame();
  if (!f || !f->text || f->index >= f->text->lineCount()) return;
  lineText_ = f->text->lineText(f->index);
  SourceOrigin o = originOfCurrentLine();
  if (o.base) location_ = o.base->file + ":" + std::to_string(o.base->line + o.lines);
}

void fail(const std::string& message) {
  throw VorkError(message);
}

void reportError(const VorkError& e) {
  flushOut();
  std::string report = "error: " + std::string(e.what()) + "\n";
  if (!e.lineText().empty()) report += "  in line: " + e.lineText() + "\n";
  if (!e.location().empty()) report += "  at " + e.location() + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

void reportError(const std::string& message) {
  flushOut();
  std::string report = "error: " + message + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vork
