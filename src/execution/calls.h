// calls.h - calling user functions, classes and native functions.
#pragma once

#include <memory>
#include <string_view>

#include "syntax/tree.h"
#include "values/scope.h"
#include "values/value.h"

namespace vork {

// Performs the call written as `callText` ("$f$(a b)$L(x)") in the caller's
// names. Returns the call's result.
Ref callFunction(std::string_view callText, const ScopeView& caller);

// Performs a compiled call (a term of an expression, a call statement).
Ref performCall(const Call& call, const ScopeView& caller);

// Performs "name[index]": `call` is the call of `name`'s getsqbr member that
// it stands for.
Ref readBracket(std::string_view name, const Call& call, const ScopeView& caller);

}  // namespace vork
