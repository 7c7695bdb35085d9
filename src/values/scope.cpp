// scope.cpp - the ordered name maps and the builtin table.
#include "values/scope.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "values/value.h"

namespace vork {

namespace {

[[noreturn, gnu::noinline, gnu::cold]] void failDisagreement(std::string_view name) {
  std::fprintf(stderr, "vork: a lookup cache found another slot for '%.*s' than a search\n",
               static_cast<int>(name.size()), name.data());
  std::abort();
}

}  // namespace

const Ref* Scope::checkedLookup(std::string_view name, const Ref* found) const {
  if (found != find(name)) failDisagreement(name);
  return found;
}

const Ref* ScopeView::checkedLookup(std::string_view name, const Ref* found) const {
  if (found != find(name)) failDisagreement(name);
  return found;
}

Scope& Scope::builtinTable() {
  static Scope table;
  return table;
}

namespace {

// Byte-wise (unsigned) order of names, a proper prefix first. Names are short,
// so an inline loop beats a call to memcmp.
inline bool nameLess(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

inline bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

// Entry lists of freed Scopes, kept with their capacity, per thread: a call
// makes one Scope and drops it, and taking a list from here spares both
// allocations. Lists that grew large are not kept. At thread exit the kept
// lists are freed, and lists dropped after that (by static destructors) are
// simply freed too.
struct Scope::Pool {
  static constexpr std::size_t kMax = 256;
  static constexpr std::size_t kMaxCapacity = 64;
  Shared* kept[kMax];
  std::size_t size = 0;
  // Set when the pool is gone at thread exit; a plain flag of its own, so it
  // stays readable after the pool is destroyed.
  static inline thread_local bool closed = false;
  ~Pool() {
    closed = true;
    while (size > 0) delete kept[--size];
  }
};
thread_local Scope::Pool Scope::pool_;

namespace {
const FixedName kPositionalNames[] = {FixedName("arg0"), FixedName("arg1"), FixedName("arg2"),
                                      FixedName("arg3"), FixedName("arg4"), FixedName("arg5"),
                                      FixedName("arg6"), FixedName("arg7"), FixedName("arg8"),
                                      FixedName("arg9"), FixedName("self")};
const FixedName* const kPositionalInOrder[] = {
    &kPositionalNames[0], &kPositionalNames[1], &kPositionalNames[2], &kPositionalNames[3],
    &kPositionalNames[4], &kPositionalNames[5], &kPositionalNames[6], &kPositionalNames[7],
    &kPositionalNames[8], &kPositionalNames[9], &kPositionalNames[10]};
}  // namespace

const FixedName* const* positionalArgumentNames() {
  return kPositionalInOrder;
}

Scope::Shared* Scope::newShared() {
  Pool& pool = pool_;
  if (Pool::closed || pool.size == 0) return new Shared{1, {}};
  Shared* kept = pool.kept[--pool.size];
  kept->refs = 1;
  namesChanged(kept);
  return kept;
}

void Scope::dropShared(Shared* s) noexcept {
  // Emptying the list may free Values whose own Scopes come back here.
  s->list.clear();
  Pool& pool = pool_;
  if (Pool::closed || pool.size == Pool::kMax || s->list.capacity() > Pool::kMaxCapacity) {
    delete s;
    return;
  }
  s->baseFirst = s->baseSecond = nullptr;
  s->ownMask = s->beneathMask = 0;
  s->sameAs = nullptr;
  s->builtinsBeneath = false;
  s->root = nullptr;
  s->aboveRootMask = 0;
  s->depth = 0;
  std::fill(std::begin(s->found), std::end(s->found), nullptr);
  pool.kept[pool.size++] = s;
}

Scope::Scope(const Scope& o)
    : shared_(o.shared_), withBuiltins_(o.withBuiltins_), builtinNamed_(o.builtinNamed_) {
  if (shared_) ++shared_->refs;
}

Scope& Scope::operator=(const Scope& o) {
  if (this != &o) {
    Scope copy(o);
    *this = std::move(copy);
  }
  return *this;
}

const Scope::Entries Scope::kNoEntries;

void Scope::releaseEntries(Shared* s) noexcept {
  if (--s->refs == 0) dropShared(s);
}

void Scope::releaseShared() noexcept {
  Shared* old = shared_;
  shared_ = nullptr;
  releaseEntries(old);
}

Scope Scope::unshared() const {
  return unsharedWith([](const Ref& v) { return v; });
}

Scope::Entries& Scope::ownEntries() {
  if (!shared_) {
    shared_ = newShared();
  } else if (shared_->refs > 1) {
    // A copy is nearly always made to add names (a call binding its
    // arguments), so leave room for a few.
    Shared* copy = newShared();
    copy->list.reserve(shared_->list.size() + 4);
    copy->list = shared_->list;
    copy->ownMask = shared_->ownMask;
    copy->namesStamp = shared_->namesStamp;  // the same names: see Shared
    rekey(copy);
    sameBase(*shared_, *copy);
    --shared_->refs;
    shared_ = copy;
  }
  return shared_->list;
}

void Scope::sameBase(const Shared& from, Shared& to) {
  to.baseFirst = from.baseFirst;
  to.baseSecond = from.baseSecond;
  to.depth = from.depth;
  to.beneathMask = from.beneathMask;
  to.builtinsBeneath = from.builtinsBeneath;
  to.root = from.root;
  to.aboveRootMask = from.aboveRootMask;
}

// Inline into its two callers, which each ask for one kind.
[[gnu::always_inline]] inline Scope Scope::layerBeside(bool withOwnEntries) const {
  Scope made;
  made.shared_ = newShared();
  if (withOwnEntries) {
    made.shared_->list.reserve(shared_->list.size() + 2);
    made.shared_->list = shared_->list;
    made.shared_->ownMask = shared_->ownMask;
    made.builtinNamed_ = builtinNamed_;
  }
  sameBase(*shared_, *made.shared_);
  made.withBuiltins_ = withBuiltins_;
  return made;
}

Scope::Entries::const_iterator Scope::lowerBound(std::string_view name) const {
  const Entries& list = entries();
  return std::lower_bound(list.begin(), list.end(), name,
                          [](const Entry& e, std::string_view n) { return nameLess(e.name, n); });
}

Scope::Entries::iterator Scope::lowerBound(std::string_view name) {
  Entries& list = ownEntries();
  return std::lower_bound(list.begin(), list.end(), name,
                          [](const Entry& e, std::string_view n) { return nameLess(e.name, n); });
}

namespace {

// A filter over the builtins' names, by length, first and last byte: most
// names are not a builtin's, and this tells so without a search.
constexpr std::size_t kFilterBits = 4096;
bool builtinFilter[kFilterBits] = {};

std::size_t filterIndex(std::string_view name) {
  auto first = static_cast<unsigned char>(name.front());
  auto last = static_cast<unsigned char>(name.back());
  return ((name.size() * 31 + first) * 131 + last) % kFilterBits;
}

}  // namespace

const Scope::Entry* Scope::builtinEntry(std::string_view name) {
  if (name.empty() || (shortcutsEnabled && !builtinFilter[filterIndex(name)])) return nullptr;
  const Scope& table = builtinTable();
  auto it = table.lowerBound(name);
  return it != table.entries().end() && sameName(it->name, name) ? &*it : nullptr;
}

const Ref* Scope::builtinSlot(std::string_view name) {
  const Entry* e = builtinEntry(name);
  return e ? &e->value : nullptr;
}

bool Scope::isBuiltinName(std::string_view name) {
  // The filter alone answers for most names, without a call (a shortcut:
  // the general path is the search).
  if (name.empty() || (shortcutsEnabled && !builtinFilter[filterIndex(name)])) return false;
  return builtinEntry(name) != nullptr;
}

Ref& Scope::insertAt(Entries::iterator at, std::string_view name, Ref value) {
  if (this == &builtinTable()) {
    if (!name.empty()) builtinFilter[filterIndex(name)] = true;
  } else if (isBuiltinName(name)) {
    ++builtinNamed_;
  }
  Entries& list = ownEntries();
  namesChanged(shared_);
  shared_->ownMask |= nameBit(name);
  return list.insert(at, Entry{name, std::move(value)})->value;
}

std::ptrdiff_t Scope::indexOf(std::string_view name) const {
  if (!shared_ || (shortcutsEnabled && !(shared_->ownMask & nameBit(name)))) return -1;
  auto it = lowerBound(name);
  if (it != entries().end() && sameName(it->name, name)) return it - entries().begin();
  return -1;
}

void Scope::setAll(std::vector<std::pair<std::string_view, Ref>>& bindings) {
  if (bindings.empty()) return;
  // Sorted by name; of equal names the last binding wins, as with set().
  // An insertion sort: it is stable, and the few bindings of a call come
  // nearly in order.
  for (std::size_t i = 1; i < bindings.size(); ++i)
    for (std::size_t j = i; j > 0 && nameLess(bindings[j].first, bindings[j - 1].first); --j)
      std::swap(bindings[j], bindings[j - 1]);
  if (shared_ && shared_->refs == 1 && shared_->list.empty()) {
    // Nothing to merge with (a call's fresh argument layer): bind in place.
    shared_->list.reserve(bindings.size());
    const bool isTable = this == &builtinTable();
    for (std::size_t j = 0; j < bindings.size(); ++j) {
      if (j + 1 < bindings.size() && sameName(bindings[j].first, bindings[j + 1].first)) continue;
      std::string_view name = bindings[j].first;
      if (!isTable && isBuiltinName(name)) ++builtinNamed_;
      shared_->ownMask |= nameBit(name);
      shared_->list.emplace_back(name, std::move(bindings[j].second));
    }
    namesChanged(shared_);
    return;
  }
  const Entries& old = entries();
  Shared* made = newShared();
  std::size_t builtinNamesAdded = 0;
  try {
    Entries& merged = made->list;
    merged.reserve(old.size() + bindings.size());
    auto a = old.begin();
    for (std::size_t j = 0; j < bindings.size(); ++j) {
      if (j + 1 < bindings.size() && sameName(bindings[j].first, bindings[j + 1].first)) continue;
      std::string_view name = bindings[j].first;
      while (a != old.end() && nameLess(a->name, name)) merged.push_back(*a++);
      if (a != old.end() && sameName(a->name, name)) {
        merged.emplace_back(a->name, std::move(bindings[j].second));
        ++a;
        continue;
      }
      if (this != &builtinTable() && isBuiltinName(name)) ++builtinNamesAdded;
      merged.emplace_back(name, std::move(bindings[j].second));
    }
    for (; a != old.end(); ++a) merged.push_back(*a);
  } catch (...) {
    dropShared(made);  // out of memory while building: the Scope stays as it was
    throw;
  }
  // New entries, so a new stamp; the old ones go only after the new are in
  // place (dropping them may free Values whose Scopes refer back here).
  builtinNamed_ += builtinNamesAdded;
  Shared* previous = shared_;
  remask(made);
  if (previous) sameBase(*previous, *made);  // a layer stays over its base
  shared_ = made;
  if (previous) releaseEntries(previous);
}

bool Scope::isBuiltinName(const FixedName& fixed, std::uint64_t tableKey) {
  if (fixed.tableKey != tableKey) {
    fixed.builtin = isBuiltinName(fixed.name);
    fixed.tableKey = tableKey;
  }
  return fixed.builtin;
}

// The names go in as they come. No new stamp: the layer took a fresh one
// when it was made, and no lookup has seen it since.
[[gnu::always_inline]] inline void Scope::bindIntoFresh(const FixedName* const* names, Ref* values,
                                                        std::size_t n) {
  const std::uint64_t tableKey = builtinTable().lookupKey();
  Shared& s = *shared_;
  s.list.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const FixedName& fixed = *names[i];
    if (isBuiltinName(fixed, tableKey)) ++builtinNamed_;
    s.ownMask |= fixed.bit;
    s.list.emplace_back(fixed.name, std::move(values[i]));  // made in place
  }
  s.sameAs = nullptr;  // it has entries of its own now
  rekey(&s);
}

void Scope::bindInOrder(const FixedName* const* names, Ref* values, std::size_t n) {
  if (n == 0) return;
  if (!shared_ || shared_->refs != 1 || !shared_->list.empty()) [[unlikely]]
    return bindInOrderMerging(names, values, n);
  bindIntoFresh(names, values, n);
  namesChanged(shared_);
}

void Scope::bindInOrderMerging(const FixedName* const* names, Ref* values, std::size_t n) {
  const std::uint64_t tableKey = builtinTable().lookupKey();
  Entries& list = ownEntries();
  if (list.empty()) list.reserve(n);
  // One pass: each name is looked for from where the one before it went.
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i, ++at) {
    const FixedName& fixed = *names[i];
    std::string_view name = fixed.name;
    while (at < list.size() && nameLess(list[at].name, name)) ++at;
    if (at < list.size() && sameName(list[at].name, name)) {
      list[at].value = std::move(values[i]);
      continue;
    }
    if (isBuiltinName(fixed, tableKey)) ++builtinNamed_;
    shared_->ownMask |= nameBit(name);
    Entry made{fixed.name, std::move(values[i])};
    if (at == list.size())
      list.push_back(std::move(made));
    else
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(made));
  }
  namesChanged(shared_);
}

