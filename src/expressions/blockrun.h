// blockrun.h - what evaluating needs of the block executor: running a block
// (a function body, a braced block met in an expression) and the guard on
// nesting depth. Statements run on top of expressions; these are the two
// things expressions reach back for, defined in statements/executor.cpp.
#pragma once

#include "support/errors.h"
#include "values/scope.h"
#include "values/value.h"

namespace vork {

struct BlockResult {
  // The value given to `end`; empty when no `end` gave one (most loop passes
  // end that way, and nothing reads their value, so none is made).
  Ref endValue;
  bool ended = false;  // an `end` ran in this run or in a loop/compare inside it
  // The run's result as a call sees it: the `end` value, else integer 0.
  Ref value() && { return endValue ? std::move(endValue) : Value::makeInteger(0); }
};

// `origin` is where the text's first line was written (for error reports),
// without a base when it is not from a file.
struct Block;
BlockResult runBlock(const Block& block, Scope* outer, Scope* local, SourceOrigin origin = {});

// Execution depth guard shared by runs, expressions and calls.
class DepthGuard {
 public:
  DepthGuard();
  ~DepthGuard();
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace vork
