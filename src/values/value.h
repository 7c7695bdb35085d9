// value.h - the Value record: the one runtime value of every VORK program.
//
// Data model. A Value carries a slot for every kind of payload at once; its
// type says which payload is in force. Conversions may leave a stale payload
// behind (a converted list keeps its elements until the record is trimmed), so
// readers go by the type, and `trimToType` empties the foreign payloads.
//
// Sharing. Values are held through Refs. Scopes, list payloads and attributes
// point to shared records: assignment copies a new value *into* the existing
// record, so every holder sees the change, while `list`, `index` and friends
// only rebind a name. A record that was `reset` stays valid and reads as an
// empty value. Copying a Value duplicates strings but only the Refs of list
// elements and attributes, which therefore stay shared.
//
// Type names are fixed words; an enumeration stands for them and `typeName`
// gives the word scripts see ("" for a reset record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/sanitizer.h"
#include "values/counted.h"
#include "values/ref.h"
#include "values/scope.h"

namespace vork {

// The largest text or byte string the interpreter builds (by operators, or
// by reading a file): a larger one is refused with an error rather than
// exhausting memory. The fuzzing build (fuzz/) keeps it far smaller: there a
// huge string is only slow, and its text forms (twice as large) would hit the
// fuzzer's memory limit.
#ifdef VORK_FUZZ_CONFINE
inline constexpr std::size_t kMaxStringBytes = std::size_t(1) << 24;
#else
inline constexpr std::size_t kMaxStringBytes = std::size_t(1) << 31;
#endif

enum class Type : std::uint8_t {
  Unspecified,  // a new Value; the result of calls that return nothing
  String,
  Integer,
  Float,
  List,
  Bytes,
  Func,      // a user function: its braced source text is the text payload
  CFunc,     // a native function: `handler` is in force
  Scaffold,  // a class or an instance: `attributes` are in force
  Reset,     // the empty type name "" a record gets from `reset`
};

std::string_view typeName(Type t);

class CallArgs;
struct SourcePlace;
class Code;  // a compiled text (syntax/code_cache.h); only held here
// Compiled code is held through its own count (values/counted.h).
using CodeRef = CountedRef<const Code>;
// A native function: receives the argument Scope of one call, returns one new
// Value (see builtins/registry.h for the contract).
using BuiltinHandler = Ref (*)(CallArgs& args);

class Value {
 public:
  Value() { ++liveRecordCount; }
  Value(const Value& other);
  Value& operator=(const Value& other);
  // Copy assignment from `source`, taking its payloads instead of copying
  // them when nothing else refers to it (a fresh result about to be dropped).
  void assignFrom(Ref source);
  ~Value();

  // Values are made and dropped for almost every operation; a free list of
  // records of this one size makes that much cheaper than the general heap.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  // Constructors for the common payloads; each makes a fresh record.
  static Ref make() { return Ref(new Value); }  // default-init: no zeroing pass
  static Ref makeString(std::string text);
  static Ref makeInteger(std::int64_t n);
  static Ref makeFloat(long double x);
  static Ref makeList(std::vector<Ref> items = {});
  static Ref makeBytes(std::string bytes);
  static Ref makeFunc(std::string source);
  static Ref copyOf(const Value& v) { return Ref(new Value(v)); }
  // How many records are alive on this thread (for tests of freeing).
  static std::size_t liveCount();
  // `v` itself when nothing else refers to it (a fresh result: no one else
  // can see or change it), else a copy. Either way the caller owns the
  // result alone.
  static Ref privateCopy(Ref v) { return v->refs == 1 ? v : copyOf(*v); }

  // Empties the record in place; list elements and attribute Values are left
  // untouched. The record stays readable.
  void reset();
  // Empties every payload that does not belong to the type; attribute Values
  // of a non-scaffold are reset before the attributes are dropped.
  void trimToType() {
    if (!holdsOnlyScalars()) return trimContainers();
    if (type != Type::Integer) integer = 0;
    if (type != Type::Float) real = 0.0L;
  }

