// statements.h - the statements selected by a line's first token.
#pragma once

#include "execution/evaluator.h"
#include "execution/executor.h"

namespace vork {

// control.cpp
void runCompare(Run& run, const Statement& t);
void runEach(Run& run, const Statement& t);
void runUntil(Run& run, const Statement& t);
void runEnd(Run& run, const Statement& t);
// liststatements.cpp
void runList(Run& run, const Statement& t);
void runAdd(Run& run, const Statement& t);
void runIndex(Run& run, const Statement& t);
void runWhere(Run& run, const Statement& t);
void runRemove(Run& run, const Statement& t);
// running.cpp
void runExec(Run& run, const Statement& t);
void runAlso(Run& run, const Statement& t);
// classes.cpp
void runClass(Run& run, const Statement& t);
void runDelete(Run& run, const Statement& t);
// executor.cpp
void runAssignment(Run& run, const Statement& t);

// Evaluates operand `i` of a statement (the token t.at[i]).
inline Ref evaluateOperand(const Statement& t, int i, const ScopeView& scope, bool runBlocks) {
  return evaluate(t.operands[i].get(), scope, runBlocks);
}
// Whether operand `i`, as a condition, holds (its whole-number reading is not 0).
inline bool operandHolds(const Statement& t, int i, const ScopeView& scope) {
  return evaluateTruth(t.operands[i].get(), scope);
}

// Raises the error of a line with too few tokens; `usage` shows the form.
[[noreturn]] void failIncomplete(std::string_view usage);
// Raises an error unless the line has at least `n` tokens after the keyword.
inline void requireOperands(const Statement& t, int n, std::string_view usage) {
  if (t.count < n + 1) [[unlikely]]
    failIncomplete(usage);
}

}  // namespace vork
