// control.cpp - compare, each, until and end.
//
// Blocks of compare and each run with a block scope (the run's outer and
// local names, local winning) as their outer Scope and no local Scope: they
// change shared Values in place, but names they create or rebind are gone
// when the block ends. An until pass gets its loop scope as both outer and
// local, so names created in one pass are still there in the next. A block
// scope is a layer over the run's Scopes (values/scope.h): a rebinding inside
// the block shadows the name in the layer, and nothing is copied. The
// passes of the loops and a compare block that reads the run's Scopes in
// place run in the block executor's light nested runs (executor.h).
#include "execution/evaluator.h"
#include "execution/statements.h"
#include "support/errors.h"
#include "support/shortcuts.h"
#include "values/convert.h"

namespace vork {

namespace {

// A layer over the run's names, local ones winning; the builtins are bound
// at once, as the block's run would bind them.
Scope blockScope(Run& run) {
  // A call's arguments in a frame are bound in a layer first, as the
  // block scope holds every name the run sees.
  if (run.frame) run.beforeScopeChange();
  Scope scope = Scope::layerOver(run.local, run.outerWithinLocal() ? nullptr : run.outer);
  scope.bindBuiltins();
  return scope;
}

// The condition is the line's first operand.
bool conditionHolds(const Run& run, const Statement& t) {
  return operandHolds(t, 1, run.view());
}

// Runs the line of `block`, a block of one `end` line (Block::loneEnd), in
// `run` itself, as runBlock would run the block over the run's Scopes: in a
// frame of its own, with the same checks around the line. Such a line
// neither binds nor rebinds a name, so the layer a block scope would be
// stays empty; the caller makes sure `run`'s local Scope shows nothing (the
// block would see it beneath the outer one).
void runLoneEnd(Run& run, const Block& block, SourceOrigin origin) {
  DepthGuard guard;
  if (interruptRequested()) raiseInterrupted();
  ExecFrame frame{&block, block.firstToRun, origin, currentFrame()};
  FramePush push(frame);
  beforeLine(run);
  run.endValue = Ref();  // what an `end` without a value leaves
  runEnd(run, block.statements[block.firstToRun]);
  if (interruptRequested()) raiseInterrupted();
}

}  // namespace

// Each statement reads its tokens in the order of its steps: a token is
// required (and a block checked and split) only when a step comes to it. So
// a condition glued to its block, «compare (1){...}», is evaluated as the
// condition, and a block that never runs is never split.

void runCompare(Run& run, const Statement& t) {
  requireOperands(t, 1, "compare CONDITION {BLOCK}");
  if (!conditionHolds(run, t)) return;  // the block token is not looked at
  requireOperands(t, 2, "compare CONDITION {BLOCK}");
  const Block& body = blockOperand(t, "compare");
  SourceOrigin place = operandOrigin(t, 2);
  // Without locals of the run the block scope shows what the outer Scope
  // shows, and so it does when the two are one Scope (an until pass that
  // has changed no name yet): the block reads it in place, and gets a layer
  // only if it rebinds.
  bool borrow = shortcutsEnabled && (run.local->showsNoName() || run.local == run.outer) &&
                run.outer->builtinsBound();
  if (borrow && body.loneEnd) return runLoneEnd(run, body, place);
  if (borrow && body.endToRun - body.firstToRun == 1 &&
      body.statements[body.firstToRun].kind == StatementKind::Assignment &&
      runLoneAssignment(run, body, place))
    return;
  bool ended;
  if (borrow) {
    ended = runBorrowingBlock(run, body, place);
  } else {
    Scope scope = blockScope(run);
    ended = runScopedBlock(run, body, scope, place);
  }
  if (ended) run.stop = true;
}

void runEach(Run& run, const Statement& t) {
  requireOperands(t, 1, "each LIST {BLOCK}");
  Ref source = evaluateOperand(t, 1, run.view(), true);
  // The elements as they are now: a list's Values, or a text's characters,
  // each made a string of its own when its pass comes (a long text is not
  // turned into a record per character at once).
  const bool characters = source->type() == Type::String;
  std::string text;
  std::vector<Ref> items;
  if (characters)
    text = source->text();
  else
    items = source->list();
  source = Ref();
  requireOperands(t, 2, "each LIST {BLOCK}");
  checkBlockOperand(t, "each");
  SourceOrigin place = operandOrigin(t, 2);
  Scope loop = blockScope(run);
  if (characters)
    runEachPasses(run, t, loop, place, &text, nullptr);
  else
    runEachPasses(run, t, loop, place, nullptr, &items);
}

void runUntil(Run& run, const Statement& t) {
  requireOperands(t, 2, "until CONDITION {BLOCK}");
  checkBlockOperand(t, "until");
  SourceOrigin place = operandOrigin(t, 2);
  Scope loop = blockScope(run);
  PassNames pass;  // the passes' outer Scope once they change a name
  // The passes see the same loop scope, and start from what the pass before
  // looked at (see trimWhatRunSees).
  forgetUntilLook();
  runPasses(run, t, loop, place, pass);
}

void runEnd(Run& run, const Statement& t) {
  // The Value itself, not yet a copy: the runs it stops copy it only if
  // their locals hold it (they reset those), a loop it leaves copies it
  // (the run goes on after the loop), and whoever takes the result last
  // makes it private (BlockResult::value). A function's own argument, let
  // go when the call ends, is then handed over without a copy.
  if (t.count >= 2) run.endValue = evaluateLoneInLine(t.operands[1].get(), run.view(), true);
  run.ended = true;
  run.stop = true;
}

}  // namespace vork
