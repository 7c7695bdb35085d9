// name.h - the names a Scope binds.
//
// Entries are copied whenever a Scope shared by copies changes, and when
// layers are made flat, so copying a name must be cheap. A Name keeps
// up to 22 bytes in place and is then copied as plain bytes; a longer name
// lives on the heap once, shared by its copies through a count (everything
// runs on one thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace vork {

class Name {
 public:
  Name() noexcept { raw_[kSizeByte] = 0; }
  explicit Name(std::string_view text) {
    if (text.size() <= kMaxSmall) {
      std::memcpy(raw_, text.data(), text.size());
      raw_[kSizeByte] = static_cast<char>(text.size());
    } else {
      void* block = ::operator new(sizeof(Heap) + text.size());
      Heap* h = new (block) Heap{1, text.size()};
      std::memcpy(h->text(), text.data(), text.size());
      std::memcpy(raw_, &h, sizeof h);
      raw_[kSizeByte] = kOnHeap;
    }
  }
  Name(const Name& o) noexcept {
    std::memcpy(static_cast<void*>(this), &o, sizeof(Name));
    if (onHeap()) ++heap()->refs;
  }
  Name(Name&& o) noexcept {
    std::memcpy(static_cast<void*>(this), &o, sizeof(Name));
    o.raw_[kSizeByte] = 0;
  }
  Name& operator=(const Name& o) noexcept {
    Name copy(o);
    swap(copy);
    return *this;
  }
  // Entries shift by moves when a Scope inserts in the middle: kept to one
  // copy of the bytes.
  Name& operator=(Name&& o) noexcept {
    if (this != &o) {
      if (onHeap() && --heap()->refs == 0) ::operator delete(heap());
      std::memcpy(static_cast<void*>(this), &o, sizeof(Name));
      o.raw_[kSizeByte] = 0;
    }
    return *this;
  }
  ~Name() {
    if (onHeap() && --heap()->refs == 0) ::operator delete(heap());
  }
  void swap(Name& o) noexcept {
    char tmp[sizeof(Name)];
    std::memcpy(tmp, static_cast<void*>(this), sizeof(Name));
    std::memcpy(static_cast<void*>(this), &o, sizeof(Name));
    std::memcpy(static_cast<void*>(&o), tmp, sizeof(Name));
  }

  std::string_view view() const noexcept {
    if (onHeap()) return {heap()->text(), heap()->size};
    return {raw_, static_cast<std::size_t>(raw_[kSizeByte])};
  }
  operator std::string_view() const noexcept { return view(); }

 private:
  struct Heap {
    std::size_t refs;
    std::size_t size;
    char* text() { return reinterpret_cast<char*>(this + 1); }
  };
  static constexpr std::size_t kSizeByte = 23;  // the last byte: size, or kOnHeap
  static constexpr std::size_t kMaxSmall = 22;
  static constexpr char kOnHeap = 127;
  bool onHeap() const noexcept { return raw_[kSizeByte] == kOnHeap; }
  Heap* heap() const noexcept {
    Heap* h;
    std::memcpy(&h, raw_, sizeof h);
    return h;
  }

  // The name's bytes in place, or (for a long name) the Heap pointer in the
  // first bytes; the last byte says which.
  alignas(void*) char raw_[24];
};

}  // namespace vork
