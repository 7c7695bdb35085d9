// registry.h - the builtin registry and the contract every native function
// follows.
//
// A native function (`BuiltinHandler`) receives the argument Scope of one call
// as a CallArgs and returns exactly one new Value (Value::make() when it has
// nothing to return). The argument Scope binds the positional arguments as
// "arg0", "arg1", ... on top of every name the caller sees, so a missing
// argument falls back to a caller's binding of the same name. Handlers read
// arguments and never change the caller's variables: conversions work on
// copies. A handler raises an error (vork::fail) for what it cannot do; the
// message starts with the builtin's name.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "values/scope.h"
#include "values/value.h"

namespace vork {

class CallArgs {
 public:
  CallArgs(BuiltinHandler handler, ScopeView caller) : handler_(handler), caller_(caller) {}
  ~CallArgs() { std::destroy_n(inlineBindings(), inlineCount_); }
  CallArgs(const CallArgs&) = delete;
  CallArgs& operator=(const CallArgs&) = delete;

  // The Value bound to `name` (own arguments first, then the caller's names);
  // an empty Ref when the name is unbound or holds no Value.
  Ref get(std::string_view name) const;
  // Like get, but a missing argument is an error naming the builtin.
  Ref need(std::string_view name) const;
  // Like need, but hands over this call's own argument: when the caller
  // passed it, the result is the call's private copy, which nothing else
  // refers to and the handler may change. Read it only once.
  Ref take(std::string_view name);
  // True when the argument Scope has an entry for `name` (even an empty one).
  bool has(std::string_view name) const;
  // The whole argument Scope as one Scope (caller's names, then arguments):
  // a layer over the caller's Scopes, valid only during the call.
  Scope all() const;
  // The caller's names, for handlers that evaluate (eval).
  const ScopeView& caller() const { return caller_; }

  // Binds an argument (used by the call machinery); a later binding of a
  // name wins over an earlier one.
  void bind(std::string_view name, Ref value) {
    if (inlineCount_ < kInline) {
      new (inlineBindings() + inlineCount_) Binding(Name(name), std::move(value));
      ++inlineCount_;
      return;
    }
    more_.emplace_back(Name(name), std::move(value));
  }

  // The name under which this handler is registered, for messages.
  std::string_view builtinName() const;
  // Raises an error whose message starts with the builtin's name.
  [[noreturn]] void fail(const std::string& message) const;

 private:
  BuiltinHandler handler_;
  ScopeView caller_;
  // The arguments bound by this call, in binding order: the first kInline
  // in place (nearly every builtin call has no more, and a call then
  // allocates nothing for them; they are made as they are bound), the rest
  // in `more_`. A builtin reads only a few, so a short list searched from
  // the end costs less than a Scope.
  using Binding = std::pair<Name, Ref>;
  static constexpr std::size_t kInline = 4;
  Binding* inlineBindings() { return std::launder(reinterpret_cast<Binding*>(inlineStore_)); }
  const Binding* inlineBindings() const {
    return std::launder(reinterpret_cast<const Binding*>(inlineStore_));
  }
  alignas(Binding) unsigned char inlineStore_[kInline * sizeof(Binding)];
  std::size_t inlineCount_ = 0;
  std::vector<Binding> more_;
  const Ref* ownSlot(std::string_view name) const;
};

// Fills the BuiltinTable: 50 native functions and 5 colour constants.
void registerBuiltins();

// Host helpers: native functions that the program's own scripts (the REPL)
// need and that are not builtins. The set of builtins is fixed, so a helper
// is bound in no Scope: `_getvars` does not list it, and it is reached only
// as the callee of a call ("$name$(...)") whose name nothing binds; a binding
// of the same name hides it.
void registerHostHelper(const char* name, BuiltinHandler handler);
// The helper's "cfunc" Value, or null when no helper has that name.
const Ref* hostHelper(std::string_view name);
// The registered name of a handler ("?" for an unknown one).
std::string_view builtinNameOf(BuiltinHandler handler);
// True for the handlers that only read their arguments: they neither change
// them nor keep or return them (what they return is always a new Value).
// Such a handler may be given the caller's own Values instead of copies,
// when nothing can change those Values between their reading and the call.
bool builtinOnlyReads(BuiltinHandler handler);

}  // namespace vork
