// conversions.cpp - the builtins that expose type conversion: turn, str,
// int, float, func, list and bytes.
#include "builtins/handlers.h"
#include "values/convert.h"

namespace vork::builtins {

Ref turn(CallArgs& a) {
  return convertTo(*a.need("arg0"), toText(*a.need("arg1")));
}
Ref str(CallArgs& a) {
  return convertTo(*a.need("arg0"), "string");
}
Ref toInt(CallArgs& a) {
  return convertTo(*a.need("arg0"), "integer");
}
Ref toFloat(CallArgs& a) {
  return convertTo(*a.need("arg0"), "float");
}
Ref func(CallArgs& a) {
  return convertTo(*a.need("arg0"), "func");
}
Ref list(CallArgs& a) {
  return convertTo(*a.need("arg0"), "list");
}
Ref bytes(CallArgs& a) {
  return convertTo(*a.need("arg0"), "bytes");
}

}  // namespace vork::builtins
