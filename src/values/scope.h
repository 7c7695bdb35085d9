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
// until one of them changes (copy on write, with a plain count: the
// interpreter runs on one thread at a time, see "Threads" in
// docs/internals.md). Slots returned by find/lookUpOrInsert are valid until
// the next change of the Scope.
//
// The name model as a whole - Scopes, layers, the lookup caches and the
// invariants they rely on - is listed in docs/internals.md.
//
// Layers. A call, a compare block and a loop each work on a Scope holding
// every name their caller sees. Rather than copying those names, such a Scope
// is a layer (`layerOver`): entries of its own on top of a base of one or two other
// Scopes, read through. Rebinding a name the base holds puts a shadowing entry
// into the layer, so the base never changes; when the layer is dropped the
// shadows go with it. Lookups walk down the layers: own entries, then the
// builtins (a layer that binds them hides any rebinding of a builtin's name
// below), then the base, first before second. A base must stay alive and
// unchanged while the layer is in use; that holds because runs nest strictly:
// the run whose Scopes a layer reads is suspended until the layer's run ends.
// Layers stack (a recursive call is a layer over its caller's layer); past
// kMaxLayers a layer over one layer is made beside it instead (over the same
// base, with a copy of its few own entries), and a layer over two Scopes is
// made flat (a copy): this bounds the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/sanitizer.h"
#include "support/shortcuts.h"
#include "values/name.h"
#include "values/ref.h"

namespace vork {

struct LookupCache;
struct FixedName;

// "arg0" to "arg9" and "self", in ascending order ("self" sorts after them):
// the names a call binds its arguments to. Made before the program starts,
// so that a call reads them without asking whether they are made yet.
inline constexpr std::size_t kFixedPositional = 10;
const FixedName* const* positionalArgumentNames();

// A name bound again and again (a call's "arg0", "arg1", ..., "self"): the
// Name is made once, and whether it is a builtin's name is worked out once
// for each state of the builtin table.
struct FixedName {
  explicit FixedName(std::string_view text);
  Name name;
  std::uint64_t bit;  // its mask bit (Scope::nameBit)
  mutable bool builtin = false;
  mutable std::uint64_t tableKey = ~std::uint64_t(0);  // the table's lookupKey then
};

class Scope {
 public:
  friend struct FixedName;  // takes its mask bit once
  Scope() = default;
  Scope(const Scope& other);
  // Moves are inline: Scopes are returned and handed on by value at every
  // call and block run.
  Scope(Scope&& o) noexcept
      : shared_(o.shared_), withBuiltins_(o.withBuiltins_), builtinNamed_(o.builtinNamed_) {
    o.shared_ = nullptr;
    o.withBuiltins_ = false;
    o.builtinNamed_ = 0;
  }
  Scope& operator=(const Scope& other);
  Scope& operator=(Scope&& o) noexcept {
    if (this != &o) {
      // Take the new entries before dropping the old ones: dropping may free
      // Values whose own Scopes refer back here.
      Shared* old = shared_;
      shared_ = o.shared_;
      withBuiltins_ = o.withBuiltins_;
      builtinNamed_ = o.builtinNamed_;
      o.shared_ = nullptr;
      o.withBuiltins_ = false;
      o.builtinNamed_ = 0;
      if (old) releaseEntries(old);
    }
    return *this;
  }
  ~Scope() { release(); }

  // The slot stored under `name`, or nullptr when the Scope has no such entry.
  // A present entry may hold no Value (an empty Ref).
  const Ref* find(std::string_view name) const;
  bool contains(std::string_view name) const {
    // A flat Scope without the builtins (a class body's members) answers
    // from its name mask alone for most missing names (indexOf).
    if (!withBuiltins_ && !layered()) return indexOf(name) >= 0;
    return find(name) != nullptr;
  }
  // The slot a lookup finds below the own entries (a builtin, or in a
  // layer's base), or nullptr.
  const Ref* findBelowOwn(std::string_view name) const;

  // The slot under `name`; a missing name is added first with no Value.
  Ref& lookUpOrInsert(std::string_view name);
  // Binds `name` to `value`, replacing an entry of that name.
  void set(std::string_view name, Ref value) { slotToStore(name) = std::move(value); }

