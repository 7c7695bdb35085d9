// code_cache.h - the one place where a text becomes code.
//
// Every text that runs or is evaluated on its own - exec's code, a script
// file, a function's body, a class body, eval's expression - is compiled
// here, once per text: the same texts come again and again (a function is
// called in a loop), and their tree is kept keyed by the text. The parts
// nested in a text (blocks, parenthesised terms, arguments) are compiled
// from the same buffer by the tree itself (tree.h).
//
// The cache has a budget: when a text would pass it, everything is dropped,
// so code generated in a loop (exec, eval) cannot make memory grow without
// bound. Callers hold the Code they get for as long as they run it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "syntax/tree.h"

namespace vork {

// A compiled text: its one buffer and the trees read from it.
// Counted: held by every running call of a function, a plain count (see
// values/counted.h).
class Code : public Counted {
 public:
  explicit Code(std::string text);
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;

  std::string_view text() const { return source_.text(); }
  // The text as lines of statements.
  const Block& block() const { return block_.get(); }
  // The same when it was compiled already, else null.
  const Block* compiledBlock() const { return block_.made(); }
  // The text's first line as one expression, its outer parentheses removed.
  const Expression& expression() const { return expression_.get(); }
  // True when `p` points into this Code's text: the node it belongs to is
  // part of this Code's tree (every node is a view of its Code's buffer,
  // and no two live Codes share one).
  bool textHolds(const char* p) const {
    std::string_view t = text();
    return reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(t.data()) <
           t.size();
  }

 private:
  SourceText source_;
  Deferred<Block> block_;
  Deferred<Expression> expression_;
};

// The compiled form of `text`, from the cache or made now.
CodeRef compileText(std::string_view text);
// Forgets every kept text (what nothing else holds is freed).
void clearCodeCache();

}  // namespace vork
