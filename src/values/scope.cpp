// scope.cpp - the ordered name maps and the builtin table.
#include "values/scope.h"

#include "values/value.h"

namespace vork {

Scope& Scope::builtinTable() {
  static Scope table;
  return table;
}

bool Scope::isBuiltinName(std::string_view name) {
  const Map& table = builtinTable().entries_;
  return table.find(name) != table.end();
}

Scope::Map::iterator Scope::insertEntry(std::string_view name, Ref value) {
  auto [it, inserted] = entries_.emplace(std::string(name), std::move(value));
  if (inserted && this != &builtinTable() && isBuiltinName(name)) ++builtinNamed_;
  return it;
}

const Ref* Scope::find(std::string_view name) const {
  auto it = entries_.find(name);
  if (it != entries_.end()) return &it->second;
  if (withBuiltins_) {
    const Map& table = builtinTable().entries_;
    auto b = table.find(name);
    if (b != table.end()) return &b->second;
  }
  return nullptr;
}

Ref& Scope::lookUpOrInsert(std::string_view name) {
  auto it = entries_.find(name);
  if (it != entries_.end()) return it->second;
  Ref initial;
  if (withBuiltins_) {
    const Map& table = builtinTable().entries_;
    auto b = table.find(name);
    if (b != table.end()) initial = b->second;
  }
  return insertEntry(name, std::move(initial))->second;
}

void Scope::bindBuiltins() {
  if (builtinNamed_ > 0) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (isBuiltinName(it->first))
        it = entries_.erase(it);
      else
        ++it;
    }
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
  Scope result = first;
  for (const auto& [name, slot] : second.entries_) {
    if (!first.contains(name)) result.insertEntry(name, slot);
  }
  result.withBuiltins_ = first.withBuiltins_ || second.withBuiltins_;
  return result;
}

Scope ScopeView::materialize() const {
  if (!first) return second ? *second : Scope();
  if (!second) return *first;
  return Scope::merge(*first, *second);
}

}  // namespace vork
