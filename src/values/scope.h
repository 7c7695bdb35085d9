// scope.h - ordered name -> Value maps, and the process-wide builtin table.
//
// One Scope type serves every naming context: the working Scopes of a block
// run, the argument Scope of a call, the attributes of a class or instance and
// the BuiltinTable itself. Names are ordered byte-wise (unsigned), a proper
// prefix first; every walk goes in that order.
//
// Binding the builtins. Every block run binds each builtin into its outer
// Scope, replacing whatever that Scope held under the name. Doing this literally
// costs 55 insertions per run; instead a Scope carries a flag `withBuiltins_`
// that makes the whole BuiltinTable part of its content. An entry whose name is
// also a builtin's then overrides the builtin (it was rebound after the
// binding). `bindBuiltins` drops such overrides and sets the flag, which is
// exactly "bind every builtin, replacing same-named entries", in O(1) when no
// override exists. To every reader the Scope looks like the plain map.
//
// Representation: a vector of entries sorted by name, shared between copies
// until one of them changes (copy on write, with a plain count: everything
// runs on one thread). Scopes are copied far more often than they change:
// every call, compare block and loop copies the names its run sees, and most
// of those copies are only read. Slots returned by find/lookUpOrInsert are
// valid until the next change of the Scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "values/name.h"
#include "values/ref.h"

namespace vork {

class Scope {
 public:
  Scope() = default;
  Scope(const Scope& other);
  Scope(Scope&& other) noexcept;
  Scope& operator=(const Scope& other);
  Scope& operator=(Scope&& other) noexcept;
  ~Scope() { release(); }

  // The slot stored under `name`, or nullptr when the Scope has no such entry.
  // A present entry may hold no Value (an empty Ref).
  const Ref* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // The slot under `name`; a missing name is added first with no Value.
  Ref& lookUpOrInsert(std::string_view name);
  // Binds `name` to `value`, replacing an entry of that name.
  void set(std::string_view name, Ref value) { lookUpOrInsert(name) = std::move(value); }

  // Binds every builtin into this Scope, replacing same-named entries.
  void bindBuiltins();
  // True when bindBuiltins would change nothing.
  bool builtinsBound() const { return withBuiltins_ && builtinNamed_ == 0; }

  void clear();
  // A copy that shares nothing with this Scope. Attribute maps are copied this
  // way, so that the cycle collector can count each member reference exactly
  // (see collectCycles).
  Scope unshared() const;
  // Makes the entries this Scope's own if they are shared.
  void detach() {
    if (shared_ && shared_->refs > 1) ownEntries();
  }
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // True when the Scope refers to no Value of its own (cheaper than empty();
  // the builtins are not counted).
  bool holdsNothing() const { return !shared_ || shared_->list.empty(); }
  // Null when the Scope surely refers to no Value (cheaper still: an empty
  // entry list may answer non-null).
  const void* valuesIfAny() const { return shared_; }

  // The slot of entry `index` when that entry is named `name`, else nullptr.
  const Ref* entryAt(std::size_t index, std::string_view name) const {
    const Entries& list = entries();
    if (index >= list.size()) return nullptr;
    const Entry& e = list[index];
    std::string_view have = e.name;
    if (have.size() != name.size()) return nullptr;
    for (std::size_t i = 0; i < name.size(); ++i)  // names are short: no call to memcmp
      if (have[i] != name[i]) return nullptr;
    return &e.value;
  }
  // The index of the entry named `name` (builtins not counted), or -1.
  std::ptrdiff_t indexOf(std::string_view name) const;
  bool holdsBuiltins() const { return withBuiltins_; }
  // The builtin table's slot for `name`, or nullptr.
  static const Ref* builtinSlot(std::string_view name);

  // Binds every (name, value) pair as set() would, one after the other, but
  // in one pass over the entries (a call binding its arguments).
  void setAll(std::vector<std::pair<std::string_view, Ref>>& bindings);

  // Stands for what a lookup in this Scope can find: equal keys mean the
  // same names in the same slots (and the builtins bound or not).
  std::uint64_t lookupKey() const {
    return (shared_ ? shared_->stamp << 1 : 0) | static_cast<std::uint64_t>(withBuiltins_);
  }

  // Calls f(slot) for the slot of every entry of this Scope's own (the
  // builtins it binds are not its own).
  template <class F>
  void forEachOwnSlot(F&& f) const {
    for (const Entry& e : entries()) f(e.value);
  }
  // True when the entries are shared with another Scope (copy on write).
  bool entriesShared() const { return shared_ && shared_->refs > 1; }

  // Calls f(name, slot) for every entry in name order (name: a string_view).
  template <class F>
  void walk(F&& f) const;

  // Every entry of `first`, plus every entry of `second` whose name `first`
  // lacks (first wins).
  static Scope merge(const Scope& first, const Scope& second);

  // The process-wide table of builtins; filled once at start-up.
  static Scope& builtinTable();

