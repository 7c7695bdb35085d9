// calls.cpp - the call machinery: callee, arguments, argument Scope, and
// running a user function, a class or a native function.
//
// Names are resolved dynamically: the argument Scope holds every name the
// caller sees (bound to the very same Values) plus the arguments, unless a
// pass list names the only caller names the callee may see.
#include "execution/calls.h"

#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "builtins/registry.h"
#include "execution/evaluator.h"
#include "execution/executor.h"
#include "support/errors.h"
#include "support/spares.h"
#include "syntax/code_cache.h"
#include "values/convert.h"

namespace vork {

namespace {

// The (name, value) pairs a call binds, the values first: each argument is
// evaluated (a private copy of its value), then named once all are known.
using Bindings = std::vector<std::pair<std::string_view, Ref>>;

// Argument lists of finished calls, kept with their capacity so that a call
// does not allocate one (calls nest, so there is one per active call).
class PooledBindings {
 public:
  PooledBindings() { Spares<Bindings, 64>::take(list_); }
  ~PooledBindings() {
    list_.clear();
    if (list_.capacity() <= 16) Spares<Bindings, 64>::keep(list_);
  }
  PooledBindings(const PooledBindings&) = delete;
  PooledBindings& operator=(const PooledBindings&) = delete;
  Bindings& list() { return list_; }

 private:
  Bindings list_;
};

// The callee as it is before the arguments are evaluated, held: a copy of
// `v` when the arguments may run code that gives it another value in place,
// else `v` itself (a variable's Value, a member). A native function is not
// copied: its handler is all a call reads of it.
[[gnu::always_inline]] inline Ref calleeBeforeArguments(const Call& call, const Ref& v) {
  if (call.argumentsRunCode && v->type != Type::CFunc) [[unlikely]]
    return Value::copyOf(*v);
  return v;
}

// The callee. A name nothing binds may be a host helper (registry.h).
Ref evaluateCallee(const Call& call, const ScopeView& caller) {
  const Expression& callee = call.callee.get();
  if (callee.loneTerm && callee.terms[0].kind == TermKind::Name) {
    const Term& name = callee.terms[0];
    const Ref* slot = caller.findCached(name.name, name.lookup);
    if (slot && *slot) return calleeBeforeArguments(call, *slot);
    if (const Ref* helper = hostHelper(call.calleeText)) return *helper;
  }
  // A method, (obj -> "m"): the member itself rather than a copy of it.
  if (const Ref* member = attributeReadSlot(callee, caller))
    return calleeBeforeArguments(call, *member);
  return calleeBeforeArguments(call, evaluate(callee, caller, true));
}

void evaluateArguments(const Call& call, const ScopeView& caller, Bindings& args) {
  if (!call.hasArguments) return;
  const std::vector<Deferred<Expression>>& arguments = call.arguments.get().arguments;
  args.reserve(arguments.size() + 1);
  for (const Deferred<Expression>& argument : arguments)
    args.emplace_back(std::string_view(),
                      Value::privateCopy(evaluate(argument.get(), caller, true)));
}

Scope passedNames(const Call& call, const ScopeView& caller) {
  Scope passed;
  for (std::string_view name : call.passList.get().names) {
    const Ref* slot = caller.find(name);
    if (!slot || !*slot) fail("cannot pass '" + std::string(name) + "': the name is not bound");
    passed.set(name, *slot);
  }
  return passed;
}

// "arg0", "arg1", ...: made once, since nearly every call binds some. A
// deque, since callers keep views of earlier names while later ones are added.
std::string_view positionalName(std::size_t i) {
  static constexpr std::string_view kFirst[] = {"arg0", "arg1", "arg2", "arg3", "arg4",
                                                "arg5", "arg6", "arg7", "arg8", "arg9"};
  if (i < std::size(kFirst)) return kFirst[i];
  thread_local std::deque<std::string> names;
  while (names.size() + std::size(kFirst) <= i)
    names.push_back("arg" + std::to_string(names.size() + std::size(kFirst)));
  return names[i - std::size(kFirst)];
}

// `names`: the callee's argument-name list.
std::string_view argumentName(const std::vector<std::string>& names, std::size_t i) {
  if (names.empty()) return positionalName(i);
  if (i >= names.size())
    fail("too many arguments: the function names " + std::to_string(names.size()));
  return names[i];
}

// Names the evaluated arguments and adds "self" for a method.
void nameArguments(const Value& callee, Bindings& args, bool trim) {
  const std::vector<std::string>& names = callee.argNames();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (trim) args[i].second->trimToType();
    args[i].first = argumentName(names, i);
  }
  if (callee.methodMark) args.emplace_back("self", callee.owner);
}

Ref callUserFunction(const Ref& callee, Scope& argScope) {
  // Held while it runs: the function may be given another value meanwhile,
  // and the code cache may let go of it.
  std::shared_ptr<const Code> body = callee->compiledBody();
  if (!body) {
    body = compileText(innerText(callee->text));
    // Worth remembering in a function something else holds (a variable),
    // not in a copy made for this call (a method read with ->).
    if (callee->refs > 1) callee->rememberCompiledBody(body);
  }
  return runBlock(body->block(), &argScope, nullptr, callee->sourcePlace).value();
}

// Calling a class (or an instance) builds a new instance: the class body runs
// again with the argument Scope outside and a fresh member Scope inside.
Ref buildInstance(const Value& cls, Scope& argScope) {
  const Ref* origin = cls.attributes.find("origin");
  if (!origin || !*origin) fail("cannot call a class that has no 'origin' attribute");
  Ref originValue = *origin;
  // The origin is normally the body's text: looked up where it is.
  std::string converted;
  std::string_view source = originValue->type == Type::String
                                ? std::string_view(originValue->text)
                                : std::string_view(converted = toText(*originValue));
  // The origin remembers its compiled body: a class called in a loop would
  // otherwise look its whole text up in the code cache at every call.
  std::string_view inner = innerText(source);
  std::shared_ptr<const Code> body = originValue->rememberedCode();
  if (!body || body->text() != inner) {
    body = compileText(inner);
    if (converted.empty()) originValue->rememberCode(body);
  }
  Scope members;
  runBlock(body->block(), &argScope, &members, originValue->sourcePlace);
  Ref instance = makeScaffold(std::move(members));
  instance->attributes.set("origin", originValue);  // after marking: never a method
  return Value::copyOf(*instance);
}

}  // namespace

