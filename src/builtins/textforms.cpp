// textforms.cpp - the builtins that write and read the text forms of lists,
// bytes and classes.
#include "values/textforms.h"

#include "builtins/handlers.h"
#include "expressions/evaluator.h"
#include "values/convert.h"

namespace vork::builtins {

Ref encodeList(CallArgs& a) {
  return Value::makeString(writeListText(a.need("arg0")->list));
}

Ref decodeList(CallArgs& a) {
  return Value::makeList(readListText(toText(*a.need("arg0"))));
}

Ref encodeBytes(CallArgs& a) {
  return Value::makeString(encodeByteText(toBytes(*a.need("arg0"))));
}

Ref decodeBytes(CallArgs& a) {
  return Value::makeBytes(decodeByteText(toText(*a.need("arg0"))));
}

Ref saveClass(CallArgs& a) {
  return Value::makeString(writeClassText(*a.need("arg0")));
}

Ref reconstructClass(CallArgs& a) {
  return readClassData(toText(*a.need("arg0")));
}

}  // namespace vork::builtins