  bool isNumeric() const { return type == Type::Integer || type == Type::Float; }
  // True when only the scalar fields are in use (a number, an empty value):
  // such a record can be changed without touching any container.
  bool holdsOnlyScalars() const {
    return text.empty() && bytes.empty() && list.empty() && attributes.holdsNothing() && !owner &&
           !argNames_;
  }
  // Makes a record that holds only scalars the whole number n, exactly as
  // assigning a fresh integer Value to it would.
  void becomeInteger(std::int64_t n) {
    type = Type::Integer;
    methodMark = false;
    integer = n;
    real = 0.0L;
    handler = nullptr;
    sourcePlace = nullptr;
  }
  // The same for the float x.
  void becomeFloat(long double x) {
    type = Type::Float;
    methodMark = false;
    integer = 0;
    real = x;
    handler = nullptr;
    sourcePlace = nullptr;
  }

  const std::vector<std::string>& argNames() const { return argNames_ ? *argNames_ : kNoArgNames; }
  void setArgNames(std::vector<std::string> names);

  // The compiled form of a "func"'s body, when a call has remembered it; null
  // for every other type. See compiledBody_.
  const CodeRef& compiledBody() const { return type == Type::Func ? compiledBody_ : kNoCode; }
  void rememberCompiledBody(CodeRef body) const {
    if (type == Type::Func) compiledBody_ = std::move(body);
  }
  // The same cache for the text of a "string" (a class's origin, whose
  // inside is the class body): what was compiled from the text, if anything.
  // Whoever reads it compares its text with the one it wants, so neither a
  // change of type nor a trim can make it lie.
  const CodeRef& rememberedCode() const { return compiledBody_; }
  void rememberCode(CodeRef code) const {
    if (type == Type::String || type == Type::Func) compiledBody_ = std::move(code);
  }

  // --- the record's fields ---
  Type type = Type::Unspecified;
  // Set on a "func" that is a method; `owner` is then the class or instance
  // that `self` denotes when it is called. The owner is held strongly: the
  // record a class call builds is referred to by nothing but its methods. The
  // cycle this makes is freed by the cycle collector (collectCycles).
  bool methodMark = false;
  // Set while a text writer has this list or class open (textwriter.cpp):
  // meeting it again means it contains itself.
  mutable bool onWritePath = false;
  // Set while the record waits among the candidates of the cycle collector
  // (see noteCycleCandidate); never copied.
  bool gcCandidate = false;
  // Scratch of a cycle collection, meaningless between collections: the
  // record is part of the graph being examined, and was found reachable from
  // outside it.
  bool gcInGraph = false;
  bool gcReachable = false;
  // Scratch of a cycle collection: `refs` minus the references from the other
  // examined records' lists, attributes and owners.
  std::uint32_t gcOutside = 0;
  Ref owner;
  std::string bytes;  // payload of "bytes"
  std::string text;   // payload of "string"; source text (with braces) of "func"
  std::int64_t integer = 0;
  long double real = 0.0L;  // x87 80-bit extended precision
  std::vector<Ref> list;
  Scope attributes;  // members of a "scaffold"
  BuiltinHandler handler = nullptr;
  // Where the source text in `text` was written (a function literal, a
  // class's origin), so that an error in that code names its file and line
  // wherever it runs; null when not from a file. Not seen by scripts.
  const SourcePlace* sourcePlace = nullptr;
  std::uint32_t refs = 0;  // intrusive count used by Ref
  // Position among the cycle candidates while gcCandidate is set.
  std::uint32_t candidateIndex = 0;

  // True when the record may refer to other records (a list payload, stale
  // or not, attributes, an owner): only such records can be part of a cycle.
  // Asked on almost every release of a reference, so it tests the three
  // pointers at once; a list or Scope emptied in place may answer true.
  bool mayReferToOthers() const {
    return (reinterpret_cast<std::uintptr_t>(list.data()) |
            reinterpret_cast<std::uintptr_t>(owner.get()) |
            reinterpret_cast<std::uintptr_t>(attributes.valuesIfAny())) != 0;
  }

