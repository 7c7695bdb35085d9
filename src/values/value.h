// value.h - the Value record: the one runtime value of every VORK program.
//
// The value model (one record for every value, the payload in force kept in
// a union and stale ones aside, sharing through Refs, freeing and the cycle
// collector, threads) is stated once, in docs/internals.md; the comments
// here say what each part of the record is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/sanitizer.h"
#include "support/shortcuts.h"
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
  // The types whose payload is a number, a handler or nothing come first:
  // one comparison tells a record that owns no memory by its payload.
  Unspecified,  // a new Value; the result of calls that return nothing
  Integer,
  Float,
  CFunc,  // a native function: `handler` is in force
  Reset,  // the empty type name "" a record gets from `reset`
  String,
  Func,  // a user function: its braced source text is the text payload (shared)
  Bytes,
  List,
  Scaffold,  // a class or an instance: `attributes` are in force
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

// The text payload of a "func": one buffer for every record copied from the
// same function (the methods of every instance of a class, a method read
// with ->, a function literal met again), so that copying a function copies
// no text. Invariant: a text held by more than one record never changes; a
// record changes its text only while it holds it alone (Value::editText
// copies it first), so sharing is never seen by scripts.
struct SharedText {
  explicit SharedText(std::string t) : text(std::move(t)) {}
  std::uint32_t refs = 1;  // the records (and function literals) holding it
  std::string text;
  // A holder of its own of `text` (null: the empty text, held by none).
  static SharedText* make(std::string text) {
    return text.empty() ? nullptr : new SharedText(std::move(text));
  }
  static SharedText* retain(SharedText* s) noexcept {
    if (s) ++s->refs;
    return s;
  }
  static void release(SharedText* s) noexcept {
    if (s && --s->refs == 0) delete s;
  }
};

// A counted hold of a SharedText outside a record (a function literal's
// text, kept in the tree): makes records that share it.
class SharedTextRef {
 public:
  SharedTextRef() = default;
  explicit SharedTextRef(std::string text) : p_(SharedText::make(std::move(text))) {}
  SharedTextRef(const SharedTextRef&) = delete;
  SharedTextRef& operator=(const SharedTextRef&) = delete;
  SharedTextRef& operator=(SharedTextRef&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~SharedTextRef() { SharedText::release(p_); }
  SharedText* get() const { return p_; }

 private:
  SharedText* p_ = nullptr;
};

// The payloads of a record that are not in force (see Value): a text, byte
// string, list, Scope or integer left behind by a change of type, until the
// record is trimmed, and the argument names of a function. A record holds
// one only while one of them is not empty (a trim, and setArgNames with no
// names, drop one that has become empty).
struct StalePayloads {
  std::string text;
  std::string bytes;
  std::vector<Ref> list;
  Scope attributes;
  std::vector<std::string> argNames;  // set by setargmap
  // The integer payload of a record of another type than "integer" (`not`
  // and conversions from a number leave one).
  std::int64_t integer = 0;
  // A copy as a record copy makes it: the attributes' entries are copied,
  // not shared (see Scope::unshared).
  StalePayloads copy() const;
  // True when a trim would drop nothing (the argument names stay).
  bool holdsNoStalePayload() const {
    return text.empty() && bytes.empty() && list.empty() && attributes.showsNoName() &&
           integer == 0;
  }
  bool isEmpty() const { return holdsNoStalePayload() && argNames.empty(); }
  // Made and dropped with every conversion of a text to a number: kept on a
  // free list like the records.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;
};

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
  static Ref make() { return Ref(new Value); }
  static Ref makeString(std::string text);
  static Ref makeInteger(std::int64_t n);
  static Ref makeFloat(long double x);
  static Ref makeList(std::vector<Ref> items = {});
  static Ref makeBytes(std::string bytes);
  static Ref makeFunc(std::string source);
  // A function whose source text is `source`'s, shared (see SharedText).
  static Ref makeFunc(const SharedTextRef& source);
  static Ref makeHandler(BuiltinHandler handler);
  static Ref copyOf(const Value& v) { return Ref(new Value(v)); }
  // How many records are alive on this thread (for tests of freeing).
  static std::size_t liveCount();
  // `v` itself when nothing else refers to it (a fresh result: no one else
  // can see or change it), else a copy. Either way the caller owns the
  // result alone. Shortcut: the general path always copies. (`return v`
  // moves the record out; as an arm of `?:` it would be copied, a count
  // written and taken back. Fresh records are by far the usual case.)
  static Ref privateCopy(Ref v) {
    if (shortcutsEnabled && v->refs == 1) [[likely]]
      return v;
    return copyOf(*v);
  }

