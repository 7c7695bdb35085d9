// executor.h - running a Block statement by statement.
//
// Every piece of code runs through runBlock: a script, exec's text, the
// blocks of compare, each and until, a function's body, a class body, a
// braced block met in an expression. Statements, expressions and calls
// reach each other through it and through one another, recursing on the
// native stack; DepthGuard bounds that recursion.
//
// A run works on two Scopes: the outer working Scope (with every builtin bound
// into it) and the local working Scope. A line sees both, outer first. A name
// that neither holds is created in the local one; rebinding a name changes the
// outer entry when the outer Scope has the name. When the run ends, a local
// Scope given by the caller keeps what the run put there; a run without one
// resets every Value its locals are bound to.
//
// The caller's Scopes are worked on in place: that is the same as working on
// copies and writing them back at the end, since nothing else can look at them
// while the nested run is going. The exceptions are a Scope given as both
// outer and local (an `until` pass), whose outer side becomes a private copy
// (or the loop's PassNames, below) before the first change so that only the
// local side survives, and an outer Scope lent read-only (a compare block),
// which gets a layer over it before the first change. The Scopes a call, a
// compare block or a loop builds for its run are layers over the caller's
// (values/scope.h), not copies.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/errors.h"
#include "support/interrupt.h"
#include "support/sanitizer.h"
#include "support/stack.h"
#include "syntax/tree.h"
#include "values/scope.h"
#include "values/value.h"

namespace vork {

struct BlockResult {
  // The value given to `end`; empty when no `end` gave one (most loop passes
  // end that way, and nothing reads their value, so none is made).
  Ref endValue;
  bool ended = false;  // an `end` ran in this run or in a loop/compare inside it
  // The run's result as a call sees it: the `end` value, else integer 0.
  // The `end` value may still be a Value something else holds (a variable
  // the block ended with): taken last, when the Scopes the run saw are let
  // go (a call's arguments), and so a private copy only where still needed.
  Ref value() && {
    return endValue ? Value::privateCopy(std::move(endValue)) : Value::makeInteger(0);
  }
};

// The outer working Scope of the passes of one until loop, kept from pass
// to pass (a shortcut: the general path is a copy of the loop scope for
// every pass that changes a name, see Run::beforeScopeChange).
//
// A pass sees its outer Scope first: the loop scope as the pass started,
// with the names the pass rebinds rebound there (and lost when it ends).
// Here that is `names_`, a layer over `start_`, which holds the loop
// scope's entries as the pass started (shared, copy on write: the loop
// scope gets entries of its own when a pass adds a name to it). Its own
// entries are the names passes rebound, and at the end of each pass they
// are bound again to what the loop scope holds (Scope::rebindOwnTo): the
// next pass finds them in the same slots, and every lookup cache that found
// a name through them (or beneath them) keeps hitting. What they are bound
// to then is read from slots found once for the same names (`beneath_`),
// since neither the base nor the builtins change meanwhile. A name the loop
// scope did not hold as the pass started (made by the pass) is not in
// `start_`, so rebinding it goes to the loop scope, as the rules have it.
// Trade-off: between passes the layer keeps its names (not their Values,
// which are the loop scope's), so that the slots stay.
//
// The loop scope shows every name `names_` shows (it only gains names, and
// binds the builtins too), so a block nested in the pass, where local names
// win, sees the loop scope alone (Run::outerWithinLocal).
class PassNames {
 public:
  // The Scope a pass works on as its outer Scope from its first change on:
  // the loop scope `loop` as it is now, which is how the pass started. Null
  // when the loop takes the general path (its scope is a layer as deep as
  // layers go, and a layer over it would not read it).
  Scope* enter(const Scope& loop) {
    if (!kept_ || !start_.sameEntriesAs(loop)) [[unlikely]]
      return enterAnew(loop);
    entered_ = true;
    return &names_;
  }
  // After a pass that entered: what it rebound is let go.
  // (If the pass gave the loop scope a name, the next pass finds `start_`
  // out of date and makes the layer anew.)
  void leave() {
    entered_ = false;
    if (names_.namesKey() != beneathKey_) [[unlikely]]
      return leaveAnew();
    names_.rebindOwnTo(beneath_);
  }
  bool entered() const { return entered_; }

