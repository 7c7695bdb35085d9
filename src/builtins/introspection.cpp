// introspection.cpp - looking at Values and names: typeof, size, chr,
// linvert, _USEDMEMORY, _getvars and the attribute builtins.
#include <algorithm>

#include "builtins/handlers.h"
#include "values/convert.h"

namespace vork::builtins {

// A count as scripts see it: the whole 64-bit number, so a string of 2^31
// bytes or more does not read as negative.
Ref countOf(std::size_t n) {
  return Value::makeInteger(static_cast<std::int64_t>(n));
}

Ref typeOf(CallArgs& a) {
  return Value::makeString(std::string(typeName(a.need("arg0")->type())));
}

Ref size(CallArgs& a) {
  Ref v = a.need("arg0");
  return countOf(v->type() == Type::String ? v->text().size() : toList(*v).size());
}

Ref chr(CallArgs& a) {
  std::int64_t code = toInteger(*a.need("arg0"));
  return Value::makeString(std::string(1, static_cast<char>(code & 0xFF)));
}

Ref linvert(CallArgs& a) {
  Ref copy = Value::copyOf(*a.need("arg0"));
  std::vector<Ref>& items = copy->editList();
  std::reverse(items.begin(), items.end());
  return copy;
}

Ref usedMemory(CallArgs& a) {
  Ref v = a.need("arg0");
  // A string or function is its own text form: no copy of a big text.
  if (v->type() == Type::String || v->type() == Type::Func) return countOf(v->text().size());
  return countOf(toText(*v).size());
}

Ref getVars(CallArgs& a) {
  Ref names = Value::makeList();
  Ref values = Value::makeList();
  a.all().walk([&](std::string_view name, const Ref& slot) {
    if (!slot) return;
    names->editList().push_back(Value::makeString(std::string(name)));
    values->editList().push_back(slot);
  });
  return Value::makeList({names, values});
}

Ref hasAttr(CallArgs& a) {
  Ref v = a.need("arg0");
  return Value::makeInteger(v->attributes().contains(toText(*a.need("arg1"))) ? 1 : 0);
}

Ref getAttr(CallArgs& a) {
  Ref v = a.need("arg0");
  std::string name = toText(*a.need("arg1"));
  const Ref* slot = v->attributes().find(name);
  if (!slot || !*slot) a.fail("no attribute '" + name + "'");
  return Value::copyOf(**slot);
}

Ref setAttr(CallArgs& a) {
  Ref member = a.need("arg2");
  std::string name = toText(*a.need("arg1"));
  Ref target = a.need("arg0");
  target->editAttributes().set(name, member);
  return Value::copyOf(*target);
}

}  // namespace vork::builtins