  // A Scope with no entries of its own that shows every name `first` shows,
  // then every name of `second` that `first` lacks (either may be null). See
  // the file comment: the base Scopes must outlive it, unchanged.
  static Scope layerOver(const Scope* first, const Scope* second);
  // layerOver(first, second) with names[i] bound to values[i] (moved from), as
  // bindInOrder does: a call's argument layer. A layer made beside one too
  // deep (see kMaxLayers) whose own entries are the first of these names
  // copies none of them: the call replaces them all.
  static Scope argumentLayerOver(const Scope* first, const Scope* second,
                                 const FixedName* const* names, Ref* values, std::size_t n);
  // True when this Scope reads through to a base.
  bool layered() const { return shared_ && shared_->baseFirst; }
  // True when this Scope is a layer over `base` alone.
  bool layeredOverOnly(const Scope* base) const {
    return layered() && shared_->baseFirst == base && !shared_->baseSecond;
  }
  // True when `other` holds these very entries (shared, copy on write) and
  // binds the builtins alike: the two show the same names in the same slots
  // until one of them changes, which gives it entries of its own.
  bool sameEntriesAs(const Scope& other) const {
    return shared_ == other.shared_ && withBuiltins_ == other.withBuiltins_ &&
           builtinNamed_ == other.builtinNamed_;
  }
  // For a layer: the slot a lookup finds beneath each own entry (the
  // builtins it binds, then the base), in the order of the entries; false
  // when a name shows nothing there. The slots stay valid while the base
  // and the builtin table do (a base does not change while a layer over it
  // is in use).
  bool slotsBeneathOwn(std::vector<const Ref*>& slots) const;
  // Binds own entry i again to the Value in slots[i], slots as
  // slotsBeneathOwn gave them for the same names: each entry as it started
  // out when it was made to shadow its name. The names and slots stay, so
  // lookup caches that found them keep finding them.
  void rebindOwnTo(const std::vector<const Ref*>& slots) {
    if (slots.empty()) return;
    Entries& list = shared_->refs == 1 ? shared_->list : ownEntries();
    for (std::size_t i = 0; i < slots.size(); ++i) list[i].value = *slots[i];
  }
  // The same names bound to the same Values, with no base (a layer's names
  // copied into one flat Scope; a flat Scope is just copied).
  Scope flattened() const;
  // How many layers a lookup may walk through at most.
  static constexpr unsigned kMaxLayers = 8;

  // Binds every builtin into this Scope, replacing same-named entries. Done
  // at the start of every run: the usual case, no entry named like a builtin
  // and no key taken from another Scope that lacks the builtins, is only
  // the flag.
  void bindBuiltins() {
    if (builtinNamed_ == 0 && !(shared_ && shared_->sameAs && !shared_->sameAs->builtinsBound())) {
      withBuiltins_ = true;
      return;
    }
    bindBuiltinsOverriding();
  }
  // True when bindBuiltins would change nothing.
  bool builtinsBound() const { return withBuiltins_ && builtinNamed_ == 0; }

  void clear() {
    release();
    withBuiltins_ = false;
    builtinNamed_ = 0;
  }
  // A copy that shares nothing with this Scope. Attribute maps are copied this
  // way, so that the cycle collector can count each member reference exactly
  // (see collectCycles).
  Scope unshared() const;
  // unshared() with every entry bound to f(its Value) instead (a class's
  // members copied for a new instance): one pass.
  template <class F>
  Scope unsharedWith(F&& f) const;
  // Makes the entries this Scope's own if they are shared.
  void detach() {
    if (shared_ && shared_->refs > 1) ownEntries();
  }
  std::size_t size() const;
  // True when the Scope shows no name: size() == 0 (see showsNoName for
  // the cheap test).
  bool empty() const { return size() == 0; }
  // True when the Scope has no entry of its own (cheaper than empty(); the
  // builtins and a layer's base are not counted).
  bool hasNoOwnEntries() const { return !shared_ || shared_->list.empty(); }
  // False when the Scope surely has no entry of its own (cheaper still: an
  // emptied entry list may answer true).
  bool mayHaveOwnEntries() const { return shared_ != nullptr; }

