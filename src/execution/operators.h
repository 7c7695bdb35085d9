// operators.h - the meaning of the fourteen operator tokens.
#pragma once

#include <cstdint>

#include "syntax/operator.h"
#include "values/value.h"

namespace vork {

// A new Value from left and right; Operator::None gives a default Value.
// Operands are never changed.
Ref applyOperator(const Value& left, const Value& right, Operator op);

// The same, by the rules alone: none of the shortcuts for numbers below
// (they are tested against it).
Ref applyGeneralOperator(const Value& left, const Value& right, Operator op);

// The same result, for operands the caller drops afterwards. A number result
// is written into an operand that is a fresh temporary - nothing else refers
// to it (its count is 1: not a variable, not a literal of the code) and it
// holds only scalars - instead of into a new record.
Ref applyOperator(Ref left, Ref right, Operator op);

// For an operator that gives 0 or 1 (givesTruth): whether the result is 1,
// without making it. May raise the errors applyOperator raises.
bool operatorTruth(const Value& left, const Value& right, Operator op);

// A number, as the arithmetic of two numbers gives it.
struct NumberResult {
  bool isFloat = false;
  std::int64_t whole = 0;
  long double real = 0.0L;
};
// Applies `op` to two numbers (integers or floats) when its result is a
// number: the result the general path would make. False for every other case
// (another type on either side, `->`, `:`, a whole-number division that
// overflows), which the general path handles.
bool numberOperation(const Value& left, const Value& right, Operator op, NumberResult& out);
// The whole-number case of numberOperation.
bool integerOperation(std::int64_t a, std::int64_t b, Operator op, std::int64_t& out);
// Makes a record that holds only scalars the number `n`, exactly as assigning
// a fresh Value of it would.
void storeNumber(Value& v, const NumberResult& n);

// The list start, start+1, ..., end-1 (with the special case end == -1).
Ref makeRange(std::int32_t start, std::int32_t end);

}  // namespace vork