 private:
  friend void destroyValue(Value* v) noexcept;
  // Frees `v` (no Ref to it left) at once when it owns no memory but its
  // own record: no payload on the heap, no record it refers to, no cached
  // code, not a cycle candidate. Most records freed are such temporaries
  // (numbers); the destructors of their members would free nothing, so they
  // are not run. False when `v` needs the full destructor. Asked first by
  // destroyValue, inline there.
  static bool freeIfBare(Value* v) noexcept;
  // How many records exist (liveCount): not per thread, since a record may be
  // made on one thread and freed on another.
  static inline constinit std::size_t liveRecordCount = 0;
  // trimToType for a record that holds more than scalars.
  void trimContainers();
  // Names under which a call binds its arguments (set by setargmap). Rarely
  // used, so kept out of line.
  std::unique_ptr<std::vector<std::string>> argNames_;
  static const std::vector<std::string> kNoArgNames;  // argNames() without argNames_
  static const CodeRef kNoCode;                       // compiledBody() of a non-function
  // A cache, never seen by scripts: the compiled body of the function whose
  // source is `text`, so that calling a function does not look its whole
  // text up in the code cache each time. It goes with the text: copied with
  // it, taken over with it, dropped where the text is emptied (reset, trim)
  // and read only while the type is "func" (a conversion that replaces the
  // text also makes the type "string", and nothing makes a record "func"
  // without copying a function into it or making it anew).
  mutable CodeRef compiledBody_;
};

// A new "scaffold" whose attributes are `members`; every function among them
// becomes a method of it (method mark set, the scaffold as owner). Classes,
// instances and class texts are all made this way.
Ref makeScaffold(Scope members);

// Value equality as `==`, `!=` and `where` see it. May raise an error when a
// side has no numeric reading.
bool valuesEqual(const Value& a, const Value& b);

inline void retainValue(Value* v) noexcept {
  ++v->refs;
}
// Frees the record when the last Ref goes. Freeing is iterative, so a deeply
// nested list is released without deep native recursion.
void destroyValue(Value* v) noexcept;
// Notes `v`, whose count fell but not to zero, as a record that may have just
// become part of an unreachable cycle (see below).
void noteCycleCandidate(Value* v) noexcept;
inline void releaseValue(Value* v) noexcept {
  if (--v->refs == 0)
    destroyValue(v);
  else if (v->mayReferToOthers() && !v->gcCandidate)
    noteCycleCandidate(v);
}

// Cycle collection. Reference counting alone never frees records that refer
// to each other: a list holding itself, two instances holding each other, an
// instance and its methods (each method's owner is the instance). A cycle
// becomes garbage when the last reference from outside it goes, and that is
// always a count that falls but not to zero. Such records are noted once as
// candidates (releaseValue), and collectCycles examines the records the
// candidates reach, freeing those that only other unreachable records refer
// to (synchronous cycle collection over possible roots, see value.cpp). It
// runs at a statement boundary once kCollectAfter candidates wait, or more
// after a large collection (at least half the records it examined), so its
// work stays proportional to the references dropped, and an instance dropped
// in every pass of a loop is freed a few dozen passes later.
//
// The candidates are one list for the process, not per thread: the
// interpreter runs on one thread at a time, but a record may be made on one
// and freed on another (the sanitizer builds run the interpreter on a thread
// of its own, started after the builtins are made).
inline constexpr std::uint32_t kCollectAfter = 64;
struct CycleCandidates {
  // The records, their addresses hidden (see kHide).
  std::uintptr_t* at = nullptr;
  std::uint32_t size = 0;
  std::uint32_t capacity = 0;
  std::uint32_t collectAt = kCollectAfter;  // size at which a collection is due
  bool grow() noexcept;
};
// A leak checker (the sanitizer build) must not take the list for references,
// or a leaked record would look alive; elsewhere the addresses are kept plain.
#ifdef VORK_ADDRESS_SANITIZER
inline constexpr std::uintptr_t kHide = 0x5a5a5a5a5a5a5a5aULL;
#else
inline constexpr std::uintptr_t kHide = 0;
#endif
inline std::uintptr_t hideRecord(const Value* v) {
  return reinterpret_cast<std::uintptr_t>(v) ^ kHide;
}
inline Value* unhideRecord(std::uintptr_t h) {
  return reinterpret_cast<Value*>(h ^ kHide);
}
inline constinit CycleCandidates cycleCandidates;

// True when enough candidates wait for a collection to be worth it.
inline bool cycleCollectionDue() {
  return cycleCandidates.size >= cycleCandidates.collectAt;
}
// Frees every cycle of records that nothing outside them refers to. Must run
// where no code holds a record without a Ref to it or to a record reaching
// it (between statements). Needs memory of its own (out of memory raises as
// usual).
void collectCycles();

}  // namespace vork