  Type type() const { return type_; }
  // Makes `t` the type. The payload in force so far is kept (aside, when it
  // is not empty) and the payload of `t` comes from aside, or is empty: a
  // change of type changes no payload, as the language has it.
  void setType(Type t) {
    if (kindOf(t) == kindOf(type_))
      type_ = t;
    else
      changeKind(t);
  }

  // Empties the record in place; list elements and attribute Values are left
  // untouched. The record stays readable.
  void reset();
  // Lets go of every record this one refers to: its list, its attributes
  // (in force or aside) and its owner. The cycle collector takes garbage
  // apart this way.
  void dropReferences();
  // Empties every payload that does not belong to the type; attribute Values
  // of a non-scaffold are reset before the attributes are dropped. Only a
  // record noted as waiting for a trim holds such a payload.
  void trimToType() {
    if (trimPending())
      trimStale();
    else if (rememberedCode_ && type_ != Type::Func)
      rememberedCode_.reset();  // it goes with a function's text only
  }
  // True when trimToType would change the record (the payloads not in force
  // are not all empty).
  bool holdsStalePayload() const {
    return textIsInteger() || (aside_ && !aside_->holdsNoStalePayload());
  }
  // Makes the note of a record waiting for a trim (trimPending) true again
  // after a change of its payloads: set exactly while it holds a stale
  // payload, so that a record without one (a number, mostly) is never noted
  // when it is freed.
  void settlePending() {
    if (holdsStalePayload()) {
      if (!trimPending()) markPending();
    } else if (trimPending()) {
      unmarkPending();
    }
  }

  bool isNumeric() const { return type_ == Type::Integer || type_ == Type::Float; }
  // True when the only record this one may refer to is its owner: a "func"
  // with no payload aside.
  bool refersToOwnerOnly() const { return type_ == Type::Func && !aside_; }
  // True when the record is a bare scalar: its payload is a number, a
  // handler or nothing, and it has no stale payloads, no owner and no
  // compiled code. Such a record can be changed without touching any
  // container or reference.
  bool isBareScalar() const {
    return type_ <= Type::Reset &&
           (reinterpret_cast<std::uintptr_t>(aside_) |
            reinterpret_cast<std::uintptr_t>(owner.get()) |
            reinterpret_cast<std::uintptr_t>(rememberedCode_.address())) == 0;
  }
  // True when the record is a "string" and nothing else: no stale payloads,
  // no argument names, no method mark or owner, no remembered code and no
  // place, and no integer kept with its text (textIsInteger: the integer
  // payload a conversion of a number left). Assigning a fresh string to it
  // changes its text alone.
  bool isBareString() const {
    return type_ == Type::String && !methodMark && !(notes_ & kTextIsInteger) &&
           (reinterpret_cast<std::uintptr_t>(aside_) |
            reinterpret_cast<std::uintptr_t>(owner.get()) |
            reinterpret_cast<std::uintptr_t>(rememberedCode_.address()) |
            reinterpret_cast<std::uintptr_t>(sourcePlace)) == 0;
  }
  // Appends `more` to the text of a bare string (isBareString), exactly as
  // assigning it a fresh string of the joined text would. `more` may be the
  // record's own text.
  void appendText(const std::string& more) { str_.append(more); }
  // Makes a bare scalar (isBareScalar) the whole number n, exactly as
  // assigning a fresh integer Value to it would.
  void becomeInteger(std::int64_t n) {
    type_ = Type::Integer;
    methodMark = false;
    int_ = n;
    sourcePlace = nullptr;
  }
  // The same for the float x.
  void becomeFloat(long double x) {
    type_ = Type::Float;
    methodMark = false;
    real_ = x;
    sourcePlace = nullptr;
  }

