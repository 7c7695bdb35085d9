// textwriter.h - writing the text forms of lists and classes: the display
// form "[1, \"a\", [2]]", the func-list form "[1 ,a ,[2]]", the list text form
// "(1 \"a\" (2))" and the class text form "C((x 1))".
//
// Lists and classes nest in each other to any depth, so every form is written
// by one loop that keeps the open containers on a stack of its own and appends
// to one string: a list nested 100,000 deep is written in linear time and
// without deep native recursion. A container met again while it is still open
// is a value that contains itself; its text would never end, so it is
// reported ("cannot write a value that contains itself") instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "values/value.h"

namespace vork {

enum class TextForm : std::uint8_t {
  Display,   // "[...]", strings quoted, separated by ", "
  FuncList,  // "[...]", every element as its text form, separated by " ,"
  ListText,  // "(...)", the item forms separated by " "
};

// Appends the form of the list payload `items` to `out`. `holder` is the
// Value whose payload `items` is, when there is one (a list holding itself is
// then caught at once). Raises an error for a value that contains itself.
void writeListForm(TextForm form, const std::vector<Ref>& items, const Value* holder,
                   std::string& out);
// Appends the class text form of `v`'s attributes to `out`; raises as above.
void writeClassForm(const Value& v, std::string& out);
// The text form of any Value (toText), appended to `out`. Gives false instead
// of raising when the value contains itself; `out` then holds a part.
bool tryWriteText(const Value& v, std::string& out);

}  // namespace vork