const Ref* Scope::find(std::string_view name) const {
  const Entry* e = findEntry(name, false);
  return e ? &e->value : nullptr;
}

const Ref* Scope::findBelowOwn(std::string_view name) const {
  const Entry* e = entryBelowOwn(name, false);
  return e ? &e->value : nullptr;
}

// `builtinsSeen`: a layer above binds the builtins and `name` is none of
// theirs, so no layer below need ask again.
const Scope::Entry* Scope::findEntry(std::string_view name, bool builtinsSeen) const {
  if (!hasNoOwnEntries() && (!shortcutsEnabled || (shared_->ownMask & nameBit(name)))) {
    auto it = lowerBound(name);
    if (it != entries().end() && sameName(it->name, name)) return &*it;
  }
  return entryBelowOwn(name, builtinsSeen);
}

const Scope::Entry* Scope::entryBelowOwn(std::string_view name, bool builtinsSeen) const {
  if (withBuiltins_ && !builtinsSeen) {
    if (const Entry* builtin = builtinEntry(name)) return builtin;
    builtinsSeen = true;
  }
  if (!layered()) return nullptr;
  Shared& s = *shared_;
  if (shortcutsEnabled) {
    if (!(s.beneathMask & nameBit(name)) && (builtinsSeen || !s.builtinsBeneath)) return nullptr;
    for (const Entry* e : s.found)
      if (e && sameName(e->name, name)) return e;
  }
  const Entry* e = s.baseFirst->findEntry(name, builtinsSeen);
  if (!e && s.baseSecond) e = s.baseSecond->findEntry(name, builtinsSeen);
  if (e && shortcutsEnabled) {
    s.found[s.nextFound] = e;
    s.nextFound = (s.nextFound + 1) % Shared::kRemembered;
  }
  return e;
}