  // --- the payloads ---
  // Every payload exists for every type: readers get the one asked for
  // wherever it is kept, empty when there is none; the edit... functions give
  // it for changing (making room aside for one not in force).
  const std::string& text() const {
    if (type_ == Type::String) return str_;
    if (type_ == Type::Func) return funcText_ ? funcText_->text : kNoText;
    return aside_ ? aside_->text : kNoText;
  }
  std::string& editText() {
    if (!holdsText()) return asideForStale().text;
    if (textIsInteger()) [[unlikely]]
      keepIntegerOfText();
    if (type_ == Type::Func) return ownFuncText();
    return str_;
  }
  const std::string& bytes() const {
    return type_ == Type::Bytes ? str_ : aside_ ? aside_->bytes : kNoText;
  }
  std::string& editBytes() { return type_ == Type::Bytes ? str_ : asideForStale().bytes; }
  const std::vector<Ref>& list() const {
    return type_ == Type::List ? list_ : aside_ ? aside_->list : kNoList;
  }
  std::vector<Ref>& editList() { return type_ == Type::List ? list_ : asideForStale().list; }
  const Scope& attributes() const {
    return type_ == Type::Scaffold ? attributes_ : aside_ ? aside_->attributes : kNoScope;
  }
  Scope& editAttributes() {
    return type_ == Type::Scaffold ? attributes_ : asideForStale().attributes;
  }
  // The numbers and the handler: 0 or none unless in force (see above).
  std::int64_t integer() const { return type_ == Type::Integer ? int_ : 0; }
  long double real() const { return type_ == Type::Float ? real_ : 0.0L; }
  BuiltinHandler handler() const { return type_ == Type::CFunc ? handler_ : nullptr; }
  // Sets the integer payload of an "integer" (nothing for another type).
  void setInteger(std::int64_t n) {
    if (type_ == Type::Integer) int_ = n;
  }
  // The integer payload whatever the type: of an "integer" the number, of
  // any other type what a conversion or `not` left there (0 after a trim).
  // Only `not` reads it so.
  std::int64_t integerPayload() const {
    if (type_ == Type::Integer) return int_;
    if (textIsInteger()) [[unlikely]]
      return integerOfText();
    return aside_ ? aside_->integer : 0;
  }
  // Sets the integer payload whatever the type (`not`).
  void setIntegerPayload(std::int64_t n);
  // Makes the record a "string" whose text is `text`, the decimal form of
  // the integer `n` it keeps as its integer payload (a conversion of the
  // number n to a text): as setType(Type::String) and editText() = text
  // would, without room aside for the number.
  void becomeTextOfInteger(std::string&& text, std::int64_t n);
  // Makes the record the "integer" n, as setType(Type::Integer) and
  // setInteger(n) would: a conversion of a text to a number (the text stays
  // aside).
  void becomeNumberOfText(std::int64_t n);
  // Sets the float payload of a "float" (nothing for another type).
  void setReal(long double x) {
    if (type_ == Type::Float) real_ = x;
  }
  const std::vector<std::string>& argNames() const {
    return aside_ ? aside_->argNames : kNoArgNames;
  }
  void setArgNames(std::vector<std::string> names);