 private:
  struct Entry {
    Name name;
    Ref value;
  };
  using Entries = std::vector<Entry>;
  struct Shared {
    std::size_t refs;
    Entries list;
    // Identifies these entries as they are now: taken from a process-wide
    // counter when the entries are made and again whenever a name is added
    // or removed, so no two states of any Scope ever share a stamp. Lookup
    // caches (ScopeView::findCached) compare it.
    std::uint64_t stamp = nextStamp();
  };
  static std::uint64_t nextStamp() {
    static std::uint64_t counter = 0;
    return ++counter;
  }
  static const Entries kNoEntries;
  const Entries& entries() const { return shared_ ? shared_->list : kNoEntries; }
  // Entry lists come from and go back to a pool (see scope.cpp).
  static Shared* newShared();
  static void dropShared(Shared* s) noexcept;
  // The entries, made this Scope's own first when they are shared.
  Entries& ownEntries();
  void release() noexcept {
    if (shared_) releaseShared();
  }
  void releaseShared() noexcept;
  static bool isBuiltinName(std::string_view name);
  // The first entry whose name is not less than `name`.
  Entries::const_iterator lowerBound(std::string_view name) const;
  Entries::iterator lowerBound(std::string_view name);
  Ref& insertAt(Entries::iterator at, std::string_view name, Ref value);

  Shared* shared_ = nullptr;  // null for no entries
  // True when every builtin is part of this Scope (see the file comment).
  bool withBuiltins_ = false;
  // How many entries carry a builtin's name. With the flag set
  // these are overrides; bindBuiltins drops them.
  std::size_t builtinNamed_ = 0;
};

template <class F>
void Scope::walk(F&& f) const {
  const Entries& mine = entries();
  if (!withBuiltins_) {
    for (const Entry& e : mine) f(e.name.view(), e.value);
    return;
  }
  const Entries& table = builtinTable().entries();
  auto a = mine.begin();
  auto b = table.begin();
  while (a != mine.end() || b != table.end()) {
    if (b == table.end() || (a != mine.end() && a->name.view() <= b->name.view())) {
      if (b != table.end() && a->name.view() == b->name.view()) ++b;  // override wins
      f(a->name.view(), a->value);
      ++a;
    } else {
      f(b->name.view(), b->value);
      ++b;
    }
  }
}

// Where one place in the code last found its name, so that the next lookup
// from there can check that place instead of searching. Names are unique in
// a Scope, so an entry at the remembered index that still carries the name
// is the entry a search would find; a name found in the second Scope (or
// among the builtins) is valid only while the Scopes searched before it are
// unchanged, which their lookup keys tell. A cache belongs to one lookup
// site and is always asked for the same name.
struct LookupCache {
  enum Where : std::uint8_t { Nowhere, First, Second, Builtin };
  Where where = Nowhere;
  std::uint32_t index = 0;      // entry index in the Scope named by `where`
  std::uint64_t firstKey = 0;   // first's key when found
  std::uint64_t secondKey = 0;  // Builtin: second's key when found
  // The slot found; First: valid while first's key is unchanged; Builtin: the
  // builtin table's slot.
  const Ref* slot = nullptr;
};

// A read-only view of the names a line sees: `first` is consulted before
// `second`. A block run evaluates in the view of its outer and local working
// Scopes instead of building their merge for every line; the merged Scope is
// made only where a real Scope is needed (a call's argument Scope, a block run
// inside an expression, `_getvars`).
struct ScopeView {
  const Scope* first = nullptr;
  const Scope* second = nullptr;

  // find, using and updating `cache`: a loop reading the same name pass after
  // pass, or a function reading its arguments call after call, mostly skips
  // the search.
  const Ref* findCached(std::string_view name, LookupCache& cache) const {
    switch (cache.where) {
      case LookupCache::First:
        if (first) {
          std::uint64_t key = first->lookupKey();
          if (key == cache.firstKey) return cache.slot;  // the same entries as last time
          if (const Ref* r = first->entryAt(cache.index, name)) {
            cache.firstKey = key;
            cache.slot = r;
            return r;
          }
        }
        break;
      case LookupCache::Second:
        if (second && keyOf(first) == cache.firstKey)
          if (const Ref* r = second->entryAt(cache.index, name)) return r;
        break;
      case LookupCache::Builtin:
        if (keyOf(first) == cache.firstKey && keyOf(second) == cache.secondKey) return cache.slot;
        break;
      case LookupCache::Nowhere:
        break;
    }
    return findAndRemember(name, cache);
  }

  const Ref* find(std::string_view name) const {
    if (first)
      if (const Ref* r = first->find(name)) return r;
    if (second) return second->find(name);
    return nullptr;
  }
  Scope materialize() const;

 private:
  static std::uint64_t keyOf(const Scope* s) { return s ? s->lookupKey() : 0; }
  const Ref* findAndRemember(std::string_view name, LookupCache& cache) const;
};

}  // namespace vork
