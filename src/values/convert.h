// convert.h - type conversions and the number and display text forms.
//
// `convertTo` is the one routine that changes a Value from one type to
// another; the to* coercions are its payload for one target. None of them
// changes its argument, except `convertOwned`, which converts a record
// nothing else refers to in place (a shortcut: it converts a copy when the
// shortcuts are off, see docs/internals.md). Reading a number from text can fail (no number, or
// out of range), and some sources have no numeric reading at all (a list, a
// function...); both raise an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "values/value.h"

namespace vork {

// A new Value: `v` converted to the type named by `target` ("string",
// "integer", "float", "func", "bytes"; any other name returns a copy of v).
Ref convertTo(const Value& v, std::string_view target);
// The same, but `v` itself becomes the result when nothing else refers to it
// (an argument a builtin owns), which spares a copy.
Ref convertOwned(Ref v, std::string_view target);
// The same for the type `target` stands for (Func for "func", and so on).
Ref convertOwned(Ref v, Type target);

std::string toText(const Value& v);
std::int64_t toInteger(const Value& v);
long double toFloat(const Value& v);
// The Value's own list payload (shallow); empty for most non-lists.
const std::vector<Ref>& toList(const Value& v);
// The byte payload of a "bytes" Value; empty for every other type.
std::string toBytes(const Value& v);

// Number text forms.
std::string integerToText(std::int64_t n);
std::string floatToGeneral(long double x);  // printf "%.20Lg"
std::string floatToFixed(long double x);    // printf "%Lf"

// strtol-style reading in base 10, limited to the 32-bit signed range.
// False when no digit is found or the number is out of range.
bool textToInteger(std::string_view text, std::int64_t& out);
// strtold-style reading of the longest numeric prefix. False when there is no
// prefix or the value overflows or underflows.
bool textToFloat(std::string_view text, long double& out);
// Float to integer: truncation into the 32-bit range, INT32_MIN outside it.
std::int64_t floatToInteger(long double x);

// "[1, \"a\", [2.5]]": the display form of a list; `holder` is the Value whose
// payload `items` is, if any. Raises an error for a list that contains itself.
std::string displayForm(const std::vector<Ref>& items, const Value* holder = nullptr);
// "[1 ,a ,[2.5]]": the func-list form.
std::string funcListForm(const std::vector<Ref>& items, const Value* holder = nullptr);

}  // namespace vork
