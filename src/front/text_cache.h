// text_cache.h - results of pure functions of a text, kept per text.
//
// The interpreter meets the same texts again and again (block bodies,
// expressions, call tokens) and works out the same things from them. A
// TextCache keeps those results keyed by the text. It has a budget: when an
// entry would pass it, the cache is emptied, so code generated in a loop
// (exec, eval) cannot make memory grow without bound. Callers hold the
// shared_ptr they get for as long as they use the result.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vork {

template <class T>
class TextCache {
 public:
  explicit TextCache(std::size_t budget) : budget_(budget) {}

  template <class Make>
  std::shared_ptr<const T> get(std::string_view text, Make&& make) {
    auto it = entries_.find(text);
    if (it != entries_.end()) return it->second;
    auto value = std::make_shared<const T>(make(text));
    // What an entry really costs: the key, the result and the table's node.
    std::size_t cost = text.size() * 6 + 1024;
    if (bytes_ + cost > budget_) {
      entries_.clear();
      bytes_ = 0;
    }
    bytes_ += cost;
    return entries_.emplace(std::string(text), std::move(value)).first->second;
  }

  void clear() {
    entries_.clear();
    bytes_ = 0;
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::shared_ptr<const T>, Hash, std::equal_to<>> entries_;
  std::size_t bytes_ = 0;
  std::size_t budget_;
};

}  // namespace vork
