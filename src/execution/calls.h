// calls.h - calling user functions, classes and native functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "syntax/tree.h"
#include "values/scope.h"
#include "values/value.h"

namespace vork {

// Performs a compiled call ("$f$(a b)$L(x)": a term of an expression, a call
// statement) in the caller's names. Returns the call's result; without
// `resultUsed` (a call statement drops it) perhaps none (empty).
Ref callFunction(const Call& call, const ScopeView& caller, bool resultUsed = true);

// Shortcut for a call whose result an operator on whole numbers reads and
// drops (the operand of `n op= $int$(x)`): when `call` is `$int$` of one
// argument that runs no code, sets `out` to the number the call's result
// holds and returns true, making no record; else does nothing and returns
// false (the caller then takes the general path, the call included).
bool callToWholeNumber(const Call& call, const ScopeView& caller, std::int64_t& out);
// The same for a call whose result is a text appended to a string (`s = (s
// + $str$(x))`): when `call` is `$str$` of one argument that runs no code,
// sets `out` to the text of the call's result.
bool callToText(const Call& call, const ScopeView& caller, std::string& out);

// Performs "name[index]": `call` is the call of `name`'s getsqbr member that
// it stands for.
Ref readBracket(std::string_view name, const Call& call, const ScopeView& caller);

}  // namespace vork
