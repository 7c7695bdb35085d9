// operators.h - the meaning of the fourteen operator tokens.
#pragma once

#include <cstdint>
#include <string_view>

#include "values/value.h"

namespace vork {

// A new Value from left and right; a token that is not an operator gives a
// default Value. Operands are never changed.
Ref applyOperator(const Value& left, const Value& right, std::string_view op);

// The whole-number operators that give a whole number: + - * and the
// comparisons < >. Sets `out` and returns true when `op` is one of them.
bool integerOperation(std::int64_t a, std::int64_t b, char op, std::int64_t& out);

// The list start, start+1, ..., end-1 (with the special case end == -1).
Ref makeRange(std::int32_t start, std::int32_t end);

}  // namespace vork
