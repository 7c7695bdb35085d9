// classes.cpp - class and delete.
//
// A class is a "scaffold" Value whose attributes are the names its body
// created, plus "origin", the body's source text with its braces. Functions
// among the attributes become methods: they carry the method mark and the
// class as their owner, which a call binds to `self`.
#include "execution/evaluator.h"
#include "execution/statements.h"
#include "support/errors.h"
#include "syntax/code_cache.h"
#include "values/convert.h"

namespace vork {

void runClass(Run& run, const Statement& t) {
  requireOperands(t, 2, "class NAME {BODY}");
  Ref sourceValue = evaluateOperand(t, 2, run.view(), false);
  // A function value knows where it was written; a text that is not one
  // comes from nowhere in particular.
  const SourcePlace* place = sourceValue->type() == Type::Func ? sourceValue->sourcePlace : nullptr;
  std::string source = toText(*sourceValue);
  sourceValue = Ref();
  // A body written in place is part of this statement's tree; any other
  // text (a function value's) is compiled on its own.
  CodeRef code;
  const Block* body = nullptr;
  if (source == t.at[2] && source.size() >= 2 && source.front() == '{' && source.back() == '}') {
    body = &blockOperand(t, "class");
  } else {
    code = compileText(innerText(source));
    body = &code->block();
  }
  Scope outer;
  Scope members;
  try {
    runBlock(*body, &outer, &members, place);
  } catch (UnclosedGroup& e) {
    if (code) placeUnclosedGroup(e, code->text(), place, "a class body");
    throw;
  }
  // "origin" is set after the methods are marked: it is never one.
  Ref cls = makeScaffold(std::move(members));
  Ref origin = Value::makeString(std::move(source));
  origin->sourcePlace = place;
  cls->editAttributes().set("origin", std::move(origin));
  run.rebind(t.at[1], std::move(cls), t.rebindHint);
}

void runDelete(Run& run, const Statement& t) {
  requireOperands(t, 1, "delete NAME");
  run.bound(t.at[1], "delete")->reset();
}

}  // namespace vork
