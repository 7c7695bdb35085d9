// counted.h - a plain reference count kept in the object, for objects made,
// held and dropped on the interpreter's one thread.
//
// std::shared_ptr counts with atomic (locked) instructions: with the threads
// library part of the C library, libstdc++ cannot tell that a program never
// starts a second thread. Compiled code is held that way on every call of a
// function, so it carries its own count instead (see CountedRef).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace vork {

// The base of a counted object. The count lives here, so a CountedRef can be
// copied and dropped where the object's type is only declared; it is deleted
// through the virtual destructor when the last CountedRef goes.
class Counted {
 public:
  Counted() = default;
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  virtual ~Counted() = default;

 private:
  template <class T>
  friend class CountedRef;
  mutable std::uint32_t refs_ = 0;
};

// A shared handle to a Counted object of type T. Only making one from a
// pointer and reading the object need T to be complete.
template <class T>
class CountedRef {
 public:
  CountedRef() noexcept = default;
  CountedRef(std::nullptr_t) noexcept {}
  explicit CountedRef(T* object) noexcept : p_(object) { retain(); }
  CountedRef(const CountedRef& o) noexcept : p_(o.p_) { retain(); }
  CountedRef(CountedRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~CountedRef() { release(); }
  CountedRef& operator=(const CountedRef& o) noexcept {
    CountedRef(o).swap(*this);
    return *this;
  }
  CountedRef& operator=(CountedRef&& o) noexcept {
    CountedRef(std::move(o)).swap(*this);
    return *this;
  }
  void swap(CountedRef& o) noexcept { std::swap(p_, o.p_); }
  void reset() noexcept { CountedRef().swap(*this); }
  friend bool operator==(const CountedRef& a, const CountedRef& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const CountedRef& a, std::nullptr_t) noexcept { return !a.p_; }

  T* get() const noexcept { return static_cast<T*>(p_); }
  // The object's address, where T need not be complete (null for none).
  const void* address() const noexcept { return p_; }
  T& operator*() const noexcept { return *get(); }
  T* operator->() const noexcept { return get(); }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // How many handles share the object (for tests).
  std::uint32_t useCount() const noexcept { return p_ ? p_->refs_ : 0; }

 private:
  void retain() const noexcept {
    if (p_) ++p_->refs_;
  }
  void release() noexcept {
    if (p_ && --p_->refs_ == 0) delete p_;
  }
  // Kept as the base, so that copying and dropping need no complete T.
  const Counted* p_ = nullptr;
};

}  // namespace vork
