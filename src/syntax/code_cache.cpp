// code_cache.cpp - the code cache: texts and their compiled trees.
#include "syntax/code_cache.h"

#include <functional>
#include <unordered_map>

namespace vork {

Code::Code(std::string text)
    : source_(std::move(text)),
      block_(&source_, source_.text()),
      expression_(&source_, expressionBody(source_.text())) {}

namespace {

// Texts larger than this (data, whole files) are compiled but not kept.
constexpr std::size_t kMaxCachedText = 1u << 20;
// What the kept texts may cost together. Code made in a loop (exec, eval of
// a new text each pass) fills it, so it bounds the memory such a loop takes;
// a few thousand short texts fit.
constexpr std::size_t kBudget = 4u << 20;

class CodeCache {
 public:
  CodeRef get(std::string_view text) {
    auto it = entries_.find(text);
    if (it != entries_.end()) return it->second;
    CodeRef code(new Code(std::string(text)));
    if (text.size() > kMaxCachedText) return code;
    // What an entry really costs: the text, the tree read from it (a few
    // times the text), the Code and the table's node (about 1.6 KB for a
    // short line, as measured).
    std::size_t cost = text.size() * 6 + 1600;
    if (bytes_ + cost > kBudget) clear();
    bytes_ += cost;
    // The key is a view of the Code's own buffer: the text is kept once.
    entries_.emplace(code->text(), code);
    return code;
  }
  void clear() {
    entries_.clear();
    bytes_ = 0;
  }

 private:
  std::unordered_map<std::string_view, CodeRef> entries_;
  std::size_t bytes_ = 0;
};

CodeCache& cache() {
  thread_local CodeCache codeCache;
  return codeCache;
}

}  // namespace

CodeRef compileText(std::string_view text) {
  return cache().get(text);
}

void clearCodeCache() {
  cache().clear();
}

}  // namespace vork
