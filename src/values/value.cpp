// value.cpp - construction, copying, reset and trimming of Value records,
// their release, and value equality.
#include "values/value.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <set>
#include <vector>

#include "values/convert.h"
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

Value::Value(const Value& o)
    : type(o.type),
      methodMark(o.methodMark),
      integer(o.integer),
      real(o.real),
      handler(o.handler),
      sourcePlace(o.sourcePlace) {
  if (!o.holdsOnlyScalars()) {  // more than a number; most copies are a text
    if (o.owner) owner = o.owner;
    if (!o.bytes.empty()) bytes = o.bytes;
    if (!o.text.empty()) text = o.text;
    if (!o.list.empty()) list = o.list;
    if (o.attributes.valuesIfAny() || o.attributes.holdsBuiltins())
      attributes = o.attributes.unshared();
    if (o.argNames_) argNames_ = std::make_unique<std::vector<std::string>>(*o.argNames_);
    if (o.compiledBody_) compiledBody_ = o.compiledBody_;
  }
  ++liveRecordCount;  // last: a copy that failed half-way was never made
}

Value& Value::operator=(const Value& o) {
  if (this == &o) return *this;
  // Hold the source's payload containers before replacing ours: the source
  // may be reachable only through our own list or attributes.
  Ref keepOwner = o.owner;
  std::vector<Ref> newList = o.list;
  Scope newAttributes = o.attributes.unshared();
  type = o.type;
  methodMark = o.methodMark;
  bytes = o.bytes;
  text = o.text;
  compiledBody_ = o.compiledBody_;
  integer = o.integer;
  real = o.real;
  handler = o.handler;
  sourcePlace = o.sourcePlace;
  if (o.argNames_)
    argNames_ = std::make_unique<std::vector<std::string>>(*o.argNames_);
  else
    argNames_.reset();
  list.swap(newList);
  attributes = std::move(newAttributes);
  owner = std::move(keepOwner);
  return *this;
}

void Value::assignFrom(Ref source) {
  Value& o = *source;
  if (&o == this) return;
  // Between two records of scalars only the scalar fields change.
  if (o.holdsOnlyScalars() && holdsOnlyScalars()) {
    type = o.type;
    methodMark = o.methodMark;
    integer = o.integer;
    real = o.real;
    handler = o.handler;
    sourcePlace = o.sourcePlace;
    return;
  }
  if (o.refs != 1) {
    *this = o;
    return;
  }
  // `source` is the only reference: o dies when it goes, so move from it.
  // Our old containers are released only after the new ones are in place,
  // since they may hold the last reference to Values o refers to.
  std::vector<Ref> oldList = std::move(list);
  Scope oldAttributes = std::move(attributes);
  Ref oldOwner = std::move(owner);
  type = o.type;
  methodMark = o.methodMark;
  bytes = std::move(o.bytes);
  text = std::move(o.text);
  compiledBody_ = std::move(o.compiledBody_);
  integer = o.integer;
  real = o.real;
  handler = o.handler;
  sourcePlace = o.sourcePlace;
  argNames_ = std::move(o.argNames_);
  list = std::move(o.list);
  attributes = std::move(o.attributes);
  attributes.detach();
  owner = std::move(o.owner);
}

namespace {

void forgetCandidate(Value* v) noexcept;

}  // namespace

Value::~Value() {
  --liveRecordCount;
  if (gcCandidate) forgetCandidate(this);
}

namespace {

// Freed records, linked through their first bytes. The list is per thread and
// capped, so a burst of frees does not keep memory forever.
struct FreeRecord {
  FreeRecord* next;
};
#ifdef VORK_ADDRESS_SANITIZER
// Under the sanitizers every freed record goes back to the heap, so that a
// use after free is caught.
constexpr std::size_t kMaxFreeRecords = 0;
#else
constexpr std::size_t kMaxFreeRecords = 1 << 16;
#endif
thread_local FreeRecord* freeRecords = nullptr;
thread_local std::size_t freeCount = 0;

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
  if (v->gcCandidate || v->mayReferToOthers() || v->argNames_ || v->compiledBody_ ||
      v->text.capacity() != kInPlaceTextCapacity || v->bytes.capacity() != kInPlaceTextCapacity)
    return false;
  // Every member is empty and holds no memory: ending the record's life
  // without their destructors frees nothing less.
  --liveRecordCount;
  Value::operator delete(v, sizeof(Value));
  return true;
}

void* Value::operator new(std::size_t size) {
  if (size == sizeof(Value) && freeRecords) {
    FreeRecord* r = freeRecords;
    freeRecords = r->next;
    --freeCount;
    return r;
  }
  return ::operator new(size);
}

void Value::operator delete(void* p, std::size_t size) noexcept {
  if (size == sizeof(Value) && freeCount < kMaxFreeRecords) {
    auto* r = static_cast<FreeRecord*>(p);
    r->next = freeRecords;
    freeRecords = r;
    ++freeCount;
    return;
  }
  ::operator delete(p);
}

Ref Value::makeString(std::string s) {
  Ref r = make();
  r->type = Type::String;
  r->text = std::move(s);
  return r;
}