  // What was compiled from the text of a "func" or a "string", when a call
  // has remembered it (see rememberedCode_); null for every other type. For
  // a "func" it is the body of its text. For a "string" (a class's origin,
  // whose inside is the class body) a conversion may have replaced the text
  // and left the code: whoever reads a string's compares its text with the
  // one it wants.
  const CodeRef& rememberedCode() const { return holdsText() ? rememberedCode_ : kNoCode; }
  void rememberCode(CodeRef code) const {
    if (holdsText()) rememberedCode_ = std::move(code);
  }

  // True when the record may refer to other records (a list payload,
  // attributes, an owner, or a payload kept aside): only such records can be
  // part of a cycle. Asked on almost every release of a reference; a list or
  // Scope emptied in place may answer true.
  bool mayReferToOthers() const {
    if (owner || aside_) return true;
    if (type_ == Type::List) return list_.data() != nullptr;
    return type_ == Type::Scaffold && attributes_.mayHaveOwnEntries();
  }

  // --- the record's other fields ---
  std::uint32_t refs = 0;  // intrusive count used by Ref
  // Position among the cycle candidates while gcCandidate is set.
  std::uint32_t candidateIndex = 0;
  // Scratch of a cycle collection: `refs` minus the references from the other
  // examined records' lists, attributes and owners.
  std::uint32_t gcOutside = 0;

 private:
  Type type_ = Type::Unspecified;

 public:
  // Set on a "func" that is a method; `owner` is then the class or instance
  // that `self` denotes when it is called. The owner is held strongly: the
  // record a class call builds is referred to by nothing but its methods. The
  // cycle this makes is freed when the last reference from outside it goes
  // (noteRelease), or else by the cycle collector (collectCycles).
  bool methodMark : 1 = false;
  // Set while a text writer has this list or class open (textwriter.cpp):
  // meeting it again means it contains itself.
  mutable bool onWritePath : 1 = false;
  // Set while the record waits among the candidates of the cycle collector
  // (see noteCycleCandidate); never copied.
  bool gcCandidate : 1 = false;
  // Scratch of a cycle collection, meaningless between collections: the
  // record is part of the graph being examined, and was found reachable from
  // outside it.
  bool gcInGraph : 1 = false;
  bool gcReachable : 1 = false;
  // Whether the record may hold a stale payload and is counted in
  // pendingTrims (cleared by a trim, a reset and the record's end; never
  // copied), and whether it is a record of the builtin table (the executor
  // looks for those by their names when one waits for a trim).
  bool trimPending() const { return notes_ & kTrimPending; }
  bool builtinRecord() const { return notes_ & kBuiltinRecord; }
  void markBuiltinRecord() { notes_ |= kBuiltinRecord; }

 private:
  // Flags of a byte of their own (what was padding), so that testing or
  // setting them never picks apart the bit-fields above. kTextIsInteger is
  // set on a "string" or "func" whose integer payload is the number its text
  // is the decimal form of (see becomeTextOfInteger): kept so, a number
  // converted to its text needs no room aside. It goes with the text.
  static constexpr std::uint8_t kTrimPending = 1;
  static constexpr std::uint8_t kBuiltinRecord = 2;
  static constexpr std::uint8_t kTextIsInteger = 4;
  std::uint8_t notes_ = 0;
  bool textIsInteger() const { return notes_ & kTextIsInteger; }
  void setTextIsInteger(bool on) {
    notes_ = on ? notes_ | kTextIsInteger : notes_ & ~kTextIsInteger;
  }

 public:
 private:
  // The payload in force, by the type (see kindOf): none for "unspecified"
  // and "", the text for "string", the shared text for "func" (null when it
  // is empty), the bytes for "bytes". A number lives here; a string, list or
  // Scope too (their own storage is on the heap only when they are not
  // empty).
  union {
    std::int64_t int_ = 0;
    long double real_;  // x87 80-bit extended precision
    BuiltinHandler handler_;
    std::string str_;
    SharedText* funcText_;
    std::vector<Ref> list_;
    Scope attributes_;
  };

 public:
  Ref owner;

