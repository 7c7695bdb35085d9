// textforms.cpp - writing and reading the list text form, the byte text form
// and the class text form.
#include "values/textforms.h"

#include <cstdio>

#include "expressions/evaluator.h"
#include "front/splitter.h"
#include "host/errors.h"
#include "statements/executor.h"
#include "values/convert.h"
#include "values/textwriter.h"

namespace vork {

std::string writeListText(const std::vector<Ref>& items) {
  std::string out;
  writeListForm(TextForm::ListText, items, nullptr, out);
  return out;
}

namespace {

// Reads a list text that it owns. The text is let go as soon as it is split,
// and a nested list's token is handed on (moved) to the nested read, so a
// list nested d deep holds about one copy of its text, not d copies of
// shrinking parts (40 KB nested 20,000 deep once took 460 MB).
std::vector<Ref> readOwnedListText(std::string text) {
  DepthGuard guard;
  if (text.size() < 2) fail("cannot read '" + text + "' as a list text");
  LineList lines = splitLines(std::string_view(text).substr(1, text.size() - 2));
  std::string().swap(text);
  TokenLine& tokens = lines.lines[0];
  std::vector<Ref> items;
  if (tokens.size() == 1 && tokens[0].empty()) return items;  // "()"
  DataMode data;
  Scope nothing;
  for (std::string& token : tokens) {
    if (!token.empty() && token[0] == '(') {
      items.push_back(Value::makeList(readOwnedListText(std::move(token))));
    } else {
      if (token.empty()) fail("list text holds an empty item (two spaces in a row)");
      Ref v = Value::copyOf(*evaluateExpression(token, ScopeView{&nothing}, true));
      v->trimToType();
      items.push_back(std::move(v));
    }
  }
  return items;
}

}  // namespace

std::vector<Ref> readListText(std::string_view text) {
  return readOwnedListText(std::string(text));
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
