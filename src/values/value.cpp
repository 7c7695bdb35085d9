// value.cpp - construction, copying, reset and trimming of Value records,
// their release, and value equality.
#include "values/value.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <new>
#include <set>
#include <vector>

#include "support/shortcuts.h"
#include "values/convert.h"
#include "values/numeric.h"
#include "values/textwriter.h"

namespace vork {

std::string_view typeName(Type t) {
  switch (t) {
    case Type::Unspecified:
      return "unspecified";
    case Type::String:
      return "string";
    case Type::Integer:
      return "integer";
    case Type::Float:
      return "float";
    case Type::List:
      return "list";
    case Type::Bytes:
      return "bytes";
    case Type::Func:
      return "func";
    case Type::CFunc:
      return "cfunc";
    case Type::Scaffold:
      return "scaffold";
    case Type::Reset:
      return "";
  }
  return "";
}

StalePayloads StalePayloads::copy() const {
  StalePayloads c;
  c.text = text;
  c.bytes = bytes;
  c.list = list;
  c.attributes = attributes.unshared();
  c.argNames = argNames;
  c.integer = integer;
  return c;
}

StalePayloads& Value::makeAside() {
  aside_ = new StalePayloads;
  return *aside_;
}

void Value::destroyPayload() noexcept {
  switch (kindOf(type_)) {
    case PayloadKind::Text:
    case PayloadKind::Bytes:
      str_.~basic_string();
      break;
    case PayloadKind::FuncText:
      SharedText::release(funcText_);
      break;
    case PayloadKind::List:
      list_.~vector();
      break;
    case PayloadKind::Scope:
      attributes_.~Scope();
      break;
    default:
      break;
  }
}

void Value::makeEmptyPayload() noexcept {
  switch (kindOf(type_)) {
    case PayloadKind::Text:
    case PayloadKind::Bytes:
      new (&str_) std::string;
      break;
    case PayloadKind::FuncText:
      funcText_ = nullptr;
      break;
    case PayloadKind::List:
      new (&list_) std::vector<Ref>;
      break;
    case PayloadKind::Scope:
      new (&attributes_) Scope;
      break;
    case PayloadKind::Float:
      real_ = 0.0L;
      break;
    case PayloadKind::Handler:
      handler_ = nullptr;
      break;
    default:
      int_ = 0;
      break;
  }
}

// Inline: a copy of a record is mostly a copy of its payload.
[[gnu::always_inline]] inline void Value::copyPayload(const Value& o) {
  switch (kindOf(type_)) {
    case PayloadKind::Text:
    case PayloadKind::Bytes:
      new (&str_) std::string(o.str_);
      break;
    case PayloadKind::FuncText:
      funcText_ = SharedText::retain(o.funcText_);
      break;
    case PayloadKind::List:
      new (&list_) std::vector<Ref>(o.list_);
      break;
    case PayloadKind::Scope:
      new (&attributes_) Scope(o.attributes_.unshared());
      break;
    case PayloadKind::Float:
      real_ = o.real_;
      break;
    default:
      int_ = o.int_;  // a whole number, a handler or nothing
      break;
  }
}

void Value::changeKind(Type t) {
  if (kindOf(type_) == PayloadKind::None && !aside_) {
    // A new or reset record: no payload to keep, and none aside.
    type_ = t;
    makeEmptyPayload();
    return;
  }
  // The integer payload stays what it is (a number in force goes aside, one
  // aside comes into force); a container payload in force goes aside when it
  // holds anything (a float or a handler is dropped: see the file comment).
  // Room aside is made first, so that running out of memory changes nothing.
  const std::int64_t n = integerPayload();
  const bool toInteger = kindOf(t) == PayloadKind::Integer;
  bool keep = false;
  switch (kindOf(type_)) {
    case PayloadKind::Text:
    case PayloadKind::Bytes:
      keep = !str_.empty();
      break;
    case PayloadKind::FuncText:
      keep = funcText_ && !funcText_->text.empty();
      break;
    case PayloadKind::List:
      keep = !list_.empty();
      break;
    case PayloadKind::Scope:
      keep = !attributes_.showsNoName();
      break;
    default:
      break;
  }
  if (keep || (n != 0 && !toInteger)) {
    StalePayloads& a = aside();
    switch (kindOf(type_)) {
      case PayloadKind::Text:
        if (keep) a.text = std::move(str_);
        break;
      case PayloadKind::FuncText:
        if (keep) a.text = takeTextInForce();
        break;
      case PayloadKind::Bytes:
        if (keep) a.bytes = std::move(str_);
        break;
      case PayloadKind::List:
        if (keep) a.list = std::move(list_);
        break;
      case PayloadKind::Scope:
        if (keep) a.attributes = std::move(attributes_);
        break;
      default:
        break;
    }
  }
  destroyPayload();
  setTextIsInteger(false);
  type_ = t;
  makeEmptyPayload();
  if (toInteger) int_ = n;
  if (!aside_) return;
  StalePayloads& a = *aside_;
  a.integer = toInteger ? 0 : n;
  switch (kindOf(type_)) {
    case PayloadKind::Text:
      str_.swap(a.text);
      break;
    case PayloadKind::FuncText:
      funcText_ = SharedText::make(std::exchange(a.text, std::string()));
      break;
    case PayloadKind::Bytes:
      str_.swap(a.bytes);
      break;
    case PayloadKind::List:
      list_.swap(a.list);
      break;
    case PayloadKind::Scope:
      std::swap(attributes_, a.attributes);
      break;
    default:
      break;
  }
  settlePending();
}

void Value::takeNotes(Value& from) noexcept {
  setTextIsInteger(from.textIsInteger());
  from.setTextIsInteger(false);
  // The note of a record waiting for a trim goes with the payloads.
  if (!trimPending() && from.trimPending()) markPending();
  if (trimPending() && !from.trimPending()) unmarkPending();
  if (from.trimPending()) from.unmarkPending();
}

void Value::exchangeNotes(Value& o) noexcept {
  const std::uint8_t text = (notes_ ^ o.notes_) & kTextIsInteger;
  notes_ ^= text;
  o.notes_ ^= text;
  if (trimPending() == o.trimPending()) return;
  if (trimPending()) {
    unmarkPending();
    o.markPending();
  } else {
    o.unmarkPending();
    markPending();
  }
}

void Value::takeContent(Value& from) noexcept {
  type_ = from.type_;
  methodMark = from.methodMark;
  switch (kindOf(type_)) {
    case PayloadKind::Text:
    case PayloadKind::Bytes:
      new (&str_) std::string(std::move(from.str_));
      break;
    case PayloadKind::FuncText:
      funcText_ = std::exchange(from.funcText_, nullptr);
      break;
    case PayloadKind::List:
      new (&list_) std::vector<Ref>(std::move(from.list_));
      break;
    case PayloadKind::Scope:
      new (&attributes_) Scope(std::move(from.attributes_));
      break;
    case PayloadKind::Float:
      real_ = from.real_;
      break;
    default:
      int_ = from.int_;
      break;
  }
  from.destroyPayload();
  from.type_ = Type::Unspecified;
  from.int_ = 0;
  from.methodMark = false;
  owner = std::move(from.owner);
  rememberedCode_ = std::move(from.rememberedCode_);
  sourcePlace = std::exchange(from.sourcePlace, nullptr);
  aside_ = std::exchange(from.aside_, nullptr);
  if ((notes_ | from.notes_) & (kTextIsInteger | kTrimPending)) [[unlikely]]
    takeNotes(from);
}

void Value::swapContent(Value& o) noexcept {
  switch (kindOf(type_)) {
    case PayloadKind::Text:
    case PayloadKind::Bytes:
      str_.swap(o.str_);
      break;
    case PayloadKind::FuncText:
      std::swap(funcText_, o.funcText_);
      break;
    case PayloadKind::List:
      list_.swap(o.list_);
      break;
    case PayloadKind::Scope:
      std::swap(attributes_, o.attributes_);
      break;
    case PayloadKind::Float:
      std::swap(real_, o.real_);
      break;
    default:
      std::swap(int_, o.int_);
      break;
  }
  std::swap(type_, o.type_);
  const bool mark = methodMark;
  methodMark = o.methodMark;
  o.methodMark = mark;
  owner.swap(o.owner);
  rememberedCode_.swap(o.rememberedCode_);
  std::swap(sourcePlace, o.sourcePlace);
  std::swap(aside_, o.aside_);
  if ((notes_ ^ o.notes_) & (kTextIsInteger | kTrimPending)) [[unlikely]]
    exchangeNotes(o);
}

// The record is 80 bytes; the flags added to it fit the byte the others use.
static_assert(sizeof(Value) <= 80, "a Value stays 80 bytes");

Value::Value(const Value& o)
    : type_(o.type_),
      methodMark(o.methodMark),
      owner(o.owner),
      rememberedCode_(o.rememberedCode_),
      sourcePlace(o.sourcePlace) {
  copyPayload(o);
  if (o.aside_) {
    try {
      aside_ = new StalePayloads(o.aside_->copy());
    } catch (...) {
      destroyPayload();
      throw;
    }
  }
  ++liveRecordCount;  // last: a copy that failed half-way was never made
  // A copy holds the stale payloads of its source, and waits for a trim
  // when that one does.
  if (o.notes_ & (kTextIsInteger | kTrimPending)) [[unlikely]] {
    setTextIsInteger(o.textIsInteger());
    if (o.trimPending() && holdsStalePayload()) markPending();
  }
}

Value& Value::operator=(const Value& o) {
  if (this == &o) return *this;
  // Copy the source before giving up our payloads: the source may be
  // reachable only through our own list or attributes. Ours are released
  // last, when `old` goes, with this record already complete.
  Value copy(o);
  Value old;
  old.takeContent(*this);
  takeContent(copy);
  return *this;
}

void Value::assignFrom(Ref source) {
  Value& o = *source;
  if (&o == this) return;
  if (!shortcutsEnabled) {  // the general path: a copy assignment
    *this = o;
    return;
  }
  // Between two bare scalars only the scalar fields change.
  if (o.isBareScalar() && isBareScalar()) {
    type_ = o.type_;
    methodMark = o.methodMark;
    if (type_ == Type::Float)
      real_ = o.real_;
    else
      int_ = o.int_;
    sourcePlace = o.sourcePlace;
    return;
  }
  if (o.refs != 1) {
    *this = o;
    return;
  }
  // `source` is the only reference: o dies when it goes, so take its
  // content. Our old payloads are released only after the new ones are in
  // place, since they may hold the last reference to Values o refers to:
  // they are handed to o, or to a local, and go with it.
  if (kindOf(type_) == kindOf(o.type_)) {
    swapContent(o);
  } else {
    Value old;
    old.takeContent(*this);
    takeContent(o);
  }
  if (type_ == Type::Scaffold) attributes_.detach();
  if (aside_) aside_->attributes.detach();
}

namespace {

void forgetCandidate(Value* v) noexcept;
// Lets go of the owner of a record that is being freed.
void releaseOwner(Ref& owner) noexcept;

}  // namespace

Value::~Value() {
  --liveRecordCount;
  if (gcCandidate) forgetCandidate(this);
  if (trimPending()) unmarkPending();
  destroyPayload();
  delete aside_;
  if (owner) [[unlikely]]
    releaseOwner(owner);
}

namespace {

// Freed blocks of one size (records, or their asides), linked through their
// first bytes. The list is per thread and capped, so a burst of frees does
// not keep memory forever.
template <std::size_t Size>
class FreeBlocks {
 public:
  static void* take(std::size_t size) {
    if (size == Size && first) {
      Block* b = first;
      first = b->next;
      --count;
      return b;
    }
    return ::operator new(size);
  }
  static void give(void* p, std::size_t size) noexcept {
    if (size == Size && count < kMax) {
      auto* b = static_cast<Block*>(p);
      b->next = first;
      first = b;
      ++count;
      return;
    }
    ::operator delete(p);
  }

