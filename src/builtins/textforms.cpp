// textforms.cpp - the builtins that write the text forms of lists, bytes and
// classes, and read byte text (the readers of list and class text use the
// evaluator: execution/evalbuiltins.cpp).
#include "values/textforms.h"

#include "builtins/handlers.h"
#include "values/convert.h"

namespace vork::builtins {

Ref encodeList(CallArgs& a) {
  return Value::makeString(writeListText(a.need("arg0")->list()));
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
}  // namespace vork::builtins
