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
  Ref sourceValue = evaluateOperand(t, 2, run.view(), false);
  // A function value knows where it was written; a text that is not one
  // comes from nowhere in particular.
  const SourcePlace* place = sourceValue->type == Type::Func ? sourceValue->sourcePlace : nullptr;
  std::string source = toText(*sourceValue);
  sourceValue = Ref();
  std::shared_ptr<const LineList> body;
  if (source == t.at[2] && source.size() >= 2 && source.front() == '{' && source.back() == '}')
    body = splitBlockToken(t.at[2], t, "class");
  else
    body = splitCached(source.size() >= 2 ? std::string_view(source).substr(1, source.size() - 2)
                                          : std::string_view());
  Scope outer;
  Scope members;
  runBlock(*body, &outer, &members, place);
  Ref cls = Value::make();
  markMethods(members, cls);
  Ref origin = Value::makeString(std::move(source));
  origin->sourcePlace = place;
  members.set("origin", std::move(origin));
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
