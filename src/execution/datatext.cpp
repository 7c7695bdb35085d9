// datatext.cpp - reading the list text form "(1 \"a\" (2))" back into
// Values. Items are read with the evaluator in data mode: a braced item is a
// function value (never run) and a call is refused, so reading a file never
// runs code from it.
#include <string>
#include <vector>

#include "execution/evaluator.h"
#include "execution/executor.h"
#include "front/splitter.h"
#include "support/errors.h"

namespace vork {

namespace {

// Reads the list text `text`, a view into `source`'s text. Nested lists are
// split in place from that one text (splitPart), so a list nested d deep
// costs about one copy of its text, not d copies of shrinking parts (40 KB
// nested 20,000 deep once took 460 MB).
std::vector<Ref> readListPart(const SourceText& source, std::string_view text) {
  DepthGuard guard;
  if (text.size() < 2) fail("cannot read '" + std::string(text) + "' as a list text");
  LineList lines = splitPart(source, innerText(text));
  const TokenLine& tokens = lines.lines[0];
  std::vector<Ref> items;
  if (tokens.size() == 1 && tokens[0].empty()) return items;  // "()"
  DataMode data;
  Scope nothing;
  for (std::string_view token : tokens) {
    if (!token.empty() && token[0] == '(') {
      items.push_back(Value::makeList(readListPart(source, token)));
    } else {
      if (token.empty()) fail("list text holds an empty item (two spaces in a row)");
      // Compiled in place: data texts are not kept as code.
      Ref v = Value::copyOf(
          *evaluate(Expression(source, expressionBody(token)), ScopeView{&nothing}, true));
      items.push_back(std::move(v));
    }
  }
  return items;
}

}  // namespace

std::vector<Ref> readListText(std::string_view text) {
  SourceText source{std::string(text)};
  return readListPart(source, source.text());
}

}  // namespace vork