 private:
  // A cache, never seen by scripts: the compiled body of the function whose
  // source is the text, so that calling a function does not look its whole
  // text up in the code cache each time. It goes with the text: copied with
  // it, taken over with it, dropped where the text is emptied (reset, trim).
  // A "func"'s is always its text's: a conversion that replaces the text
  // also makes the type "string", and nothing makes a record "func" without
  // copying a function into it or making it anew.
  mutable CodeRef rememberedCode_;

 public:
  // Where the source text in the text payload was written (a function
  // literal, a class's origin), so that an error in that code names its file
  // and line wherever it runs; null when not from a file. Not seen by scripts.
  const SourcePlace* sourcePlace = nullptr;

 private:
  // The payloads not in force that are not empty, and the argument names;
  // null for almost every record.
  StalePayloads* aside_ = nullptr;

  // Which member of the union a type keeps in force.
  enum class PayloadKind : std::uint8_t {
    None,
    Integer,
    Float,
    Handler,
    Text,
    FuncText,
    Bytes,
    List,
    Scope
  };
  static PayloadKind kindOf(Type t) {
    switch (t) {
      case Type::Integer:
        return PayloadKind::Integer;
      case Type::Float:
        return PayloadKind::Float;
      case Type::CFunc:
        return PayloadKind::Handler;
      case Type::String:
        return PayloadKind::Text;
      case Type::Func:
        return PayloadKind::FuncText;
      case Type::Bytes:
        return PayloadKind::Bytes;
      case Type::List:
        return PayloadKind::List;
      case Type::Scaffold:
        return PayloadKind::Scope;
      default:
        return PayloadKind::None;
    }
  }
  bool holdsText() const { return type_ == Type::String || type_ == Type::Func; }
  // The text of a "func" made this record's alone (copied when shared), for
  // changing it.
  std::string& ownFuncText();
  // The text payload in force (of a "string" or "func") moved out: the
  // record's text is left empty.
  std::string takeTextInForce();
  // becomeNumberOfText for a "func".
  void becomeNumberOfFuncText(std::int64_t n);
  StalePayloads& aside() { return aside_ ? *aside_ : makeAside(); }
  // aside() for a caller about to put a stale payload there.
  StalePayloads& asideForStale() {
    StalePayloads& a = aside();
    notePending();
    return a;
  }
  // Notes the record as waiting for a trim, if it is not yet.
  void notePending() {
    if (!trimPending()) markPending();
  }
  void markPending() noexcept;
  void unmarkPending() noexcept;
  std::int64_t integerOfText() const;
  // The integer the text stands for becomes a payload kept aside (the text
  // is about to change, or to leave the union).
  void keepIntegerOfText();
  void trimStale();
  StalePayloads& makeAside();
  // setType between types that keep different payloads in force.
  void changeKind(Type t);
  // Ends the life of the union member in force (the type is left as it is).
  void destroyPayload() noexcept;
  // Makes the union member of the type's kind, empty.
  void makeEmptyPayload() noexcept;
  // Makes the union member of the type's kind a copy of `o`'s (same kind).
  void copyPayload(const Value& o);
  // Moves every payload, the type and the function fields of `from` into
  // this record, which holds none (a fresh record); `from` is left holding
  // none, of type "unspecified".
  void takeContent(Value& from) noexcept;
  // Exchanges the payloads, the type and the function fields with `o`,
  // whose payload in force is of the same kind.
  void swapContent(Value& o) noexcept;
  // The flags of notes_ that go with the payloads (the text that stands for
  // a number, and the note of a record waiting for a trim), moved from
  // `from` (takeContent) or exchanged with `o` (swapContent). Out of line:
  // most records have none.
  [[gnu::cold, gnu::noinline]] void takeNotes(Value& from) noexcept;
  [[gnu::cold, gnu::noinline]] void exchangeNotes(Value& o) noexcept;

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
  static const std::string kNoText;
  static const std::vector<Ref> kNoList;
  static const Scope kNoScope;
  static const std::vector<std::string> kNoArgNames;  // argNames() without an aside
  static const CodeRef kNoCode;                       // rememberedCode() of a record without text
};

