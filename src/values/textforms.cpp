// textforms.cpp - writing the list text form and the class text form, and
// writing and reading the byte text form. List and class text are read with
// the expression evaluator: execution/datatext.cpp reads list text,
// execution/evaluator.cpp class text.
#include "values/textforms.h"

#include <cstdio>

#include "support/errors.h"
#include "values/convert.h"
#include "values/textwriter.h"

namespace vork {

std::string writeListText(const std::vector<Ref>& items) {
  std::string out;
  writeListForm(TextForm::ListText, items, nullptr, out);
  return out;
}

std::string encodeByteText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%03u", static_cast<unsigned>(b));
    out.append(buf, 3);
  }
  return out;
}

std::string decodeByteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 3 + 1);
  for (std::size_t i = 0; i < text.size(); i += 3) {
    std::string_view group = text.substr(i, 3);
    std::int64_t n = 0;
    if (!textToInteger(group, n))
      fail("cannot read the byte group '" + std::string(group) + "' at position " +
           std::to_string(i));
    out += static_cast<char>(static_cast<unsigned char>(n & 0xFF));
  }
  return out;
}

std::string writeClassText(const Value& v) {
  std::string out;
  writeClassForm(v, out);
  return out;
}

}  // namespace vork