  // The slot of own entry `index` when that entry is named `name`, else nullptr.
  const Ref* entryAt(std::size_t index, std::string_view name) const {
    const Entries& list = entries();
    if (index >= list.size()) return nullptr;
    const Entry& e = list[index];
    std::string_view have = e.name;
    std::size_t n = name.size();
    if (have.size() != n) return nullptr;
    if (n >= 4 && n <= 8) {
      // Most names: their first and last four bytes cover them.
      std::uint32_t a, b, c, d;
      std::memcpy(&a, have.data(), 4);
      std::memcpy(&b, name.data(), 4);
      std::memcpy(&c, have.data() + n - 4, 4);
      std::memcpy(&d, name.data() + n - 4, 4);
      return a == b && c == d ? &e.value : nullptr;
    }
    for (std::size_t i = 0; i < n; ++i)  // names are short: no call to memcmp
      if (have[i] != name[i]) return nullptr;
    return &e.value;
  }
  // set(name, value) for a caller that found `name` as own entry `hint`
  // before (a loop binding the same name pass after pass): the entry is
  // rebound in place when it is still there and the entries are this
  // Scope's alone, else set() does it and `hint` is updated.
  void setAt(std::uint32_t& hint, std::string_view name, Ref value) {
    if (Ref* slot = ownSlotAt(hint, name)) {
      *slot = std::move(value);
      return;
    }
    setAtElsewhere(hint, name, std::move(value));
  }
  // setAt's usual case: the slot of own entry `hint` when that entry is
  // named `name` and the entries are this Scope's alone, else nullptr.
  // Shortcut: the general path is set().
  Ref* ownSlotAt(std::uint32_t hint, std::string_view name) {
    if (!shortcutsEnabled || !shared_ || shared_->refs != 1) return nullptr;
    return const_cast<Ref*>(entryAt(hint, name));
  }
  // find() starting at own entry `hint`, where the caller found the name
  // last time, and updating it: the attributes of the instances of one class
  // hold the same names, so a member read in a loop is where it was before.
  // Shortcut: the general path is find(name).
  const Ref* findFrom(std::uint32_t& hint, std::string_view name) const {
    if (!shortcutsEnabled) return find(name);
#ifdef VORK_CHECK_LOOKUP_CACHES
    return checkedLookup(name, findFromHint(hint, name));
#else
    return findFromHint(hint, name);
#endif
  }
  // findFrom's shortcut, and in the checking build (VORK_CHECK_LOOKUP_CACHES)
  // what makes sure it found what find() finds.
  const Ref* findFromHint(std::uint32_t& hint, std::string_view name) const {
    if (const Ref* slot = entryAt(hint, name)) return slot;
    const std::ptrdiff_t i = indexOf(name);
    if (i < 0) return find(name);
    hint = static_cast<std::uint32_t>(i);
    return &entries()[hint].value;
  }
  // The index of the own entry named `name` (builtins and base not counted),
  // or -1.
  std::ptrdiff_t indexOf(std::string_view name) const;
  const Ref* checkedLookup(std::string_view name, const Ref* found) const;
  // True when the Scope shows no name at all.
  bool showsNoName() const {
    return !withBuiltins_ && hasNoOwnEntries() && !layered();
  }
  // The builtin table's slot for `name`, or nullptr.
  static const Ref* builtinSlot(std::string_view name);

  // Binds every (name, value) pair as set() would, one after the other, but
  // in one pass over the entries (a call binding its arguments).
  void setAll(std::vector<std::pair<std::string_view, Ref>>& bindings);
  // Binds *names[i] to values[i] (moved from) as setAll would; the names
  // come in strictly ascending order (a call's "arg0", "arg1", ..., "self"),
  // so one pass merges them with the entries (a call's fresh argument layer
  // takes them as they come).
  void bindInOrder(const FixedName* const* names, Ref* values, std::size_t n);

  // Stands for what a lookup in this Scope can find: equal keys mean the
  // same names in the same slots (and the builtins bound or not). A layer's
  // base is fixed when the layer is made and unchanged while it lives, so
  // its key also stands for what the base holds.
  std::uint64_t lookupKey() const {
    return keyFrom(&Shared::lookupBase);
  }
  // The same for the names alone: equal keys mean the same names over the
  // same base (and the builtins bound or not), the slots perhaps elsewhere.
  std::uint64_t namesKey() const {
    return keyFrom(&Shared::namesBase);
  }

