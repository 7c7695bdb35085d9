// calls.h - calling user functions, classes and native functions.
#pragma once

#include <memory>
#include <string_view>

#include "values/scope.h"
#include "values/value.h"

namespace vork {

// Performs the call written as `callText` ("$f$(a b)$L(x)") in the caller's
// names. Returns the call's result.
Ref callFunction(std::string_view callText, const ScopeView& caller);

// A call text cut into callee, arguments and pass list: made once where the
// call is compiled (a term of an expression, a call statement) and kept there.
struct CallText;
std::shared_ptr<const CallText> parseCall(std::string_view callText);
Ref performCall(const CallText& call, const ScopeView& caller);

// Builds and performs the call of `name`'s getsqbr member for "name[index]".
Ref readBracket(std::string_view token, const ScopeView& caller);

}  // namespace vork