Ref& Scope::lookUpOrInsert(std::string_view name) {
  auto it = lowerBound(name);  // makes the entries this Scope's own
  if (it != shared_->list.end() && sameName(it->name, name)) return it->value;
  // A name seen beneath (a builtin, or in a layer's base) gets a shadowing
  // entry that starts out bound to the same Value.
  Ref initial;
  if (const Ref* below = findBelowOwn(name)) initial = *below;
  return insertAt(it, name, std::move(initial));
}

Ref& Scope::slotToStore(std::string_view name) {
  auto it = lowerBound(name);  // makes the entries this Scope's own
  if (it != shared_->list.end() && sameName(it->name, name)) return it->value;
  return insertAt(it, name, Ref());
}

// Out of line: setAt's usual path stays short.
[[gnu::noinline]] void Scope::rebindOwnedAt(std::uint32_t index, Ref value) {
  ownEntries()[index].value = std::move(value);
}

void Scope::setAtElsewhere(std::uint32_t& hint, std::string_view name, Ref value) {
  if (!shortcutsEnabled) return set(name, std::move(value));
  if (entryAt(hint, name)) return rebindOwnedAt(hint, std::move(value));  // entries shared
  Ref& slot = slotToStore(name);
  // Where the entry is now, worked out before the store (which may free the
  // Value it replaces): the next setAt finds it there.
  const auto at =
      static_cast<std::size_t>(reinterpret_cast<const char*>(&slot) -
                               reinterpret_cast<const char*>(&shared_->list.front().value)) /
      sizeof(Entry);
  if (at <= UINT32_MAX) hint = static_cast<std::uint32_t>(at);
  slot = std::move(value);
}

