// ref.h - the handle through which every Value is held.
//
// Values are shared: the same record may be bound in several Scopes, stand in
// several lists and be the attribute of several instances at once, and an
// assignment changes it in place for all of them. A Ref is an intrusive,
// non-atomic reference count (the interpreter runs on one thread), so a record
// lives exactly as long as something still refers to it.
#pragma once

#include <cstdint>
#include <utility>

namespace vork {

class Value;
void retainValue(Value* v) noexcept;
void releaseValue(Value* v) noexcept;

class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  explicit Ref(Value* v) noexcept : p_(v) {
    if (p_) retainValue(p_);
  }
  Ref(const Ref& o) noexcept : p_(o.p_) {
    if (p_) retainValue(p_);
  }
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~Ref() {
    if (p_) releaseValue(p_);
  }
  Ref& operator=(const Ref& o) noexcept {
    Ref(o).swap(*this);
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    Ref(std::move(o)).swap(*this);
    return *this;
  }
  void swap(Ref& o) noexcept { std::swap(p_, o.p_); }

  Value* get() const noexcept { return p_; }
  Value* operator->() const noexcept { return p_; }
  Value& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.p_ == b.p_; }

 private:
  Value* p_ = nullptr;
};

}  // namespace vork