  // The slot a lookup of `name` from `from` finds, when a walk down the
  // first bases, reading each layer's name mask, shows it cheaply: the first
  // layer that may hold the name holds it at cache.index, or the walk comes
  // to cache.owner unchanged (or, for a builtin's name, to a layer binding
  // the builtins). Null when the walk proves nothing; a search must decide.
  // The builtin table gets no new names once scripts run, so a name that was
  // no builtin's stays none.
  // A hit at cache.index in another Scope makes that Scope the owner.
  static const Ref* findOnChain(const Scope* from, std::string_view name, LookupCache& cache);
  static void rememberOwner(const Scope* from, std::string_view name, const Ref* slot,
                            LookupCache& cache);
  // The slot a lookup from `from` finds when the chain of layers down to
  // their root shows the name nowhere and the root is as it was when `cache`
  // remembered what it finds (rememberRoot); else null. A few loads: a
  // recursive function reading a global name in every call comes here.
  static const Ref* findAtRoot(const Scope* from, const LookupCache& cache);
  // For a name found beneath (`slot`, the cache's slot): makes `cache`
  // BeneathRoot when `slot` is what the root of `from` finds (see
  // findAtRoot), else Beneath.
  static void rememberRoot(const Scope* from, std::string_view name, const Ref* slot,
                           LookupCache& cache);

  // Calls f(slot) for the slot of every entry of this Scope's own (the
  // builtins it binds and a layer's base are not its own).
  template <class F>
  void forEachOwnSlot(F&& f) const {
    for (const Entry& e : entries()) f(e.value);
  }
  // The same while f(slot) is true.
  template <class F>
  void forEachOwnSlotWhile(F&& f) const {
    for (const Entry& e : entries())
      if (!f(e.value)) return;
  }
  // True when the entries are shared with another Scope (copy on write).
  bool entriesShared() const {
    return shared_ && shared_->refs > 1;
  }

  // Calls f(name, slot) for every own entry of this Scope and of every Scope
  // beneath it (a layer's bases, down to flat Scopes), shadowed entries
  // included; the builtins are not walked. For a caller that then asks
  // which of them a lookup finds (the executor's trim of what a line sees).
  // The name is given as a Name (const Name&).
  template <class F>
  void forEachEntryDeep(F&& f) const {
    for (const Entry& e : entries()) f(e.name, e.value);
    if (!layered()) return;
    shared_->baseFirst->forEachEntryDeep(f);
    if (shared_->baseSecond) shared_->baseSecond->forEachEntryDeep(f);
  }

  // Calls f(name, slot) for every entry in name order (name: a string_view),
  // a layer's base included.
  template <class F>
  void walk(F&& f) const;

  // Every entry of `first`, plus every entry of `second` whose name `first`
  // lacks (first wins).
  static Scope merge(const Scope& first, const Scope& second);

  // The process-wide table of builtins; filled once at start-up.
  static Scope& builtinTable();

