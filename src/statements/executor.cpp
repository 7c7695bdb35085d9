// executor.cpp - the block executor, the call statement and assignment.
#include "statements/executor.h"

#include <vector>

#include "expressions/calls.h"
#include "expressions/evaluator.h"
#include "expressions/operators.h"
#include "statements/statements.h"
#include "support/errors.h"
#include "support/interrupt.h"
#include "support/stack.h"
#include "values/convert.h"

namespace vork {

namespace {

// Nested runs, expressions and calls all recurse on the native stack. The
// interpreter thread normally has a large stack, and this limit keeps well
// inside it; on a smaller stack the guard stops where that stack's room
// ends (support/stack.h).
// Under AddressSanitizer (the sanitizer and fuzz builds) it is lower: an error
// that unwinds more than 64 MB of stack leaves that stack marked as poisoned
// there, and the next deep run would give false reports.
#if defined(__SANITIZE_ADDRESS__)
#define VORK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORK_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef VORK_ADDRESS_SANITIZER
constexpr int kMaxDepth = 10000;
#else
constexpr int kMaxDepth = 60000;
#endif
thread_local int depth = 0;

// `lineOffset`: the line breaks before the line in its text.
Tokens firstTokens(const TokenLine& line, int lineOffset) {
  Tokens t;
  int breaks = lineOffset;
  for (std::string_view token : line) {
    if (token.empty()) continue;
    // Only the operands before this one are counted: the last one is often
    // a block holding everything nested in it, and reading it here for every
    // level would make nesting quadratic.
    if (t.count > 0)
      for (char c : t.at[t.count - 1]) breaks += c == '\n';
    t.lineOf[t.count] = breaks;
    t.at[t.count++] = token;
    if (t.count == static_cast<int>(t.at.size())) break;
  }
  return t;
}

}  // namespace

struct LinePlan {
  Tokens tokens;
  Keyword keyword = Keyword::None;  // of the first token
  // The operands' splits, each made when the operand is first evaluated (so
  // an unclosed group stops the program at the point it is reached).
  mutable std::array<std::shared_ptr<const LineList>, 4> operands;
  // The same for operands that are blocks, split without their braces.
  mutable std::array<std::shared_ptr<const LineList>, 4> blocks;
  // Where an assignment's target name was found last time.
  mutable LookupCache target;
  // An attribute path target "(a b c)", split.
  mutable std::shared_ptr<const LineList> targetPath;
  // A call statement's call, cut into its pieces.
  std::shared_ptr<const CallText> call;
};

struct CompiledStatements {
  std::vector<LinePlan> lines;
};

namespace {

// Built once per LineList and kept as long as it lives.
const CompiledStatements& statementsOf(const LineList& lines) {
  if (!lines.statements) {
    auto c = std::make_shared<CompiledStatements>();
    c->lines.resize(lines.lines.size());
    for (std::size_t i = 0; i < lines.lines.size(); ++i) {
      c->lines[i].tokens = firstTokens(lines.lines[i], lines.lineOffsets[i]);
      c->lines[i].tokens.plan = &c->lines[i];
      LinePlan& plan = c->lines[i];
      if (plan.tokens.count == 0) continue;
      plan.keyword = keywordOf(plan.tokens.at[0]);
      if (plan.keyword == Keyword::None && plan.tokens.at[0][0] == '$')
        plan.call = parseCall(plan.tokens.at[0]);
    }
    lines.statements = std::move(c);
  }
  return *lines.statements;
}

}  // namespace

SourceOrigin operandOrigin(const Tokens& t, int i) {
  // The statements of a run run in its frame.
  const ExecFrame* f = currentFrame();
  if (!f || !f->origin.base) return {};
  return {f->origin.base, f->origin.lines + t.lineOf[i]};
}

namespace {

void runLine(Run& run, const Tokens& t) {
  switch (t.plan->keyword) {
    case Keyword::None:
      if (t.plan->call)
        performCall(*t.plan->call, run.view());
      else
        runAssignment(run, t);
      return;
    case Keyword::Compare:
      return runCompare(run, t);
    case Keyword::Each:
      return runEach(run, t);
    case Keyword::Until:
      return runUntil(run, t);
    case Keyword::End:
      return runEnd(run, t);
    case Keyword::Add:
      return runAdd(run, t);
    case Keyword::Remove:
      return runRemove(run, t);
    case Keyword::List:
      return runList(run, t);
    case Keyword::Where:
      return runWhere(run, t);
    case Keyword::Index:
      return runIndex(run, t);
    case Keyword::Exec:
      return runExec(run, t);
    case Keyword::Also:
      return runAlso(run, t);
    case Keyword::Class:
      return runClass(run, t);
    case Keyword::Delete:
      return runDelete(run, t);
  }
}

}  // namespace

namespace {

// Out of line, so that the guard itself stays a few instructions.
[[noreturn, gnu::noinline, gnu::cold]] void failTooDeep(bool stackFull) {
  int reached = depth--;
  if (!stackFull)
    fail("recursion too deep (more than " + std::to_string(kMaxDepth) +
         " nested calls and blocks)");
  fail("recursion too deep (" + std::to_string(reached) + " nested calls and blocks fill the " +
       std::to_string(usableStackBytes() >> 20) + " MB stack this process could get)");
}

}  // namespace

// The stack is looked at every fourth level only: the margin it keeps free
// holds many more levels than that.
DepthGuard::DepthGuard() {
  if (++depth > kMaxDepth) failTooDeep(false);
  if ((depth & 3) == 0 && stackNearlyFull()) failTooDeep(true);
}
DepthGuard::~DepthGuard() {
  --depth;
}

Keyword keywordOf(std::string_view w) {
  switch (w.size()) {
    case 3:
      if (w == "end") return Keyword::End;
      if (w == "add") return Keyword::Add;
      break;
    case 4:
      if (w == "each") return Keyword::Each;
      if (w == "list") return Keyword::List;
      if (w == "exec") return Keyword::Exec;
      if (w == "also") return Keyword::Also;
      break;
    case 5:
      if (w == "until") return Keyword::Until;
      if (w == "where") return Keyword::Where;
      if (w == "index") return Keyword::Index;
      if (w == "class") return Keyword::Class;
      break;
    case 6:
      if (w == "remove") return Keyword::Remove;
      if (w == "delete") return Keyword::Delete;
      break;
    case 7:
      if (w == "compare") return Keyword::Compare;
      break;
    default:
      break;
  }
  return Keyword::None;
}

void requireOperands(const Tokens& t, int n, std::string_view usage) {
  if (t.count < n + 1) fail("incomplete statement, expected: " + std::string(usage));
}

namespace {

// The split of operand i of a planned line, made when first needed and kept
// as long as the line lives.
const LineList& operandLines(const Tokens& t, int i) {
  std::shared_ptr<const LineList>& slot = t.plan->operands[i];
  if (!slot) slot = splitCached(expressionBody(t.at[i]));
  return *slot;
}

}  // namespace

Ref evaluateOperand(const Tokens& t, int i, const ScopeView& scope, bool runBlocks) {
  return evaluateSplit(operandLines(t, i), scope, runBlocks);
}

bool operandHolds(const Tokens& t, int i, const ScopeView& scope) {
  return evaluateTruth(operandLines(t, i), scope);
}

Ref Run::bound(std::string_view name, std::string_view statement) const {
  const Ref* slot = outer->find(name);
  if (!slot || !*slot) slot = local->find(name);
  if (!slot || !*slot)
    fail(std::string(statement) + ": name '" + std::string(name) + "' is not bound");
  return *slot;
}

void Run::beforeScopeChange() {
  if (!outerShared) return;
  ownOuter = *local;
  ownOuter.bindBuiltins();
  outer = &ownOuter;
  outerShared = false;
}

void Run::rebind(std::string_view name, Ref v) {
  beforeScopeChange();
  if (outer->contains(name))
    outer->set(name, std::move(v));
  else
    local->set(name, std::move(v));
}

BlockResult runBlock(const LineList& lines, Scope* outer, Scope* local, SourceOrigin origin) {
  DepthGuard guard;
  Scope ownLocal;
  Run run;
  if (outer && outer != local) {
    run.outer = outer;
  } else if (outer && outer->builtinsBound()) {
    run.outer = outer;  // an until pass: copied before the first change
    run.outerShared = true;
  } else {
    if (outer) run.ownOuter = *outer;
    run.outer = &run.ownOuter;
  }
  if (!run.outerShared) run.outer->bindBuiltins();
  run.local = local ? local : &ownLocal;
  run.lines = &lines;
  // The run's own locals are emptied when it ends, also when an error ends
  // it: that frees cycles through them (a list holding its own Value).
  struct ResetLocals {
    Scope* locals;
    ~ResetLocals() {
      if (!locals || locals->holdsNothing()) return;
      locals->walk([](std::string_view, const Ref& slot) {
        if (slot) slot->reset();
      });
    }
  } resetLocals{local ? nullptr : &ownLocal};
  // Also before the first line, so that code without lines (the empty line
  // an interrupted `input` gives to exec) is stopped, reported at the caller.
  if (interruptRequested()) raiseInterrupted();

  ExecFrame frame{&lines, 0, origin, currentFrame()};
  currentFrame() = &frame;
  struct PopFrame {
    ExecFrame* f;
    ~PopFrame() { currentFrame() = f->parent; }
  } pop{&frame};

  const CompiledStatements& plans = statementsOf(lines);
  for (std::size_t i = 0; i < lines.lines.size() && !run.stop; ++i) {
    frame.index = i;
    const Tokens& t = plans.lines[i].tokens;
    if (t.count == 0) continue;
    if (interruptRequested()) raiseInterrupted();  // Ctrl-C, see support/interrupt.h
    if (cycleCollectionDue()) collectCycles();     // between statements: see values/value.h
    runLine(run, t);
  }
  // The end of a block is a line boundary too: a Ctrl-C that made the last
  // line's `getchar` give up stops the code that ran it.
  if (interruptRequested()) raiseInterrupted();

  BlockResult result;
  result.endValue = std::move(run.endValue);
  result.ended = run.ended;
  return result;
}

const std::shared_ptr<const LineList>& splitBlockOperand(const Tokens& t, int i, const Run& run,
                                                         std::string_view what) {
  std::string_view token = t.at[i];
  if (token.size() < 2 || token.front() != '{' || token.back() != '}')
    fail(std::string(what) + ": the block must be written in braces { }");
  // A block operand keeps its split with the line; it is split from the
  // running text itself, so nested blocks share its buffer.
  std::shared_ptr<const LineList>& slot = t.plan->blocks[i];
  if (!slot) slot = std::make_shared<const LineList>(splitPart(*run.lines, innerText(token)));
  return slot;
}

BlockResult runBlockOperand(const Tokens& t, int i, const Run& run, Scope* outer, Scope* local,
                            std::string_view what) {
  // The split is kept with the line, which outlives this run.
  const LineList& lines = *splitBlockOperand(t, i, run, what);
  return runBlock(lines, outer, local, operandOrigin(t, i));
}

void runText(std::string_view text, Scope* outer, Scope* local, const std::string& originFile) {
  auto lines = splitCached(text);
  runBlock(*lines, outer, local, originFile.empty() ? nullptr : placeOfFile(originFile));
}

namespace {

// The Value an attribute path "(a b c)" names: a's Value, then its attribute
// b, then that one's attribute c.
Ref attributePathTarget(Run& run, const Tokens& t) {
  std::string_view token = t.at[0];
  if (token.size() < 2 || token.back() != ')')
    fail("assignment target " + std::string(token) + " must end with ')'");
  if (!t.plan->targetPath) t.plan->targetPath = splitCached(innerText(token));
  std::shared_ptr<const LineList> path = t.plan->targetPath;
  const TokenLine& names = path->lines[0];
  Ref target = run.bound(names[0], "assignment");
  for (std::size_t i = 1; i < names.size(); ++i) {
    const Ref* slot = target->attributes.find(names[i]);
    if (!slot || !*slot)
      fail("assignment: no attribute '" + std::string(names[i]) + "' on the path " +
           std::string(token));
    target = *slot;
  }
  return target;
}

Ref assignmentTarget(Run& run, const Tokens& t) {
  std::string_view name = t.at[0];
  if (name[0] == '(') return attributePathTarget(run, t);
  const Ref* slot = run.view().findCached(name, t.plan->target);
  if (slot && *slot) return *slot;
  Ref fresh = Value::make();
  run.beforeScopeChange();
  run.local->set(name, fresh);
  return fresh;
}

}  // namespace

void runAssignment(Run& run, const Tokens& t) {
  if (t.count == 1)
    fail("incomplete statement, expected: name = value",
         "to show a value, write $print$(" +
             (t.at[0].size() <= 40 ? std::string(t.at[0]) : std::string("x")) + ")");
  requireOperands(t, 2, "name = value");
  Ref target = assignmentTarget(run, t);
  std::string_view op = t.at[1];
  Ref value = evaluateOperand(t, 2, run.view(), false);
  if (op.size() > 1) {
    // `i += 1` on whole numbers: done in the record, the same as making the
    // sum and assigning it.
    std::int64_t whole = 0;
    if (target->type == Type::Integer && value->type == Type::Integer &&
        target->holdsOnlyScalars() &&
        integerOperation(target->integer, value->integer, op[0], whole)) {
      target->becomeInteger(whole);
      return;
    }
    value = applyOperator(*target, *value, op.substr(0, 1));
  }
  target->assignFrom(std::move(value));
  target->trimToType();
}

}  // namespace vork