 private:
  struct Block {
    Block* next;
  };
#ifdef VORK_ADDRESS_SANITIZER
  // Under the sanitizers every freed block goes back to the heap, so that a
  // use after free is caught.
  static constexpr std::size_t kMax = 0;
#else
  static constexpr std::size_t kMax = 1 << 16;
#endif
  static inline thread_local Block* first = nullptr;
  static inline thread_local std::size_t count = 0;
};
using FreeRecords = FreeBlocks<sizeof(Value)>;
using FreeAsides = FreeBlocks<sizeof(StalePayloads)>;

}  // namespace

std::size_t Value::liveCount() {
  return liveRecordCount;
}

namespace {
// The capacity of a string that keeps its bytes inside the string object.
const std::size_t kInPlaceTextCapacity = std::string().capacity();
}  // namespace

// Inline here: destroyValue asks it first for every record it frees.
[[gnu::always_inline]] inline bool Value::freeIfBare(Value* v) noexcept {
  // A record waiting for a trim holds a payload aside, or is a text that
  // stands for a number (Value::settlePending).
  if (v->gcCandidate || v->owner || v->aside_ || v->rememberedCode_) return false;
  switch (kindOf(v->type_)) {
    case PayloadKind::Text:
    case PayloadKind::Bytes:
      if (v->str_.capacity() != kInPlaceTextCapacity) return false;
      // A number's text waits for a trim, and needs nothing else.
      if (v->textIsInteger()) v->unmarkPending();
      break;
    case PayloadKind::FuncText:
      if (v->funcText_) return false;
      if (v->textIsInteger()) v->unmarkPending();
      break;
    case PayloadKind::List:
      if (v->list_.capacity() != 0) return false;
      break;
    case PayloadKind::Scope:
      if (v->attributes_.mayHaveOwnEntries()) return false;
      break;
    default:
      break;
  }
  // Every member is empty and holds no memory: ending the record's life
  // without their destructors frees nothing less.
  --liveRecordCount;
  Value::operator delete(v, sizeof(Value));
  return true;
}

void* Value::operator new(std::size_t size) {
  return FreeRecords::take(size);
}

void Value::operator delete(void* p, std::size_t size) noexcept {
  FreeRecords::give(p, size);
}

void* StalePayloads::operator new(std::size_t size) {
  return FreeAsides::take(size);
}

void StalePayloads::operator delete(void* p, std::size_t size) noexcept {
  FreeAsides::give(p, size);
}

Ref Value::makeString(std::string s) {
  Ref r = make();
  r->type_ = Type::String;
  new (&r->str_) std::string;
  r->str_ = std::move(s);  // a short text's bytes copied in line, not by memcpy
  return r;
}

Ref Value::makeInteger(std::int64_t n) {
  Ref r = make();
  r->type_ = Type::Integer;
  r->int_ = n;
  return r;
}

Ref Value::makeFloat(long double x) {
  Ref r = make();
  r->type_ = Type::Float;
  r->real_ = x;
  return r;
}

Ref Value::makeList(std::vector<Ref> items) {
  Ref r = make();
  r->type_ = Type::List;
  new (&r->list_) std::vector<Ref>(std::move(items));
  return r;
}

Ref Value::makeBytes(std::string b) {
  Ref r = make();
  r->type_ = Type::Bytes;
  new (&r->str_) std::string;
  r->str_ = std::move(b);
  return r;
}

Ref Value::makeFunc(std::string source) {
  Ref r = make();
  r->type_ = Type::Func;
  r->funcText_ = SharedText::make(std::move(source));
  return r;
}

Ref Value::makeFunc(const SharedTextRef& source) {
  Ref r = make();
  r->type_ = Type::Func;
  r->funcText_ = SharedText::retain(source.get());
  return r;
}

std::string& Value::ownFuncText() {
  if (!funcText_) {
    funcText_ = new SharedText(std::string());
  } else if (funcText_->refs > 1) {
    SharedText* own = new SharedText(funcText_->text);
    --funcText_->refs;
    funcText_ = own;
  }
  return funcText_->text;
}

std::string Value::takeTextInForce() {
  if (type_ == Type::String) return std::exchange(str_, std::string());
  SharedText* had = std::exchange(funcText_, nullptr);
  if (!had) return std::string();
  std::string t = had->refs == 1 ? std::move(had->text) : had->text;
  SharedText::release(had);
  return t;
}

Ref Value::makeHandler(BuiltinHandler handler) {
  Ref r = make();
  r->type_ = Type::CFunc;
  r->handler_ = handler;
  return r;
}

void Value::reset() {
  // Everything moves out first and is dropped last: dropping it may free
  // Values that refer back to this record, which must then read as reset.
  Value old;
  old.takeContent(*this);
  type_ = Type::Reset;
  if (trimPending()) unmarkPending();  // nothing stale is left
}

void Value::dropReferences() {
  // Moved out first, released when the locals go: releasing may free other
  // records that refer back to this one.
  std::vector<Ref> list, listAside;
  Scope attributes, attributesAside;
  Ref oldOwner = std::move(owner);
  if (type_ == Type::List)
    list.swap(list_);
  else if (type_ == Type::Scaffold)
    attributes = std::move(attributes_);
  if (aside_) {
    listAside.swap(aside_->list);
    attributesAside = std::move(aside_->attributes);
  }
}

void Value::trimStale() {
  // First, and the record complete before any attribute Value is reset:
  // resetting one may reach this record again.
  unmarkPending();
  setTextIsInteger(false);
  if (type_ != Type::Func) rememberedCode_.reset();  // it goes with a function's text only
  if (!aside_) return;
  StalePayloads& a = *aside_;
  a.text.clear();
  a.bytes.clear();
  a.integer = 0;
  std::vector<Ref> oldList;
  oldList.swap(a.list);
  Scope oldAttributes = std::move(a.attributes);
  a.attributes = Scope();
  if (a.isEmpty()) {
    delete aside_;
    aside_ = nullptr;
  }
  oldAttributes.walk([](std::string_view, const Ref& slot) {
    if (slot) slot->reset();
  });
}

std::int64_t Value::integerOfText() const {
  // The text is the decimal form of a 64-bit integer (becomeTextOfInteger).
  std::int64_t n = 0;
  const std::string& t = text();
  std::from_chars(t.data(), t.data() + t.size(), n);
  return n;
}

void Value::keepIntegerOfText() {
  const std::int64_t n = integerOfText();
  if (n != 0) aside().integer = n;  // the record is noted already
  setTextIsInteger(false);
}

void Value::setIntegerPayload(std::int64_t n) {
  if (type_ == Type::Integer) {
    int_ = n;
    return;
  }
  if (textIsInteger()) {
    if (n == integerOfText()) return;
    setTextIsInteger(false);
  }
  if (n != 0)
    aside().integer = n;
  else if (aside_)
    aside_->integer = 0;
  settlePending();
}

void Value::becomeNumberOfFuncText(std::int64_t n) {
  // As becomeNumberOfText does for a "string", with the shared text.
  if (funcText_ && !funcText_->text.empty()) {
    StalePayloads& a = aside();  // made before the text moves: out of memory changes nothing
    a.text = takeTextInForce();
    a.integer = 0;
  } else if (aside_) {
    aside_->integer = 0;
  }
  destroyPayload();
  type_ = Type::Integer;
  int_ = n;
  setTextIsInteger(false);
  settlePending();
}

void Value::becomeNumberOfText(std::int64_t n) {
  if (!holdsText()) {
    setType(Type::Integer);
    setInteger(n);
    return;
  }
  // The text goes aside, where it stays the text payload; the number comes
  // into force in place of any integer payload the text had.
  if (type_ == Type::Func) {
    becomeNumberOfFuncText(n);
    return;
  }
  if (!str_.empty()) {
    StalePayloads& a = aside();
    a.text = std::move(str_);
    a.integer = 0;
  } else if (aside_) {
    aside_->integer = 0;
  }
  str_.~basic_string();
  type_ = Type::Integer;
  int_ = n;
  setTextIsInteger(false);
  settlePending();
}

void Value::becomeTextOfInteger(std::string&& text, std::int64_t n) {
  if (type_ != Type::Integer || int_ != n) {
    setType(Type::String);
    editText() = std::move(text);
    setIntegerPayload(n);
    return;
  }
  // A number holds nothing in the union but itself, and nothing aside of
  // its type: the text takes its place, and stands for it.
  type_ = Type::String;
  new (&str_) std::string(std::move(text));
  if (aside_) aside_->text.clear();
  if (n != 0) {
    setTextIsInteger(true);
    notePending();
  }
}

const std::string Value::kNoText;
const std::vector<Ref> Value::kNoList;
const Scope Value::kNoScope;
const std::vector<std::string> Value::kNoArgNames;
const CodeRef Value::kNoCode;

void Value::setArgNames(std::vector<std::string> names) {
  if (!names.empty()) {
    aside().argNames = std::move(names);
  } else if (aside_) {
    aside_->argNames.clear();
    if (aside_->isEmpty()) {  // a record holds an aside only while it holds something
      delete aside_;
      aside_ = nullptr;
    }
  }
}

// Records whose count reached zero while another record was being freed wait
// here, so freeing a long chain of nested lists never recurses deeply.
namespace {
thread_local std::vector<Value*> pendingFrees;
thread_local bool freeing = false;
}  // namespace

void destroyValue(Value* v) noexcept {
  // Most records freed are numbers that own no memory but their own: asked
  // first, though a record that fails it is looked at again just below.
  if (shortcutsEnabled && Value::freeIfBare(v)) return;
  // Most other records refer to no other record: freeing them cannot free more.
  if (v->list().empty() && v->attributes().hasNoOwnEntries() && !v->owner) {
    delete v;
    return;
  }
  if (freeing) {
    pendingFrees.push_back(v);
    return;
  }
  freeing = true;
  delete v;
  while (!pendingFrees.empty()) {
    Value* next = pendingFrees.back();
    pendingFrees.pop_back();
    delete next;
  }
  freeing = false;
}

bool CycleCandidates::grow() noexcept {
  if (capacity >= (1u << 31)) return false;
  const std::uint32_t bigger = capacity ? capacity * 2 : 1024;
  auto* fresh = static_cast<std::uintptr_t*>(std::realloc(at, bigger * sizeof *at));
  if (!fresh) return false;
  at = fresh;
  capacity = bigger;
  return true;
}

void noteCycleCandidate(Value* v) noexcept {
  CycleCandidates& c = cycleCandidates;
  // Without room the record is not noted: a cycle it closes may then stay,
  // which is better than failing where nothing can be reported.
  if (c.size == c.capacity && !c.grow()) return;
  v->gcCandidate = true;
  v->candidateIndex = c.size;
  c.at[c.size++] = hideRecord(v);
}

namespace {

// How many instances freeIfOnlyMethodsHold is freeing, one within another
// (freeing one releases the records it held, which may free another); past
// kMaxNestedFrees an instance is left to the cycle collector, so that a
// long chain of them does not recurse deeply.
thread_local unsigned nestedInstanceFrees = 0;
constexpr unsigned kMaxNestedFrees = 16;

// True when nothing refers to the scaffold `s` but its own methods, and
// nothing to those methods but the entries of s: every reference s has is
// the owner of a member of s that only that entry holds. Such an instance
// and its methods are garbage, as the cycle collector would find them.
// Entries shared with another Scope (copy on write) are one reference for
// all sharers: an instance with such entries is left to the collector.
inline bool onlyItsMethodsHold(const Value& s) noexcept {
  if (s.type() != Type::Scaffold) return false;
  const Scope& members = s.attributes();
  if (members.entriesShared() || members.layered()) return false;
  // A method of s held from elsewhere too makes its owner's reference one
  // that is not counted here: the answer is no at once.
  std::uint32_t held = 0;
  bool heldElsewhere = false;
  members.forEachOwnSlotWhile([&](const Ref& m) {
    if (!m || m->owner.get() != &s) return true;
    heldElsewhere = m->refs != 1;
    ++held;
    return !heldElsewhere;
  });
  return !heldElsewhere && held == s.refs;
}

// Frees the scaffold `s` and its methods when only they hold each other
// (onlyItsMethodsHold), without waiting for the cycle collector; true when
// it did. Shortcut: the general path leaves them to the collector.
[[gnu::noinline]] void freeInstanceAndMethods(Value* s) noexcept;

inline bool freeIfOnlyMethodsHold(Value* s) noexcept {
  if (!shortcutsEnabled || nestedInstanceFrees >= kMaxNestedFrees || !onlyItsMethodsHold(*s))
    return false;
  freeInstanceAndMethods(s);
  return true;
}

// freeIfOnlyMethodsHold's freeing.
void freeInstanceAndMethods(Value* s) noexcept {
  ++nestedInstanceFrees;
  {
    // Held while its members go: each method's owner lets go of it as the
    // method is freed; this hold, last, frees it.
    Ref hold(s);
    s->dropReferences();
  }
  --nestedInstanceFrees;
}

}  // namespace

namespace {

void releaseOwner(Ref& owner) noexcept {
  // A candidate is not looked at again when its count falls (releaseValue),
  // though this may have been the last reference to it from outside (a
  // copy of a method that outlived its instance's other holders).
  Value* o = owner.get();
  const bool look = shortcutsEnabled && o->gcCandidate && o->refs > 1 && o->mayReferToOthers();
  owner = Ref();
  if (look) freeIfOnlyMethodsHold(o);
}

}  // namespace

void noteRelease(Value* v) noexcept {
  if (shortcutsEnabled) {
    if (v->owner && v->refersToOwnerOnly()) {
      // A method, or a copy of one: the last reference from outside its
      // owner may just have gone. Every cycle through it runs through the
      // owner, its only reference: the owner is the candidate instead.
      Value* owner = v->owner.get();
      if (v->refs == 1 && freeIfOnlyMethodsHold(owner)) return;  // v may be gone now
      if (!owner->gcCandidate && owner->mayReferToOthers()) noteCycleCandidate(owner);
      return;
    }
    if (freeIfOnlyMethodsHold(v)) return;
  }
  noteCycleCandidate(v);
}

namespace {

// Takes a record that is being freed out of the candidates; the last one
// takes its place.
void forgetCandidate(Value* v) noexcept {
  CycleCandidates& c = cycleCandidates;
  const std::uint32_t at = v->candidateIndex;
  const std::uintptr_t last = c.at[--c.size];
  c.at[at] = last;
  unhideRecord(last)->candidateIndex = at;
  v->gcCandidate = false;
}

// Calls f(child) for every record `v` refers to itself: its list elements, the
// members its attributes hold, its owner. Members held by attribute entries
// that are shared with another Scope (copy on write) are not counted as this
// record's references: the entries are one reference for all sharers, and
// leaving them out only makes their Values look held from outside.
template <class F>
void forEachChild(const Value& v, F&& f) {
  for (const Ref& e : v.list())
    if (e) f(e.get());
  const Scope& attributes = v.attributes();
  if (!attributes.hasNoOwnEntries() && !attributes.entriesShared())
    attributes.forEachOwnSlot([&](const Ref& m) {
      if (m) f(m.get());
    });
  if (v.owner) f(v.owner.get());
}

// The records a collection examines: the candidates and every record they
// reach, each once.
std::vector<Value*> graphOfCandidates() {
  CycleCandidates& c = cycleCandidates;
  std::vector<Value*> graph;
  graph.reserve(c.size);
  // A record that refers to no other (a number, a string) cannot be part of
  // a cycle, and whether it is reachable decides nothing for the others: it
  // stays out, and is freed by its count if what holds it is garbage.
  auto add = [&graph](Value* v) {
    if (v->gcInGraph || !v->mayReferToOthers()) return;
    v->gcInGraph = true;
    v->gcReachable = false;
    v->gcOutside = v->refs;
    graph.push_back(v);
  };
  try {
    for (std::uint32_t i = 0; i < c.size; ++i) add(unhideRecord(c.at[i]));
    for (std::size_t i = 0; i < graph.size(); ++i) forEachChild(*graph[i], add);
  } catch (...) {
    for (Value* v : graph) v->gcInGraph = false;
    throw;
  }
  for (std::uint32_t i = 0; i < c.size; ++i) unhideRecord(c.at[i])->gcCandidate = false;
  c.size = 0;
  return graph;
}

}  // namespace

// Trial deletion over the graph the candidates reach, the way cycles are found
// in reference-counted systems:
//   1. each record of the graph starts with its count of references;
//   2. every reference a record of the graph holds to another is taken off
//      the other's count, so what remains counts references from outside the
//      graph (Scopes of running code, the caches, the builtin table, records
//      not examined, Refs held while an operation runs);
//   3. records with such references, and everything they reach, are alive;
//   4. the rest is garbage that only garbage refers to: each such record
//      drops its references, which frees them all.
// A record whose attributes are shared with another Scope looks held from
// outside through its members (see forEachChild); it is noted again, so that
// it is examined again once the sharing has ended.
void collectCycles() {
  std::vector<Value*> graph = graphOfCandidates();
  // Out of memory may end the collection half-way: the scratch marks are
  // cleared however it ends (and before any record is freed).
  struct ClearMarks {
    std::vector<Value*>* graph;
    void now() {
      if (graph)
        for (Value* v : *graph) v->gcInGraph = false;
      graph = nullptr;
    }
    ~ClearMarks() { now(); }
  } clearMarks{&graph};
  for (Value* v : graph)
    forEachChild(*v, [](Value* c) {
      if (c->gcInGraph) --c->gcOutside;
    });
  std::vector<Value*> work;
  auto reach = [&work](Value* c) {
    if (!c->gcInGraph || c->gcReachable) return;
    c->gcReachable = true;
    work.push_back(c);
  };
  for (Value* v : graph) {
    if (v->gcOutside > 0) reach(v);
    while (!work.empty()) {
      Value* a = work.back();
      work.pop_back();
      forEachChild(*a, reach);
    }
  }
  // Hold every garbage record while their references are dropped, so none is
  // freed while another still points to it; letting go then frees them.
  std::vector<Ref> garbage;
  garbage.reserve(graph.size());
  clearMarks.now();
  for (Value* v : graph) {
    if (!v->gcReachable)
      garbage.emplace_back(v);
    else if (v->attributes().entriesShared() && !v->gcCandidate)
      noteCycleCandidate(v);
  }
  for (const Ref& g : garbage) g->dropReferences();
  garbage.clear();
  const std::size_t next = std::max<std::size_t>(kCollectAfter, graph.size() / 2);
  cycleCandidates.collectAt = static_cast<std::uint32_t>(std::min<std::size_t>(next, 1u << 30));
  if (pendingTrims.count == 0) cycleCandidates.lineWorkAt = cycleCandidates.collectAt;
}

Ref makeScaffoldOfCopies(const Scope& members) {
  Ref s = Value::make();
  Scope copies = members.unsharedWith([&s](const Ref& v) {
    if (!v) return Ref();
    Ref c = Value::copyOf(*v);
    if (c->type() == Type::Func) {
      c->methodMark = true;
      c->owner = s;
    }
    return c;
  });
  s->setType(Type::Scaffold);
  s->editAttributes() = std::move(copies);
  return s;
}

Ref makeScaffold(Scope members) {
  Ref s = Value::make();
  members.walk([&](std::string_view, const Ref& slot) {
    if (slot && slot->type() == Type::Func) {
      slot->methodMark = true;
      slot->owner = s;
    }
  });
  s->setType(Type::Scaffold);
  Scope& attributes = s->editAttributes();
  attributes = std::move(members);
  attributes.detach();
  return s;
}

namespace {

// The text an element shows in a display form: a string in quotes, anything
// else its text form; "" for an empty slot. False when that text would never
// end (the element contains itself).
bool shownText(const Value* v, std::string& out) {
  if (!v) return true;
  if (v->type() != Type::String) return tryWriteText(*v, out);
  out += '"';
  out += v->text();
  out += '"';
  return true;
}

// Equality of two Values of which at least one contains itself, and so has no
// finite text form to compare. Lists compare by the way they unfold: the same
// length and elements equal pairwise, lists again by this rule, anything else
// by the text the display form shows for it. A pair of lists met again while
// it is being compared counts as equal: nothing found along the way told them
// apart, and every further step would only repeat it. So two lists that each
// hold themselves as their only element are equal, as are a list and its
// copy; a self-holding list never equals a string, and an element whose text
// would never end (a class holding itself) equals only itself. Iterative, with
// the pairs still to compare on a stack of its own.
bool unfoldedEqual(const Value& a, const Value& b) {
  using Pair = std::pair<const Value*, const Value*>;
  std::vector<Pair> todo{{&a, &b}};
  std::set<Pair> met;
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x == y) continue;
    if (x && y && x->type() == Type::List && y->type() == Type::List) {
      if (!met.insert({x, y}).second) continue;
      if (x->list().size() != y->list().size()) return false;
      for (std::size_t i = x->list().size(); i-- > 0;)
        todo.push_back({x->list()[i].get(), y->list()[i].get()});
      continue;
    }
    std::string tx, ty;
    if (!shownText(x, tx) || !shownText(y, ty) || tx != ty) return false;
  }
  return true;
}

