// calls.cpp - the call machinery: callee, arguments, argument Scope, and
// running a user function, a class or a native function.
//
// Names are resolved dynamically: the argument Scope holds every name the
// caller sees (bound to the very same Values) plus the arguments, unless a
// pass list names the only caller names the callee may see. Most calls of a
// function never make that Scope: the body reads its caller's Scope in
// place and its arguments from a frame (callInPlace). Such a body of `end`
// and `compare` lines only (a function that works out its result) runs in
// a light loop of its own rather than a block run (runResultBody,
// runLoneEndBody), with every rule of a block run kept: the frame, the
// depth guard, the Ctrl-C checks and the trim at each line it starts.
#include "execution/calls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "builtins/handlers.h"
#include "builtins/registry.h"
#include "execution/evaluator.h"
#include "execution/executor.h"
#include "execution/statements.h"
#include "support/errors.h"
#include "support/interrupt.h"
#include "support/shortcuts.h"
#include "syntax/code_cache.h"
#include "values/convert.h"

namespace vork {

namespace {

// The values of a call's arguments, in order, each a private copy. They are
// evaluated before they are named: the callee's argument names are read
// only once every argument is known. Most calls pass a few, kept in place;
// one slot more is kept for a method's `self`. Slots are made as the values
// come (append), so an error in a later argument drops only those made.
class ArgumentValues {
 public:
  explicit ArgumentValues(std::size_t count) : expected_(count) {
    if (count < kInPlace) {
      data_ = std::launder(reinterpret_cast<Ref*>(inPlace_));
    } else {
      more_ = std::make_unique<Ref[]>(count + 1);
      data_ = more_.get();
    }
  }
  ~ArgumentValues() {
    if (!more_) std::destroy_n(data_, size_);
  }
  ArgumentValues(const ArgumentValues&) = delete;
  ArgumentValues& operator=(const ArgumentValues&) = delete;
  // How many arguments the call passes.
  std::size_t expected() const { return expected_; }
  // How many values are in (the arguments, then perhaps `self`).
  std::size_t size() const { return size_; }
  Ref* data() { return data_; }
  // Lets go of every value (the slots stay, empty).
  void release() {
    if (more_) {
      for (std::size_t i = 0; i < size_; ++i) data_[i] = Ref();
      return;
    }
    std::destroy_n(data_, size_);
    size_ = 0;  // nothing left for the destructor
  }
  Ref& operator[](std::size_t i) { return data_[i]; }
  // Adds `value` after those in (at most expected() + 1 in all).
  void append(Ref value) {
    if (more_)
      data_[size_] = std::move(value);
    else
      new (data_ + size_) Ref(std::move(value));
    ++size_;
  }

