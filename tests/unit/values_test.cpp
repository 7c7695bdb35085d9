// Values, Scopes and conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>

#include "builtins/handlers.h"
#include "builtins/registry.h"
#include "execution/calls.h"
#include "execution/evaluator.h"
#include "execution/executor.h"
#include "front/splitter.h"
#include "support/errors.h"
#include "syntax/code_cache.h"
#include "values/convert.h"
#include "values/name.h"
#include "values/scope.h"
#include "values/textforms.h"
#include "values/value.h"

namespace vork {
namespace {

// What a Scope shows: every name it finds, with the Value, in walk order.
std::vector<std::pair<std::string, Value*>> shown(const Scope& s) {
  std::vector<std::pair<std::string, Value*>> out;
  s.walk([&](std::string_view n, const Ref& v) { out.emplace_back(n, v.get()); });
  return out;
}

TEST(Scope, WalksInUnsignedByteOrder) {
  Scope s;
  for (const char* n : {"b", "a", "B", "_x", "a1", "\xc3\xa9"}) s.set(n, Value::makeInteger(1));
  std::vector<std::string> names;
  s.walk([&](std::string_view n, const Ref&) { names.emplace_back(n); });
  EXPECT_EQ(names, (std::vector<std::string>{"B", "_x", "a", "a1", "b", "\xc3\xa9"}));
}

TEST(Scope, LookUpOrInsertAddsAnEmptyEntry) {
  Scope s;
  EXPECT_FALSE(s.lookUpOrInsert("x"));
  EXPECT_TRUE(s.contains("x"));
  EXPECT_EQ(s.size(), 1u);
}

TEST(Scope, MergeKeepsFirstAndCopiesShareValues) {
  Scope first, second;
  Ref one = Value::makeInteger(1);
  first.set("x", one);
  second.set("x", Value::makeInteger(2));
  second.set("y", Value::makeInteger(3));
  Scope merged = Scope::merge(first, second);
  EXPECT_EQ(*merged.find("x"), one);
  EXPECT_EQ((*merged.find("y"))->integer(), 3);
  Scope copy = first;
  (*copy.find("x"))->setInteger(9);
  copy.set("z", Value::make());
  EXPECT_EQ(one->integer(), 9);
  EXPECT_FALSE(first.contains("z"));
}

TEST(Scope, BuiltinsBindReplacingEntriesAndOverridesWin) {
  registerBuiltins();
  Scope s;
  s.set("print", Value::makeInteger(5));
  s.set("mine", Value::makeInteger(1));
  s.bindBuiltins();
  const Ref& builtin = *Scope::builtinTable().find("print");
  EXPECT_EQ(*s.find("print"), builtin);
  EXPECT_EQ(s.size(), Scope::builtinTable().size() + 1);
  s.set("print", Value::makeInteger(7));  // rebinding after the binding
  EXPECT_EQ((*s.find("print"))->integer(), 7);
  Scope local;
  local.set("print", Value::makeInteger(8));
  EXPECT_EQ((*Scope::merge(s, local).find("print"))->integer(), 7);  // outer wins
  EXPECT_EQ((*Scope::merge(local, s).find("print"))->integer(), 8);  // local wins
  std::size_t walked = 0;
  s.walk([&](std::string_view, const Ref&) { ++walked; });
  EXPECT_EQ(walked, s.size());
}

// Entries shift by moves when names are added in the middle: every name,
// held in place or (long) on the heap, must come through whole and in order,
// also in a copy that outlives the Scope it was made from.
TEST(Scope, NamesAddedInTheMiddleStayWhole) {
  const std::string longA(30, 'a'), longZ(30, 'z');
  const std::vector<std::string> names{"m", longZ, "b", longA, "n", "a", "mm"};
  Scope copy;
  {
    Scope s;
    for (std::size_t i = 0; i < names.size(); ++i)
      s.set(names[i], Value::makeInteger(static_cast<std::int64_t>(i)));
    copy = s;
    s.set("c", Value::makeInteger(99));  // moves the entries of s only
  }
  std::vector<std::pair<std::string, std::int64_t>> got;
  copy.walk([&](std::string_view n, const Ref& v) { got.emplace_back(n, v->integer()); });
  const std::vector<std::pair<std::string, std::int64_t>> want{
      {"a", 5}, {longA, 3}, {"b", 2}, {"m", 0}, {"mm", 6}, {"n", 4}, {longZ, 1}};
  EXPECT_EQ(got, want);
  Name one(longA), other(longZ), small("x");
  Name kept = one;  // shares the heap text
  one = std::move(other);
  EXPECT_EQ(one.view(), longZ);
  EXPECT_EQ(kept.view(), longA);
  other = std::move(small);
  EXPECT_EQ(other.view(), "x");
}

// findFrom finds what find finds, whatever the hint: its own entries first,
// then the builtins; a good hint is kept and a stale one corrected.
TEST(Scope, FindFromAHintFindsWhatFindFinds) {
  registerBuiltins();
  Scope s;
  for (const char* n : {"a", "b", "c", "print"}) s.set(n, Value::makeInteger(1));
  s.bindBuiltins();  // drops the own "print": the builtin's shows
  s.set("d", Value::makeInteger(2));
  for (const char* name : {"a", "c", "d", "print", "input", "nosuch", ""})
    for (std::uint32_t hint : {0u, 2u, 3u, 9u}) {
      std::uint32_t h = hint;
      EXPECT_EQ(s.findFrom(h, name), s.find(name)) << name << " from " << hint;
      const std::ptrdiff_t own = s.indexOf(name);
      if (own >= 0) {
        EXPECT_EQ(h, static_cast<std::uint32_t>(own)) << name;
      }
    }
}

// Binding several names at once gives the Scope that binding them one after
// the other gives: same order, last of equal names wins, names of any length.
TEST(Scope, SetAllEqualsSetInTurn) {
  registerBuiltins();
  const std::string longName(40, 'q');
  Scope base;
  base.set("b", Value::makeInteger(1));
  base.set(longName, Value::makeInteger(2));
  base.bindBuiltins();
  Ref x1 = Value::makeInteger(10), x2 = Value::makeInteger(11), p = Value::makeInteger(12);
  Ref b = Value::makeInteger(13), l = Value::makeInteger(14);
  const std::string longerName = longName + "r";
  std::vector<std::pair<std::string_view, Ref>> bindings{
      {"x", x1}, {"print", p}, {longerName, l}, {"x", x2}, {"b", b}};
  Scope inTurn = base;
  for (const auto& [n, v] : bindings) inTurn.set(n, v);
  Scope atOnce = base;
  atOnce.setAll(bindings);
  std::vector<std::pair<std::string, Value*>> want, got;
  inTurn.walk([&](std::string_view n, const Ref& v) { want.emplace_back(n, v.get()); });
  atOnce.walk([&](std::string_view n, const Ref& v) { got.emplace_back(n, v.get()); });
  EXPECT_EQ(got, want);
  EXPECT_EQ(*atOnce.find("x"), x2);
  EXPECT_EQ(*atOnce.find("print"), p);
  EXPECT_EQ((*base.find("b"))->integer(), 1);  // the copy it started from is unchanged
  atOnce.bindBuiltins();                       // the override of print is counted
  EXPECT_EQ(*atOnce.find("print"), *Scope::builtinTable().find("print"));
}

// Binding names given in ascending order straight into a Scope gives what
// binding them one after the other gives, whatever the Scope held: a fresh
// layer (a call's argument Scope), a layer with entries of its own, a copy
// sharing its entries, a flat Scope. A builtin's name among them is counted,
// so binding the builtins later drops it.
TEST(Scope, BindInOrderEqualsSetInTurn) {
  registerBuiltins();
  Scope base;
  base.set("arg1", Value::makeInteger(1));
  base.set("g", Value::makeInteger(2));
  base.bindBuiltins();
  const Ref own0 = Value::makeInteger(3), ownZ = Value::makeInteger(4);
  const std::vector<std::pair<const char*, std::function<Scope()>>> starts = {
      {"fresh layer", [&] { return Scope::layerOver(&base, nullptr); }},
      {"layer with entries",
       [&] {
         Scope s = Scope::layerOver(&base, nullptr);
         s.set("arg0", own0);
         s.set("z", ownZ);
         return s;
       }},
      {"shared copy", [&] { return base; }},
      {"empty flat Scope", [] { return Scope(); }},
  };
  const FixedName a("a"), arg0("arg0"), arg1("arg1"), arg2("arg2"), print("print"), self("self");
  const std::vector<std::vector<const FixedName*>> nameLists = {
      {&arg0}, {&arg0, &arg1, &arg2, &self}, {&a, &print, &self}, {}};
  for (const auto& [what, start] : starts) {
    for (const auto& names : nameLists) {
      std::vector<Ref> values;
      for (std::size_t i = 0; i < names.size(); ++i) values.push_back(Value::makeInteger(10 + i));
      Scope inTurn = start();
      for (std::size_t i = 0; i < names.size(); ++i) inTurn.set(names[i]->name, values[i]);
      Scope atOnce = start();
      std::vector<Ref> moved = values;
      atOnce.bindInOrder(names.data(), moved.data(), names.size());
      EXPECT_EQ(shown(atOnce), shown(inTurn)) << what << ", " << names.size() << " names";
      atOnce.bindBuiltins();
      inTurn.bindBuiltins();
      EXPECT_EQ(shown(atOnce), shown(inTurn)) << what << ", builtins bound again";
    }
  }
  EXPECT_EQ((*base.find("arg1"))->integer(), 1);  // the base is never changed
}

// Binding a name at a remembered entry does what set() does, whether the
// hint is right, stale (names added before it), out of range, or the
// entries are shared with a copy (which must not change).
TEST(Scope, SetAtEqualsSet) {
  registerBuiltins();
  Scope base;
  base.set("element", Value::makeInteger(1));
  base.set("x", Value::makeInteger(2));
  const std::vector<std::pair<const char*, std::function<Scope()>>> starts = {
      {"layer", [&] { return Scope::layerOver(&base, nullptr); }},
      {"flat with the name", [&] { return base.unshared(); }},
      {"shared copy", [&] { return base; }},
      {"builtins bound",
       [&] {
         Scope s = base.unshared();
         s.bindBuiltins();
         return s;
       }},
  };
  for (const auto& [what, start] : starts) {
    for (std::uint32_t hint : {0u, 1u, 5u}) {
      Scope bySet = start();
      Scope byHint = start();
      std::uint32_t at = hint;
      for (int pass = 0; pass < 4; ++pass) {
        Ref v = Value::makeInteger(10 + pass);
        if (pass == 2) {  // a name added before it: the hint goes stale
          bySet.set("a", v);
          byHint.set("a", v);
        }
        bySet.set("element", v);
        byHint.setAt(at, "element", v);
        EXPECT_EQ(shown(byHint), shown(bySet)) << what << ", hint " << hint << ", pass " << pass;
      }
    }
  }
  EXPECT_EQ((*base.find("element"))->integer(), 1);  // a shared copy's changes are its own
}

// A remembered entry is taken only under its own name: for names of every
// short length, one differing in any single byte is refused.
TEST(Scope, EntryAtTakesOnlyItsOwnName) {
  for (std::size_t n = 1; n <= 10; ++n) {
    const std::string name(n, 'a');
    Scope s;
    s.set(name, Value::makeInteger(1));
    EXPECT_EQ(s.entryAt(0, name), s.find(name)) << n;
    EXPECT_EQ(s.entryAt(0, name + "a"), nullptr) << n;
    EXPECT_EQ(s.entryAt(1, name), nullptr) << n;
    for (std::size_t i = 0; i < n; ++i) {
      std::string other = name;
      other[i] = 'b';
      EXPECT_EQ(s.entryAt(0, other), nullptr) << n << " " << i;
    }
  }
}

// A lookup site that remembers where it found a name must see every change
// of the Scopes: a name appearing in the first Scope over the second's, a
// builtin overridden and bound again, another view with the same layout.
TEST(Scope, CachedLookupsFollowChanges) {
  registerBuiltins();
  Scope outer, local;
  outer.bindBuiltins();
  local.set("v", Value::makeInteger(1));
  LookupCache atV, atPrint;
  ScopeView view{&outer, &local};
  EXPECT_EQ((*view.findCached("v", atV))->integer(), 1);
  EXPECT_EQ((*view.findCached("v", atV))->integer(), 1);
  outer.set("v", Value::makeInteger(2));
  EXPECT_EQ((*view.findCached("v", atV))->integer(), 2);
  const Ref builtin = *Scope::builtinTable().find("print");
  EXPECT_EQ(*view.findCached("print", atPrint), builtin);
  outer.set("print", Value::makeInteger(3));
  EXPECT_EQ((*view.findCached("print", atPrint))->integer(), 3);
  outer.bindBuiltins();
  EXPECT_EQ(*view.findCached("print", atPrint), builtin);
  Scope other;
  other.set("a", Value::makeInteger(4));
  other.set("v", Value::makeInteger(5));
  ScopeView otherView{&other, nullptr};
  EXPECT_EQ((*otherView.findCached("v", atV))->integer(), 5);
  other.set("0", Value::makeInteger(6));  // moves v one place on
  EXPECT_EQ((*otherView.findCached("v", atV))->integer(), 5);
}

// A layer over two Scopes shows what their merge shows (first wins), by
// lookup and by walk, builtins and their overrides included; rebinding in the
// layer shadows the name and leaves the base as it was.
TEST(Scope, LayerShowsWhatTheMergeShows) {
  registerBuiltins();
  Scope outer, local;
  outer.set("a", Value::makeInteger(1));
  outer.set("both", Value::makeInteger(2));
  outer.bindBuiltins();
  outer.set("str", Value::makeInteger(3));  // a rebound builtin
  local.set("both", Value::makeInteger(4));
  local.set("z", Value::makeInteger(5));
  local.lookUpOrInsert("empty");
  for (bool localFirst : {false, true}) {
    const Scope* first = localFirst ? &local : &outer;
    const Scope* second = localFirst ? &outer : &local;
    Scope merged = Scope::merge(*first, *second);
    Scope layer = Scope::layerOver(first, second);
    EXPECT_TRUE(layer.layered());
    for (const char* name :
         {"a", "both", "z", "empty", "str", "print", "chr", "input", "__RED", "nothing"}) {
      const Ref* want = merged.find(name);
      const Ref* got = layer.find(name);
      ASSERT_EQ(got == nullptr, want == nullptr) << name;
      if (want) {
        EXPECT_EQ(got->get(), want->get()) << name;
      }
    }
    EXPECT_EQ(shown(layer), shown(merged));
    EXPECT_EQ(layer.size(), merged.size());
    EXPECT_EQ(shown(layer.flattened()), shown(merged));
    // Builtins bound into the layer hide the rebound builtin below it.
    layer.bindBuiltins();
    EXPECT_EQ(*layer.find("str"), *Scope::builtinTable().find("str"));
    Ref mine = Value::makeInteger(9);
    layer.set("a", mine);
    layer.set("new", mine);
    EXPECT_EQ(*layer.find("a"), mine);
    EXPECT_EQ((*outer.find("a"))->integer(), 1);
    EXPECT_FALSE(outer.contains("new") || local.contains("new"));
  }
}

// Layers stacked deeper than a walk may go (a deep recursion) still show
// every name of every level, the nearest level winning; lookups of a name
// that lower levels already found come out the same.
TEST(Scope, DeepLayersShowEveryLevel) {
  registerBuiltins();
  Scope top;
  top.set("g", Value::makeInteger(-1));
  top.bindBuiltins();
  std::vector<std::unique_ptr<Scope>> levels;
  std::vector<Ref> own;
  const Scope* below = &top;
  for (int i = 0; i < 3 * static_cast<int>(Scope::kMaxLayers); ++i) {
    auto level = std::make_unique<Scope>(Scope::layerOver(below, nullptr));
    own.push_back(Value::makeInteger(i));
    level->set("l" + std::to_string(i), own.back());
    level->set("x", own.back());  // shadows the level below
    level->bindBuiltins();
    for (int j = 0; j <= i; ++j) {
      ASSERT_TRUE(level->find("l" + std::to_string(j))) << i << " " << j;
      EXPECT_EQ(level->find("l" + std::to_string(j))->get(), own[j].get());
    }
    EXPECT_EQ(level->find("x")->get(), own.back().get());
    EXPECT_EQ((*level->find("g"))->integer(), -1);
    EXPECT_EQ(*level->find("print"), *Scope::builtinTable().find("print"));
    EXPECT_FALSE(level->find("l" + std::to_string(i + 1)));
    EXPECT_EQ(level->size(), Scope::builtinTable().size() + 3 + i);
    below = level.get();
    levels.push_back(std::move(level));
  }
}

// A lookup site that remembers where it found a name in a layered view
// follows a shadow put into the layer, and a name reached through the base.
TEST(Scope, CachedLookupsThroughLayers) {
  registerBuiltins();
  Scope outer, local;
  outer.set("v", Value::makeInteger(1));
  outer.bindBuiltins();
  Scope layer = Scope::layerOver(&outer, &local);
  layer.bindBuiltins();
  Scope inner;
  ScopeView view{&layer, &inner};
  LookupCache atV;
  for (int round = 0; round < 2; ++round) EXPECT_EQ((*view.findCached("v", atV))->integer(), 1);
  layer.set("v", Value::makeInteger(2));
  EXPECT_EQ((*view.findCached("v", atV))->integer(), 2);
  EXPECT_EQ((*outer.find("v"))->integer(), 1);
  LookupCache atPrint;
  layer.set("print", Value::makeInteger(3));
  EXPECT_EQ((*view.findCached("print", atPrint))->integer(), 3);
  layer.bindBuiltins();
  EXPECT_EQ(*view.findCached("print", atPrint), *Scope::builtinTable().find("print"));
}

// A lookup site meets a new chain of layers on every call (each call
// layers its argument Scope over its caller's). Its cache must find exactly
// what a plain search finds: a name owned by a Scope below the calls, an
// argument in each new layer, a builtin, a shadow or a colliding name put
// into one layer, a name that moved in its Scope or appeared in a Scope
// consulted earlier.
// A scenario for the lookup caches: after each step has changed the
// Scopes, every name is looked up twice through its own cache (`caches`,
// one per name, kept from step to step) and must find what a search finds.
struct LookupStep {
  const char* what;
  std::function<void()> make;
};
void expectCachedLookupsMatchSearch(const std::vector<LookupStep>& steps, const ScopeView& view,
                                    const std::vector<std::string>& names,
                                    std::vector<LookupCache>& caches) {
  for (const LookupStep& step : steps) {
    step.make();
    for (int round = 0; round < 2; ++round)
      for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(view.findCached(names[i], caches[i]), view.find(names[i]))
            << step.what << ", name " << names[i];
  }
}

TEST(Scope, CachedLookupsAcrossCallsMatchSearch) {
  registerBuiltins();
  Scope global, top;  // the top-level run: outer with the builtins, local
  global.bindBuiltins();
  top.set("f", Value::makeInteger(1));
  top.set("x", Value::makeInteger(2));
  // Builds `depth` call layers over the top level; layer `at` (if any) also
  // binds `extra`, and every layer binds `args` in order.
  struct Calls {
    std::deque<Scope> layers;
    ScopeView view;
  };
  auto call = [&](Calls& c, int depth, int at, const char* extra, std::vector<const char*> args) {
    c.layers.clear();
    c.view = ScopeView{&global, &top};
    for (int i = 0; i < depth; ++i) {
      Scope& layer = c.layers.emplace_back(c.view.layer());
      for (const char* a : args) layer.set(a, Value::makeInteger(100 + i));
      if (i == at) layer.set(extra, Value::makeInteger(-1));
      layer.bindBuiltins();
      c.view = ScopeView{&layer, nullptr};
    }
  };
  const std::vector<std::string> names = {"f", "x", "arg0", "print", "F", "gone"};
  std::vector<LookupCache> caches(names.size());
  Calls c;
  const std::vector<LookupStep> steps = {
      {"three calls", [&] { call(c, 3, -1, "", {"arg0"}); }},
      {"five new calls", [&] { call(c, 5, -1, "", {"arg0"}); }},
      {"more calls than layers stack", [&] { call(c, Scope::kMaxLayers + 4, -1, "", {"arg0"}); }},
      {"a shadow of f in one call", [&] { call(c, 5, 2, "f", {"arg0"}); }},
      {"a name sharing f's mask bit", [&] { call(c, 5, 3, "F", {"arg0"}); }},
      {"arg0 at another place",
       [&] {
         call(c, 4, -1, "", {"a", "arg0"});
       }},
      {"no arg0 in the last call", [&] { call(c, 1, -1, "", {}); }},
      {"calls again after one without a root, f shadowed midway",
       [&] {
         call(c, 6, -1, "", {"arg0"});
         for (std::size_t i = 0; i < names.size(); ++i)
           EXPECT_EQ(c.view.findCached(names[i], caches[i]), c.view.find(names[i])) << names[i];
         call(c, 6, 3, "f", {"arg0"});
       }},
      {"one call again", [&] { call(c, 1, -1, "", {"arg0"}); }},
      {"print rebound in a call", [&] { call(c, 4, 1, "print", {"arg0"}); }},
      {"a shadow of f past the bound",
       [&] { call(c, Scope::kMaxLayers + 6, Scope::kMaxLayers + 2, "f", {"arg0"}); }},
      {"x bound in the calls' first layer",
       [&] { call(c, Scope::kMaxLayers + 3, 0, "x", {"arg0"}); }},
      {"calls again, then f shadowed in the last",
       [&] {
         call(c, 6, -1, "", {"arg0"});
         for (std::size_t i = 0; i < names.size(); ++i)
           EXPECT_EQ(c.view.findCached(names[i], caches[i]), c.view.find(names[i])) << names[i];
         c.layers.back().set("f", Value::makeInteger(-2));
       }},
      {"f moved on in its Scope",
       [&] {
         c.layers.clear();
         top.set("a", Value::makeInteger(3));
         call(c, 4, -1, "", {"arg0"});
       }},
      {"f in the Scope consulted first",
       [&] {
         c.layers.clear();
         global.set("f", Value::makeInteger(4));
         call(c, 4, -1, "", {"arg0"});
       }},
      {"top-level f bound anew",
       [&] {
         c.layers.clear();
         top.set("f", Value::makeInteger(5));
         call(c, 4, -1, "", {"arg0"});
       }},
  };
  expectCachedLookupsMatchSearch(steps, c.view, names, caches);
}

// A top-level script's own variables live in its local Scope, the second
// of its view: its loop conditions read them there, pass after pass.
TEST(Scope, CachedLookupsOfTopLevelLocalsMatchSearch) {
  registerBuiltins();
  Scope global, top;
  global.bindBuiltins();
  top.set("i", Value::makeInteger(1));
  top.set("n", Value::makeInteger(2));
  const ScopeView view{&global, &top};
  Scope kept;
  const std::vector<LookupStep> steps = {
      {"as made", [] {}},
      {"i rebound", [&] { top.set("i", Value::makeInteger(3)); }},
      {"a name made before them", [&] { top.set("a", Value::makeInteger(4)); }},
      {"a copy keeps the entries", [&] { kept = top; }},
      {"n rebound in the shared entries", [&] { top.set("n", Value::makeInteger(5)); }},
      {"i made in the first Scope", [&] { global.set("i", Value::makeInteger(6)); }},
      {"the first Scope emptied", [&] { global.clear(); }},
      {"the second Scope emptied", [&] { top.clear(); }},
      {"i made again", [&] { top.set("i", Value::makeInteger(7)); }},
  };
  const std::vector<std::string> names = {"i", "n", "a", "print", "none"};
  std::vector<LookupCache> caches(names.size());
  expectCachedLookupsMatchSearch(steps, view, names, caches);
}

// contains answers a flat Scope without the builtins from its name mask;
// it must agree with find for every kind of Scope and entry.
TEST(Scope, ContainsAgreesWithFind) {
  registerBuiltins();
  Scope flat;
  flat.set("a", Value::makeInteger(1));
  flat.lookUpOrInsert("empty");  // an entry with no Value
  flat.set("zz", Value::makeInteger(2));
  Scope shared = flat;  // entries shared by copies
  Scope withBuiltins = flat;
  withBuiltins.bindBuiltins();
  Scope layer = ScopeView{&flat, nullptr}.layer();
  layer.set("own", Value::makeInteger(3));
  const Scope none;
  const std::vector<std::pair<const char*, const Scope*>> scopes = {
      {"flat", &flat},
      {"shared copy", &shared},
      {"builtins bound", &withBuiltins},
      {"layer", &layer},
      {"empty", &none}};
  for (const auto& [what, scope] : scopes)
    for (const char* name : {"a", "empty", "zz", "own", "print", "b", "", "A"})
      EXPECT_EQ(scope->contains(name), scope->find(name) != nullptr) << what << ", " << name;
}

// A pass of an until loop works on a copy of its loop scope once it
// rebinds a name: the copy has the same names over the same base, its slots
// elsewhere. Lookups remembered beneath or nowhere stay valid across such
// copies; one remembered in the copy's own entries must read the copy.
TEST(Scope, CachedLookupsAcrossCopiesOfALoopScope) {
  registerBuiltins();
  Scope global, top;
  global.bindBuiltins();
  top.set("data", Value::makeInteger(1));
  Scope loop = ScopeView{&global, &top}.layer();
  loop.bindBuiltins();
  loop.set("item", Value::makeInteger(2));
  Scope pass;  // the pass's outer working Scope
  ScopeView view;
  auto newPass = [&] {
    pass = loop;  // shares the entries until one of them changes
    view = ScopeView{&pass, &loop};
  };
  const std::vector<LookupStep> steps = {
      {"a pass that changes nothing", newPass},
      {"item rebound in the pass", [&] { pass.set("item", Value::makeInteger(3)); }},
      {"the next pass", newPass},
      {"item rebound again", [&] { pass.set("item", Value::makeInteger(4)); }},
      {"a name made in the loop scope", [&] { loop.set("made", Value::makeInteger(5)); }},
      {"the pass after it", newPass},
      {"made rebound in the pass", [&] { pass.set("made", Value::makeInteger(6)); }},
      {"data shadowed in the pass", [&] { pass.set("data", Value::makeInteger(7)); }},
      {"a pass after the shadow", newPass},
  };
  const std::vector<std::string> names = {"item", "data", "made", "print", "none"};
  std::vector<LookupCache> caches(names.size());
  expectCachedLookupsMatchSearch(steps, view, names, caches);
}

// A call's argument layer made in one step (argumentLayerOver) shows what a layer
// made over the caller and then bound shows, also beside a layer as deep as
// layers go, whose own entries it replaces or must keep.
TEST(Scope, OverBindingEqualsOverThenBind) {
  registerBuiltins();
  Scope global;
  global.bindBuiltins();
  global.set("f", Value::makeInteger(1));
  const FixedName arg0("arg0"), arg1("arg1"), self("self");
  struct Case {
    const char* what;
    std::vector<const char*> callerOwn;  // the deepest caller layer's own names
    std::vector<const FixedName*> bound;
    bool emptySecond;
  };
  const std::vector<Case> cases = {
      {"the same argument again", {"arg0"}, {&arg0}, true},
      {"fewer arguments than the caller had", {"arg0", "arg1"}, {&arg0}, true},
      {"more arguments than the caller had", {"arg0"}, {&arg0, &arg1}, true},
      {"a shadow in the caller", {"a", "arg0"}, {&arg0}, true},
      {"a method's self", {"arg0", "self"}, {&arg0, &self}, true},
      {"a caller with locals", {"arg0"}, {&arg0}, false},
  };
  for (const Case& c : cases) {
    for (unsigned depth : {2u, Scope::kMaxLayers, Scope::kMaxLayers + 3}) {
      std::deque<Scope> chain;
      const Scope* below = &global;
      for (unsigned i = 0; i < depth; ++i) {
        chain.push_back(ScopeView{below, nullptr}.layer());
        for (const char* n : c.callerOwn) chain.back().set(n, Value::makeInteger(10 + i));
        chain.back().bindBuiltins();
        below = &chain.back();
      }
      Scope locals;
      if (!c.emptySecond) locals.set("x", Value::makeInteger(5));
      std::vector<Ref> a, b;
      for (std::size_t i = 0; i < c.bound.size(); ++i) {
        a.push_back(Value::makeInteger(100 + static_cast<int>(i)));
        b.push_back(a.back());
      }
      Scope made = Scope::argumentLayerOver(below, &locals, c.bound.data(), a.data(), a.size());
      Scope expected = Scope::layerOver(below, &locals);
      expected.bindInOrder(c.bound.data(), b.data(), b.size());
      // With entries of its own it stands for none of the Scopes beneath:
      // a lookup cached against one of them must not take its slot from it.
      made.bindBuiltins();
      for (const Scope& s : chain)
        EXPECT_NE(made.lookupKey(), s.lookupKey()) << c.what << ", depth " << depth;
      EXPECT_NE(made.lookupKey(), global.lookupKey()) << c.what << ", depth " << depth;
      for (const char* n : {"arg0", "arg1", "self", "a", "f", "x", "print", "none"}) {
        const Ref* got = made.find(n);
        const Ref* want = expected.find(n);
        ASSERT_EQ(got == nullptr, want == nullptr) << c.what << ", depth " << depth << ", " << n;
        if (got) {
          EXPECT_EQ(got->get(), want->get()) << c.what << ", depth " << depth << ", " << n;
        }
      }
    }
  }
}

// A layer with no entries of its own over one Scope takes that Scope's keys
// (caches keyed on the base keep hitting through it); every change that
// makes it show something else gives it keys of its own, and a copy made for
// copy on write keeps the names key alone.
TEST(Scope, LayerKeysFollowItsBaseUntilItChanges) {
  registerBuiltins();
  const FixedName arg0("arg0");
  struct Case {
    const char* what;
    bool baseBindsBuiltins;
    std::function<void(Scope&)> change;  // null: the layer as made
    bool sameKeys;                       // the layer's keys are still the base's
  };
  const std::vector<Case> cases = {
      {"as made", true, nullptr, true},
      {"binding the builtins the base binds", true, [](Scope& l) { l.bindBuiltins(); }, true},
      {"binding builtins the base lacks", false, [](Scope& l) { l.bindBuiltins(); }, false},
      {"a name of its own", true, [](Scope& l) { l.set("x", Value::makeInteger(2)); }, false},
      {"a shadow of the base's name", true, [](Scope& l) { l.set("v", Value::makeInteger(3)); },
       false},
      {"arguments bound into it fresh", true,
       [&](Scope& l) {
         Ref value = Value::makeInteger(4);
         const FixedName* names[] = {&arg0};
         l.bindInOrder(names, &value, 1);
       },
       false},
  };
  for (const Case& c : cases) {
    Scope base;
    base.set("v", Value::makeInteger(1));
    if (c.baseBindsBuiltins) base.bindBuiltins();
    Scope layer = Scope::layerOver(&base, nullptr);
    const std::uint64_t madeKey = layer.lookupKey();
    if (c.change) c.change(layer);
    EXPECT_EQ(layer.lookupKey() == base.lookupKey(), c.sameKeys) << c.what;
    EXPECT_EQ(layer.namesKey() == base.namesKey(), c.sameKeys) << c.what;
    if (!c.sameKeys) {
      EXPECT_NE(layer.lookupKey(), madeKey) << c.what;
      // A copy that then rebinds its own entries: the same names, new slots.
      Scope copy = layer;
      copy.detach();
      EXPECT_EQ(copy.namesKey(), layer.namesKey()) << c.what;
      EXPECT_NE(copy.lookupKey(), layer.lookupKey()) << c.what;
    }
  }
}

// A lookup that found nothing is remembered as such: it must find the name
// once either Scope of the view, or a base beneath a layer, binds it.
TEST(Scope, MissingNameIsFoundOnceBound) {
  registerBuiltins();
  Scope outer, members;
  outer.bindBuiltins();
  std::deque<Scope> layers;  // kept alive while a view reads them
  ScopeView view;
  auto classCall = [&] {  // a class body's view: a layer over outer, fresh members
    layers.push_back(ScopeView{&outer, nullptr}.layer());
    layers.back().bindBuiltins();
    members.clear();
    view = ScopeView{&layers.back(), &members};
  };
  const std::vector<LookupStep> steps = {
      {"a first class call", classCall},
      {"the same call, x made a member", [&] { members.set("x", Value::makeInteger(1)); }},
      {"another call, members fresh again", classCall},
      {"x bound in a view with no second Scope",
       [&] {
         layers.push_back(ScopeView{&outer, nullptr}.layer());
         layers.back().set("x", Value::makeInteger(4));
         view = ScopeView{&layers.back(), nullptr};
       }},
      {"a call after the caller binds x",
       [&] {
         layers.clear();
         outer.set("x", Value::makeInteger(2));
         classCall();
       }},
      {"the view reads outer itself",
       [&] {
         view = ScopeView{&outer, &members};
       }},
  };
  const std::vector<std::string> names = {"x", "y"};
  std::vector<LookupCache> caches(names.size());
  expectCachedLookupsMatchSearch(steps, view, names, caches);
}

// A name missing from both Scopes stays missing while the second one gains
// and loses other names (each check through a cache that remembers the
// second's names then), and is found once either Scope binds it.
TEST(Scope, MissingNameAcrossChangesOfTheSecondScope) {
  registerBuiltins();
  Scope outer, members;
  outer.bindBuiltins();
  ScopeView view{&outer, &members};
  const std::vector<LookupStep> steps = {
      {"both Scopes without the names", [] {}},
      {"the second gains another name", [&] { members.set("z", Value::makeInteger(1)); }},
      {"and another", [&] { members.set("w", Value::makeInteger(2)); }},
      {"the second binds x", [&] { members.set("x", Value::makeInteger(3)); }},
      {"the second emptied", [&] { members.clear(); }},
      {"the first binds y", [&] { outer.set("y", Value::makeInteger(4)); }},
      {"a view of one Scope seen twice",
       [&] {
         view = ScopeView{&outer, &outer};
       }},
      {"which gains another name", [&] { outer.set("v", Value::makeInteger(5)); }},
      {"and then x", [&] { outer.set("x", Value::makeInteger(6)); }},
  };
  const std::vector<std::string> names = {"x", "y"};
  std::vector<LookupCache> caches(names.size());
  expectCachedLookupsMatchSearch(steps, view, names, caches);
}

// Copies of a function share its text, and nothing shows it: changing the
// text of one (editText, a change of type and back, a conversion to a
// number, a reset) leaves every other copy's text as it was, and the text
// of each is freed with the last record holding it (the sanitizer build).
TEST(Value, CopiesOfAFunctionShareItsTextUnseen) {
  const std::string body = "{ end (self -> \"px\") }";
  const std::vector<std::pair<const char*, std::function<void(Value&)>>> changes = {
      {"edit", [](Value& v) { v.editText() += "!"; }},
      {"edit to empty", [](Value& v) { v.editText().clear(); }},
      {"to string and edit",
       [](Value& v) {
         v.setType(Type::String);
         v.editText() = "x";
       }},
      {"to string and back", [](Value& v) { v.setType(Type::String), v.setType(Type::Func); }},
      {"to integer", [](Value& v) { v.becomeNumberOfText(7); }},
      {"to integer and back",
       [](Value& v) {
         v.becomeNumberOfText(7);
         v.setType(Type::Func);
       }},
      {"reset", [](Value& v) { v.reset(); }},
      {"assigned a string", [](Value& v) { v = *Value::makeString("s"); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    const std::size_t before = Value::liveCount();
    {
      Ref f = Value::makeFunc(body);
      Ref copy = Value::copyOf(*f);
      Ref changed = Value::copyOf(*copy);
      EXPECT_EQ(&f->text(), &copy->text());  // one buffer while unchanged
      change(*changed);
      EXPECT_EQ(f->text(), body);
      EXPECT_EQ(copy->text(), body);
      // The changed record keeps whatever it changed its text to.
      Ref again = Value::copyOf(*changed);
      EXPECT_EQ(again->text(), changed->text());
      EXPECT_EQ(again->type(), changed->type());
    }
    EXPECT_EQ(Value::liveCount(), before);
  }
  // A text moved aside by a change of type comes back whole.
  Ref f = Value::makeFunc(body);
  Ref copy = Value::copyOf(*f);
  copy->setType(Type::List);
  EXPECT_EQ(copy->text(), body);
  copy->setType(Type::Func);
  EXPECT_EQ(copy->text(), body);
  // An empty function text is the empty text, and becomes one of its own.
  Ref empty = Value::makeFunc("");
  EXPECT_EQ(empty->text(), "");
  Ref emptyCopy = Value::copyOf(*empty);
  emptyCopy->editText() = "{ }";
  EXPECT_EQ(empty->text(), "");
  EXPECT_EQ(emptyCopy->text(), "{ }");
}

// Records are freed whole whatever they held: a bare number is freed without
// its members' destructors, the rest with them (the sanitizer build reports
// any memory either way loses). The count of live records comes back.
TEST(Value, RecordsOfEveryShapeAreFreed) {
  const std::vector<std::pair<const char*, std::function<Ref()>>> shapes = {
      {"integer", [] { return Value::makeInteger(7); }},
      {"float", [] { return Value::makeFloat(0.5L); }},
      {"empty", [] { return Value::make(); }},
      {"short text", [] { return Value::makeString("ab"); }},
      {"long text", [] { return Value::makeString(std::string(100, 'x')); }},
      {"text emptied, room kept",
       [] {
         Ref v = Value::makeString(std::string(100, 'x'));
         v->editText().clear();
         return v;
       }},
      {"list emptied, room kept",
       [] {
         Ref v = Value::makeList({Value::makeInteger(1)});
         v->editList().clear();
         return v;
       }},
      {"bytes", [] { return Value::makeBytes(std::string(40, 'b')); }},
      {"argument names",
       [] {
         Ref v = Value::makeFunc("{ end 1 }");
         v->setArgNames({"a"});
         return v;
       }},
      {"owner",
       [] {
         Ref v = Value::makeFunc("{ }");
         v->owner = Value::makeInteger(1);
         return v;
       }},
  };
  for (const auto& [what, make] : shapes) {
    const std::size_t before = Value::liveCount();
    { Ref v = make(); }
    EXPECT_EQ(Value::liveCount(), before) << what;
  }
}

// An instance and its methods refer to each other. Instances made and
// dropped in a loop, with methods called on them, must all be freed (as many
// records alive after 2000 rounds as after 100); one still bound to a name
// must keep working.
TEST(Value, DroppedInstancesAreFreedKeptOnesStay) {
  registerBuiltins();
  Scope global;
  const char* script =
      "class Tally {\n"
      "    n = 0\n"
      "    bump = {\n"
      "        (self n) += 1\n"
      "        end (self -> \"n\")\n"
      "    }\n"
      "}\n"
      "kept = $Tally\n"
      "i = 0\n"
      "until (i < rounds) {\n"
      "    c = $Tally\n"
      "    $(c -> \"bump\")\n"
      "    $(kept -> \"bump\")\n"
      "    i += 1\n"
      "}\n";
  auto liveAfter = [&](int rounds) {
    Scope locals;
    locals.set("rounds", Value::makeInteger(rounds));
    runText(script, &global, &locals, "");
    Ref n = evaluateExpression("($(kept -> \"bump\"))", ScopeView{&global, &locals}, true);
    EXPECT_EQ(n->integer(), rounds + 1);
    collectCycles();
    return Value::liveCount();
  };
  const std::size_t afterFew = liveAfter(100);
  const std::size_t afterMany = liveAfter(2000);
  EXPECT_EQ(afterMany, afterFew);
}

// What the interpreter keeps about a text (splits, compiled lines and calls,
// the body a call ran last) is freed once the code cache lets go, also for a
// function that calls itself.
TEST(Value, CachedCodeOfARecursiveFunctionIsFreed) {
  registerBuiltins();
  collectCycles();  // what earlier tests left
  clearCodeCache();
  const std::size_t before = Value::liveCount();
  {
    Scope global, locals;
    runText(
        "down = {\n"
        "    compare (arg0 > 0) {\n"
        "        end $down$((arg0 - 1))\n"
        "    }\n"
        "    end 7\n"
        "}\n"
        "r = $down$(5)\n",
        &global, &locals, "");
    EXPECT_EQ((*locals.find("r"))->integer(), 7);
  }
  collectCycles();
  clearCodeCache();
  EXPECT_EQ(Value::liveCount(), before);
}

TEST(Value, CopySharesElementsButNotTheList) {
  Ref a = Value::makeList({Value::makeInteger(1)});
  Ref b = Value::copyOf(*a);
  b->editList().push_back(Value::makeInteger(2));
  EXPECT_EQ(a->list().size(), 1u);
  b->list()[0]->setInteger(5);
  EXPECT_EQ(a->list()[0]->integer(), 5);
}

TEST(Value, ResetEmptiesInPlaceAndTrimResetsMembersOfNonClasses) {
  Ref v = Value::makeString("x");
  v->reset();
  EXPECT_EQ(typeName(v->type()), "");
  EXPECT_EQ(toText(*v), "");
  Ref member = Value::makeInteger(3);
  Ref holder = Value::makeInteger(1);
  holder->editAttributes().set("m", member);
  holder->editText() = "stale";
  holder->trimToType();
  EXPECT_TRUE(holder->attributes().empty());
  EXPECT_EQ(holder->text(), "");
  EXPECT_EQ(member->type(), Type::Reset);
}

// Every payload exists for every type, though a record keeps only the one in
// force in place: a change of type changes no payload, a copy carries the
// payloads not in force along, and a trim drops exactly those that do not
// belong to the type (the argument names stay). A number or handler not in
// force reads as 0 or none.
TEST(Value, PayloadsOutOfForceWaitUntilTrimmed) {
  struct Reading {
    std::string text, bytes;
    std::size_t listSize, attributeCount;
    std::vector<std::string> argNames;
    bool operator==(const Reading&) const = default;
  };
  auto read = [](const Value& v) {
    return Reading{v.text(), v.bytes(), v.list().size(), v.attributes().size(), v.argNames()};
  };
  // The number or handler in force, as the type's own reader gives it.
  auto scalar = [](const Value& v) { return std::make_tuple(v.integer(), v.real(), v.handler()); };
  auto anyHandler = [](CallArgs&) { return Value::make(); };
  std::vector<std::function<Ref()>> sources = {
      [] {
        return Value::makeList({Value::makeInteger(1), Value::makeInteger(2)});
      },
      [] { return Value::makeString("text"); },
      [] { return Value::makeInteger(7); },
      [] { return Value::makeFloat(2.5L); },
      [] { return Value::makeBytes("b\x01"); },
      [] {
        Scope members;
        members.set("x", Value::makeInteger(1));
        return makeScaffold(std::move(members));
      },
      [&] { return Value::makeHandler(anyHandler); },
      [] {
        Ref f = Value::makeFunc("{end 1}");
        f->setArgNames({"a", "b"});
        return f;
      },
      [] { return Value::make(); },
  };
  const Type targets[] = {Type::Unspecified, Type::String, Type::Integer, Type::Float,   Type::List,
                          Type::Bytes,       Type::Func,   Type::CFunc,   Type::Scaffold};
  for (const auto& make : sources) {
    for (Type target : targets) {
      Ref v = make();
      const Type from = v->type();
      if (v->type() != Type::String) v->editText() = "aside";  // a second payload
      const Reading before = read(*v);
      SCOPED_TRACE(std::string(typeName(from)) + " -> " + std::string(typeName(target)));
      v->setType(target);
      EXPECT_EQ(read(*v), before);
      if (target != from) {
        EXPECT_EQ(scalar(*v), scalar(*Value::make()));
      }
      EXPECT_EQ(read(*Value::copyOf(*v)), before);
      Ref assigned = Value::makeString("old");
      assigned->assignFrom(Value::copyOf(*v));
      EXPECT_EQ(read(*assigned), before);
      v->setType(from);
      EXPECT_EQ(read(*v), before);
      v->setType(target);
      v->trimToType();
      Reading kept = before;
      if (target != Type::String && target != Type::Func) kept.text.clear();
      if (target != Type::Bytes) kept.bytes.clear();
      if (target != Type::List) kept.listSize = 0;
      if (target != Type::Scaffold) kept.attributeCount = 0;
      EXPECT_EQ(read(*v), kept);
    }
  }
}

// The integer payload is kept whatever the type, as `not` reads it: a number
// converted to anything keeps it, a trim drops it, and a type made "integer"
// again brings it back into force.
TEST(Value, IntegerPayloadStaysWithAChangeOfType) {
  const Type targets[] = {Type::Unspecified, Type::String, Type::Float, Type::List,
                          Type::Bytes,       Type::Func,   Type::CFunc, Type::Scaffold};
  for (Type target : targets) {
    SCOPED_TRACE(std::string(typeName(target)));
    Ref v = Value::makeInteger(-41);
    v->setType(target);
    EXPECT_EQ(v->integer(), 0);  // the reader of the number in force
    EXPECT_EQ(v->integerPayload(), -41);
    EXPECT_EQ(Value::copyOf(*v)->integerPayload(), -41);
    v->setType(Type::Integer);
    EXPECT_EQ(v->integer(), -41);
    v->setType(target);
    v->trimToType();
    EXPECT_EQ(v->integerPayload(), 0);
  }
  // A conversion to text keeps the number too, and a text changed in place
  // keeps it as it was.
  for (const char* target : {"string", "func"}) {
    Ref s = convertTo(*Value::makeInteger(123456789), target);
    EXPECT_EQ(s->text(), "123456789");
    EXPECT_EQ(s->integerPayload(), 123456789);
    s->editText() = "x";
    EXPECT_EQ(s->integerPayload(), 123456789);
  }
  EXPECT_EQ(convertTo(*Value::makeInteger(5), "float")->integerPayload(), 5);
  Ref text = Value::makeString("abc");
  text->setIntegerPayload(1);
  EXPECT_EQ(text->type(), Type::String);
  EXPECT_EQ(text->integerPayload(), 1);
  EXPECT_EQ(convertTo(*text, "bytes")->integerPayload(), 1);
  text->setIntegerPayload(0);
  EXPECT_FALSE(text->holdsStalePayload());
}

// A record holding a stale payload is noted as waiting for a trim exactly
// while it holds one: the count of such records goes back to where it was
// however the records end (freed, trimmed, reset, assigned over, taken
// apart by an assignment, converted back).
TEST(Value, RecordsWaitingForATrimAreCountedExactly) {
  const std::size_t before = pendingTrims.count;
  {
    Ref a = convertTo(*Value::makeInteger(7), "string");
    Ref b = convertTo(*Value::makeString("8"), "integer");
    Ref c = Value::copyOf(*a);
    EXPECT_TRUE(a->trimPending() && b->trimPending() && c->trimPending());
    EXPECT_EQ(pendingTrims.count, before + 3);
    c->trimToType();
    EXPECT_FALSE(c->trimPending());
    EXPECT_EQ(pendingTrims.count, before + 2);
    Ref d = Value::makeString("old");
    d->assignFrom(Value::copyOf(*a));  // a fresh copy's payloads taken over
    EXPECT_TRUE(d->trimPending());
    d->assignFrom(Value::makeString("new"));
    EXPECT_FALSE(d->trimPending());
    *d = *b;  // copied over
    EXPECT_TRUE(d->trimPending());
    d->reset();
    EXPECT_FALSE(d->trimPending());
    Ref e = Value::makeInteger(3);
    e->editAttributes().set("m", Value::makeInteger(1));  // attributes of a number
    EXPECT_TRUE(e->trimPending());
    Ref f = Value::makeString("s");
    f->setIntegerPayload(2);
    f->setIntegerPayload(0);
    EXPECT_FALSE(f->trimPending());
    Ref g = convertTo(*Value::makeInteger(9), "string");
    g->assignFrom(Value::makeString("plain"));  // same kind: payloads swapped
    EXPECT_FALSE(g->trimPending());
    EXPECT_EQ(g->integerPayload(), 0);
  }
  EXPECT_EQ(pendingTrims.count, before);
}

TEST(Value, Equality) {
  auto i = [](std::int64_t n) { return Value::makeInteger(n); };
  EXPECT_TRUE(valuesEqual(*i(2), *Value::makeFloat(2.0L)));
  EXPECT_TRUE(valuesEqual(*i(5), *Value::makeString("5.0")));
  EXPECT_TRUE(valuesEqual(*Value::makeBytes("a"), *Value::makeBytes("b")));
  EXPECT_FALSE(valuesEqual(*Value::makeList({Value::makeString("1")}), *Value::makeList({i(1)})));
  EXPECT_TRUE(valuesEqual(*Value::makeList({i(1)}), *Value::makeList({Value::makeFloat(1)})));
  Ref nan = Value::makeFloat(NAN);
  EXPECT_FALSE(valuesEqual(*nan, *nan));
  Ref obj = Value::make();
  obj->setType(Type::Scaffold);
  obj->editAttributes().set("x", i(1));
  Ref same = Value::copyOf(*obj);
  Ref other = Value::copyOf(*obj);
  other->editAttributes().set("x", i(1));
  EXPECT_TRUE(valuesEqual(*obj, *same));
  EXPECT_FALSE(valuesEqual(*obj, *other));
}

// size and _USEDMEMORY count in 64 bits: a string of 2^31 bytes or more is
// too big to build in a test, so the count itself is checked.
TEST(Introspection, CountsAtAndAbove2To31StayPositive) {
  for (std::size_t n : {std::size_t(0), std::size_t(1) << 31, (std::size_t(1) << 32) + 5})
    EXPECT_EQ(builtins::countOf(n)->integer(), static_cast<std::int64_t>(n));
}

// Values that contain themselves have no finite text form; they compare by
// the way they unfold (a pair met again counts as equal).
TEST(Value, EqualityOfSelfContainingValues) {
  auto selfHolding = [](std::vector<Ref> more) {
    Ref l = Value::makeList();
    l->editList().push_back(l);
    for (Ref& m : more) l->editList().push_back(std::move(m));
    return l;
  };
  Ref x = selfHolding({});
  Ref y = selfHolding({});
  Ref wrapped = Value::makeList({x});  // [x] unfolds as x does
  Ref longer = selfHolding({Value::makeInteger(1)});
  Ref longer2 = selfHolding({Value::makeFloat(1.0L)});
  Ref longer3 = selfHolding({Value::makeString("1")});
  struct Case {
    const Ref& a;
    const Ref& b;
    bool equal;
  } cases[] = {
      {x, x, true},
      {x, y, true},
      {x, wrapped, true},
      {x, longer, false},
      {longer, longer2, true},
      {longer, longer3, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valuesEqual(*c.a, *c.b), c.equal);
    EXPECT_EQ(valuesEqual(*c.b, *c.a), c.equal);
  }
  EXPECT_FALSE(valuesEqual(*x, *Value::makeString("[[[")));
  EXPECT_FALSE(valuesEqual(*Value::makeList(), *x));
  for (const Ref* r : {&x, &y, &longer, &longer2, &longer3}) (*r)->editList().clear();
}

// Cycles among lists and instances are freed once nothing else refers to
// them, and cycles still in use stay.
TEST(Value, CyclicGarbageIsFreed) {
  registerBuiltins();
  const char* dropEachRound[] = {
      // a list holding itself
      "list a\nadd a 0\nindex a 0 e\ne = a\n",
      // two lists holding each other
      "list a\nlist b\nadd a 0\nadd b 0\nindex a 0 x\nindex b 0 y\nx = b\ny = a\n",
      // an instance holding itself in an attribute
      "k = $Node\n$(k -> \"tie\")\n",
      // a list holding an instance whose attribute holds the list
      "list l\nk = $Node\nadd l k\nk = $setattr$(k \"back\" l)\nindex l 0 m\nm = k\n",
  };
  for (const char* body : dropEachRound) {
    SCOPED_TRACE(body);
    Scope global;
    Scope locals;
    runText(
        "class Node {\n    me = 0\n    tie = {\n        (self me) = self\n    }\n}\n"
        "list kept\nadd kept 0\nindex kept 0 inner\ninner = kept\n",
        &global, &locals, "");
    std::string script = std::string("i = 0\nuntil (i < rounds) {\n") + body + "i += 1\n}\n";
    auto liveAfter = [&](int rounds) {
      locals.set("rounds", Value::makeInteger(rounds));
      runText(script, &global, &locals, "");
      collectCycles();
      return Value::liveCount();
    };
    const std::size_t afterFew = liveAfter(10);
    EXPECT_EQ(liveAfter(300), afterFew);
    // The kept list still holds itself.
    const Ref* kept = locals.find("kept");
    ASSERT_TRUE(kept && *kept);
    ASSERT_EQ((*kept)->list().size(), 1u);
    EXPECT_EQ((*kept)->list()[0]->list()[0], (*kept)->list()[0]);
  }
}

// Without being asked, cyclic garbage made in every pass of a loop is freed
// a few dozen passes later: the records alive stay within a small bound.
TEST(Value, CyclicGarbageIsFreedWithoutAsking) {
  registerBuiltins();
  const char* loops[] = {
      // a list holding itself
      "i = 0\nuntil (i < 30000) {\n    list a\n    add a 0\n    index a 0 e\n"
      "    e = a\n    i += 1\n}\n",
      // a fresh instance whose method is called (instance and method hold each other)
      "class P {\n    x = 0\n    get = {\n        end (self -> \"x\")\n    }\n}\n"
      "i = 0\nuntil (i < 30000) {\n    p = $P\n    (p x) = i\n    t = $(p -> \"get\")\n"
      "    i += 1\n}\n",
  };
  for (const char* loop : loops) {
    SCOPED_TRACE(loop);
    collectCycles();
    const std::size_t before = Value::liveCount();
    Scope global;
    runText(loop, &global, nullptr, "");
    EXPECT_LT(Value::liveCount(), before + 1000);
  }
}

// An instance and its methods hold each other. They are freed as soon as
// the last reference from outside goes, without a collection, when that
// reference was the instance's, a method's or a copy's of a method; while
// anything else holds one of them (a method, a copy of a method, the
// instance's entries shared) they stay whole, and what is left is freed by
// the next collection.
TEST(Value, InstanceAndMethodsAreFreedWithTheirLastOutsideReference) {
  auto makeInstance = [] {
    Scope members;
    members.set("m", Value::makeFunc("{ end 1 }"));
    members.set("n", Value::makeFunc("{ end 2 }"));
    members.set("x", Value::makeInteger(3));
    members.set("s", Value::makeString(std::string(40, 's')));
    return makeScaffold(std::move(members));
  };
  auto ownerOf = [](const Ref& method) {
    return (*method->owner->attributes().find("x"))->integer();
  };
  struct Case {
    const char* what;
    bool freedAtOnce;                // without a collection
    std::function<void(Ref&)> drop;  // lets go of the instance, whatever it held
  };
  const std::vector<Case> cases = {
      {"the instance alone", true, [](Ref& i) { i = Ref(); }},
      {"a copy, as a class call hands out, dropped last", true,
       [](Ref& i) {
         Ref copy = Value::copyOf(*i);
         i = Ref();
         EXPECT_EQ((*copy->attributes().find("m"))->owner->type(), Type::Scaffold);
       }},
      {"a method held after the instance went", true,
       [&](Ref& i) {
         Ref m = *i->attributes().find("m");
         i = Ref();
         EXPECT_EQ(ownerOf(m), 3);  // self is still the instance
       }},
      {"a copy of a method held after the instance went", true,
       [&](Ref& i) {
         Ref m = Value::copyOf(**i->attributes().find("m"));
         i = Ref();
         EXPECT_EQ(ownerOf(m), 3);
       }},
      {"the entries shared while the instance went", false,
       [](Ref& i) {
         auto sharer = std::make_unique<Scope>(i->attributes());
         i = Ref();
         EXPECT_EQ(sharer->size(), 4u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    collectCycles();
    const std::size_t before = Value::liveCount();
    Ref instance = makeInstance();
    c.drop(instance);
    if (c.freedAtOnce) {
      EXPECT_EQ(Value::liveCount(), before);
    }
    collectCycles();
    EXPECT_EQ(Value::liveCount(), before);
  }
}

// A record whose attributes share their entries with another Scope looks held
// through its members while the sharing lasts; once it ends, the cycle it is
// part of is freed by the next collection.
TEST(Value, CycleThroughSharedAttributesIsFreedWhenSharingEnds) {
  collectCycles();
  const std::size_t before = Value::liveCount();
  Scope members;
  members.set("m", Value::makeFunc("{}"));
  Ref instance = makeScaffold(members);
  members = Scope();
  auto sharer = std::make_unique<Scope>(instance->attributes());  // copy on write: shared
  ASSERT_TRUE(instance->attributes().entriesShared());
  instance = Ref();
  collectCycles();
  EXPECT_GT(Value::liveCount(), before);  // the copy still sees the method
  sharer.reset();
  collectCycles();
  EXPECT_EQ(Value::liveCount(), before);
}

// A cycle held only from outside the records (a Ref of the C++ code) stays
// until that Ref goes.
TEST(Value, CycleHeldFromOutsideStays) {
  collectCycles();
  const std::size_t before = Value::liveCount();
  Ref a = Value::makeList({Value::makeInteger(7)});
  a->editList().push_back(a);
  collectCycles();
  ASSERT_EQ(a->list().size(), 2u);
  EXPECT_EQ(a->list()[1], a);
  EXPECT_EQ(a->list()[0]->integer(), 7);
  a = Ref();
  collectCycles();
  EXPECT_EQ(Value::liveCount(), before);
}

// Records that refer to no other (numbers, strings) are left out of a
// collection: those only a garbage cycle holds go with it, one also held
// from outside stays, whole.
TEST(Value, LeavesOfAGarbageCycleGoWithItUnlessHeldElsewhere) {
  collectCycles();
  const std::size_t before = Value::liveCount();
  Ref kept = Value::makeString("kept");
  {
    Ref a = Value::makeList({Value::makeInteger(7), kept, Value::makeString(std::string(64, 's'))});
    Ref b = Value::makeList({a, Value::makeFloat(0.5L)});
    a->editList().push_back(b);  // a and b hold each other
  }
  EXPECT_EQ(Value::liveCount(), before + 6);
  collectCycles();
  EXPECT_EQ(Value::liveCount(), before + 1);
  EXPECT_EQ(kept->text(), "kept");
  EXPECT_EQ(kept->refs, 1u);
  kept = Ref();
  EXPECT_EQ(Value::liveCount(), before);
}

struct TextCase {
  Ref value;
  const char* text;
};

TEST(Conversions, TextForms) {
  const TextCase cases[] = {
      {Value::makeInteger(-42), "-42"},
      {Value::makeFloat(3.14L), "3.1400000000000000001"},
      {Value::makeFloat(2.5L), "2.5"},
      {Value::makeFloat(2.0L), "2"},
      {Value::makeFloat(100000000000000000000.0L), "1e+20"},
      {Value::makeFloat(0.0001L), "0.0001"},
      {Value::makeFloat(INFINITY), "inf"},
      {Value::makeFloat(-INFINITY), "-inf"},
      {Value::makeList({Value::makeInteger(1), Value::makeString("a"),
                        Value::makeList({Value::makeFloat(2.5L)})}),
       "[1, \"a\", [2.5]]"},
      {Value::makeList(), "[]"},
      {Value::makeBytes("xyz"), ""},
      {Value::make(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(toText(*c.value), c.text);
}

// Every form nests the others; a part that occurs twice is no cycle.
TEST(TextForms, NestedFormsAndSharedParts) {
  Ref q = Value::makeList({Value::makeString("q")});
  Ref cls = Value::make();
  cls->setType(Type::Scaffold);
  cls->editAttributes().set("n", Value::makeString("x"));
  cls->editAttributes().set("l", Value::makeList({Value::makeInteger(1), q}));
  Ref top = Value::makeList({q, q, cls, Value::makeFunc("{f}")});
  const char* cls_text = "C((l (1 (\"q\"))) (n \"x\"))";
  EXPECT_EQ(toText(*top), std::string("[[\"q\"], [\"q\"], ") + cls_text + ", {f}]");
  EXPECT_EQ(writeListText(top->list()), std::string("((\"q\") (\"q\") ") + cls_text + " {f})");
  EXPECT_EQ(convertTo(*top, "func")->text(),
            std::string("[[\"q\"] ,[\"q\"] ,") + cls_text + " ,{f}]");
}

// A value that contains itself is refused by every writer, and a refused
// write leaves nothing marked: the parts it had open write normally after.
TEST(TextForms, SelfContainingValuesAreRefused) {
  Ref inner = Value::makeList({Value::makeInteger(1)});
  Ref outer = Value::makeList({inner});
  Ref loop = Value::makeList({outer});
  loop->editList().push_back(loop);
  Ref cls = Value::make();
  cls->setType(Type::Scaffold);
  cls->editAttributes().set("x", Value::makeList({inner, loop}));
  Ref holder = Value::makeList({cls});
  const std::function<void()> writes[] = {
      [&] { toText(*loop); },
      [&] { convertTo(*loop, "func"); },
      [&] { writeListText(loop->list()); },
      [&] { writeClassText(*cls); },
      [&] { writeListText(holder->list()); },
      [&] { toText(*holder); },
  };
  for (const auto& write : writes) {
    try {
      write();
      ADD_FAILURE() << "a self-containing value was written";
    } catch (const VorkError& e) {
      EXPECT_STREQ(e.what(), "cannot write a value that contains itself");
    }
    EXPECT_EQ(toText(*outer), "[[1]]");
  }
  loop->editList().clear();  // unties the cycle for the records count of later tests
}

TEST(Conversions, FuncForm) {
  EXPECT_EQ(convertTo(*Value::makeFloat(3.14L), "func")->text(), "3.140000");
  EXPECT_EQ(convertTo(*Value::makeFloat(2.0L), "func")->text(), "2.000000");
  Ref l = Value::makeList(
      {Value::makeInteger(1), Value::makeString("a"), Value::makeList({Value::makeFloat(2.5L)})});
  Ref f = convertTo(*l, "func");
  EXPECT_EQ(f->type(), Type::String);
  EXPECT_EQ(f->text(), "[1 ,a ,[2.5]]");
  EXPECT_EQ(convertTo(*Value::makeList(), "func")->text(), "[]");
}

TEST(Conversions, NumbersFromText) {
  struct {
    const char* text;
    bool ok;
    std::int64_t value;
  } ints[] = {{"42abc", true, 42},
              {" -7", true, -7},
              {"2147483647", true, 2147483647},
              {"-2147483648", true, INT32_MIN},
              {"2147483648", false, 0},
              {"abc", false, 0},
              {"+5", true, 5},
              {"-", false, 0},
              {"99999999999999999999", false, 0}};
  for (const auto& c : ints) {
    std::int64_t n = 0;
    EXPECT_EQ(textToInteger(c.text, n), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(n, c.value) << c.text;
    }
  }
  long double x = 0;
  EXPECT_TRUE(textToFloat("1e3", x));
  EXPECT_EQ(x, 1000.0L);
  EXPECT_TRUE(textToFloat("2.5xyz", x));
  EXPECT_EQ(x, 2.5L);
  EXPECT_FALSE(textToFloat("x2", x));
  EXPECT_FALSE(textToFloat("1e99999", x));
  EXPECT_EQ(floatToInteger(3.99L), 3);
  EXPECT_EQ(floatToInteger(-3.99L), -3);
  EXPECT_EQ(floatToInteger(5000000000.0L), INT32_MIN);
  EXPECT_EQ(floatToInteger(NAN), INT32_MIN);
}

TEST(Conversions, TargetsWithoutRuleAndFailures) {
  Ref five = Value::makeInteger(5);
  EXPECT_EQ(convertTo(*five, "list")->type(), Type::Integer);
  EXPECT_EQ(convertTo(*five, "int")->type(), Type::Integer);
  EXPECT_EQ(convertTo(*five, "float")->real(), 5.0L);
  Ref b = convertTo(*Value::makeString("abc"), "bytes");
  EXPECT_EQ(b->type(), Type::Bytes);
  EXPECT_TRUE(b->bytes().empty());
  EXPECT_EQ(convertTo(*Value::makeString("007"), "string")->text(), "007");
  EXPECT_THROW(toInteger(*Value::makeString("abc")), std::exception);
  EXPECT_THROW(toFloat(*Value::makeList()), std::exception);
}

TEST(Conversions, ClassConvertedDoesNotCarryMembers) {
  Ref member = Value::makeInteger(1);
  Ref obj = Value::make();
  obj->setType(Type::Scaffold);
  obj->editAttributes().set("x", member);
  Ref s = convertTo(*obj, "string");
  EXPECT_EQ(s->text(), "C((x 1))");
  EXPECT_TRUE(s->attributes().empty());
  s->trimToType();
  EXPECT_EQ(member->type(), Type::Integer);  // the class's member is untouched
}

TEST(TextForms, ByteText) {
  EXPECT_EQ(encodeByteText(std::string("\x00\x7f\x80\xff", 4)), "000127128255");
  EXPECT_EQ(decodeByteText("000127128255"), std::string("\x00\x7f\x80\xff", 4));
  EXPECT_EQ(decodeByteText("300"), "\x2c");
  EXPECT_EQ(decodeByteText("00112"), "\x01\x0c");
  EXPECT_EQ(decodeByteText(""), "");
  EXPECT_THROW(decodeByteText("0a1xyz"), std::exception);
}

TEST(TextForms, ListTextRoundTrip) {
  registerBuiltins();
  Ref l = Value::makeList({Value::makeInteger(7), Value::makeString("a b"), Value::makeFloat(2.5L),
                           Value::makeList({Value::makeString("c")})});
  std::string text = writeListText(l->list());
  EXPECT_EQ(text, "(7 \"a b\" 2.5 (\"c\"))");
  std::vector<Ref> back = readListText(text);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[1]->text(), "a b");
  EXPECT_EQ(back[2]->type(), Type::Float);
  EXPECT_EQ(back[3]->list()[0]->text(), "c");
  EXPECT_TRUE(readListText("()").empty());
  EXPECT_TRUE(readListText("(())")[0]->list().empty());
  EXPECT_EQ(writeListText({}), "()");
  // Data never runs code: a block is a function value, a call is refused.
  std::vector<Ref> block = readListText("({ $print$(1) })");
  EXPECT_EQ(block[0]->type(), Type::Func);
  EXPECT_THROW(readListText("($print$(1))"), std::exception);
  EXPECT_EQ(readListText("(2)")[0]->type(), Type::Integer);
}

}  // namespace
// A call's arguments kept in frames: every read of the view, and the Scopes
// made from it, show what a layer over the same Scope with those arguments
// bound in it shows (an inner frame's argument hides an outer one's; an
// outer frame's shows where the inner call was given fewer).
TEST(Scope, FrameArgumentsReadAsBoundInALayer) {
  registerBuiltins();
  Scope base;
  base.bindBuiltins();
  base.set("x", Value::makeInteger(1));
  base.set("arg1", Value::makeInteger(2));  // hidden by the outer frame's
  base.set("arg3", Value::makeInteger(3));  // no frame has it
  Ref outerArgs[] = {Value::makeInteger(10), Value::makeInteger(11), Value::makeInteger(12)};
  Ref innerArgs[] = {Value::makeInteger(20)};
  Ref self = Value::makeInteger(30);
  CallFrame outer{outerArgs, 3, &self, nullptr};
  CallFrame inner{innerArgs, 1, nullptr, &outer};
  ScopeView view{&base, nullptr, &inner};

  Scope expected = Scope::layerOver(&base, nullptr);
  expected.set("arg0", innerArgs[0]);
  expected.set("arg1", outerArgs[1]);
  expected.set("arg2", outerArgs[2]);
  expected.set("self", self);
  const char* names[] = {"arg0", "arg1", "arg2", "arg3", "arg4", "self", "x", "print", "none"};
  std::vector<LookupCache> caches(std::size(names));
  for (int pass = 0; pass < 2; ++pass) {  // the second pass reads through the caches
    for (std::size_t i = 0; i < std::size(names); ++i) {
      const Ref* want = expected.find(names[i]);
      for (const Ref* got : {view.find(names[i]), view.findCached(names[i], caches[i])}) {
        ASSERT_EQ(got == nullptr, want == nullptr) << names[i];
        if (got) {
          EXPECT_EQ(got->get(), want->get()) << names[i];
        }
      }
    }
  }
  // One lookup site of "self", read in a method's call (its own "self")
  // and in a call of a plain function inside a method (the method's).
  Ref ownSelf = Value::makeInteger(40);
  CallFrame method{innerArgs, 1, &ownSelf, &outer};
  ScopeView methodView{&base, nullptr, &method};
  LookupCache atSelf;
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(methodView.findCached("self", atSelf)->get(), ownSelf.get());
    EXPECT_EQ(view.findCached("self", atSelf)->get(), self.get());
  }
  for (const Scope& made : {view.layer(), view.materialize()}) {
    std::vector<std::pair<std::string, const Value*>> got, want;
    made.walk([&](std::string_view n, const Ref& v) { got.emplace_back(n, v.get()); });
    expected.walk([&](std::string_view n, const Ref& v) { want.emplace_back(n, v.get()); });
    EXPECT_EQ(got, want);
  }
}

}  // namespace vork