bool Scope::slotsBeneathOwn(std::vector<const Ref*>& slots) const {
  slots.clear();
  if (!layered()) return false;
  for (const Entry& e : shared_->list) {
    const Entry* beneath = entryBelowOwn(e.name, false);
    if (!beneath) return false;
    slots.push_back(&beneath->value);
  }
  return true;
}

const Scope* Scope::secondWorthReading(const Scope* first, const Scope* second) {
  // A Scope that shows nothing adds nothing to the walk; one seen twice
  // (an until pass reads its loop scope as both) is read once.
  return second && !second->showsNoName() && second != first ? second : nullptr;
}

Scope Scope::layerOver(const Scope* first, const Scope* second) {
  second = secondWorthReading(first, second);
  if (first && first->showsNoName()) first = nullptr;
  if (!first) std::swap(first, second);
  Scope layer;
  if (!first) return layer;
  unsigned depth = 1 + std::max(depthOf(first), depthOf(second));
  if (depth > kMaxLayers) [[unlikely]] {
    // A layer over one layer (a call deep in a recursion) takes that
    // layer's place beside it instead, with a copy of its few own entries:
    // lookups walk no deeper, and the chain beneath is not copied.
    if (!second && first->layered()) return first->layerBeside(true);
    return ScopeView{first, second}.materialize();
  }
  layer.shared_ = newShared();
  layer.shared_->baseFirst = first;
  layer.shared_->baseSecond = second;
  layer.shared_->depth = depth;
  layer.shared_->beneathMask = visibleMask(first) | visibleMask(second);
  layer.shared_->builtinsBeneath = showsBuiltins(first) || showsBuiltins(second);
  if (!second) {
    layer.shared_->sameAs = first;
    rekey(layer.shared_);
    const Shared* below = first->shared_;
    if (first->layered() && !below->baseSecond) {  // one more on a chain
      layer.shared_->root = below->root;
      layer.shared_->aboveRootMask = below->ownMask | below->aboveRootMask;
    } else {
      layer.shared_->root = first;
    }
  }
  return layer;
}