 private:
  static constexpr std::size_t kInPlace = 6;
  std::size_t size_ = 0;
  std::size_t expected_;
  alignas(Ref) unsigned char inPlace_[kInPlace * sizeof(Ref)];  // made as needed
  std::unique_ptr<Ref[]> more_;  // all of them, when kInPlace do not hold them
  Ref* data_;                    // the in-place slots or more_
};

// The callee as it is before the arguments are evaluated, held: a copy of
// `v` when the arguments may run code that gives it another value in place,
// else `v` itself (a variable's Value, a member). A native function is
// copied too: the call reads its type, handler and argument names only once
// the arguments have run.
[[gnu::always_inline]] inline Ref calleeBeforeArguments(const Call& call, const Ref& v) {
  if (!shortcutsEnabled) return Value::copyOf(*v);  // the general path: always a copy
  if (call.argumentsRunCode) [[unlikely]]
    return Value::copyOf(*v);
  return v;
}

// The callee. A name nothing binds may be a host helper (registry.h).
Ref evaluateCallee(const Call& call, const ScopeView& caller) {
  const Expression& callee = call.callee.get();
  if (!shortcutsEnabled) {  // the general path: the callee evaluated, then copied
    if (callee.loneTerm && callee.terms[0].kind == TermKind::Name) {
      const Ref* slot = caller.find(callee.terms[0].name);
      if (!slot || !*slot)
        if (const Ref* helper = hostHelper(call.calleeText)) return *helper;
    }
    return calleeBeforeArguments(call, evaluate(callee, caller, true));
  }
  if (callee.loneTerm && callee.terms[0].kind == TermKind::Name) {
    const Term& name = callee.terms[0];
    const Ref* slot = caller.findCached(name.name, name.lookup);
    if (slot && *slot) return calleeBeforeArguments(call, *slot);
    if (const Ref* helper = hostHelper(call.calleeText)) return *helper;
  }
  // A method, (obj -> "m"): the member itself rather than a copy of it.
  if (const Ref* member = attributeReadSlot(callee, caller))
    return calleeBeforeArguments(call, *member);
  return calleeBeforeArguments(call, evaluate(callee, caller, true));
}

std::size_t argumentCount(const Call& call) {
  return call.hasArguments ? call.arguments.get().arguments.size() : 0;
}

// True when the body of the function `callee`, as a call would run it, is
// one `end` line whose value runs no code (Block::loneEndRunsNoCode): the
// body then changes no Value. Only a body compiled already is looked at
// (compiling it here would report an unclosed group before an error of the
// arguments).
bool bodyOnlyReads(const Value& callee) {
  const CodeRef& body = callee.rememberedCode();
  if (!body) return false;
  const Block* block = body->compiledBlock();
  return block && block->loneEndRunsNoCode;
}

// Whether the arguments of `call` may be the caller's Values themselves
// rather than private copies: when they run no code (nothing changes a Value
// while they are read) and the callee changes none of them either - a
// builtin that only reads its arguments (registry.h), or a function whose
// body only reads (bodyOnlyReads).
bool argumentsShared(const Call& call, const Value& callee) {
  if (!shortcutsEnabled || call.argumentsRunCode) return false;
  if (callee.type() == Type::Func) return bodyOnlyReads(callee);
  if (callee.type() != Type::CFunc) return false;
  if (call.lastNative != callee.handler()) {
    call.lastNative = callee.handler();
    call.lastNativeOnlyReads = builtinOnlyReads(callee.handler());
  }
  return call.lastNativeOnlyReads;
}

// Each argument is the call's own copy of its value, so that code run by a
// later argument cannot change it, and the callee may change it freely.
// Shortcut: where nothing can change them until the call ends
// (argumentsShared), the callee reads the caller's Values themselves; not a
// record that waits for a trim, which the body's line would trim where the
// general path trims a copy of it.
void evaluateArguments(const Call& call, const Value& callee, const ScopeView& caller,
                       ArgumentValues& values) {
  const bool shared = argumentsShared(call, callee);
  for (std::size_t i = 0; i < values.expected(); ++i) {
    const Expression& argument = call.arguments.get().arguments[i].get();
    // A number or text literal is its record (evaluate's lone-term path).
    Ref v = shortcutsEnabled && argument.loneTerm && argument.terms[0].kind == TermKind::Literal
                ? argument.terms[0].literal
                : evaluate(argument, caller, true);
    values.append(shared && !v->trimPending() ? std::move(v) : Value::privateCopy(std::move(v)));
  }
}

// The names a pass list lets the callee see. Out of line, as the next two:
// the usual call has none, and callFunction stays short.
[[gnu::noinline]] Scope passedNames(const Call& call, const ScopeView& caller) {
  Scope passed;
  for (std::string_view name : call.passList.get().names) {
    const Ref* slot = caller.find(name);
    if (!slot || !*slot) fail("cannot pass '" + std::string(name) + "': the name is not bound");
    passed.set(name, *slot);
  }
  return passed;
}

constexpr std::string_view kSelf = "self";

// "arg10", "arg11", ...: made once, since a call binding them binds them
// again. A deque, since callers keep views of earlier names while later ones
// are added.
[[gnu::noinline]] std::string_view laterPositionalName(std::size_t i) {
  thread_local std::deque<std::string> names;
  while (names.size() + kFixedPositional <= i)
    names.push_back("arg" + std::to_string(names.size() + kFixedPositional));
  return names[i - kFixedPositional];
}

[[noreturn, gnu::noinline]] void failTooManyArguments(std::size_t named) {
  fail("too many arguments: the function names " + std::to_string(named));
}

// `names`: the callee's argument-name list; without one, "arg0", "arg1", ...
inline std::string_view argumentName(const std::vector<std::string>& names, std::size_t i) {
  if (names.empty()) {
    if (i < kFixedPositional) [[likely]]
      return positionalArgumentNames()[i]->name;
    return laterPositionalName(i);
  }
  if (i >= names.size()) failTooManyArguments(names.size());
  return names[i];
}

// Names the arguments for a native function, and adds "self" for a method.
void bindArguments(const Value& callee, ArgumentValues& values, CallArgs& callArgs) {
  const std::vector<std::string>& names = callee.argNames();
  for (std::size_t i = 0; i < values.size(); ++i)
    callArgs.bind(argumentName(names, i), std::move(values[i]));
  if (callee.methodMark) callArgs.bind(kSelf, callee.owner);
}

// argumentScope for a callee with argument names of its own (setargmap), or
// more positional arguments than have fixed names.
[[gnu::noinline]] Scope namedArgumentScope(const Call& call, const Value& callee,
                                           ArgumentValues& values, const ScopeView& caller,
                                           Scope& passed) {
  const std::vector<std::string>& names = callee.argNames();
  const std::size_t count = values.size();
  Scope argScope = call.hasPassList ? std::move(passed) : caller.layer();
  std::vector<std::pair<std::string_view, Ref>> bindings;
  bindings.reserve(count + 1);
  for (std::size_t i = 0; i < count; ++i)
    bindings.emplace_back(argumentName(names, i), std::move(values[i]));
  if (callee.methodMark) bindings.emplace_back(kSelf, callee.owner);
  argScope.setAll(bindings);
  return argScope;
}

// The Scope a function or class body runs in: the caller's names (or the
// passed ones), the arguments bound as Values of their type, and "self" for
// a method. Positional names come in ascending order already.
[[gnu::always_inline]] inline Scope argumentScope(const Call& call, const Value& callee,
                                                  ArgumentValues& values, const ScopeView& caller,
                                                  Scope& passed) {
  const std::vector<std::string>& names = callee.argNames();
  const std::size_t count = values.size();
  if (shortcutsEnabled && names.empty() && count <= kFixedPositional) {
    const FixedName* const* inOrder = positionalArgumentNames();
    const FixedName* withSelf[kFixedPositional + 1];
    if (callee.methodMark) {
      std::copy(inOrder, inOrder + count, withSelf);
      withSelf[count] = inOrder[kFixedPositional];
      values.append(callee.owner);
      inOrder = withSelf;
    }
    if (!call.hasPassList) {
      if (caller.frame) [[unlikely]] {  // the caller's arguments, and over them these
        Scope layer = caller.layer();
        layer.bindInOrder(inOrder, values.data(), values.size());
        return layer;
      }
      return Scope::argumentLayerOver(caller.first, caller.second, inOrder, values.data(),
                                      values.size());
    }
    passed.bindInOrder(inOrder, values.data(), values.size());
    return std::move(passed);
  }
  return namedArgumentScope(call, callee, values, caller, passed);
}

// A function's body, compiled, held while the call `call` runs it: the
// function may be given another value meanwhile (and drop its body), and
// the code cache may let go of it. A call that stands in the body's own
// tree, such as a recursive function's, needs no hold: the body is running
// already (this call is part of the run), and whatever started its outermost
// run holds it until that run ends, after this call. Such a call writes no
// count (a count written by every call made a chain of dependent writes
// through them).
class RunningBody {
 public:
  RunningBody(const Call& call, const Ref& callee) {
    if (!shortcutsEnabled) {  // the general path: the text compiled, and held
      held_ = compileText(innerText(callee->text()));
      code_ = held_.get();
      return;
    }
    const CodeRef& body = callee->rememberedCode();
    if (!body) [[unlikely]] {
      compile(callee);
    } else if (body->textHolds(call.text.data())) {
      code_ = body.get();
    } else {
      held_ = body;
      code_ = body.get();
    }
  }
  RunningBody(const RunningBody&) = delete;
  RunningBody& operator=(const RunningBody&) = delete;
  const Block& block() const { return code_->block(); }
  std::string_view text() const { return code_->text(); }