// Values compared by their text forms (two lists, a list and a string, ...).
bool textFormsEqual(const Value& a, const Value& b) {
  std::string ta, tb;
  bool finiteA = tryWriteText(a, ta);
  bool finiteB = finiteA && tryWriteText(b, tb);
  if (finiteA && finiteB) return ta == tb;
  return unfoldedEqual(a, b);
}

}  // namespace

bool valuesEqual(const Value& a, const Value& b) {
  if (a.type() == Type::Scaffold && b.type() == Type::Scaffold) {
    if (a.attributes().size() != b.attributes().size()) return false;
    std::vector<std::pair<std::string_view, Value*>> left;
    a.attributes().walk([&](std::string_view n, const Ref& r) { left.push_back({n, r.get()}); });
    std::size_t i = 0;
    bool same = true;
    b.attributes().walk([&](std::string_view n, const Ref& r) {
      if (!same) return;
      if (left[i].first != n || left[i].second != r.get()) same = false;
      ++i;
    });
    return same;
  }
  // Shortcuts: two whole numbers, two strings, compared without converting.
  if (shortcutsEnabled && a.type() == Type::Integer && b.type() == Type::Integer)
    return numeric::equal(a.integer(), b.integer());
  if (a.isNumeric() || b.isNumeric()) {
    const long double x = toFloat(a);
    return numeric::equal(x, toFloat(b));
  }
  if (shortcutsEnabled && a.type() == Type::String && b.type() == Type::String)
    return a.text() == b.text();
  return textFormsEqual(a, b);
}

}  // namespace vork