 private:
  struct Entry {
    // Made in place from either form of a name (emplace_back).
    Entry(const Name& n, Ref&& v) : name(n), value(std::move(v)) {}
    Entry(std::string_view n, Ref&& v) : name(n), value(std::move(v)) {}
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
    // Identifies the names as they are now: taken anew with the stamp
    // whenever a name is added or removed, but kept by a copy made because
    // the entries were shared (copy on write: the same names, the same
    // base, only the slots elsewhere). A lookup that found its name beneath
    // the own entries, or nowhere, depends on the names alone, so it stays
    // valid across such a copy (an until pass rebinding a name works on a
    // copy of its loop scope).
    std::uint64_t namesStamp = stamp;
    // The two keys (Scope::lookupKey, Scope::namesKey) as they are read,
    // without the builtins bit: the stamps shifted, or while `sameAs` is
    // set that Scope's keys. Kept up to date wherever a stamp or `sameAs`
    // changes (rekey), so that a lookup cache compares a key after one load.
    // A Scope that is `sameAs` is a layer's base and does not change while
    // the layer lives, so its keys copied here stay its keys.
    std::uint64_t lookupBase = stamp << 1;
    std::uint64_t namesBase = namesStamp << 1;
    // A layer's base (see the file comment): baseFirst is null for a flat
    // Scope; baseSecond may be null in a layer.
    const Scope* baseFirst = nullptr;
    const Scope* baseSecond = nullptr;
    unsigned depth = 0;  // layers beneath and including this one
    // The last entries found in the base: a recursive call looks up the
    // same few names in layer after layer, and each layer then answers from
    // here instead of walking the layers beneath. The base does not change
    // while the layer lives, so what is here stays true.
    static constexpr unsigned kRemembered = 4;
    const Entry* found[kRemembered] = {};
    unsigned nextFound = 0;
    // One bit (nameBit) for every own name, and for every name the base
    // shows: a clear bit proves a name missing without a search. The masks
    // may hold bits of names since removed.
    std::uint64_t ownMask = 0;
    std::uint64_t beneathMask = 0;
    // True when the base shows the builtins (the masks do not count them).
    bool builtinsBeneath = false;
    // For a layer over one Scope: where the chain of such layers beneath it
    // ends (a flat Scope, or a layer over two), and the own names of the
    // layers in between (their ownMask bits). A name that is no builtin's
    // and has no bit here or in ownMask is found where `root` finds it.
    // Null for a layer over two Scopes.
    const Scope* root = nullptr;
    std::uint64_t aboveRootMask = 0;
    // Set while a layer over one Scope finds exactly what that Scope finds
    // (no entries of its own yet, and any builtins it binds bound there too):
    // it then takes that Scope's lookup key, so lookup sites that remember
    // a slot in it (a compare block run again and again over the same loop
    // scope) go on finding it there.
    const Scope* sameAs = nullptr;
  };
  // Which of the 64 mask bits stands for `name`.
  static unsigned nameBitIndex(std::string_view name) {
    std::size_t n = name.size();
    unsigned hash = n == 0 ? 0
                           : static_cast<unsigned>(n * 7 + static_cast<unsigned char>(name[0]) +
                                                   static_cast<unsigned char>(name[n - 1]) * 3);
    return hash & 63;
  }
  static std::uint64_t nameBit(std::string_view name) {
    return std::uint64_t(1) << nameBitIndex(name);
  }
  static std::uint64_t visibleMask(const Scope* s) {
    return s && s->shared_ ? s->shared_->ownMask | s->shared_->beneathMask : 0;
  }
  static bool showsBuiltins(const Scope* s) {
    return s && (s->withBuiltins_ || (s->shared_ && s->shared_->builtinsBeneath));
  }
  static void remask(Shared* s) {
    s->ownMask = 0;
    for (const Entry& e : s->list) s->ownMask |= nameBit(e.name);
  }
  static std::uint64_t nextStamp() {
    static std::uint64_t counter = 0;
    return ++counter;
  }
  // lookupKey or namesKey, by the stamp it is read from.
  // A layer that is sameAs binds the builtins only when that Scope binds
  // them too (bindBuiltins), so or-ing its own bit leaves that Scope's key.
  std::uint64_t keyFrom(std::uint64_t Shared::*which) const {
    const std::uint64_t bit = static_cast<std::uint64_t>(withBuiltins_);
    return shared_ ? shared_->*which | bit : bit;
  }
  // Sets the keys of `s` from its stamps, or from the Scope it is sameAs.
  static void rekey(Shared* s) {
    if (s->sameAs) {
      s->lookupBase = s->sameAs->lookupKey();
      s->namesBase = s->sameAs->namesKey();
    } else {
      s->lookupBase = s->stamp << 1;
      s->namesBase = s->namesStamp << 1;
    }
  }
  // A name was added or removed: new slots and new names, and no longer
  // what another Scope shows (sameAs).
  static void namesChanged(Shared* s) {
    s->stamp = s->namesStamp = nextStamp();
    s->sameAs = nullptr;
    rekey(s);
  }
  // The Scope a walk along the chain goes on to below `layer`: its first
  // base, or its second when the first surely shows no name of mask bit
  // `bit` (and, for a builtin's name, no builtins).
  static const Scope* nextOnChain(const Shared& layer, std::uint64_t bit, bool builtin);
  static const Entries kNoEntries;
  const Entries& entries() const {
    return shared_ ? shared_->list : kNoEntries;
  }
  // Entry lists come from and go back to a pool (see scope.cpp).
  struct Pool;
  static thread_local Pool pool_;
  static Shared* newShared();
  static void dropShared(Shared* s) noexcept;
  // The entries, made this Scope's own first when they are shared.
  Entries& ownEntries();
  void release() noexcept {
    if (shared_) releaseShared();
  }
  void releaseShared() noexcept;
  // Lets go of entries this Scope no longer refers to.
  static void releaseEntries(Shared* s) noexcept;
  static bool isBuiltinName(std::string_view name);
  // The same for a FixedName, worked out once for each state of the table
  // (`tableKey`, the table's lookupKey now).
  static bool isBuiltinName(const FixedName& fixed, std::uint64_t tableKey);
  // Rebinds own entry `index` after making the entries this Scope's own if
  // they are shared: the copy keeps their order, so the entry is still at
  // `index` (an until pass rebinding a name of its loop scope, which it
  // shares with the pass's private outer Scope).
  void rebindOwnedAt(std::uint32_t index, Ref value);
  // lookUpOrInsert for a caller that stores into the slot at once (set): a
  // missing name is added with no Value, not first bound to what it
  // shadows.
  Ref& slotToStore(std::string_view name);
  // setAt past its usual case.
  void setAtElsewhere(std::uint32_t& hint, std::string_view name, Ref value);
  // bindInOrder into entries that are shared or not empty: merged.
  void bindInOrderMerging(const FixedName* const* names, Ref* values, std::size_t n);
  // bindBuiltins past its usual case.
  void bindBuiltinsOverriding();
  // The first entry whose name is not less than `name`.
  Entries::const_iterator lowerBound(std::string_view name) const;
  Entries::iterator lowerBound(std::string_view name);
  Ref& insertAt(Entries::iterator at, std::string_view name, Ref value);
  // rememberRoot for a layer `from` that has a root.
  static void rememberAtRoot(const Shared& from, std::string_view name, const Ref* slot,
                             LookupCache& cache);
  // Gives `to` the base `from` has (a layer made anew over the same base).
  static void sameBase(const Shared& from, Shared& to);
  // `second` as a layer over (first, second) reads it: null when it adds
  // nothing to what `first` shows.
  static const Scope* secondWorthReading(const Scope* first, const Scope* second);
  // The layer argumentLayerOver binds into when `first` is a layer as deep as
  // layers go.
  static Scope argumentLayerBeside(const Scope* first, const Scope* second,
                                   const FixedName* const* names, std::size_t n);
  // bindInOrder into a layer just made, which nothing has read yet.
  void bindIntoFresh(const FixedName* const* names, Ref* values, std::size_t n);
  // A layer over this layer's base, as deep as this one; with a copy of its
  // own entries it shows what this one shows.
  Scope layerBeside(bool withOwnEntries) const;
  static unsigned depthOf(const Scope* s) {
    return s && s->shared_ ? s->shared_->depth : 0;
  }
  // The entry a lookup finds (see scope.cpp for `builtinsSeen`), and the
  // one it finds below the own entries.
  const Entry* findEntry(std::string_view name, bool builtinsSeen) const;
  const Entry* entryBelowOwn(std::string_view name, bool builtinsSeen) const;
  static const Entry* builtinEntry(std::string_view name);