 private:
  // enter and leave past their usual case: the layer made anew, the slots
  // beneath it found anew.
  Scope* enterAnew(const Scope& loop);
  void leaveAnew();
  void drop();
  Scope start_;  // names_'s base: declared first, so it outlives names_
  Scope names_;
  // The slots beneath names_'s own entries (Scope::slotsBeneathOwn), found
  // when its names key was `beneathKey_`.
  std::vector<const Ref*> beneath_;
  std::uint64_t beneathKey_ = 0;
  bool kept_ = false;     // names_ is a layer over start_
  bool entered_ = false;  // a pass works on names_
  bool general_ = false;  // enterAnew found that no layer reads the loop scope
};

// Runs `block` with the given Scopes (see above). `origin` is where the
// text's first line was written (for error reports), without a base when it
// is not from a file. With `outerReadOnly` the run never changes `outer`
// (which must have the builtins bound): before its first change it works on
// a layer over it instead, as if it had been given a copy. `frame` (with
// `outerReadOnly` only): the arguments of a call that reads `outer` in place,
// seen before it and bound in that layer when it is made.
// `pass` (an until pass, with `outer` == `local` the loop scope): the loop's
// outer working Scope of its passes.
BlockResult runBlock(const Block& block, Scope* outer, Scope* local, SourceOrigin origin = {},
                     bool outerReadOnly = false, const CallFrame* frame = nullptr,
                     PassNames* pass = nullptr);

struct Run;

// Takes over the end of a nested block run into `run`; returns true when it
// ended.
bool takeEnd(Run& run, BlockResult&& result);
// The same for a loop's pass: the run goes on after the loop, and its lines
// may change the Value the `end` named, so the end value becomes private now.
bool takeEndOfPass(Run& run, BlockResult&& result);
// The passes of the until loop `t` inside `run` while its condition holds,
// each takeEndOfPass(run, runBlock(body, &loop, &loop, origin, false,
// nullptr, &pass)), run without what runBlock needs for other runs, until
// one ends; what a pass rebound in `pass` is let go after it.
void runPasses(Run& run, const Statement& t, Scope& loop, SourceOrigin origin, PassNames& pass);
// The passes of the each loop `t` inside `run` over the characters of
// `text` or the Values of `items`, each binding `element` in `loop` and
// then takeEndOfPass(run, runBlock(body, &loop, nullptr, origin)), run the
// same way, until one ends.
void runEachPasses(Run& run, const Statement& t, Scope& loop, SourceOrigin origin,
                   const std::string* text, const std::vector<Ref>* items);
// A compare block in its block scope `scope`: takeEnd(run, runBlock(block,
// &scope, nullptr, origin)), the same way.
bool runScopedBlock(Run& run, const Block& block, Scope& scope, SourceOrigin origin);
// A compare block that reads `run`'s outer Scope in place (control.cpp):
// takeEnd(run, runBlock(block, run.outer, nullptr, origin, true, run.frame)),
// the same way.
bool runBorrowingBlock(Run& run, const Block& block, SourceOrigin origin);

// A borrowing compare block of one assignment line, run in `run` itself
// when the line assigns into a record it finds (it binds no name then);
// false, with nothing done, when it would bind one.
bool runLoneAssignment(Run& run, const Block& block, SourceOrigin origin);

// Makes `frame` the innermost frame for as long as it lives.
struct FramePush {
  explicit FramePush(ExecFrame& f) : frame(f) { currentFrame() = &frame; }
  ~FramePush() { currentFrame() = frame.parent; }
  FramePush(const FramePush&) = delete;
  FramePush& operator=(const FramePush&) = delete;
  ExecFrame& frame;
};

// The work a line may find before it starts, out of line: the trim of what
// it sees (below) and a due cycle collection (see values/value.h).
[[gnu::noinline]] void doLineWork(Run& run);

// What a run does before each line: a Ctrl-C stops it there (see
// support/interrupt.h), then what the line sees is trimmed, and a due cycle
// collection runs. While no record waits for a trim and no collection is
// due, that is one comparison.
[[gnu::always_inline]] inline void beforeLine(Run& run) {
  if (interruptRequested()) raiseInterrupted();
  if (lineWorkDue()) [[unlikely]]
    doLineWork(run);
}

// Nested runs, expressions and calls all recurse on the native stack, and
// every level of them is guarded (DepthGuard): deeper code ends with "error:
// recursion too deep" before the stack is full. The guard compares the stack
// pointer with the deepest point nested code may reach (support/stack.h): a
// load and a comparison that hold until the very end, with nothing to count
// on the way in and out (a count kept in memory made a chain of dependent
// writes through every call, and cost a twentieth of a recursive program's
// time).
//
// Under AddressSanitizer (the sanitizer and fuzz builds) frames may live on a
// heap-allocated fake stack and say nothing about the real one: the levels
// are counted instead, to a limit that keeps well inside the stack (an error
// that unwinds more than 64 MB of stack leaves it marked as poisoned there,
// and the next deep run would give false reports).
#ifdef VORK_ADDRESS_SANITIZER
inline constexpr int kMaxDepth = 10000;
// How deep runs, expressions and calls are nested now.
inline constinit thread_local int executionDepth = 0;
#endif

// The error of a level too deep, for the guard that has just stepped in.
[[noreturn, gnu::noinline, gnu::cold]] void failTooDeep();

// Execution depth guard shared by runs, expressions and calls (see above).
class DepthGuard {
 public:
#ifdef VORK_ADDRESS_SANITIZER
  DepthGuard() {
    if (++executionDepth > kMaxDepth) [[unlikely]]
      failTooDeep();
  }
  ~DepthGuard() {
    --executionDepth;
  }
#else
  DepthGuard() {
    if (stackNearlyFull()) [[unlikely]]
      if (stackFull()) failTooDeep();
  }
#endif
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// The state of one run, as the statements see it.
// Every rebinding of a name to a Value counts here (see trimWhatRunSees).
inline constinit std::uint64_t rebindings = 0;

struct Run {
  Scope* outer = nullptr;
  Scope* local = nullptr;
  Ref endValue;
  bool ended = false;
  bool stop = false;    // set by `end` and by a `compare` whose block ended
  bool looked = false;  // see lookMarks below