Ref Value::makeInteger(std::int64_t n) {
  Ref r = make();
  r->type = Type::Integer;
  r->integer = n;
  return r;
}

Ref Value::makeFloat(long double x) {
  Ref r = make();
  r->type = Type::Float;
  r->real = x;
  return r;
}

Ref Value::makeList(std::vector<Ref> items) {
  Ref r = make();
  r->type = Type::List;
  r->list = std::move(items);
  return r;
}

Ref Value::makeBytes(std::string b) {
  Ref r = make();
  r->type = Type::Bytes;
  r->bytes = std::move(b);
  return r;
}

Ref Value::makeFunc(std::string source) {
  Ref r = make();
  r->type = Type::Func;
  r->text = std::move(source);
  return r;
}

void Value::reset() {
  type = Type::Reset;
  text.clear();
  integer = 0;
  real = 0.0L;
  // Move the containers out first: dropping them may free Values that refer
  // back to this record.
  std::vector<Ref> oldList;
  oldList.swap(list);
  Scope oldAttributes = std::move(attributes);
  attributes = Scope();
  bytes.clear();
  argNames_.reset();
  compiledBody_.reset();
  methodMark = false;
  Ref oldOwner = std::move(owner);
  owner = Ref();
  handler = nullptr;
  sourcePlace = nullptr;
}

void Value::trimContainers() {
  if (type != Type::Bytes && !bytes.empty()) bytes.clear();
  if (type != Type::String && type != Type::Func && !text.empty()) text.clear();
  if (type != Type::Func && compiledBody_) compiledBody_.reset();
  if (type != Type::Integer) integer = 0;
  if (type != Type::Float) real = 0.0L;
  if (type != Type::List && !list.empty()) {
    std::vector<Ref> old;
    old.swap(list);
  }
  if (type != Type::Scaffold && !attributes.empty()) {
    Scope old = std::move(attributes);
    attributes = Scope();
    old.walk([](std::string_view, const Ref& slot) {
      if (slot) slot->reset();
    });
  }
}

const std::vector<std::string> Value::kNoArgNames;
const CodeRef Value::kNoCode;

void Value::setArgNames(std::vector<std::string> names) {
  if (names.empty())
    argNames_.reset();
  else
    argNames_ = std::make_unique<std::vector<std::string>>(std::move(names));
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
  if (Value::freeIfBare(v)) return;
  // Most other records refer to no other record: freeing them cannot free more.
  if (v->list.empty() && v->attributes.holdsNothing() && !v->owner) {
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
  for (const Ref& e : v.list)
    if (e) f(e.get());
  if (!v.attributes.holdsNothing() && !v.attributes.entriesShared())
    v.attributes.forEachOwnSlot([&](const Ref& m) {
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
    else if (v->attributes.entriesShared() && !v->gcCandidate)
      noteCycleCandidate(v);
  }
  for (const Ref& g : garbage) {
    std::vector<Ref> list = std::move(g->list);
    Scope attributes = std::move(g->attributes);
    Ref owner = std::move(g->owner);  // moving out leaves the record empty
  }
  garbage.clear();
  const std::size_t next = std::max<std::size_t>(kCollectAfter, graph.size() / 2);
  cycleCandidates.collectAt = static_cast<std::uint32_t>(std::min<std::size_t>(next, 1u << 30));
}

Ref makeScaffold(Scope members) {
  Ref s = Value::make();
  members.walk([&](std::string_view, const Ref& slot) {
    if (slot && slot->type == Type::Func) {
      slot->methodMark = true;
      slot->owner = s;
    }
  });
  s->type = Type::Scaffold;
  s->attributes = std::move(members);
  s->attributes.detach();
  return s;
}

namespace {

// The text an element shows in a display form: a string in quotes, anything
// else its text form; "" for an empty slot. False when that text would never
// end (the element contains itself).
bool shownText(const Value* v, std::string& out) {
  if (!v) return true;
  if (v->type != Type::String) return tryWriteText(*v, out);
  out += '"';
  out += v->text;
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
    if (x && y && x->type == Type::List && y->type == Type::List) {
      if (!met.insert({x, y}).second) continue;
      if (x->list.size() != y->list.size()) return false;
      for (std::size_t i = x->list.size(); i-- > 0;)
        todo.push_back({x->list[i].get(), y->list[i].get()});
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
  if (a.type == Type::Scaffold && b.type == Type::Scaffold) {
    if (a.attributes.size() != b.attributes.size()) return false;
    std::vector<std::pair<std::string_view, Value*>> left;
    a.attributes.walk([&](std::string_view n, const Ref& r) { left.push_back({n, r.get()}); });
    std::size_t i = 0;
    bool same = true;
    b.attributes.walk([&](std::string_view n, const Ref& r) {
      if (!same) return;
      if (left[i].first != n || left[i].second != r.get()) same = false;
      ++i;
    });
    return same;
  }
  if (a.type == Type::Integer && b.type == Type::Integer) return a.integer == b.integer;
  if (a.isNumeric() || b.isNumeric()) return toFloat(a) == toFloat(b);
  if (a.type == Type::String && b.type == Type::String) return a.text == b.text;
  return textFormsEqual(a, b);
}

}  // namespace vork
