// executor.cpp - the block executor, the call statement and assignment.
#include "statements/executor.h"

#include <vector>

#include "expressions/calls.h"
#include "expressions/evaluator.h"
#include "expressions/operators.h"
#include "host/errors.h"
#include "host/interrupt.h"
#include "statements/statements.h"
#include "values/convert.h"

namespace vork {

namespace {

// Nested runs, expressions and calls all recurse on the native stack. The
// interpreter thread has a large stack; this limit keeps well inside it.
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

Tokens firstTokens(const TokenLine& line) {
  Tokens t;
  t.line = &line;
  for (const std::string& token : line) {
    if (token.empty()) continue;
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
      c->lines[i].tokens = firstTokens(lines.lines[i]);
      c->lines[i].tokens.plan = &c->lines[i];
      if (c->lines[i].tokens.count > 0) c->lines[i].keyword = keywordOf(c->lines[i].tokens.at[0]);
    }
    lines.statements = std::move(c);
  }
  return *lines.statements;
}

// Line number (from 1) in the origin file of a token of the current line.
int originLineOf(const Run& run, const Tokens& where, std::string_view token) {
  const LineList& lines = *run.lines;
  const ExecFrame* frame = currentFrame();
  int line = lines.originLine + lines.lineOffsets[frame->index];
  for (const std::string& t : *where.line) {
    if (t.data() == token.data()) break;
    for (char c : t) line += c == '\n';
  }
  return line;
}

void runLine(Run& run, const Tokens& t) {
  switch (t.plan ? t.plan->keyword : keywordOf(t.at[0])) {
    case Keyword::None:
      if (t.at[0][0] == '$')
        callFunction(t.at[0], run.view());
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

DepthGuard::DepthGuard() {
  if (++depth > kMaxDepth) {
    --depth;
    fail("recursion too deep (more than " + std::to_string(kMaxDepth) +
         " nested calls and blocks)");
  }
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
  if (!t.plan) return evaluateExpression(t.at[i], scope, runBlocks);
  return evaluateSplit(operandLines(t, i), scope, runBlocks);
}

bool operandHolds(const Tokens& t, int i, const ScopeView& scope) {
  if (!t.plan) return toInteger(*evaluateExpression(t.at[i], scope, true)) != 0;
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

BlockResult runBlock(const LineList& lines, Scope* outer, Scope* local) {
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

  ExecFrame frame{&lines, 0, currentFrame()};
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
    if (interruptRequested()) raiseInterrupted();  // Ctrl-C, see host/interrupt.h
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

std::shared_ptr<const LineList> splitBlockToken(std::string_view token, const Tokens& where,
                                                const Run& run, std::string_view what) {
  if (token.size() < 2 || token.front() != '{' || token.back() != '}')
    fail(std::string(what) + ": the block must be written in braces { }");
  // A block operand of the line keeps its split with the line.
  std::shared_ptr<const LineList>* slot = nullptr;
  if (where.plan)
    for (int i = 0; i < where.count; ++i)
      if (where.at[i].data() == token.data()) slot = &where.plan->blocks[i];
  if (slot && *slot) return *slot;
  auto lines = splitCached(token.substr(1, token.size() - 2));
  if (slot) *slot = lines;
  if (lines->originFile.empty() && !run.lines->originFile.empty()) {
    lines->originFile = run.lines->originFile;
    lines->originLine = originLineOf(run, where, token);
  }
  return lines;
}

BlockResult runBlockToken(std::string_view token, const Tokens& where, const Run& run, Scope* outer,
                          Scope* local, std::string_view what) {
  // A block of a planned line is kept with the line, which outlives the run:
  // no need to hold it here.
  if (where.plan)
    for (int i = 0; i < where.count; ++i)
      if (where.at[i].data() == token.data() && where.plan->blocks[i])
        return runBlock(*where.plan->blocks[i], outer, local);
  auto lines = splitBlockToken(token, where, run, what);
  return runBlock(*lines, outer, local);
}

void runText(std::string_view text, Scope* outer, Scope* local, const std::string& originFile) {
  auto lines = splitCached(text);
  if (!originFile.empty() && lines->originFile.empty()) {
    lines->originFile = originFile;
    lines->originLine = 1;
  }
  runBlock(*lines, outer, local);
}

namespace {

// The Value an attribute path "(a b c)" names: a's Value, then its attribute
// b, then that one's attribute c.
Ref attributePathTarget(Run& run, const Tokens& t) {
  std::string_view token = t.at[0];
  if (token.size() < 2 || token.back() != ')')
    fail("assignment target " + std::string(token) + " must end with ')'");
  std::shared_ptr<const LineList> path;
  if (t.plan && t.plan->targetPath) {
    path = t.plan->targetPath;
  } else {
    path = splitCached(token.substr(1, token.size() - 2));
    if (t.plan) t.plan->targetPath = path;
  }
  const TokenLine& names = path->lines[0];
  Ref target = run.bound(names[0], "assignment");
  for (std::size_t i = 1; i < names.size(); ++i) {
    const Ref* slot = target->attributes.find(names[i]);
    if (!slot || !*slot)
      fail("assignment: no attribute '" + names[i] + "' on the path " + std::string(token));
    target = *slot;
  }
  return target;
}

Ref assignmentTarget(Run& run, const Tokens& t) {
  std::string_view name = t.at[0];
  if (name[0] == '(') return attributePathTarget(run, t);
  const Ref* slot = t.plan ? run.view().findCached(name, t.plan->target) : run.view().find(name);
  if (slot && *slot) return *slot;
  Ref fresh = Value::make();
  run.beforeScopeChange();
  run.local->set(name, fresh);
  return fresh;
}

}  // namespace

void runAssignment(Run& run, const Tokens& t) {
  requireOperands(t, 2, "name = value");
  Ref target = assignmentTarget(run, t);
  std::string_view op = t.at[1];
  std::string_view expression = t.at[2];
  // A function defined in a file remembers where, for error reports.
  if (expression[0] == '{' && expression.back() == '}' && !run.lines->originFile.empty())
    splitBlockToken(expression, t, run, "assignment");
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
