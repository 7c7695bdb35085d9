// textforms.h - the text forms scripts store data in: the list text form
// "(1 \"a\" (2))", the byte text form "001065200" and the class text form
// "C((name value) ...)".
//
// List and class text are read with the expression evaluator, so their
// readers live with it (execution/evaluator.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "values/value.h"

namespace vork {

std::string writeListText(const std::vector<Ref>& items);

std::string encodeByteText(std::string_view bytes);
// Groups of three characters read as numbers, low 8 bits kept. Raises an
// error for a group that holds no number.
std::string decodeByteText(std::string_view text);

// Both writers raise an error for a value that contains itself.
std::string writeClassText(const Value& v);

}  // namespace vork
