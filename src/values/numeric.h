// numeric.h - the rules of arithmetic on numbers, each written once.
//
// A number is a whole number (std::int64_t: 64-bit two's complement, which
// wraps on overflow) or a float (long double: x87 extended precision). An
// operation on a float and a whole number works on the float forms of both,
// so each rule below comes in the two kinds. Every path applies the rules
// through these functions: the general one (execution/operators.cpp, on the
// integer or float forms of its operands), the shortcuts for operands that
// are numbers already (integerOperation, mixedNumberOperation in
// execution/operators.h) and value equality (values/value.cpp).
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

namespace vork::numeric {

inline std::int64_t sum(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline long double sum(long double a, long double b) {
  return a + b;
}
inline std::int64_t difference(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline long double difference(long double a, long double b) {
  return a - b;
}
inline std::int64_t product(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
inline long double product(long double a, long double b) {
  return a * b;
}

// a / b into `out`. Division by zero is no error: the result is 0 when a is
// 0 (the divisor is then not even read: `readB` gives it, and a conversion
// that would fail is not made) or when b is 0. Otherwise the quotient, for
// whole numbers truncated toward zero. False, with `out` unset, for the one
// quotient of whole numbers that does not fit (the smallest number over -1).
template <class N, class ReadB>
inline bool quotient(N a, ReadB&& readB, N& out) {
  if (a == 0) {
    out = 0;
    return true;
  }
  const N b = readB();
  if (b == 0) {
    out = 0;
    return true;
  }
  if constexpr (std::is_integral_v<N>)
    if (a == std::numeric_limits<N>::min() && b == -1) return false;
  out = a / b;
  return true;
}

// Two numbers are equal when their float forms are; every whole number is
// exact as a float, so two whole numbers are equal when they are the same.
// A NaN equals nothing, itself included.
template <class N>
inline bool equal(N a, N b) {
  return a == b;
}

// A value is true when its integer form is not 0 (so the float 0.5 is
// false: its integer form is 0).
inline bool isTrue(std::int64_t integerForm) {
  return integerForm != 0;
}

}  // namespace vork::numeric
