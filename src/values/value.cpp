// value.cpp - construction, copying, reset and trimming of Value records,
// their release, and value equality.
#include "values/value.h"

#include <array>
#include <vector>

#include "values/convert.h"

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
  if (o.holdsOnlyScalars()) return;  // a number: nothing more to copy
  owner = o.owner;
  bytes = o.bytes;
  text = o.text;
  list = o.list;
  attributes = o.attributes.unshared();
  if (o.argNames_) argNames_ = std::make_unique<std::vector<std::string>>(*o.argNames_);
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

Value::~Value() = default;

namespace {

// Freed records, linked through their first bytes. The list is per thread and
// capped, so a burst of frees does not keep memory forever.
struct FreeRecord {
  FreeRecord* next;
};
constexpr std::size_t kMaxFreeRecords = 1 << 16;
thread_local FreeRecord* freeRecords = nullptr;
thread_local std::size_t freeCount = 0;
thread_local std::size_t liveRecords = 0;

}  // namespace

std::size_t Value::liveCount() {
  return liveRecords;
}

void* Value::operator new(std::size_t size) {
  ++liveRecords;
  if (size == sizeof(Value) && freeRecords) {
    FreeRecord* r = freeRecords;
    freeRecords = r->next;
    --freeCount;
    return r;
  }
  return ::operator new(size);
}

void Value::operator delete(void* p, std::size_t size) noexcept {
  --liveRecords;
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
  methodMark = false;
  Ref oldOwner = std::move(owner);
  owner = Ref();
  handler = nullptr;
  sourcePlace = nullptr;
}

void Value::trimContainers() {
  if (type != Type::Bytes && !bytes.empty()) bytes.clear();
  if (type != Type::String && type != Type::Func && !text.empty()) text.clear();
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

const std::vector<std::string>& Value::argNames() const {
  static const std::vector<std::string> kNone;
  return argNames_ ? *argNames_ : kNone;
}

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

namespace {

// Records noted by noteCycleCandidate, not yet checked. A freed record is
// taken out (its slot emptied), so the list never points to freed memory.
struct CycleCandidates {
  std::array<Value*, 64> at{};
  std::size_t count = 0;
  bool checking = false;  // collectPendingCycles is running
};
thread_local CycleCandidates candidates;

void forgetCandidate(Value* v) noexcept {
  for (std::size_t i = 0; i < candidates.count; ++i)
    if (candidates.at[i] == v) candidates.at[i] = nullptr;
  v->cycleCandidate = false;
}

}  // namespace

void noteCycleCandidate(Value* v) noexcept {
  if (v->cycleCandidate) return;
  if (candidates.checking) {
    collectOwnerCycle(v);  // freeing a cycle releases its members: check those at once
    return;
  }
  if (candidates.count == candidates.at.size()) {
    // Checking the others may free records that v is held by; keep v alive
    // meanwhile. Letting go of it afterwards notes it again.
    Ref keep(v);
    collectPendingCycles();
    return;
  }
  v->cycleCandidate = true;
  candidates.at[candidates.count++] = v;
}

void collectPendingCycles() noexcept {
  if (candidates.checking) return;
  candidates.checking = true;
  for (std::size_t i = 0; i < candidates.count; ++i) {
    Value* v = candidates.at[i];
    if (!v) continue;
    candidates.at[i] = nullptr;
    v->cycleCandidate = false;
    collectOwnerCycle(v);
  }
  candidates.count = 0;
  candidates.checking = false;
}

void destroyValue(Value* v) noexcept {
  if (v->cycleCandidate) forgetCandidate(v);
  // Most records refer to no other record: freeing them cannot free more.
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

namespace {

// True when every reference to the scaffold `s` comes from one of its own
// methods that nothing but `s`'s attributes holds.
bool onlyHeldByOwnMethods(const Value* s) {
  if (s->type != Type::Scaffold || s->refs > s->attributes.size()) return false;
  std::size_t selfRefs = 0;
  s->attributes.walk([&](std::string_view, const Ref& m) {
    if (m && m->methodMark && m->owner.get() == s && m->refs == 1) ++selfRefs;
  });
  return selfRefs == s->refs;
}

}  // namespace

void collectOwnerCycle(Value* v) noexcept {
  Value* s = v->type == Type::Scaffold ? v : v->owner.get();
  if (!s || !onlyHeldByOwnMethods(s)) return;
  Ref keep(s);  // s must outlive the release of its members
  Scope members = std::move(s->attributes);
  s->attributes = Scope();
  members.clear();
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
  return toText(a) == toText(b);
}

}  // namespace vork