[[gnu::noinline]] Scope Scope::argumentLayerBeside(const Scope* first, const Scope* second,
                                                   const FixedName* const* names, std::size_t n) {
  if (!secondWorthReading(first, second) && first->layered() && first->builtinNamed_ == 0) {
    const Entries& own = first->shared_->list;
    bool replaced = own.size() <= n;
    for (std::size_t i = 0; replaced && i < own.size(); ++i)
      replaced = first->entryAt(i, names[i]->name) != nullptr;
    if (replaced) return first->layerBeside(false);
  }
  return layerOver(first, second);
}

Scope Scope::argumentLayerOver(const Scope* first, const Scope* second,
                               const FixedName* const* names, Ref* values, std::size_t n) {
  Scope layer = first && first->shared_ && first->shared_->depth >= kMaxLayers
                    ? argumentLayerBeside(first, second, names, n)
                    : layerOver(first, second);
  if (n == 0) return layer;
  // A layer over nothing is no layer: an empty Scope, bound the usual way.
  if (!layer.shared_ || layer.shared_->refs != 1 || !layer.shared_->list.empty()) [[unlikely]] {
    layer.bindInOrder(names, values, n);
    return layer;
  }
  layer.bindIntoFresh(names, values, n);
  return layer;
}

Scope Scope::flattened() const {
  if (!layered()) return *this;
  // This layer's own entries and builtins, then its base merged beneath.
  Scope own;
  if (!shared_->list.empty()) {
    own.shared_ = newShared();
    own.shared_->list = shared_->list;
    own.shared_->ownMask = shared_->ownMask;
  }
  own.withBuiltins_ = withBuiltins_;
  own.builtinNamed_ = builtinNamed_;
  const Scope* second = shared_->baseSecond;
  return merge(own, second ? merge(*shared_->baseFirst, *second) : shared_->baseFirst->flattened());
}

