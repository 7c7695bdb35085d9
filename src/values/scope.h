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
#include <vector>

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
  // way, so that a Value's count of references stays exact for each member
  // (see collectOwnerCycle).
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

  // Stands for what a lookup in this Scope can find: equal keys mean the
  // same names in the same slots (and the builtins bound or not).
  std::uint64_t lookupKey() const {
    return (shared_ ? shared_->stamp << 1 : 0) | static_cast<std::uint64_t>(withBuiltins_);
  }

  // Calls f(name, slot) for every entry in name order.
  template <class F>
  void walk(F&& f) const;

  // Every entry of `first`, plus every entry of `second` whose name `first`
  // lacks (first wins).
  static Scope merge(const Scope& first, const Scope& second);

  // The process-wide table of builtins; filled once at start-up.
  static Scope& builtinTable();

 private:
  struct Entry {
    std::string name;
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
  // The entries, made this Scope's own first when they are shared.
  Entries& ownEntries();
  void release() noexcept {
    if (shared_) releaseShared();
  }
  void releaseShared() noexcept;
  static bool isBuiltinName(std::string_view name);
  // The builtin table's slot for `name`, or nullptr.
  static const Ref* builtinSlot(std::string_view name);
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
    for (const Entry& e : mine) f(e.name, e.value);
    return;
  }
  const Entries& table = builtinTable().entries();
  auto a = mine.begin();
  auto b = table.begin();
  while (a != mine.end() || b != table.end()) {
    if (b == table.end() || (a != mine.end() && a->name <= b->name)) {
      if (b != table.end() && a->name == b->name) ++b;  // override wins
      f(a->name, a->value);
      ++a;
    } else {
      f(b->name, b->value);
      ++b;
    }
  }
}

// A read-only view of the names a line sees: `first` is consulted before
// `second`. A block run evaluates in the view of its outer and local working
// Scopes instead of building their merge for every line; the merged Scope is
// made only where a real Scope is needed (a call's argument Scope, a block run
// inside an expression, `_getvars`).
// Where one place in the code last found its name. Kept by a lookup site
// (a name in an expression, an assignment target) and valid while both
// Scopes of the view still have the keys it was made under.
struct LookupCache {
  std::uint64_t firstKey = 0;
  std::uint64_t secondKey = 0;
  const Ref* slot = nullptr;
};

struct ScopeView {
  const Scope* first = nullptr;
  const Scope* second = nullptr;

  // find, remembering the slot found in `cache`; a loop that reads the same
  // name pass after pass skips the search.
  const Ref* findCached(std::string_view name, LookupCache& cache) const {
    std::uint64_t k1 = first ? first->lookupKey() : 0;
    std::uint64_t k2 = second ? second->lookupKey() : 0;
    if (cache.slot && cache.firstKey == k1 && cache.secondKey == k2) return cache.slot;
    const Ref* slot = find(name);
    cache = {k1, k2, slot};
    return slot;
  }

  const Ref* find(std::string_view name) const {
    if (first)
      if (const Ref* r = first->find(name)) return r;
    if (second) return second->find(name);
    return nullptr;
  }
  Scope materialize() const;
};

}  // namespace vork
