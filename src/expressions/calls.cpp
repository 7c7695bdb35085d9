// calls.cpp - the call machinery: callee, arguments, argument Scope, and
// running a user function, a class or a native function.
//
// Names are resolved dynamically: the argument Scope holds every name the
// caller sees (bound to the very same Values) plus the arguments, unless a
// pass list names the only caller names the callee may see.
#include "expressions/calls.h"

#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "builtins/registry.h"
#include "expressions/blockrun.h"
#include "expressions/evaluator.h"
#include "front/splitter.h"
#include "support/errors.h"
#include "values/convert.h"

namespace vork {

namespace {}  // namespace

struct CallText {
  std::string callee;
  std::string argumentText;  // without the "$(" and ")"
  bool hasArguments = false;
  bool hasPassList = false;
  std::string passList;  // without the "L(" and ")"
  // The pieces split, each made on first use and in the order the call runs
  // (callee, then each argument), so an unclosed group stops the program at
  // the same point as splitting them afresh every time would.
  mutable std::shared_ptr<const LineList> calleeLines;
  mutable std::shared_ptr<const LineList> argumentLines;
  mutable std::vector<std::shared_ptr<const LineList>> argumentExpressions;
  // The split body of the function this call ran last, with the source it
  // was split from: a call site nearly always calls the same function, and
  // comparing the source is cheaper than hashing it for the split cache.
  // Held weakly (the split cache owns it): a recursive function's body holds
  // this call, which would otherwise hold the body in a cycle never freed.
  mutable std::string lastSource;
  mutable std::weak_ptr<const LineList> lastBody;
  // The host helper of the callee's name, if there is one (registry.h).
  const Ref* hostHelper = nullptr;
};

namespace {

// Cuts "$f$(a $g$(b))$L(x)" into callee "f", arguments "a $g$(b)" and the
// pass list "x". Every "$" cuts; the argument pieces are joined again.
CallText parseCallText(std::string_view text) {
  CallText call;
  std::string_view rest = text.substr(1);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '$') {
      parts.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() > 1 && parts.back().empty() && !rest.empty() && rest.back() == '$')
    parts.pop_back();
  call.callee = std::string(parts[0]);
  call.hostHelper = hostHelper(call.callee);
  std::string joined;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (!parts[i].empty() && parts[i][0] == 'L') {
      call.hasPassList = true;
      std::string_view p = parts[i];
      call.passList = p.size() >= 3 ? std::string(p.substr(2, p.size() - 3)) : std::string();
      continue;
    }
    joined += '$';
    joined += parts[i];
  }
  // An empty argument part "$f$()" means no arguments.
  if (joined.size() > 3) {
    call.argumentText = joined.substr(2, joined.size() - 3);
    call.hasArguments = true;
  }
  return call;
}

// The (name, value) pairs a call binds, the values first: each argument is
// evaluated (a private copy of its value), then named once all are known.
using Bindings = std::vector<std::pair<std::string_view, Ref>>;

// Argument lists of finished calls, kept with their capacity so that a call
// does not allocate one (calls nest, so there is one per active call).
class PooledBindings {
 public:
  PooledBindings() {
    if (!closed() && !spare().empty()) {
      list_ = std::move(spare().back());
      spare().pop_back();
    }
  }
  ~PooledBindings() {
    list_.clear();
    if (!closed() && spare().size() < 64 && list_.capacity() <= 16) {
      // Growing the spare lists may fail while an out-of-memory error
      // unwinds: the list is then simply freed.
      try {
        spare().push_back(std::move(list_));
      } catch (const std::bad_alloc&) {
      }
    }
  }
  PooledBindings(const PooledBindings&) = delete;
  PooledBindings& operator=(const PooledBindings&) = delete;
  Bindings& list() { return list_; }

 private:
  struct Spare {
    std::vector<Bindings> lists;
    ~Spare() { closed() = true; }
  };
  static std::vector<Bindings>& spare() {
    thread_local Spare spare;
    return spare.lists;
  }
  // True once the spare lists are gone at thread exit.
  static bool& closed() {
    thread_local bool gone = false;
    return gone;
  }
  Bindings list_;
};

void evaluateArguments(const CallText& call, const ScopeView& caller, Bindings& args) {
  if (!call.hasArguments) return;
  if (!call.argumentLines) call.argumentLines = splitCached(call.argumentText);
  // The splits are owned by `call`, which outlives this call; a nested call
  // of the same text may add to argumentExpressions, but never drops one.
  const TokenLine& tokens = call.argumentLines->lines[0];
  args.reserve(tokens.size() + 1);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (call.argumentExpressions.size() == i)
      call.argumentExpressions.push_back(splitCached(expressionBody(tokens[i])));
    const LineList* expression = call.argumentExpressions[i].get();
    args.emplace_back(std::string_view(),
                      Value::privateCopy(evaluateSplit(*expression, caller, true)));
  }
}