// A number is a record of 80 bytes and nothing else (see the value model):
// a record that grows costs every value made.
#if defined(__x86_64__)
static_assert(sizeof(Value) == 80, "a Value record is 80 bytes");
#endif

// A new "scaffold" whose attributes are `members`; every function among them
// becomes a method of it (method mark set, the scaffold as owner). Classes,
// instances and class texts are all made this way.
Ref makeScaffold(Scope members);
// makeScaffold of copies of `members`' Values (records of their own, as
// Value::copyOf makes them), in one pass.
Ref makeScaffoldOfCopies(const Scope& members);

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
// What releaseValue does for such a record `v` that may refer to others and
// is no candidate yet: frees an instance and its methods at once when only
// they hold each other now, else notes a candidate (see value.cpp).
void noteRelease(Value* v) noexcept;
inline void releaseValue(Value* v) noexcept {
  if (--v->refs == 0)
    destroyValue(v);
  else if (v->mayReferToOthers() && !v->gcCandidate)
    noteRelease(v);
}

// Cycle collection. Reference counting alone never frees records that refer
// to each other: a list holding itself, two instances holding each other, an
// instance and its methods (each method's owner is the instance). A cycle
// becomes garbage when the last reference from outside it goes, and that is
// always a count that falls but not to zero. Such records are noted once as
// candidates (releaseValue; for a method, its owner: see noteRelease), and
// collectCycles examines the records the candidates reach, freeing those
// that only other unreachable records refer to (synchronous cycle
// collection over possible roots, see value.cpp). It runs at a statement
// boundary once kCollectAfter candidates wait, or more after a large
// collection (at least half the records it examined), so its work stays
// proportional to the references dropped. An instance dropped in every pass
// of a loop is mostly freed at once (noteRelease), else a few dozen passes
// later.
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
  // What the check before every line compares the size with: collectAt,
  // or 0 while a record waits for a trim (pendingTrims), so that one
  // comparison tells a line whether either has work for it.
  std::uint32_t lineWorkAt = kCollectAfter;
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

// The records waiting for a trim (Value::trimPending): how many there are,
// how many of them are records of the builtin table, and how many times a
// record was noted (a count that only grows). The executor trims those a
// line sees when the line starts (execution/executor.cpp). Process-wide, as
// the cycle candidates: a record may be made on one thread and freed on
// another.
struct PendingTrims {
  std::size_t count = 0;
  std::size_t builtins = 0;
  std::uint64_t marks = 0;
};
inline constinit PendingTrims pendingTrims;

inline void Value::markPending() noexcept {
  notes_ |= kTrimPending;
  if (pendingTrims.count++ == 0) cycleCandidates.lineWorkAt = 0;
  ++pendingTrims.marks;
  if (builtinRecord()) ++pendingTrims.builtins;
}
inline void Value::unmarkPending() noexcept {
  notes_ &= ~kTrimPending;
  if (--pendingTrims.count == 0) cycleCandidates.lineWorkAt = cycleCandidates.collectAt;
  if (builtinRecord()) --pendingTrims.builtins;
}

// True when enough candidates wait for a collection to be worth it.
inline bool cycleCollectionDue() {
  return cycleCandidates.size >= cycleCandidates.collectAt;
}
// True when a line has work before it starts: a due collection, or a
// record waiting for a trim. One comparison.
inline bool lineWorkDue() {
  return cycleCandidates.size >= cycleCandidates.lineWorkAt;
}
// Frees every cycle of records that nothing outside them refers to. Must run
// where no code holds a record without a Ref to it or to a record reaching
// it (between statements). Needs memory of its own (out of memory raises as
// usual).
void collectCycles();

}  // namespace vork