void Scope::bindBuiltinsOverriding() {
  if (shared_ && shared_->sameAs && !shared_->sameAs->builtinsBound()) {
    shared_->sameAs = nullptr;
    rekey(shared_);
  }
  if (builtinNamed_ > 0) {
    std::erase_if(ownEntries(), [](const Entry& e) { return isBuiltinName(e.name); });
    namesChanged(shared_);
    builtinNamed_ = 0;
  }
  withBuiltins_ = true;
}

std::size_t Scope::size() const {
  if (layered()) return flattened().size();
  if (!withBuiltins_) return entries().size();
  return entries().size() + builtinTable().entries().size() - builtinNamed_;
}

Scope Scope::merge(const Scope& first, const Scope& second) {
  if (first.layered() || second.layered()) return merge(first.flattened(), second.flattened());
  const Entries& one = first.entries();
  const Entries& two = second.entries();
  // One side adds nothing: share the other's entries. (Both sides are the
  // same entries in an until pass, which sees its loop scope twice.)
  if (two.empty() || first.shared_ == second.shared_) {
    Scope result = first;
    result.withBuiltins_ = first.withBuiltins_ || second.withBuiltins_;
    return result;
  }
  if (one.empty() && (!first.withBuiltins_ || second.builtinNamed_ == 0)) {
    Scope result = second;
    result.withBuiltins_ = first.withBuiltins_ || second.withBuiltins_;
    return result;
  }
  Scope result;
  Entries& out = result.ownEntries();
  out.reserve(one.size() + two.size());
  // A sorted merge of both entry lists; where both have a name, first wins.
  // Entries of second that are builtin names are shadowed when first holds
  // the builtins.
  auto a = one.begin();
  auto b = two.begin();
  auto takeSecond = [&](const Entry& e) {
    if (first.withBuiltins_ && isBuiltinName(e.name)) return;
    out.push_back(e);
  };
  while (a != one.end() && b != two.end()) {
    if (nameLess(a->name, b->name)) {
      out.push_back(*a++);
    } else if (nameLess(b->name, a->name)) {
      takeSecond(*b++);
    } else {
      out.push_back(*a++);
      ++b;
    }
  }
  for (; a != one.end(); ++a) out.push_back(*a);
  for (; b != two.end(); ++b) takeSecond(*b);
  remask(result.shared_);
  result.withBuiltins_ = first.withBuiltins_ || second.withBuiltins_;
  if (first.builtinNamed_ == 0 && second.builtinNamed_ == 0) {
    result.builtinNamed_ = 0;
  } else {
    result.builtinNamed_ = static_cast<std::size_t>(std::count_if(
        out.begin(), out.end(), [](const Entry& e) { return isBuiltinName(e.name); }));
  }
  return result;
}

// What findCached's inline part leaves: a First entry that is gone, a name
// beneath Scopes whose names changed, the other places.
const Ref* ScopeView::findCachedAgain(std::string_view name, LookupCache& cache) const {
  // Known from now on: a name that is no argument's never reads the frames.
  if (cache.argument == LookupCache::kArgumentUnknown) cache.argument = argumentOf(name);
  switch (cache.where) {
    case LookupCache::Second:
      if (second && namesKeyOf(first) == cache.firstKey)
        if (const Ref* r = second->entryAt(cache.index, name)) {
          cache.secondKey = keyOf(second);
          cache.slot = r;
          return r;
        }
      break;
    case LookupCache::Beneath:
    case LookupCache::BeneathRoot:  // the root did not find it (findCached asked)
      return findCachedBelow(name, cache);
    case LookupCache::Missing:
      // The inline part found the second Scope's names changed (both keys
      // unchanged return there). Still missing from it: so it stays until
      // they change again.
      if (namesKeyOf(first) == cache.firstKey && (!second || !second->contains(name))) {
        cache.secondKey = namesKeyOf(second);
        return nullptr;
      }
      break;
    case LookupCache::First:
    case LookupCache::Nowhere:
      break;
  }
  return findAndRemember(name, cache);
}

