// evalbuiltins.cpp - the builtins that need the evaluator: eval and
// setargmap (the evaluator and the argument naming of calls), and the readers
// of list text and class text.
#include "builtins/handlers.h"
#include "execution/evaluator.h"
#include "values/convert.h"

namespace vork::builtins {

Ref eval(CallArgs& a) {
  Ref expression = a.need("arg0");
  Scope scope;
  if (a.has("arg1")) {
    // Only the names of the pairs are visible.
    Ref pairs = a.need("arg1");
    for (const Ref& pair : toList(*pairs)) {
      const auto& entries = toList(*pair);
      if (entries.size() < 2) a.fail("each pair needs a name and a value");
      scope.set(toText(*entries[0]), entries[1]);
    }
  } else {
    scope = a.all();
  }
  return Value::copyOf(*evaluateExpression(toText(*expression), ScopeView{&scope}, true));
}

Ref setArgMap(CallArgs& a) {
  Ref function = a.need("arg0");
  std::vector<std::string> names;
  for (const Ref& name : toList(*a.need("arg1"))) names.push_back(toText(*name));
  function->setArgNames(std::move(names));
  return Value::copyOf(*function);
}

Ref decodeList(CallArgs& a) {
  return Value::makeList(readListText(toText(*a.need("arg0"))));
}

Ref reconstructClass(CallArgs& a) {
  return readClassData(toText(*a.need("arg0")));
}

}  // namespace vork::builtins