  // An until pass is given its loop scope as both outer and local; its outer
  // side must be a private copy, so that rebinding an existing name is lost
  // at the end of the pass. Most passes never change either Scope, so the
  // copy is made only before the first change (`beforeScopeChange`); until
  // then `outer` points to the shared loop scope. A compare block borrows
  // its caller's outer Scope the same way (`outerBorrowed`), and gets a layer
  // over it before its first change.
  bool outerShared = false;
  // A pass of an until loop (see trimWhatRunSees).
  bool untilPass = false;
  bool outerBorrowed = false;
  Scope ownOuter;
  void beforeScopeChange() {
    if (!outerShared) [[likely]]
      return;
    // An until pass: the loop's PassNames (a shortcut), else a copy.
    if (pass)
      if (Scope* names = pass->enter(*local)) {
        outer = names;
        outerShared = false;
        return;
      }
    separateOuter();
  }
  // beforeScopeChange's work past PassNames: the outer Scope becomes a copy
  // (or a layer) of its own.
  void separateOuter();
  // An until pass: where its outer Scope is kept from pass to pass (see
  // PassNames), else null.
  PassNames* pass = nullptr;
  // True when the local Scope shows every name the outer one shows (an
  // until pass working on its PassNames): a nested block, where local names
  // win, then sees the local Scope alone.
  bool outerWithinLocal() const { return pass && !outerShared && outer != &ownOuter; }