bool isBound(const ScopeView& scope, std::string_view name) {
  const Ref* slot = scope.find(name);
  return slot && *slot;
}

Scope passedNames(const CallText& call, const ScopeView& caller) {
  Scope passed;
  auto lines = splitCached(call.passList);
  for (std::string_view name : lines->lines[0]) {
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

std::string_view argumentName(const Value& callee, std::size_t i) {
  const auto& names = callee.argNames();
  if (names.empty()) return positionalName(i);
  if (i >= names.size())
    fail("too many arguments: the function names " + std::to_string(names.size()));
  return names[i];
}

// Names the evaluated arguments and adds "self" for a method.
void nameArguments(const Value& callee, Bindings& args, bool trim) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (trim) args[i].second->trimToType();
    args[i].first = argumentName(callee, i);
  }
  if (callee.methodMark) args.emplace_back("self", callee.owner);
}

std::shared_ptr<const LineList> functionBody(const CallText& call, const std::string& source) {
  if (call.lastSource == source)
    if (auto body = call.lastBody.lock()) return body;
  auto body = splitCached(innerText(source));
  call.lastSource = source;
  call.lastBody = body;
  return body;
}

Ref callUserFunction(const CallText& call, const Value& callee, Scope& argScope) {
  auto body = functionBody(call, callee.text);  // held: a nested call may replace lastBody
  return runBlock(*body, &argScope, nullptr, callee.sourcePlace).value();
}

// Calling a class (or an instance) builds a new instance: the class body runs
// again with the argument Scope outside and a fresh member Scope inside.
Ref buildInstance(const Value& cls, Scope& argScope) {
  const Ref* origin = cls.attributes.find("origin");
  if (!origin || !*origin) fail("cannot call a class that has no 'origin' attribute");
  Ref originValue = *origin;
  std::string source = toText(*originValue);
  auto body = splitCached(innerText(source));
  Scope members;
  runBlock(*body, &argScope, &members, originValue->sourcePlace);
  Ref instance = makeScaffold(std::move(members));
  instance->attributes.set("origin", originValue);  // after marking: never a method
  return Value::copyOf(*instance);
}

}  // namespace

std::shared_ptr<const CallText> parseCall(std::string_view callText) {
  return std::make_shared<const CallText>(parseCallText(callText));
}

Ref callFunction(std::string_view callText, const ScopeView& caller) {
  if (callText.empty() || callText[0] != '$') return Value::make();
  return performCall(*parseCall(callText), caller);
}

Ref performCall(const CallText& call, const ScopeView& caller) {
  if (!call.calleeLines) call.calleeLines = splitCached(expressionBody(call.callee));
  Ref callee = call.hostHelper && !isBound(caller, call.callee)
                   ? *call.hostHelper
                   : evaluateSplit(*call.calleeLines, caller, true);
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
      Scope argScope = call.hasPassList ? std::move(passed) : caller.materialize();
      nameArguments(*callee, args, true);
      argScope.setAll(args);
      return callUserFunction(call, *callee, argScope);
    }
    case Type::Scaffold: {
      Scope argScope = call.hasPassList ? std::move(passed) : caller.materialize();
      nameArguments(*callee, args, true);
      argScope.setAll(args);
      return buildInstance(*callee, argScope);
    }
    default:
      return Value::make();
  }
}

Ref readBracket(std::string_view token, const ScopeView& caller) {
  std::size_t bracket = token.find('[');
  std::string_view name = token.substr(0, bracket);
  std::string_view index = token.substr(bracket + 1);
  index = index.substr(0, index.size() - 1);
  // name[i] calls an instance's getsqbr method; on a list or text people
  // expect it to read an element.
  const Ref* slot = caller.find(name);
  if (slot && *slot && !(*slot)->attributes.find("getsqbr"))
    fail("no attribute 'getsqbr'",
         std::string(name) +
             "[...] calls the getsqbr method of an instance; a list element is "
             "read with index: index " +
             std::string(name) + " " + std::string(index) + " item");
  std::string call = "$(" + std::string(name) + " -> \"getsqbr\")$((" + std::string(index) + "))";
  return callFunction(call, caller);
}

}  // namespace vork
