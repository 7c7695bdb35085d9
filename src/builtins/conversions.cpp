// conversions.cpp - the builtins that expose type conversion: turn, str,
// int, float, func, list and bytes.
#include "builtins/handlers.h"
#include "values/convert.h"

namespace vork::builtins {

Ref turn(CallArgs& a) {
  std::string target = toText(*a.need("arg1"));
  return convertOwned(a.take("arg0"), target);
}
Ref str(CallArgs& a) {
  return convertOwned(a.take("arg0"), Type::String);
}
Ref toInt(CallArgs& a) {
  return convertOwned(a.take("arg0"), Type::Integer);
}
Ref toFloat(CallArgs& a) {
  return convertOwned(a.take("arg0"), Type::Float);
}
Ref func(CallArgs& a) {
  return convertOwned(a.take("arg0"), Type::Func);
}
Ref list(CallArgs& a) {
  return convertOwned(a.take("arg0"), "list");
}
Ref bytes(CallArgs& a) {
  return convertOwned(a.take("arg0"), Type::Bytes);
}

}  // namespace vork::builtins