  // The arguments of a call that reads its caller's Scope in place (outer,
  // borrowed): seen before outer, until the first change of a Scope binds
  // them in the layer made then.
  const CallFrame* frame = nullptr;
  ScopeView view() const { return {outer, local, frame}; }
  // When the trim of its lines' names last looked at them (see
  // trimWhatRunSees): the counts are set, and read, only once `looked`.
  std::uint64_t lookMarks;
  std::uint64_t lookRebindings;
  // The Value bound to `name` (outer first), or an error naming it.
  Ref bound(std::string_view name, std::string_view statement) const;
  // The same, through a lookup site's cache.
  Ref bound(std::string_view name, std::string_view statement, LookupCache& cache) const;
  // Rebinds `name` to `v`: in the outer Scope when it has the name, else
  // local. `hint`: where the statement found the name in the outer Scope's
  // own entries last time (a loop rebinds the same name pass after pass).
  void rebind(std::string_view name, Ref v, std::uint32_t& hint) {
    ++rebindings;
    beforeScopeChange();
    // Mostly where the statement found it last time: a loop rebinds the
    // same name pass after pass (ownSlotAt: a shortcut, null on the general
    // path).
    if (Ref* slot = outer->ownSlotAt(hint, name)) {
      *slot = std::move(v);
      return;
    }
    rebindElsewhere(name, std::move(v), hint);
  }
  // rebind past its usual case.
  void rebindElsewhere(std::string_view name, Ref v, std::uint32_t& hint);
};

// The trim of what a line sees: when a line starts, every Value it sees is
// trimmed to its type (Value::trimToType), and no other Value is. Only a
// record noted as waiting for a trim (Value::trimPending) can change: the
// line's check (beforeLine) finds whether one waits. trimWhatRunSees looks
// at the run's names unless it looked at the same run's names last, and
// since then no record was noted and no name rebound: the records still
// waiting then were seen by no line (an attribute, a list element), and
// only a rebinding or a new record waiting can show them to one (nested
// runs change no name of this one but by rebinding). A pass of an until
// loop looks at the same loop scope as the pass before it, and so starts
// from what that one looked at; runUntil forgets it when the loop starts.
void trimVisibleValues(const ScopeView& view);
[[gnu::noinline, gnu::cold]] void trimWhatRunSees(Run& run);
void forgetUntilLook();

// The run whose names trimWhatRunSees looked at last (or found looked at
// already): its frame, its view and the counts then. A call's run that
// reads its caller's Scope in place starts from it (see calls.cpp
// callerLookHolds): while the caller's run is the innermost run and the
// counts are the same, that run's lines see no waiting record, and the
// call's run sees what its caller's line sees but its own arguments.
struct RunLook {
  const ExecFrame* at;
  const Scope* outer;
  const Scope* local;
  const CallFrame* frame;
  std::uint64_t marks;
  std::uint64_t rebindings;
};
inline constinit RunLook lastRunLook{};

// Checks that the block token, operand 2 of the statement, is braced
// ("{...}"); `what` names the statement for messages. Nothing is split: a
// block is split (compiled) only when it runs.
[[noreturn]] void failUnbracedBlock(std::string_view what);
inline void checkBlockOperand(const Statement& t, std::string_view what) {
  std::string_view token = t.at[2];
  if (token.size() < 2 || token.front() != '{' || token.back() != '}') [[unlikely]]
    failUnbracedBlock(what);
}
// The body of that block, after the check, compiled now if it was not yet.
inline const Block& blockOperand(const Statement& t, std::string_view what) {
  checkBlockOperand(t, what);
  return t.body.get();
}
// Where operand `i` of the running statement `t` begins. Inline: a compare
// whose condition holds asks it for its block.
inline SourceOrigin operandOrigin(const Statement& t, int i) {
  // The statements of a run run in its frame.
  const ExecFrame* f = currentFrame();
  if (!f || !f->origin.base) return {};
  return {f->origin.base, f->origin.lines + t.lineOf[i]};
}

// Runs code text in the given Scopes (exec, also): errors propagate. An
// unclosed group in the text is placed (placeUnclosedGroup) in `originFile`,
// or when there is none as a line of what `unfiled` names.
void runText(std::string_view text, Scope* outer, Scope* local, const std::string& originFile,
             std::string_view unfiled = "");

// Places `e` (front/splitter.h) when it opened in `text` and nothing placed
// it yet: at `first` (where the text's first line was written) moved down by
// its line, or without a place as "line N of " `unfiled` (unplaced when that
// is empty too). The runs that know where a text came from call it on the
// way out.
void placeUnclosedGroup(UnclosedGroup& e, std::string_view text, const SourcePlace* first,
                        std::string_view unfiled);

// The folders `also` looks in, in order, each ending in "/" ("" is the
// working directory): lib, the working directory, VORK_PATH's folders, the
// installed library folder.
std::vector<std::string> scriptFolders();
// The installed library folder ("" when the build has none).
std::string installedLibraryFolder();
// Runs a script file as `also` does once it has found it (progress lines
// included); a file that cannot be opened is an error.
void runScriptFile(const std::string& path, Scope* outer, Scope* local);
// With `quiet`, reading a script file (also, runScriptFile) shows none of
// the loader's progress lines (`vork -q FILE`).
void setLoaderQuiet(bool quiet);

}  // namespace vork