const Ref* ScopeView::findAndRemember(std::string_view name, LookupCache& cache,
                                      bool withOwner) const {
  cache.where = LookupCache::Nowhere;
  const Scope* order[2] = {first, second};
  for (int side = 0; side < 2; ++side) {
    const Scope* s = order[side];
    if (!s) continue;
    std::ptrdiff_t i = s->indexOf(name);
    if (i >= 0 && static_cast<std::uint64_t>(i) <= UINT32_MAX) {
      cache.where = side == 0 ? LookupCache::First : LookupCache::Second;
      cache.index = static_cast<std::uint32_t>(i);
      // First: the slot is first's; Second: first must still lack the name.
      cache.firstKey = side == 0 ? keyOf(first) : namesKeyOf(first);
      cache.secondKey = keyOf(second);  // Second: the slot is second's
      cache.slot = s->entryAt(cache.index, name);
      return cache.slot;
    }
    if (i >= 0) return s->find(name);  // too far in to remember
    if (const Ref* b = s->findBelowOwn(name)) {
      cache.where = LookupCache::Beneath;
      cache.firstKey = namesKeyOf(first);
      cache.secondKey = namesKeyOf(second);
      cache.slot = b;
      Scope::rememberRoot(side == 0 ? first : nullptr, name, b, cache);
      if (withOwner)
        Scope::rememberOwner(side == 0 ? first : nullptr, name, b, cache);
      else
        cache.owner = nullptr;
      return b;
    }
  }
  cache.where = LookupCache::Missing;
  cache.firstKey = namesKeyOf(first);
  cache.secondKey = namesKeyOf(second);
  return nullptr;
}

// Inline into its one caller, findCachedBelow, which a hit returns through.
[[gnu::always_inline]] inline const Ref* Scope::findOnChain(const Scope* from,
                                                            std::string_view name,
                                                            LookupCache& cache) {
  const std::uint64_t bit = cache.bit;
  for (const Scope* s = from; s;) {
    const Shared* sh = s->shared_;
    if (s == cache.owner && sh && sh->stamp == cache.ownerStamp) return cache.slot;
    if (sh && (sh->ownMask & bit)) {
      // The same place in another Scope (an argument in a new call's
      // layer): that Scope is the owner from now on.
      const Ref* r = s->entryAt(cache.index, name);
      if (r) {
        cache.owner = s;
        cache.ownerStamp = sh->stamp;
        cache.slot = r;
      }
      return r;
    }
    if (s->withBuiltins_ && cache.builtin) return cache.inTable ? cache.slot : nullptr;
    if (!sh) return nullptr;
    s = nextOnChain(*sh, bit, cache.builtin);
  }
  return nullptr;
}

inline const Scope* Scope::nextOnChain(const Shared& layer, std::uint64_t bit, bool builtin) {
  const Scope* first = layer.baseFirst;
  const Scope* second = layer.baseSecond;
  if (second && !(visibleMask(first) & bit) && !(builtin && showsBuiltins(first))) return second;
  return first;
}

const Ref* ScopeView::findCachedBelow(std::string_view name, LookupCache& cache) const {
  if (cache.owner)
    if (const Ref* r = Scope::findOnChain(first, name, cache)) {
      // Found as a search would: true while the Scopes keep their names.
      cache.firstKey = namesKeyOf(first);
      cache.secondKey = namesKeyOf(second);
      // Through a root of layers from now on, when this chain has one that
      // finds it (a site that met a chain without one, in the outermost
      // call of a recursion, would otherwise walk the chain ever after).
      Scope::rememberRoot(first, name, r, cache);
      return r;
    }
  // Found beneath once more in other Scopes: worth the owner's walk from now
  // on (a site run only once, as exec'd text is, never pays for it).
  return findAndRemember(name, cache, true);
}