 private:
  [[gnu::noinline]] void compile(const Ref& callee) {
    held_ = compileText(innerText(callee->text()));
    code_ = held_.get();
    // Worth remembering in a function something else holds (a variable),
    // not in a copy made for this call (a method read with ->).
    if (callee->refs > 1) callee->rememberCode(held_);
  }
  const Code* code_;
  CodeRef held_;  // empty when the call is made from the body itself
};

// True when the run of a call that reads `caller` in place may start from
// what its caller's run looked at last (lastRunLook): that run is still the
// innermost one, `caller` is its view, and since its look no record was
// noted as waiting and no name rebound. Asked before the call's run pushes
// its frame. Shortcut: the general path looks at every name the call's
// first line sees (trimWhatRunSees of a new run).
bool callerLookHolds(const ScopeView& caller) {
  const RunLook& look = lastRunLook;
  return shortcutsEnabled && look.at == currentFrame() && look.outer == caller.first &&
         look.local == caller.second && look.frame == caller.frame &&
         look.marks == pendingTrims.marks && look.rebindings == rebindings;
}

// Starts `run`, the run of a call whose caller's look holds, from that
// look: it sees what its caller's line sees (none of it waiting) but its
// own arguments and self, and so looks at those alone, as trimVisibleValues
// looks at a frame's.
//
// `callerLook` keeps the caller's look, which the call's run gives back to
// lastRunLook when it ends (it noted its own meanwhile): the caller's next
// call in the same line («$f$(a) + $f$(b)») starts from it too. It is what
// the caller looked at, and holds for as long as the counts stay. (A run
// that an error ends gives nothing back: the next call looks at all.)
[[gnu::noinline]] void adoptCallerLook(Run& run, const CallFrame& own, RunLook& callerLook) {
  callerLook = lastRunLook;
  const std::uint64_t marks = pendingTrims.marks;
  const CallFrame alone{own.values, own.count, own.self, nullptr};
  trimVisibleValues(ScopeView{nullptr, nullptr, &alone});
  run.looked = true;
  run.lookMarks = marks;
  run.lookRebindings = rebindings;
}

// Runs `block`, a body of one `end` line (Block::loneEnd), over the Scope
// `outer` read in place with the arguments in `frame`, as runBlock runs it
// (runBody's arguments): one level deeper, in a frame of its own, with the
// same checks before and after the line. The line binds and rebinds no
// name, so the run's Scopes never change and it has no locals to reset.
BlockResult runLoneEndBody(const Block& block, SourceOrigin origin, const ScopeView& caller,
                           const CallFrame* frame) {
  DepthGuard guard;
  if (interruptRequested()) raiseInterrupted();
  Run run;
  run.outer = const_cast<Scope*>(caller.first);  // read only (outerBorrowed)
  run.outerShared = run.outerBorrowed = true;
  run.frame = frame;
  const bool fromCaller = pendingTrims.count != 0 && callerLookHolds(caller);
  ExecFrame execFrame{&block, block.firstToRun, origin, currentFrame()};
  FramePush push(execFrame);
  RunLook callerLook;  // set when fromCaller
  if (fromCaller) [[unlikely]]
    adoptCallerLook(run, *frame, callerLook);
  beforeLine(run);
  runEnd(run, block.statements[block.firstToRun]);
  // `end` stops the run: no line after it starts.
  if (interruptRequested()) raiseInterrupted();
  if (fromCaller) [[unlikely]]
    lastRunLook = callerLook;
  return BlockResult{std::move(run.endValue), true};
}

// Runs `block`, a body whose lines are `end` and `compare` lines only
// (Block::endsAndComparesOnly), over the Scope `outer` read in place with
// the arguments in `frame`, as runBlock runs it: line by line in a frame of
// its own, each line started by beforeLine, the line after the last one
// trimmed for when the run goes on to it, and a Ctrl-C checked before the
// first line and after the last. Such lines bind no name in the run (a
// compare block works on a layer, or on one over `outer` it makes before
// its first change), so the run has no locals to reset and its `end` value
// is bound to none of them.
BlockResult runResultBody(const Block& block, SourceOrigin origin, const ScopeView& caller,
                          const CallFrame* frame) {
  DepthGuard guard;
  Scope noLocals;  // stays empty: the lines bind nothing here
  Run run;
  run.outer = const_cast<Scope*>(caller.first);  // read only (outerBorrowed)
  run.outerShared = run.outerBorrowed = true;
  run.frame = frame;
  run.local = &noLocals;
  if (interruptRequested()) raiseInterrupted();
  const bool fromCaller = pendingTrims.count != 0 && callerLookHolds(caller);
  ExecFrame execFrame{&block, block.firstToRun, origin, currentFrame()};
  FramePush push(execFrame);
  RunLook callerLook;  // set when fromCaller
  if (fromCaller) [[unlikely]]
    adoptCallerLook(run, *frame, callerLook);
  const Statement* const statements = block.statements.data();
  for (std::size_t i = block.firstToRun; i < block.endToRun && !run.stop; ++i) {
    execFrame.index = i;
    const Statement& t = statements[i];
    if (t.kind == StatementKind::Empty) continue;
    beforeLine(run);
    if (t.kind == StatementKind::End)
      runEnd(run, t);
    else
      runCompare(run, t);
  }
  if (pendingTrims.count != 0) [[unlikely]]
    if (!run.stop && block.endToRun < block.statements.size()) trimWhatRunSees(run);
  if (interruptRequested()) raiseInterrupted();
  if (fromCaller) [[unlikely]]
    lastRunLook = callerLook;
  return BlockResult{std::move(run.endValue), run.ended};
}

// Runs the body of the function `callee` in the Scope `outer`; an unclosed
// group found in the body is placed where the function was written. With
// `caller`, the call reads its caller's Scope (caller->first) in place, read
// only, with its arguments in `frame` (runBlock's `outerReadOnly` and
// `frame`). Shortcut: such a body of `end` and `compare` lines runs without
// runBlock (runLoneEndBody, runResultBody).
[[gnu::always_inline]] inline BlockResult runBody(const RunningBody& body, const Ref& callee,
                                                  Scope* outer, const ScopeView* caller = nullptr,
                                                  const CallFrame* frame = nullptr) {
  try {
    const Block& block = body.block();
    if (!caller) return runBlock(block, outer, nullptr, callee->sourcePlace);
    if (shortcutsEnabled && block.endsAndComparesOnly) {
      if (block.loneEnd) return runLoneEndBody(block, callee->sourcePlace, *caller, frame);
      return runResultBody(block, callee->sourcePlace, *caller, frame);
    }
    return runBlock(block, outer, nullptr, callee->sourcePlace, true, frame);
  } catch (UnclosedGroup& e) {
    placeUnclosedGroup(e, body.text(), callee->sourcePlace, "a function's body");
    throw;
  }
}

// A call whose argument Scope would be a layer over one Scope of the caller
// (the caller's view shows nothing else) with only "arg0" to "arg9" and
// "self" bound in it runs without that layer: the body reads the caller's
// Scope in place and finds its arguments in a frame (CallFrame), and gets
// the layer only if it changes a name (Run::beforeScopeChange) or hands its
// Scopes on whole.
bool readsCallerInPlace(const Call& call, const Value& callee, const ArgumentValues& values,
                        const ScopeView& caller) {
  return shortcutsEnabled && !call.hasPassList && values.size() <= kFixedPositional &&
         callee.argNames().empty() && caller.first && caller.first->builtinsBound() &&
         (!caller.second || caller.second == caller.first || caller.second->showsNoName());
}

// The result of a call whose body gave `result`, taken once the arguments
// are let go. Shortcut: a call statement, which drops the result, takes none
// (the general path makes it, a private copy, and drops it).
[[gnu::always_inline]] inline Ref takeResult(BlockResult&& result, bool resultUsed) {
  if (!resultUsed && shortcutsEnabled) return Ref();
  return std::move(result).value();
}

Ref callInPlace(const Call& call, const Ref& callee, ArgumentValues& values,
                const ScopeView& caller, bool resultUsed) {
  // A method's owner is held beside the arguments, as an argument Scope
  // binds it: `callee` may be the very record a name is bound to, and the
  // body may give that name another value while `self` still names the
  // owner.
  const std::size_t count = values.size();
  if (callee->methodMark) values.append(callee->owner);
  CallFrame frame{values.data(), count, callee->methodMark ? &values[count] : nullptr,
                  caller.frame};
  RunningBody body(call, callee);
  // Read only: the run changes a layer over it instead.
  BlockResult result = runBody(body, callee, const_cast<Scope*>(caller.first), &caller, &frame);
  values.release();  // as callUserFunction: an argument ended with goes uncopied
  return takeResult(std::move(result), resultUsed);
}

Ref callUserFunction(const Call& call, const Ref& callee, Scope&& argScope, bool resultUsed) {
  RunningBody body(call, callee);
  BlockResult result = runBody(body, callee, &argScope);
  // The arguments go first: a function that ended with one of them hands
  // over its record instead of a copy.
  argScope.clear();
  return takeResult(std::move(result), resultUsed);
}

// A class body whose every line binds a name to a literal or a function
// literal makes the same members for every instance, except where the
// caller sees one of the names: that line then assigns the caller's Value
// instead. Once a run without such a name has made the members, copies of
// them (fresh records, as a run makes) serve the next instances whose
// caller sees none of the names, without running the body. Their functions
// name the place of the run that made them, so they serve calls from the
// same origin place only.
bool bindsOnlyLiterals(const Block& block) {
  for (const Statement& t : block.statements) {
    if (t.kind == StatementKind::Empty) continue;
    if (t.kind != StatementKind::Assignment || t.count != 3 || t.at[1] != "=" ||
        t.at[0].front() == '(')
      return false;
    const Expression& value = t.operands[2].get();  // compiled by the run already
    if (value.terms.size() != 1) return false;
    const Term& term = value.terms[0];
    if (term.kind != TermKind::Literal && term.kind != TermKind::Block) return false;
  }
  return true;
}

// True when `caller` sees none of the names the class body binds, by the
// very lookups its assignments would do (`absent`: none is there at all,
// not even an entry without a Value).
bool looksUpNoMember(const Block& block, const ScopeView& caller, bool& absent) {
  absent = true;
  for (const Statement& t : block.statements) {
    if (t.kind == StatementKind::Empty) continue;
    const Ref* slot = caller.findCached(t.at[0], t.target);
    if (slot && *slot) return false;
    if (slot) absent = false;
  }
  return true;
}

std::uint64_t namesKeyOf(const Scope* s) {
  return s ? s->namesKey() : 0;
}

// The same, without the lookups when the template `kept` knows that a view
// showing the same names (the same names keys, and no call frame) had none
// of them at all. `caller` shows the builtins, as the run would bind them.
bool callerSeesNoMember(const Block& block, const ScopeView& caller) {
  MemberTemplate* kept = block.memberTemplate.get();
  const bool keyed = shortcutsEnabled && kept && !caller.frame;
  const std::uint64_t first = keyed ? namesKeyOf(caller.first) : 0;
  const std::uint64_t second = keyed ? namesKeyOf(caller.second) : 0;
  bool absent = false;
  if (keyed && kept->unseenKnown && kept->unseenFirst == first && kept->unseenSecond == second) {
#ifdef VORK_CHECK_LOOKUP_CACHES
    if (!looksUpNoMember(block, caller, absent) || !absent) {
      std::fprintf(stderr,
                   "vork: a class's members were taken as unseen where a lookup sees one\n");
      std::abort();
    }
#endif
    return true;
  }
  const bool none = looksUpNoMember(block, caller, absent);
  if (keyed) {
    kept->unseenKnown = none && absent;
    kept->unseenFirst = first;
    kept->unseenSecond = second;
  }
  return none;
}

// Members bound to copies of `members`' Values: records of their own.
Scope copiedMembers(const Scope& members) {
  return members.unsharedWith([](const Ref& v) { return v ? Value::copyOf(*v) : Ref(); });
}

// True when the template `kept` holds members made from `place` (their
// functions name it).
bool madeFrom(const MemberTemplate& kept, const SourcePlace* place) {
  return kept.made && kept.place == place;
}

// A new instance whose members are copied from the template `kept`,
// instead of made by a run of the class body (its functions are its
// methods).
Ref instanceFromTemplate(const MemberTemplate& kept) {
  // The body's first line would stop here on a Ctrl-C.
  if (interruptRequested()) raiseInterrupted();
  return makeScaffoldOfCopies(kept.members);
}

// The members a run of the class body `block` makes for a new instance: by
// running it in `argScope`, or from what a run made before (see
// bindsOnlyLiterals).
Scope instanceMembers(const Block& block, Scope& argScope, const SourcePlace* place) {
  Scope members;
  if (!shortcutsEnabled) {  // the general path: the body runs
    runBlock(block, &argScope, &members, place);
    return members;
  }
  MemberTemplate* kept = block.memberTemplate.get();
  bool keep = false;
  if (kept && kept->fit) {
    argScope.bindBuiltins();
    if (callerSeesNoMember(block, ScopeView{&argScope, &members})) {
      // The body's lines trim what they see: while a record waits for a
      // trim, the body runs.
      if (madeFrom(*kept, place) && pendingTrims.count == 0) {
        if (interruptRequested()) raiseInterrupted();  // as instanceFromTemplate
        return copiedMembers(kept->members);
      }
      keep = true;
    }
  }
  runBlock(block, &argScope, &members, place);
  if (!kept) {
    block.memberTemplate = std::make_unique<MemberTemplate>();
    block.memberTemplate->fit = bindsOnlyLiterals(block);
  } else if (keep) {
    kept->members = copiedMembers(members);
    kept->members.lookUpOrInsert("origin");
    kept->place = place;
    kept->made = true;
  }
  return members;
}

// The template of the class body `block` when it serves an instance made
// from `place` in a Scope that `visible` shows; else null, and the body
// must run.
const MemberTemplate* servingTemplate(const Block& block, const SourcePlace* place,
                                      const ScopeView& visible) {
  const MemberTemplate* kept = block.memberTemplate.get();
  if (!kept || !kept->fit || !madeFrom(*kept, place) || !callerSeesNoMember(block, visible))
    return nullptr;
  return kept;
}

// The body of the class `cls`, compiled, and its origin (`originValue`).
CodeRef classBody(const Call& call, const Value& cls, Ref& originValue) {
  const Ref* origin = cls.attributes().findFrom(call.originHint, "origin");
  if (!origin || !*origin) fail("cannot call a class that has no 'origin' attribute");
  originValue = *origin;
  // The origin is normally the body's text: looked up where it is.
  std::string converted;
  std::string_view source = originValue->type() == Type::String
                                ? std::string_view(originValue->text())
                                : std::string_view(converted = toText(*originValue));
  // The origin remembers its compiled body: a class called in a loop would
  // otherwise look its whole text up in the code cache at every call.
  std::string_view inner = innerText(source);
  CodeRef body = shortcutsEnabled ? originValue->rememberedCode() : CodeRef();
  if (!body || body->text() != inner) {
    body = compileText(inner);
    if (shortcutsEnabled && converted.empty()) originValue->rememberCode(body);
  }
  return body;
}

// The new `instance` given the class's origin. The caller is given a copy
// of it; an instance without methods, which nothing else holds, is handed
// on itself (Value::privateCopy).
Ref finishInstance(const Call& call, const Ref& originValue, Ref instance) {
  // After its methods are marked: never a method.
  instance->editAttributes().setAt(call.instanceOriginHint, "origin", originValue);
  return Value::privateCopy(std::move(instance));
}

// A call of a class (or an instance) builds a new instance: the class body
// runs again with the argument Scope outside and a fresh member Scope
// inside. A call without arguments and without a pass list, whose caller
// sees none of the members' names, is given copies of the template the body
// made before (the argument Scope would show what the caller shows, and
// binding no argument can change that).
[[gnu::noinline]] Ref callClass(const Call& call, const Value& cls, ArgumentValues& values,
                                const ScopeView& caller, Scope& passed) {
  Ref originValue;
  CodeRef body = classBody(call, cls, originValue);
  const SourcePlace* place = originValue->sourcePlace;
  try {
    if (shortcutsEnabled && values.size() == 0 && !cls.methodMark && !call.hasPassList &&
        caller.first && caller.first->builtinsBound() && pendingTrims.count == 0) {
      if (const MemberTemplate* kept = servingTemplate(body->block(), place, caller))
        return finishInstance(call, originValue, instanceFromTemplate(*kept));
    }
    Scope argScope = argumentScope(call, cls, values, caller, passed);
    return finishInstance(call, originValue,
                          makeScaffold(instanceMembers(body->block(), argScope, place)));
  } catch (UnclosedGroup& e) {
    placeUnclosedGroup(e, body->text(), place, "a class body");
    throw;
  }
}

// A call of a user function in an argument Scope of its own, with the names
// a pass list passes (`passed`), or without one (null). Out of line, as
// callNative: no Scope for the passed names in the frame of every call.
[[gnu::noinline]] Ref callInArgumentScope(const Call& call, const Ref& callee,
                                          ArgumentValues& values, const ScopeView& caller,
                                          Scope* passed, bool resultUsed = true) {
  Scope none;
  return callUserFunction(call, callee,
                          argumentScope(call, *callee, values, caller, passed ? *passed : none),
                          resultUsed);
}

// A call of a native function that sees `visible`. Out of line: its
// argument storage would make the frame of every call larger, and calls of
// user functions nest deep (each level's frames stay in the cache).
[[gnu::noinline]] Ref callNative(const Value& callee, ArgumentValues& values,
                                 const ScopeView& visible) {
  CallArgs callArgs(callee.handler(), visible);
  bindArguments(callee, values, callArgs);
  return callee.handler()(callArgs);
}

// A call with a pass list: the callee sees the passed names only.
[[gnu::noinline]] Ref callPassingNames(const Call& call, const Ref& callee, ArgumentValues& values,
                                       const ScopeView& caller) {
  Scope passed = passedNames(call, caller);
  switch (callee->type()) {
    case Type::CFunc:
      return callNative(*callee, values, ScopeView{&passed, nullptr});
    case Type::Func:
      return callInArgumentScope(call, callee, values, caller, &passed);
    case Type::Scaffold:
      return callClass(call, *callee, values, caller, passed);
    default:
      return Value::make();
  }
}

}  // namespace

Ref callFunction(const Call& call, const ScopeView& caller, bool resultUsed) {
  Ref callee = evaluateCallee(call, caller);
  ArgumentValues values(argumentCount(call));
  evaluateArguments(call, *callee, caller, values);
  if (call.hasPassList) [[unlikely]]
    return callPassingNames(call, callee, values, caller);

  switch (callee->type()) {
    case Type::CFunc:
      return callNative(*callee, values, caller);
    case Type::Func: {
      if (readsCallerInPlace(call, *callee, values, caller))
        return callInPlace(call, callee, values, caller, resultUsed);
      return callInArgumentScope(call, callee, values, caller, nullptr, resultUsed);
    }
    case Type::Scaffold: {
      Scope none;
      return callClass(call, *callee, values, caller, none);
    }
    default:
      return Value::make();
  }
}

namespace {

// The argument of `call` when it is a call of the builtin `handler` itself
// with one argument that runs no code (bound as arg0: the builtin has no
// argument names of its own, and no `self` beside it), evaluated; else an
// empty Ref, with nothing run. The callee is looked up only, as the general
// path looks it up.
Ref loneArgumentOf(const Call& call, BuiltinHandler handler, const ScopeView& caller) {
  // A site that called another builtin last time (argumentsShared notes
  // it) most likely does so again: it is left to the general path without
  // a lookup.
  if (call.lastNative && call.lastNative != handler) return Ref();
  if (call.hasPassList || call.argumentsRunCode || argumentCount(call) != 1) return Ref();
  const Expression& callee = call.callee.get();
  if (!callee.loneTerm || callee.terms[0].kind != TermKind::Name) return Ref();
  const Term& name = callee.terms[0];
  const Ref* slot = caller.findCached(name.name, name.lookup);
  if (!slot || !*slot) return Ref();
  const Value& f = **slot;
  if (f.handler() != handler || f.methodMark || !f.argNames().empty()) return Ref();
  if (DataMode::active()) return Ref();  // the general path's error
  DepthGuard guard;                      // the general path's step of the call term
  return evaluate(call.arguments.get().arguments[0].get(), caller, true);
}

}  // namespace

// Both conversions below stand for the general path, which copies the
// argument, converts the copy in place (convertOwned) and hands the record
// on. Beside the number or text, that record keeps what the argument held
// (a text or list waits aside until a trim), which the contexts they serve
// never show: the record would be an operand read for its number or text
// alone and dropped before its line ends. So only the number or text is
// worked out, by the rule convertOwned follows, from the argument where it
// is.
bool callToWholeNumber(const Call& call, const ScopeView& caller, std::int64_t& out) {
  if (!shortcutsEnabled) return false;
  Ref argument = loneArgumentOf(call, builtins::toInt, caller);
  if (!argument) return false;
  out = toInteger(*argument);
  return true;
}

bool callToText(const Call& call, const ScopeView& caller, std::string& out) {
  if (!shortcutsEnabled) return false;
  Ref argument = loneArgumentOf(call, builtins::str, caller);
  if (!argument) return false;
  out = toText(*argument);  // a string's text stays, a number's is its decimal form
  return true;
}

Ref readBracket(std::string_view name, const Call& call, const ScopeView& caller) {
  // name[i] calls an instance's getsqbr method; on a list or text people
  // expect it to read an element.
  const Ref* slot = caller.find(name);
  if (slot && *slot && !(*slot)->attributes().find("getsqbr"))
    fail("no attribute 'getsqbr'",
         std::string(name) +
             "[...] calls the getsqbr method of an instance; a list element is "
             "read with index: index " +
             std::string(name) + " " + std::string(expressionBody(call.arguments.text())) +
             " item");
  return callFunction(call, caller);
}

}  // namespace vork