  Shared* shared_ = nullptr;  // null for no entries
  // True when every builtin is part of this Scope (see the file comment).
  bool withBuiltins_ = false;
  // How many entries carry a builtin's name. With the flag set
  // these are overrides; bindBuiltins drops them.
  std::size_t builtinNamed_ = 0;
};

template <class F>
Scope Scope::unsharedWith(F&& f) const {
  if (layered()) return flattened().unsharedWith(f);
  Scope copy;
  if (shared_ && !shared_->list.empty()) {
    copy.shared_ = newShared();
    Entries& list = copy.shared_->list;
    list.reserve(shared_->list.size());
    for (const Entry& e : shared_->list) list.emplace_back(e.name, f(e.value));
    copy.shared_->ownMask = shared_->ownMask;
  }
  copy.withBuiltins_ = withBuiltins_;
  copy.builtinNamed_ = builtinNamed_;
  return copy;
}

template <class F>
void Scope::walk(F&& f) const {
  if (layered()) return flattened().walk(f);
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
// a Scope, so an own entry at the remembered index that still carries the
// name is the entry a search would find; a name found in the second Scope is
// valid only while the first keeps its names, and one found beneath the own
// entries (a builtin, or in a layer's base) or nowhere while both do, which
// their names keys tell (Scope::namesKey). A slot in the first Scope's own
// entries is valid while its lookup key is unchanged. A cache belongs to one
// lookup site and is always asked for the same name.
struct LookupCache {
  // BeneathRoot: Beneath, and a root of layers found it (rootStamp).
  // Missing: neither Scope showed the name, valid while first's names key
  // is unchanged (second is asked again unless its names key is too): a
  // class body binding its members anew for every instance looks each one
  // up first, through every name its caller sees.
  enum Where : std::uint8_t { Nowhere, First, Second, Beneath, BeneathRoot, Missing };
  Where where = Nowhere;
  bool builtin = false;  // the name is a builtin's
  bool inTable = false;  // the slot is the builtin's (owner: the table)
  // The argument the name is ("arg0" to "arg9": 0 to 9, "self":
  // kFixedPositional), -1 for any other name, kArgumentUnknown until a
  // lookup through a call frame or past findCached's inline part works it
  // out.
  static constexpr std::int8_t kArgumentUnknown = -2;
  std::int8_t argument = kArgumentUnknown;
  std::uint32_t index = 0;  // own entry index in the Scope named by `where`
  // First: first's lookup key when found; otherwise its names key.
  std::uint64_t firstKey = 0;
  // Second: second's lookup key when found; Beneath, Missing: its names key.
  std::uint64_t secondKey = 0;
  // The slot found; First: valid while first's lookup key is unchanged;
  // Second: while first's names key and second's lookup key are;
  // Beneath: valid while both names keys are, else see Scope::findOnChain.
  const Ref* slot = nullptr;
  // Beneath: the Scope whose own entry (or, with `builtin`, the builtin)
  // the slot is, and that Scope's stamp then; null when the slot was found
  // some other way (in a base's second Scope). Each call makes new layers,
  // so the keys above differ call after call, but a name mostly lives in the
  // same Scope (the caller's variables, the builtins) or at the same place
  // in a new one (a function's argument, read from a block inside it).
  const void* owner = nullptr;
  std::uint64_t ownerStamp = 0;
  std::uint64_t bit = 0;  // the name's mask bit (Scope::nameBit)
  // BeneathRoot: the stamp of the root of layers that found `slot` (see
  // Scope::findAtRoot).
  std::uint64_t rootStamp = 0;
};

// Every name in the tree holds a cache: keep it to one cache line.
static_assert(sizeof(LookupCache) <= 64, "a lookup cache fits one cache line");

inline FixedName::FixedName(std::string_view text) : name(text), bit(Scope::nameBit(text)) {}

inline const Ref* Scope::findAtRoot(const Scope* from, const LookupCache& cache) {
  const Shared* s = from ? from->shared_ : nullptr;
  if (!s || !s->root) return nullptr;
  const Shared* root = s->root->shared_;
  if (!root || root->stamp != cache.rootStamp) return nullptr;
  return (s->ownMask | s->aboveRootMask) & cache.bit ? nullptr : cache.slot;
}

inline void Scope::rememberRoot(const Scope* from, std::string_view name, const Ref* slot,
                                LookupCache& cache) {
  cache.where = LookupCache::Beneath;
  if (from && from->shared_ && from->shared_->root)
    rememberAtRoot(*from->shared_, name, slot, cache);
}

// The arguments of a call that reads its caller's Scopes in place instead
// of a layer over them (calls.cpp): "arg0" to "arg(n-1)" and a method's
// "self", and beneath them the frame of the call that made this one, whose
// arguments its callee sees too (a function given fewer arguments reads its
// caller's). Lives on the stack of the call; a view that names it lives no
// longer.
struct CallFrame {
  const Ref* values = nullptr;
  std::size_t count = 0;      // at most kFixedPositional
  const Ref* self = nullptr;  // a method's owner, else null
  const CallFrame* parent = nullptr;
};

// A read-only view of the names a line sees: `frame`'s arguments, then
// `first` and then `second`. A block run evaluates in the view of its outer and local working
// Scopes instead of building their merge for every line. Where a real Scope
// is needed, a run gets a layer over the view (a call's argument Scope, a
// block run inside an expression) and a builtin that keeps or lists the names
// (`_getvars`, `eval`) gets them copied flat.
struct ScopeView {
  const Scope* first = nullptr;
  const Scope* second = nullptr;
  const CallFrame* frame = nullptr;

  // find, using and updating `cache`: a loop reading the same name pass after
  // pass, or a function reading its arguments call after call, mostly skips
  // the search.
  // Shortcut: the general path is find(name). The checking build
  // (VORK_CHECK_LOOKUP_CACHES: the sanitizer and fuzz builds) makes that
  // search too, and stops the program when the two disagree.
  [[gnu::always_inline]] const Ref* findCached(std::string_view name, LookupCache& cache) const {
    if (!shortcutsEnabled) return find(name);
#ifdef VORK_CHECK_LOOKUP_CACHES
    return checkedLookup(name, findThroughCache(name, cache));
#else
    return findThroughCache(name, cache);
#endif
  }
  // findCached's shortcut.
  [[gnu::always_inline]] const Ref* findThroughCache(std::string_view name,
                                                     LookupCache& cache) const {
    // A name known to be no argument's skips the frames without reading them.
    if (cache.argument != -1 && frame) {
      // Mostly an argument of the innermost call, or a method's "self".
      if (cache.argument >= 0) {
        const auto i = static_cast<std::size_t>(cache.argument);
        if (i < frame->count) return &frame->values[i];
        if (i == kFixedPositional && frame->self) return frame->self;
      }
      if (const Ref* r = findInFrames(name, cache.argument)) return r;
    }
    // Inline: a name in the first Scope's own entries (a loop's variable,
    // a function's argument), or beneath Scopes that kept their names.
    if (cache.where == LookupCache::First && first) {
      std::uint64_t key = first->lookupKey();
      if (key == cache.firstKey) return cache.slot;  // the same entries as last time
      if (const Ref* r = first->entryAt(cache.index, name)) {
        cache.firstKey = key;
        cache.slot = r;
        return r;
      }
    } else if (cache.where == LookupCache::Beneath || cache.where == LookupCache::BeneathRoot) {
      if (namesKeyOf(first) == cache.firstKey && namesKeyOf(second) == cache.secondKey)
        return cache.slot;
      // A recursive function's global name, read from each new call's layer.
      if (cache.where == LookupCache::BeneathRoot)
        if (const Ref* r = Scope::findAtRoot(first, cache)) return r;
    } else if (cache.where == LookupCache::Second) {
      // A top-level script's variables, read by its own loop conditions.
      if (namesKeyOf(first) == cache.firstKey && keyOf(second) == cache.secondKey)
        return cache.slot;
    } else if (cache.where == LookupCache::Missing) {
      // A class body's member names, looked up in its caller's Scopes.
      if (namesKeyOf(first) == cache.firstKey && namesKeyOf(second) == cache.secondKey)
        return nullptr;
    }
    return findCachedAgain(name, cache);
  }

  const Ref* find(std::string_view name) const {
    if (frame) {
      std::int8_t argument = LookupCache::kArgumentUnknown;
      if (const Ref* r = findInFrames(name, argument)) return r;
    }
    if (first)
      if (const Ref* r = first->find(name)) return r;
    if (second) return second->find(name);
    return nullptr;
  }
  // A layer over the view (see Scope::layerOver), with the frame's arguments
  // bound in it.
  Scope layer() const;
  // The view's names copied into one flat Scope.
  Scope materialize() const;
  // The arguments the frames show, bound in `scope` (replacing its entries
  // of their names).
  void bindFrameArguments(Scope& scope) const;

 private:
  static std::uint64_t keyOf(const Scope* s) {
    return s ? s->lookupKey() : 0;
  }
  // The checking build: `found` (what a cache found) against find(name).
  const Ref* checkedLookup(std::string_view name, const Ref* found) const;
  // Which argument `name` is (LookupCache::argument).
  static std::int8_t argumentOf(std::string_view name);
  // The slot of argument `name` in the innermost frame that has it, or
  // nullptr; `argument` caches which argument the name is.
  const Ref* findInFrames(std::string_view name, std::int8_t& argument) const;
  // findCached past its inline part (see scope.cpp).
  const Ref* findCachedAgain(std::string_view name, LookupCache& cache) const;
  static std::uint64_t namesKeyOf(const Scope* s) {
    return s ? s->namesKey() : 0;
  }
  // findCached of a name found beneath when the keys differ: looks along
  // the chain of layers (Scope::findOnChain), else searches and remembers.
  const Ref* findCachedBelow(std::string_view name, LookupCache& cache) const;
  // `withOwner`: a name found beneath also gets its owner remembered.
  const Ref* findAndRemember(std::string_view name, LookupCache& cache,
                             bool withOwner = false) const;
};

}  // namespace vork
