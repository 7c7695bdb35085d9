// classes.cpp - class and delete.
//
// A class is a "scaffold" Value whose attributes are the names its body
// created, plus "origin", the body's source text with its braces. Functions
// among the attributes become methods: they carry the method mark and the
// class as their owner, which a call binds to `self`.
#include "expressions/evaluator.h"
#include "host/errors.h"
#include "statements/statements.h"
#include "values/convert.h"

namespace vork {

void markMethods(const Scope& members, const Ref& owner) {
  members.walk([&](std::string_view, const Ref& slot) {
    if (slot && slot->type == Type::Func) {
      slot->methodMark = true;
      slot->owner = owner;
    }
  });
}

void runClass(Run& run, const Tokens& t) {
  requireOperands(t, 2, "class NAME {BODY}");
  std::string source = toText(*evaluateOperand(t, 2, run.view(), false));
  std::shared_ptr<const LineList> body;
  if (source == t.at[2] && source.size() >= 2 && source.front() == '{' && source.back() == '}')
    body = splitBlockToken(t.at[2], t, run, "class");
  else
    body = splitCached(source.size() >= 2 ? std::string_view(source).substr(1, source.size() - 2)
                                          : std::string_view());
  Scope outer;
  Scope members;
  runBlock(*body, &outer, &members);
  Ref cls = Value::make();
  markMethods(members, cls);
  members.set("origin", Value::makeString(std::move(source)));
  cls->type = Type::Scaffold;
  cls->attributes = std::move(members);
  cls->attributes.detach();
  run.rebind(t.at[1], std::move(cls));
}

void runDelete(Run& run, const Tokens& t) {
  requireOperands(t, 1, "delete NAME");
  run.bound(t.at[1], "delete")->reset();
}

}  // namespace vork
