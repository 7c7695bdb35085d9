// operator.h - the fourteen operator tokens, decoded once.
//
// An expression's operator tokens are read when its text is compiled, so
// applying an operator dispatches on a small number instead of comparing
// strings at every step of every evaluation.
#pragma once

#include <cstdint>
#include <string_view>

namespace vork {

enum class Operator : std::uint8_t {
  None,  // any token that is not an operator: applying it gives a default Value
  And,
  Or,
  Equal,     // ==
  NotEqual,  // !=
  Greater,
  GreaterEqual,
  Less,
  LessEqual,
  Add,
  Subtract,
  Multiply,
  Divide,
  Attribute,  // ->
  Range,      // :
};

// The operator a token names; None unless it is exactly one of the fourteen.
Operator operatorOf(std::string_view token);

// The operators whose result is always the whole number 0 or 1: the
// comparisons, equality and logic.
inline bool givesTruth(Operator op) {
  return op >= Operator::And && op <= Operator::LessEqual;
}

}  // namespace vork
