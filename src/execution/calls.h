// calls.h - calling user functions, classes and native functions.
#pragma once

#include <string_view>

#include "syntax/tree.h"
#include "values/scope.h"
#include "values/value.h"

namespace vork {

// Performs a compiled call ("$f$(a b)$L(x)": a term of an expression, a call
// statement) in the caller's names. Returns the call's result; without
// `resultUsed` (a call statement drops it) perhaps none (empty).
Ref callFunction(const Call& call, const ScopeView& caller, bool resultUsed = true);

// Performs "name[index]": `call` is the call of `name`'s getsqbr member that
// it stands for.
Ref readBracket(std::string_view name, const Call& call, const ScopeView& caller);

}  // namespace vork
