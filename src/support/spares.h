// spares.h - objects kept for reuse, per thread.
//
// Some objects are made and dropped for nearly every call (a Scope's entry
// list, a call's argument list), and what costs is the memory they hold, not
// the object. Spares keeps up to kMax dropped objects of one kind, with that
// memory, so the next one is taken from here instead of the heap. Per
// thread; at thread exit the kept objects are freed, and objects dropped
// after that (by static destructors) are simply not kept.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vork {

template <class T, std::size_t kMax>
class Spares {
 public:
  // Moves a kept object into `out`; false when none is kept.
  static bool take(T& out) {
    if (closed()) return false;
    std::vector<T>& items = store().items;
    if (items.empty()) return false;
    out = std::move(items.back());
    items.pop_back();
    return true;
  }
  // Keeps `item` (moved from) for a later take; false when it is not kept
  // (kMax are kept already, or the thread is ending) and left as it was.
  static bool keep(T& item) noexcept {
    if (closed()) return false;
    std::vector<T>& items = store().items;
    // Only into reserved room: keeping never allocates (it runs in
    // destructors, also while an out-of-memory error unwinds).
    if (items.size() >= kMax || items.size() == items.capacity()) return false;
    items.push_back(std::move(item));
    return true;
  }

 private:
  struct Store {
    Store() {
      try {
        items.reserve(kMax);
      } catch (...) {  // then nothing is kept
      }
    }
    ~Store() { closed() = true; }
    std::vector<T> items;
  };
  static Store& store() {
    thread_local Store s;
    return s;
  }
  // Set when the store is gone at thread exit. A plain flag of its own: it
  // stays readable after the store is destroyed.
  static bool& closed() {
    thread_local bool gone = false;
    return gone;
  }
};

}  // namespace vork
