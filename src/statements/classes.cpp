// classes.cpp - class and delete.
#include "host/errors.h"
#include "statements/statements.h"

namespace vork {

void runClass(Run&, const Tokens&) {
  fail("classes are not supported yet");
}

void runDelete(Run& run, const Tokens& t) {
  requireOperands(t, 1, "delete NAME");
  run.bound(t.at[1], "delete")->reset();
}

}  // namespace vork
