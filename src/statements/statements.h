// statements.h - the statements selected by a line's first token.
#pragma once

#include "statements/executor.h"

namespace vork {

enum class Keyword {
  None,
  Compare,
  Each,
  Until,
  End,
  Add,
  Remove,
  List,
  Where,
  Index,
  Exec,
  Also,
  Class,
  Delete
};

Keyword keywordOf(std::string_view token);

// control.cpp
void runCompare(Run& run, const Tokens& t);
void runEach(Run& run, const Tokens& t);
void runUntil(Run& run, const Tokens& t);
void runEnd(Run& run, const Tokens& t);
// liststatements.cpp
void runList(Run& run, const Tokens& t);
void runAdd(Run& run, const Tokens& t);
void runIndex(Run& run, const Tokens& t);
void runWhere(Run& run, const Tokens& t);
void runRemove(Run& run, const Tokens& t);
// running.cpp
void runExec(Run& run, const Tokens& t);
void runAlso(Run& run, const Tokens& t);
// classes.cpp
void runClass(Run& run, const Tokens& t);
void runDelete(Run& run, const Tokens& t);
// executor.cpp
void runAssignment(Run& run, const Tokens& t);

// Raises an error unless the line has at least `n` tokens after the keyword.
void requireOperands(const Tokens& t, int n, std::string_view usage);

}  // namespace vork
