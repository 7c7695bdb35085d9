// operators.h - the meaning of the fourteen operator tokens.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "support/shortcuts.h"
#include "syntax/operator.h"
#include "values/numeric.h"
#include "values/value.h"

namespace vork {

// The slot of the attribute `left -> right` reads: the member of left's
// attributes named by the text form of right (an error when there is none).
// The operator gives a copy of the Value in it.
// `hint`: see Scope::findFrom.
const Ref* attributeSlot(const Value& left, const Value& right, std::uint32_t& hint);
// A new Value from left and right; Operator::None gives a default Value.
// Operands are never changed.
Ref applyOperator(const Value& left, const Value& right, Operator op);

// The same, by the rules alone: none of the shortcuts for numbers below
// (they are tested against it).
Ref applyGeneralOperator(const Value& left, const Value& right, Operator op);

// The same result, for operands the caller drops afterwards. A number result
// is written into an operand that is a fresh temporary - nothing else refers
// to it (its count is 1: not a variable, not a literal of the code) and it
// is a bare scalar (isBareScalar) - instead of into a new record.
Ref applyToNumbers(Ref&& left, Ref&& right, Operator op);  // both sides are numbers
inline Ref applyOperator(Ref&& left, Ref&& right, Operator op) {
  if (!shortcutsEnabled || !left->isNumeric() || !right->isNumeric())
    return applyGeneralOperator(*left, *right, op);
  return applyToNumbers(std::move(left), std::move(right), op);
}

// A number, as the arithmetic of two numbers gives it: `whole` or `real`,
// as `isFloat` says (the other is not set).
struct NumberResult {
  bool isFloat;
  std::int64_t whole;
  long double real;
};

// The comparisons and equality of two numbers of one kind, by the rules of
// values/numeric.h; false for any other operator.
template <class N>
inline bool compareNumbers(N a, N b, Operator op) {
  switch (op) {
    case Operator::Greater:
      return a > b;
    case Operator::GreaterEqual:
      return a >= b;
    case Operator::Less:
      return a < b;
    case Operator::LessEqual:
      return a <= b;
    case Operator::Equal:
      return numeric::equal(a, b);
    case Operator::NotEqual:
      return !numeric::equal(a, b);
    default:
      return false;
  }
}

// `and` and `or` of two truths; `readB` gives the right one, read only when
// the left one leaves the result open.
template <class ReadB>
inline bool logicOf(bool a, ReadB&& readB, Operator op) {
  return op == Operator::And ? a && readB() : a || readB();
}

// +, -, * and / on two numbers of one kind (values/numeric.h) into `out`;
// false for any other operator and for a whole quotient that does not fit.
template <class N>
inline bool arithmeticOf(N a, N b, Operator op, N& out) {
  switch (op) {
    case Operator::Add:
      out = numeric::sum(a, b);
      return true;
    case Operator::Subtract:
      out = numeric::difference(a, b);
      return true;
    case Operator::Multiply:
      out = numeric::product(a, b);
      return true;
    case Operator::Divide:
      return numeric::quotient(
          a, [b] { return b; }, out);
    default:
      return false;
  }
}

// `op` on two whole numbers, when its result is a whole number the general
// path would give: false for `->`, `:`, None and the division that
// overflows, which the general path handles. Each case names its operator
// to the rule it applies, so the rule folds to one instruction here.
inline bool integerOperation(std::int64_t a, std::int64_t b, Operator op, std::int64_t& out) {
  switch (op) {
    case Operator::Add:
      out = numeric::sum(a, b);
      return true;
    case Operator::Subtract:
      out = numeric::difference(a, b);
      return true;
    case Operator::Multiply:
      out = numeric::product(a, b);
      return true;
    case Operator::Divide:
      return numeric::quotient(
          a, [b] { return b; }, out);
    case Operator::Greater:
      out = compareNumbers(a, b, Operator::Greater);
      return true;
    case Operator::GreaterEqual:
      out = compareNumbers(a, b, Operator::GreaterEqual);
      return true;
    case Operator::Less:
      out = compareNumbers(a, b, Operator::Less);
      return true;
    case Operator::LessEqual:
      out = compareNumbers(a, b, Operator::LessEqual);
      return true;
    case Operator::Equal:
      out = compareNumbers(a, b, Operator::Equal);
      return true;
    case Operator::NotEqual:
      out = compareNumbers(a, b, Operator::NotEqual);
      return true;
    case Operator::And:
      out = logicOf(
          numeric::isTrue(a), [b] { return numeric::isTrue(b); }, Operator::And);
      return true;
    case Operator::Or:
      out = logicOf(
          numeric::isTrue(a), [b] { return numeric::isTrue(b); }, Operator::Or);
      return true;
    default:
      return false;
  }
}

// integerOperation for two Values, when both are whole numbers and it gives
// the result (the shortcut of a comparison and of a plain pair).
inline bool wholeOperation(const Value& l, const Value& r, Operator op, std::int64_t& out) {
  return l.type() == Type::Integer && r.type() == Type::Integer &&
         integerOperation(l.integer(), r.integer(), op, out);
}

// The same for two numbers of which at least one is a float.
bool mixedNumberOperation(const Value& left, const Value& right, Operator op, NumberResult& out);

// Applies `op` to two numbers (integers or floats) when its result is a
// number: the result the general path would make. False for every other case
// (another type on either side, `->`, `:`, a whole-number division that
// overflows), which the general path handles.
inline bool numberOperation(const Value& l, const Value& r, Operator op, NumberResult& out) {
  if (l.type() == Type::Integer && r.type() == Type::Integer) {
    out.isFloat = false;
    return integerOperation(l.integer(), r.integer(), op, out.whole);
  }
  return l.isNumeric() && r.isNumeric() && mixedNumberOperation(l, r, op, out);
}

// For an operator that gives 0 or 1 (givesTruth): whether the result is 1,
// without making it. May raise the errors applyOperator raises.
bool truthByRules(const Value& left, const Value& right, Operator op);
// a == b for texts, deciding most pairs by their size and first byte (a
// character compared with a few others in a loop) without a call.
inline bool sameText(const std::string& a, const std::string& b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n == 0) return true;
  if (a[0] != b[0]) return false;
  return n == 1 || std::memcmp(a.data() + 1, b.data() + 1, n - 1) == 0;
}

inline bool operatorTruth(const Value& l, const Value& r, Operator op) {
  if (!shortcutsEnabled) return truthByRules(l, r, op);
  std::int64_t whole = 0;
  if (wholeOperation(l, r, op, whole)) return whole != 0;
  // Two strings are equal when their texts are (a comparison reads them as
  // numbers: the general path).
  if (l.type() == Type::String && r.type() == Type::String &&
      (op == Operator::Equal || op == Operator::NotEqual))
    return sameText(l.text(), r.text()) == (op == Operator::Equal);
  return truthByRules(l, r, op);
}

// Makes a bare scalar (isBareScalar) the number `n`, exactly as assigning
// a fresh Value of it would.
inline void storeNumber(Value& v, const NumberResult& n) {
  if (n.isFloat)
    v.becomeFloat(n.real);
  else
    v.becomeInteger(n.whole);
}

// The list start, start+1, ..., end-1 (with the special case end == -1).
Ref makeRange(std::int32_t start, std::int32_t end);

}  // namespace vork