Ref callFunction(const Call& call, const ScopeView& caller) {
  Ref callee = evaluateCallee(call, caller);
  PooledBindings pooled;
  Bindings& args = pooled.list();
  evaluateArguments(call, caller, args);
  Scope passed;
  if (call.hasPassList) passed = passedNames(call, caller);
  ScopeView visible = call.hasPassList ? ScopeView{&passed, nullptr} : caller;

  switch (callee->type) {
    case Type::CFunc: {
      CallArgs callArgs(callee->handler, visible);
      nameArguments(*callee, args, false);
      callArgs.bindAll(args);
      return callee->handler(callArgs);
    }
    case Type::Func: {
      Scope argScope = call.hasPassList ? std::move(passed) : caller.layer();
      nameArguments(*callee, args, true);
      argScope.setAll(args);
      return callUserFunction(callee, argScope);
    }
    case Type::Scaffold: {
      Scope argScope = call.hasPassList ? std::move(passed) : caller.layer();
      nameArguments(*callee, args, true);
      argScope.setAll(args);
      return buildInstance(*callee, argScope);
    }
    default:
      return Value::make();
  }
}

Ref readBracket(std::string_view name, const Call& call, const ScopeView& caller) {
  // name[i] calls an instance's getsqbr method; on a list or text people
  // expect it to read an element.
  const Ref* slot = caller.find(name);
  if (slot && *slot && !(*slot)->attributes.find("getsqbr"))
    fail("no attribute 'getsqbr'",
         std::string(name) +
             "[...] calls the getsqbr method of an instance; a list element is "
             "read with index: index " +
             std::string(name) + " " + std::string(expressionBody(call.arguments.text())) +
             " item");
  return callFunction(call, caller);
}

}  // namespace vork
