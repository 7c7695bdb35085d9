// executor.cpp - the block executor (with the light nested runs of loop
// passes and compare blocks), the call statement and assignment.
#include "execution/executor.h"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <vector>

#include "execution/calls.h"
#include "execution/evaluator.h"
#include "execution/operators.h"
#include "execution/statements.h"
#include "support/errors.h"
#include "support/interrupt.h"
#include "support/shortcuts.h"
#include "support/stack.h"
#include "syntax/code_cache.h"
#include "syntax/mistakes.h"
#include "values/convert.h"

namespace vork {

namespace {

void runStatement(Run& run, const Statement& t) {
  switch (t.kind) {
    case StatementKind::Empty:
      return;
    case StatementKind::CallStatement:
      callFunction(*t.call, run.view(), false);  // the result is dropped
      return;
    case StatementKind::Assignment:
      return runAssignment(run, t);
    case StatementKind::Compare:
      return runCompare(run, t);
    case StatementKind::Each:
      return runEach(run, t);
    case StatementKind::Until:
      return runUntil(run, t);
    case StatementKind::End:
      return runEnd(run, t);
    case StatementKind::Add:
      return runAdd(run, t);
    case StatementKind::Remove:
      return runRemove(run, t);
    case StatementKind::List:
      return runList(run, t);
    case StatementKind::Where:
      return runWhere(run, t);
    case StatementKind::Index:
      return runIndex(run, t);
    case StatementKind::Exec:
      return runExec(run, t);
    case StatementKind::Also:
      return runAlso(run, t);
    case StatementKind::Class:
      return runClass(run, t);
    case StatementKind::Delete:
      return runDelete(run, t);
  }
}

}  // namespace

namespace {

// True when an own entry of `scope` is bound to the record `v` itself.
bool bindsRecord(const Scope& scope, const Value& v) {
  bool found = false;
  scope.forEachOwnSlot([&](const Ref& slot) { found = found || slot.get() == &v; });
  return found;
}

}  // namespace

namespace {

// A slot of a Scope (or a call frame) a line may see, under its name. Plain
// fields: an array of them is not filled in before use.
struct SeenSlot {
  const Name* name;      // null for an argument of a frame
  std::size_t argument;  // which one (kFixedPositional: self)
  const Ref* slot;
};

// What the trim of a pass of an until loop last looked at (see
// trimWhatRunSees): the loop scope, and the counts then.
struct UntilLook {
  const Scope* loop = nullptr;
  std::uint64_t marks = 0;
  std::uint64_t rebindings = 0;
};
constinit UntilLook untilLook;

}  // namespace

void forgetUntilLook() {
  untilLook.loop = nullptr;
}

void trimVisibleValues(const ScopeView& view) {
  // Every slot holding a record that waits for a trim, from the frames (an
  // argument an inner frame binds too is not looked at), the Scopes with
  // their bases, and the builtin table when one of its records waits; then
  // those a lookup of their name finds (the others are shadowed) are the
  // ones the line sees. Mostly there are none, or a few.
  SeenSlot few[16];
  std::size_t count = 0;
  std::vector<SeenSlot> more;
  auto keep = [&](const SeenSlot& s) {
    if (count < std::size(few))
      few[count++] = s;
    else
      more.push_back(s);
  };
  std::size_t shadowed = 0;  // arguments an inner frame binds
  bool selfSeen = false;
  for (const CallFrame* f = view.frame; f; f = f->parent) {
    if (f->count > shadowed) {
      for (std::size_t i = shadowed; i < f->count; ++i)
        if (f->values[i] && f->values[i]->trimPending()) keep({nullptr, i, &f->values[i]});
      shadowed = f->count;
    }
    if (f->self && !selfSeen) {
      if (*f->self && (*f->self)->trimPending()) keep({nullptr, kFixedPositional, f->self});
      selfSeen = true;
    }
    if (selfSeen && shadowed == kFixedPositional) break;  // the rest are all shadowed
  }
  auto note = [&](const Name& name, const Ref& slot) {
    if (slot && slot->trimPending()) [[unlikely]]
      keep({&name, 0, &slot});
  };
  if (view.first) view.first->forEachEntryDeep(note);
  if (view.second && view.second != view.first) view.second->forEachEntryDeep(note);
  if (pendingTrims.builtins != 0) Scope::builtinTable().forEachEntryDeep(note);
  const FixedName* const* fixed = positionalArgumentNames();
  auto trimIfSeen = [&](const SeenSlot& s) {
    // Trimming one record may reset others (the attribute Values of a
    // record that is no class), but changes no Scope.
    std::string_view name = s.name ? s.name->view() : fixed[s.argument]->name.view();
    if (!*s.slot || !(*s.slot)->trimPending() || view.find(name) != s.slot) return;
    Ref record = *s.slot;
    record->trimToType();
  };
  for (std::size_t i = 0; i < count; ++i) trimIfSeen(few[i]);
  for (const SeenSlot& s : more) trimIfSeen(s);
}

namespace {

// Notes that `run` has looked at its names (lastRunLook).
void noteRunLook(const Run& run) {
  lastRunLook = {currentFrame(), run.outer,     run.local,
                 run.frame,      run.lookMarks, run.lookRebindings};
}

}  // namespace

void trimWhatRunSees(Run& run) {
  // Shortcut: the general path looks at every line's names while a record
  // waits.
  const std::uint64_t marks = pendingTrims.marks;
  if (shortcutsEnabled && run.looked && marks == run.lookMarks &&
      rebindings == run.lookRebindings) {
    noteRunLook(run);
    return;  // the records that wait are none this run's lines see
  }
  if (shortcutsEnabled && !run.looked && run.untilPass && untilLook.loop == run.local &&
      marks == untilLook.marks && rebindings == untilLook.rebindings) {
    // The pass before this one looked at the same loop scope.
  } else {
    trimVisibleValues(run.view());
  }
  run.looked = true;
  run.lookMarks = marks;
  run.lookRebindings = rebindings;
  if (run.untilPass) untilLook = {run.local, marks, rebindings};
  noteRunLook(run);
}

void doLineWork(Run& run) {
  if (pendingTrims.count != 0) trimWhatRunSees(run);
  if (cycleCollectionDue()) collectCycles();
}

void failTooDeep() {
#ifdef VORK_ADDRESS_SANITIZER
  --executionDepth;  // the guard that failed is not destroyed
  fail("recursion too deep (more than " + std::to_string(kMaxDepth) + " nested calls and blocks)");
#else
  fail("recursion too deep (nested calls and blocks fill the " +
       std::to_string(usableStackBytes() >> 20) + " MB of stack they may use)");
#endif
}

void failIncomplete(std::string_view usage) {
  fail("incomplete statement, expected: " + std::string(usage));
}

Ref Run::bound(std::string_view name, std::string_view statement) const {
  const Ref* slot = ScopeView{outer, nullptr, frame}.find(name);
  if (!slot || !*slot) slot = local->find(name);
  if (!slot || !*slot)
    fail(std::string(statement) + ": name '" + std::string(name) + "' is not bound");
  return *slot;
}

Ref Run::bound(std::string_view name, std::string_view statement, LookupCache& cache) const {
  const Ref* slot = view().findCached(name, cache);
  if (slot && *slot) return *slot;
  return bound(name, statement);  // an empty entry in outer: local may still have the name
}

void Run::separateOuter() {
  // The loop scope of an until pass is its local Scope too and changes while
  // the pass runs, so it is copied (a layer's base must not change).
  ownOuter = outerBorrowed ? ScopeView{outer, nullptr, frame}.layer() : *local;
  frame = nullptr;  // its arguments are entries of the layer now
  ownOuter.bindBuiltins();
  outer = &ownOuter;
  outerShared = false;
}

void Run::rebindElsewhere(std::string_view name, Ref v, std::uint32_t& hint) {
  if (outer->entryAt(hint, name) || outer->contains(name))
    outer->setAt(hint, name, std::move(v));
  else
    local->set(name, std::move(v));
}

namespace {

// The lines of `block` that a run goes through, run in `run` in `frame` (the
// innermost frame), then the line of the closing brace: every block run
// goes through its lines this way.
[[gnu::always_inline]] inline void runLines(Run& run, const Block& block, ExecFrame& frame) {
  const Statement* const statements = block.statements.data();
  for (std::size_t i = block.firstToRun; i < block.endToRun && !run.stop; ++i) {
    frame.index = i;
    const Statement& t = statements[i];
    if (t.kind == StatementKind::Empty) continue;
    beforeLine(run);
    runStatement(run, t);
  }
  // A line without a statement after the last statement (the line a braced
  // block's closing brace stands on) starts like any other: what it sees is
  // trimmed. An empty line before a statement is trimmed for by that one.
  if (pendingTrims.count != 0) [[unlikely]]
    if (!run.stop && block.endToRun < block.statements.size()) trimWhatRunSees(run);
  // The end of a block is a line boundary too: a Ctrl-C that made the last
  // line's `getchar` give up stops the code that ran it.
  if (interruptRequested()) raiseInterrupted();
}

// The run's own locals are emptied when it ends, also when an error ends
// it: that frees cycles through them (a list holding its own Value).
struct ResetLocals {
  Scope* locals;
  ~ResetLocals() {
    if (!locals || locals->hasNoOwnEntries()) return;
    locals->walk([](std::string_view, const Ref& slot) {
      if (slot) slot->reset();
    });
  }
};

// Our locals are reset as we leave (ResetLocals): an `end` value bound to
// one of them leaves as a copy, made before the reset.
[[gnu::always_inline]] inline void keepEndValue(Run& run, const Scope& ownLocal) {
  if (run.endValue && !ownLocal.hasNoOwnEntries() && bindsRecord(ownLocal, *run.endValue))
    run.endValue = Value::copyOf(*run.endValue);
}

}  // namespace

void PassNames::drop() {
  names_ = Scope();  // before its base
  start_ = Scope();
  beneath_.clear();
  kept_ = false;
}

Scope* PassNames::enterAnew(const Scope& loop) {
  if (general_) return nullptr;
  // The first pass to change a name, or the loop scope gained names in the
  // last pass: a new layer over the loop scope as it is now.
  drop();
  start_ = loop;
  names_ = Scope::layerOver(&start_, nullptr);
  names_.bindBuiltins();
  if (!names_.layeredOverOnly(&start_)) {
    drop();
    general_ = true;
    return nullptr;
  }
  kept_ = true;
  beneathKey_ = names_.namesKey();  // no own entries: none beneath them
  entered_ = true;
  return &names_;
}

void PassNames::leaveAnew() {
  if (!names_.slotsBeneathOwn(beneath_)) return drop();
  beneathKey_ = names_.namesKey();
  names_.rebindOwnTo(beneath_);
}

BlockResult runBlock(const Block& block, Scope* outer, Scope* local, SourceOrigin origin,
                     bool outerReadOnly, const CallFrame* callFrame, PassNames* pass) {
  DepthGuard guard;
  Scope ownLocal;
  Run run;
  run.frame = callFrame;
  if (outerReadOnly) {
    run.outer = outer;
    run.outerShared = run.outerBorrowed = true;
  } else if (outer && outer != local) {
    run.outer = outer;
  } else if (shortcutsEnabled && outer && outer->builtinsBound()) {
    run.outer = outer;  // an until pass: copied before the first change
    run.outerShared = true;
    run.untilPass = true;
    run.pass = pass;
  } else {
    if (outer) run.ownOuter = *outer;
    run.outer = &run.ownOuter;
  }
  if (!run.outerShared) run.outer->bindBuiltins();
  run.local = local ? local : &ownLocal;
  ResetLocals resetLocals{local ? nullptr : &ownLocal};

  // Also before the first line, so that code without lines (the empty line
  // an interrupted `input` gives to exec) is stopped, reported at the caller.
  if (interruptRequested()) raiseInterrupted();

  ExecFrame frame{&block, 0, origin, currentFrame()};
  FramePush push(frame);
  runLines(run, block, frame);

  BlockResult result;
  keepEndValue(run, ownLocal);
  result.endValue = std::move(run.endValue);
  result.ended = run.ended;
  return result;
}

namespace {

// The nested runs that take the place of runBlock for a block inside a run
// (see runPasses, runEachPasses, runScopedBlock, runBorrowingBlock).
enum class Nested { UntilPass, EachPass, ScopedBlock, Borrowing };

// Runs `block` as runBlock runs it with the shortcuts for `kind` - an until
// pass: runBlock(block, scope, scope, origin); an each pass:
// runBlock(block, scope, nullptr, origin), and so a compare block in a block
// scope; a borrowing compare block:
// runBlock(block, parent.outer, nullptr, origin, true, parent.frame) - and
// takes its end over into `parent` (private for a pass, as the run goes on
// after the loop and its lines may change the Value the `end` named; a
// compare block's end ends `parent` too).
// Without the choice of a way, a BlockResult and, for an until pass, a
// Scope of locals.
template <Nested kind>
[[gnu::always_inline]] inline bool runNested(Run& parent, const Block& block, Scope* scope,
                                             SourceOrigin origin, PassNames* pass = nullptr) {
  DepthGuard guard;
  struct NoLocals {};  // an until pass has its loop scope as locals
  std::conditional_t<kind == Nested::UntilPass, NoLocals, Scope> ownLocal;
  Run run;
  if constexpr (kind == Nested::UntilPass) {
    run.outer = run.local = scope;  // copied before the first change
    run.outerShared = run.untilPass = true;
    run.pass = pass;
  } else if constexpr (kind == Nested::EachPass || kind == Nested::ScopedBlock) {
    run.outer = scope;
    scope->bindBuiltins();
    run.local = &ownLocal;
  } else {
    run.frame = parent.frame;
    run.outer = parent.outer;
    run.outerShared = run.outerBorrowed = true;
    run.local = &ownLocal;
  }
  std::conditional_t<kind == Nested::UntilPass, NoLocals, ResetLocals> resetLocals{};
  if constexpr (kind != Nested::UntilPass) resetLocals.locals = &ownLocal;
  if (interruptRequested()) raiseInterrupted();
  ExecFrame frame{&block, 0, origin, currentFrame()};
  FramePush push(frame);
  runLines(run, block, frame);
  if (!run.ended) return false;
  if constexpr (kind != Nested::UntilPass) keepEndValue(run, ownLocal);
  if constexpr (kind == Nested::Borrowing || kind == Nested::ScopedBlock)
    parent.endValue = std::move(run.endValue);
  else
    parent.endValue = run.endValue ? Value::privateCopy(std::move(run.endValue)) : Ref();
  parent.ended = true;
  return true;
}

}  // namespace

void runPasses(Run& run, const Statement& t, Scope& loop, SourceOrigin origin, PassNames& pass) {
  while (operandHolds(t, 1, run.view())) {
    const Block& block = t.body.get();
    // Shortcut: the general path copies the loop scope when the pass starts.
    if (!shortcutsEnabled || !loop.builtinsBound()) [[unlikely]] {
      if (takeEndOfPass(run, runBlock(block, &loop, &loop, origin, false, nullptr, &pass))) return;
    } else if (runNested<Nested::UntilPass>(run, block, &loop, origin, &pass)) {
      return;
    }
    // What the pass rebound is let go (see PassNames).
    if (pass.entered()) pass.leave();
  }
}

namespace {

// Binds `element` in the loop scope to a record of the character c of a
// text: a new string. Shortcut: the record of the last pass (`last`) is
// made that character in place when nothing can see it change - it is a
// bare string (Value::isBareString), still bound as the loop scope's own
// `element`, and held by nothing else (its count is that entry's and
// `last`'s, and the loop scope's entries are its own) - which is the same
// as binding a new record.
void bindCharacter(Ref& last, Scope& loop, std::uint32_t& elementAt, char c) {
  if (shortcutsEnabled && last && last->refs == 2 && last->isBareString() &&
      !loop.entriesShared()) {
    const Ref* bound = loop.findFrom(elementAt, "element");
    if (bound && bound->get() == last.get()) {
      last->editText().assign(1, c);
      return;
    }
  }
  last = Value::makeString(std::string(1, c));
  loop.setAt(elementAt, "element", last);
}

}  // namespace

void runEachPasses(Run& run, const Statement& t, Scope& loop, SourceOrigin origin,
                   const std::string* text, const std::vector<Ref>* items) {
  std::uint32_t elementAt = 0;
  Ref lastCharacter;  // the record of the last pass's character
  const std::size_t count = text ? text->size() : items->size();
  for (std::size_t i = 0; i < count; ++i) {
    if (text)
      bindCharacter(lastCharacter, loop, elementAt, (*text)[i]);
    else
      loop.setAt(elementAt, "element", (*items)[i]);
    const Block& block = t.body.get();
    // Shortcut: the general path runs each pass as a block (runBlock).
    if (!shortcutsEnabled) [[unlikely]] {
      if (takeEndOfPass(run, runBlock(block, &loop, nullptr, origin))) return;
    } else if (runNested<Nested::EachPass>(run, block, &loop, origin)) {
      return;
    }
  }
}

bool runScopedBlock(Run& parent, const Block& block, Scope& scope, SourceOrigin origin) {
  if (!shortcutsEnabled) [[unlikely]]
    return takeEnd(parent, runBlock(block, &scope, nullptr, origin));
  return runNested<Nested::ScopedBlock>(parent, block, &scope, origin);
}

bool runBorrowingBlock(Run& parent, const Block& block, SourceOrigin origin) {
  if (!shortcutsEnabled) [[unlikely]]
    return takeEnd(parent, runBlock(block, parent.outer, nullptr, origin, true, parent.frame));
  return runNested<Nested::Borrowing>(parent, block, nullptr, origin);
}

bool takeEnd(Run& run, BlockResult&& result) {
  if (!result.ended) return false;
  run.endValue = std::move(result.endValue);
  run.ended = true;
  return true;
}

bool takeEndOfPass(Run& run, BlockResult&& result) {
  if (!takeEnd(run, std::move(result))) return false;
  if (run.endValue) run.endValue = Value::privateCopy(std::move(run.endValue));
  return true;
}

void failUnbracedBlock(std::string_view what) {
  const ExecFrame* f = currentFrame();
  std::string line =
      f && f->text && f->index < f->text->lineCount() ? f->text->lineText(f->index) : std::string();
  fail(std::string(what) + ": the block must be written in braces { }",
       hintForUnbracedBlock(what, line));
}

void placeUnclosedGroup(UnclosedGroup& e, std::string_view text, const SourcePlace* first,
                        std::string_view unfiled) {
  if (e.placed() || !e.openedIn(text)) return;
  auto lines = static_cast<int>(std::count(text.data(), e.openAt, '\n'));
  // The suspect lies that many lines further up in the same text.
  int suspect = e.suspectLine >= 0 ? lines - (e.lineInText - e.suspectLine) : -1;
  if (first) {
    e.place(first->file + ":" + std::to_string(first->line + lines),
            suspect >= 0 ? first->file + ":" + std::to_string(first->line + suspect) : "");
  } else if (!unfiled.empty()) {
    auto at = [&](int line) {
      return "line " + std::to_string(line + 1) + " of " + std::string(unfiled);
    };
    e.place(at(lines), suspect >= 0 ? at(suspect) : "");
  }
}

void runText(std::string_view text, Scope* outer, Scope* local, const std::string& originFile,
             std::string_view unfiled) {
  CodeRef code = compileText(text);
  const SourcePlace* first = originFile.empty() ? nullptr : placeOfFile(originFile);
  try {
    runBlock(code->block(), outer, local, first);
  } catch (UnclosedGroup& e) {
    placeUnclosedGroup(e, code->text(), first, unfiled);
    throw;
  }
}

namespace {

// The errors of an assignment, out of line: the lines that assign stay short.
[[noreturn, gnu::noinline, gnu::cold]] void failPathEnd(std::string_view token) {
  fail("assignment target " + std::string(token) + " must end with ')'");
}
[[noreturn, gnu::noinline, gnu::cold]] void failPathStep(std::string_view name,
                                                         std::string_view token) {
  fail("assignment: no attribute '" + std::string(name) + "' on the path " + std::string(token));
}
[[noreturn, gnu::noinline, gnu::cold]] void failNothingAssigned(const Statement& t) {
  if (t.count > 1) failIncomplete("name = value");
  fail("incomplete statement, expected: name = value", hintForLoneToken(t.at[0]));
}

// The Value an attribute path "(a b c)" names: a's Value, then its attribute
// b, then that one's attribute c. Kept out of runAssignment, which most
// assignments run without it.
[[gnu::noinline]] Ref attributePathTarget(Run& run, const Statement& t) {
  std::string_view token = t.at[0];
  if (token.size() < 2 || token.back() != ')') failPathEnd(token);
  const TokenLine& names = t.path.get().names;
  // The path's first name is looked up where it was found last time (the
  // statement's target cache, which a path target leaves unused otherwise).
  const Ref* first = run.view().findCached(names[0], t.target);
  Ref target = first && *first ? *first : run.bound(names[0], "assignment");
  for (std::size_t i = 1; i < names.size(); ++i) {
    const Ref* slot = target->attributes().findFrom(t.memberHint, names[i]);
    if (!slot || !*slot) failPathStep(names[i], token);
    target = *slot;
  }
  return target;
}

Ref assignmentTarget(Run& run, const Statement& t) {
  std::string_view name = t.at[0];
  if (name[0] == '(') return attributePathTarget(run, t);
  const Ref* slot = run.view().findCached(name, t.target);
  if (slot && *slot) return *slot;
  Ref fresh = Value::make();
  run.beforeScopeChange();
  run.local->set(name, fresh);
  return fresh;
}

// `s = (s + ch)` and `s = (s + $str$(x))` on a text: appended in place, the
// same as assigning the sum (addToTarget, addCallTextToTarget). Out of line, so that the
// assignments of numbers stay short.
[[gnu::noinline]] bool appendsToTarget(Run& run, const Statement& t, Value& target) {
  const Expression& value = t.operands[2].get();
  if (!value.plainPair) {
    if (value.terms.size() != 3 || value.terms[2].kind != TermKind::Call) return false;
    return addCallTextToTarget(value, t.at[0], target, run.view());
  }
  return addToTarget(value, t.at[0], target, run.view());
}

}  // namespace

namespace {

// The rest of an assignment once its target is found and no number was
// stored: the value evaluated, the operator applied, the result assigned.
[[gnu::noinline]] void assignValue(Run& run, const Statement& t, Ref target) {
  Ref value = evaluateOperand(t, 2, run.view(), false);
  if (t.at[1].size() > 1) {
    // `i += 1` on numbers: done in the record, the same as making the result
    // and assigning it.
    NumberResult number;
    if (shortcutsEnabled && target->isBareScalar() &&
        numberOperation(*target, *value, t.compound, number)) {
      storeNumber(*target, number);
      return;
    }
    // `s += ch` on a text: appended in place.
    if (t.compound == Operator::Add && target->type() == Type::String &&
        addInPlace(*target, *value))
      return;
    value = applyOperator(*target, *value, t.compound);
  }
  target->assignFrom(std::move(value));
}

// An assignment once its target is found, up to the number stored or the
// text appended in place, else the rest (assignValue): `slot` holds the
// target, which is found again after a call only when held (see
// runAssignment).
[[gnu::always_inline]] inline void assignToTarget(Run& run, const Statement& t, const Ref& slot) {
  Value& target = *slot;
  if (t.at[1].size() == 1) {
    // `x = (a + 1)` into a bare scalar: the number is stored in place,
    // the same as assigning a fresh Value of it (the record then needs no
    // trim).
    if (target.isBareScalar()) {
      NumberResult number;
      if (evaluateToNumber(t.operands[2].get(), run.view(), number))
        return storeNumber(target, number);
    } else if (target.type() == Type::String && appendsToTarget(run, t, target)) {
      return;
    }
  }
  assignValue(run, t, slot);
}

// runAssignment's general way.
[[gnu::noinline]] void assignGenerally(Run& run, const Statement& t) {
  // The target is found (or made) first, the value is evaluated next, and
  // the operator read last: a missing token is reported at its step.
  Ref target = assignmentTarget(run, t);
  if (t.count < 3) [[unlikely]]
    failNothingAssigned(t);
  assignToTarget(run, t, target);
}

}  // namespace

namespace {

// Shortcut: the slot of an assignment's target when the target is a plain
// name bound to a Value (the line has a value too): such a line assigns into
// that record and binds no name. Null otherwise.
[[gnu::always_inline]] inline const Ref* targetInPlace(Run& run, const Statement& t) {
  std::string_view name = t.at[0];
  if (!shortcutsEnabled || t.count < 3 || name[0] == '(') return nullptr;
  const Ref* slot = run.view().findCached(name, t.target);
  return slot && *slot ? slot : nullptr;
}

// The assignment `t` into the record in `slot` (targetInPlace), the target
// not held: storing a number or appending a text runs no code, so nothing
// can let the record go meanwhile; assignValue, which may run code, holds
// it. The general way holds it from the start.
[[gnu::always_inline]] inline void assignInPlace(Run& run, const Statement& t, const Ref& slot) {
  Value& target = *slot;
  const Expression& value = t.operands[2].get();
  if (target.isBareScalar() && value.loneTerm && value.terms[0].kind == TermKind::Literal) {
    // `v = 7`, `i += 1`: a number literal, read where it is, as
    // evaluateToNumber reads it.
    const Value& k = *value.terms[0].literal;
    NumberResult number;
    if (t.at[1].size() == 1) {
      if (k.type() == Type::Integer) return target.becomeInteger(k.integer());
    } else if (numberOperation(target, k, t.compound, number)) {
      return storeNumber(target, number);
    }
  } else if (t.at[1].size() > 1 && target.type() == Type::Integer && target.isBareScalar()) {
    // `acc += (i * 3)`, `low += x`: a whole number worked out without a
    // record (evaluateToNumber gives what evaluate would), then the step. A
    // call's result is never one, but `$int$(x)`'s number is
    // (callToWholeNumber); it runs no code, so the record stays. When the
    // step is not a whole number's, the general path evaluates it again.
    std::int64_t operand = 0;
    bool whole;
    if (value.terms.size() == 1 && value.terms[0].kind == TermKind::Call) {
      whole = callToWholeNumber(*value.terms[0].call, run.view(), operand);
    } else {
      NumberResult number;
      whole = evaluateToNumber(value, run.view(), number) && !number.isFloat;
      operand = number.whole;
    }
    std::int64_t result;
    if (whole && integerOperation(target.integer(), operand, t.compound, result))
      return target.becomeInteger(result);
  }
  assignToTarget(run, t, slot);
}

}  // namespace

void runAssignment(Run& run, const Statement& t) {
  if (const Ref* slot = targetInPlace(run, t)) return assignInPlace(run, t, *slot);
  assignGenerally(run, t);
}

bool runLoneAssignment(Run& run, const Block& block, SourceOrigin origin) {
  // Shortcut: the line assigns into a record it finds and binds no name, so
  // the layer a borrowing run would make stays unmade and its locals empty:
  // the line sees in `run` what it would see in that run, and runs there, in
  // a frame of its own with the checks around it (as runLines runs it).
  const Statement& t = block.statements[block.firstToRun];
  const Ref* slot = targetInPlace(run, t);
  if (!slot) return false;
  DepthGuard guard;
  if (interruptRequested()) raiseInterrupted();
  ExecFrame frame{&block, block.firstToRun, origin, currentFrame()};
  FramePush push(frame);
  beforeLine(run);
  assignInPlace(run, t, *slot);
  if (pendingTrims.count != 0) [[unlikely]]
    if (block.endToRun < block.statements.size()) trimWhatRunSees(run);
  if (interruptRequested()) raiseInterrupted();
  return true;
}

}  // namespace vork
