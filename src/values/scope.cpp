// scope.cpp - the ordered name maps and the builtin table.
#include "values/scope.h"

#include <algorithm>

#include "values/value.h"

namespace vork {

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

Scope::Entries::const_iterator Scope::lowerBound(std::string_view name) const {
  return std::lower_bound(entries_.begin(), entries_.end(), name,
                          [](const Entry& e, std::string_view n) { return nameLess(e.name, n); });
}

Scope::Entries::iterator Scope::lowerBound(std::string_view name) {
  return std::lower_bound(entries_.begin(), entries_.end(), name,
                          [](const Entry& e, std::string_view n) { return nameLess(e.name, n); });
}

bool Scope::isBuiltinName(std::string_view name) {
  const Scope& table = builtinTable();
  auto it = table.lowerBound(name);
  return it != table.entries_.end() && sameName(it->name, name);
}

Ref& Scope::insertAt(Entries::iterator at, std::string_view name, Ref value) {
  if (this != &builtinTable() && isBuiltinName(name)) ++builtinNamed_;
  return entries_.insert(at, Entry{std::string(name), std::move(value)})->value;
}

const Ref* Scope::find(std::string_view name) const {
  auto it = lowerBound(name);
  if (it != entries_.end() && sameName(it->name, name)) return &it->value;
  if (withBuiltins_) {
    const Scope& table = builtinTable();
    auto b = table.lowerBound(name);
    if (b != table.entries_.end() && sameName(b->name, name)) return &b->value;
  }
  return nullptr;
}

Ref& Scope::lookUpOrInsert(std::string_view name) {
  auto it = lowerBound(name);
  if (it != entries_.end() && sameName(it->name, name)) return it->value;
  Ref initial;
  if (withBuiltins_) {
    const Scope& table = builtinTable();
    auto b = table.lowerBound(name);
    if (b != table.entries_.end() && sameName(b->name, name)) initial = b->value;
  }
  return insertAt(it, name, std::move(initial));
}

void Scope::bindBuiltins() {
  if (builtinNamed_ > 0) {
    std::erase_if(entries_, [](const Entry& e) { return isBuiltinName(e.name); });
    builtinNamed_ = 0;
  }
  withBuiltins_ = true;
}

void Scope::clear() {
  entries_.clear();
  withBuiltins_ = false;
  builtinNamed_ = 0;
}

std::size_t Scope::size() const {
  if (!withBuiltins_) return entries_.size();
  return entries_.size() + builtinTable().entries_.size() - builtinNamed_;
}

Scope Scope::merge(const Scope& first, const Scope& second) {
  Scope result;
  result.entries_.reserve(first.entries_.size() + second.entries_.size());
  // A sorted merge of both entry lists; where both have a name, first wins.
  // Entries of second that are builtin names are shadowed when first holds
  // the builtins.
  auto a = first.entries_.begin();
  auto b = second.entries_.begin();
  auto takeSecond = [&](const Entry& e) {
    if (first.withBuiltins_ && isBuiltinName(e.name)) return;
    result.entries_.push_back(e);
  };
  while (a != first.entries_.end() && b != second.entries_.end()) {
    if (a->name < b->name) {
      result.entries_.push_back(*a++);
    } else if (b->name < a->name) {
      takeSecond(*b++);
    } else {
      result.entries_.push_back(*a++);
      ++b;
    }
  }
  for (; a != first.entries_.end(); ++a) result.entries_.push_back(*a);
  for (; b != second.entries_.end(); ++b) takeSecond(*b);
  result.withBuiltins_ = first.withBuiltins_ || second.withBuiltins_;
  if (first.builtinNamed_ == 0 && second.builtinNamed_ == 0) {
    result.builtinNamed_ = 0;
  } else {
    result.builtinNamed_ = static_cast<std::size_t>(
        std::count_if(result.entries_.begin(), result.entries_.end(),
                      [](const Entry& e) { return isBuiltinName(e.name); }));
  }
  return result;
}

Scope ScopeView::materialize() const {
  if (!first) return second ? *second : Scope();
  if (!second) return *first;
  return Scope::merge(*first, *second);
}

}  // namespace vork