void Scope::rememberAtRoot(const Shared& from, std::string_view name, const Ref* slot,
                           LookupCache& cache) {
  const Shared* root = from.root->shared_;
  unsigned index = nameBitIndex(name);
  // A builtin's name may be hidden by a layer that binds the builtins.
  if (!root || ((from.ownMask | from.aboveRootMask) >> index & 1) || isBuiltinName(name)) return;
  // Found beneath: `slot` is the cache's slot too (findAtRoot answers it).
  if (slot != cache.slot) return;
  cache.rootStamp = root->stamp;
  cache.bit = std::uint64_t(1) << index;
  cache.where = LookupCache::BeneathRoot;
}

void Scope::rememberOwner(const Scope* from, std::string_view name, const Ref* slot,
                          LookupCache& cache) {
  cache.owner = nullptr;
  auto holds = [slot](const Scope& s) {
    const Entries& list = s.entries();
    return !list.empty() && slot >= &list.front().value && slot <= &list.back().value;
  };
  const Scope& table = builtinTable();
  cache.bit = nameBit(name);
  cache.builtin = isBuiltinName(name);
  cache.inTable = holds(table);
  if (cache.inTable) {
    cache.owner = &table;
    return;
  }
  for (const Scope* s = from; s && s->shared_;
       s = nextOnChain(*s->shared_, cache.bit, cache.builtin)) {
    if (holds(*s)) {
      cache.owner = s;
      cache.ownerStamp = s->shared_->stamp;
      const Entries& list = s->entries();
      std::size_t at =
          static_cast<std::size_t>(reinterpret_cast<const char*>(slot) -
                                   reinterpret_cast<const char*>(&list.front().value)) /
          sizeof(Entry);
      if (at > UINT32_MAX) cache.owner = nullptr;
      cache.index = static_cast<std::uint32_t>(at);
      return;
    }
  }
}

Scope ScopeView::materialize() const {
  Scope flat;
  if (!first)
    flat = second ? *second : Scope();
  else if (!second)
    flat = *first;
  else
    flat = Scope::merge(*first, *second);
  if (frame) bindFrameArguments(flat);
  return flat;
}

std::int8_t ScopeView::argumentOf(std::string_view name) {
  if (name.size() == 4 && name.substr(0, 3) == "arg" && name[3] >= '0' && name[3] <= '9')
    return static_cast<std::int8_t>(name[3] - '0');
  return name == "self" ? static_cast<std::int8_t>(kFixedPositional) : -1;
}

Scope ScopeView::layer() const {
  Scope made = Scope::layerOver(first, second);
  if (frame) bindFrameArguments(made);
  return made;
}

void ScopeView::bindFrameArguments(Scope& scope) const {
  // Argument i of the innermost frame that has one: frames beneath have at
  // least as many only when the inner call was given fewer.
  const FixedName* const* positional = positionalArgumentNames();
  const FixedName* names[kFixedPositional + 1];
  Ref values[kFixedPositional + 1];
  std::size_t count = 0;
  const Ref* self = nullptr;
  for (const CallFrame* f = frame; f; f = f->parent) {
    for (; count < f->count; ++count) values[count] = f->values[count];
    if (!self) self = f->self;
  }
  std::copy(positional, positional + count, names);
  if (self) {
    names[count] = positional[kFixedPositional];
    values[count++] = *self;
  }
  scope.bindInOrder(names, values, count);
}

const Ref* ScopeView::findInFrames(std::string_view name, std::int8_t& argument) const {
  if (argument == LookupCache::kArgumentUnknown) argument = argumentOf(name);
  if (argument < 0) return nullptr;
  const auto i = static_cast<std::size_t>(argument);
  if (i == kFixedPositional) {
    for (const CallFrame* f = frame; f; f = f->parent)
      if (f->self) return f->self;
    return nullptr;
  }
  for (const CallFrame* f = frame; f; f = f->parent)
    if (i < f->count) return &f->values[i];
  return nullptr;
}

}  // namespace vork
