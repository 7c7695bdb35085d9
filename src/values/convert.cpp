// convert.cpp - type conversions and the number and display text forms.
#include "values/convert.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "support/errors.h"
#include "support/shortcuts.h"
#include "values/textforms.h"
#include "values/textwriter.h"

namespace vork {

namespace {

bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string quoteForMessage(std::string_view text) {
  constexpr std::size_t kMax = 40;
  std::string shown(text.substr(0, kMax));
  if (text.size() > kMax) shown += "...";
  return "'" + shown + "'";
}

}  // namespace

std::string integerToText(std::int64_t n) {
  return std::to_string(n);
}

std::string floatToGeneral(long double x) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.20Lg", x);
  return buf;
}

std::string floatToFixed(long double x) {
  // "%Lf" of a huge number needs up to ~4950 digits.
  int n = std::snprintf(nullptr, 0, "%Lf", x);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%Lf", x);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool textToInteger(std::string_view text, std::int64_t& out) {
  std::size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t digitsStart = i;
  std::int64_t value = 0;
  bool overflow = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (!overflow) {
      value = value * 10 + (text[i] - '0');
      if (value > std::int64_t(INT32_MAX) + 1) overflow = true;
    }
    ++i;
  }
  if (i == digitsStart || overflow) return false;
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  out = value;
  return true;
}

bool textToFloat(std::string_view text, long double& out) {
  std::string copy(text);  // strtold needs a terminated string
  char* end = nullptr;
  errno = 0;
  long double v = std::strtold(copy.c_str(), &end);
  if (end == copy.c_str() || errno == ERANGE) return false;
  out = v;
  return true;
}

std::int64_t floatToInteger(long double x) {
  if (std::isnan(x)) return INT32_MIN;
  long double t = std::trunc(x);
  if (t < static_cast<long double>(INT32_MIN) || t > static_cast<long double>(INT32_MAX))
    return INT32_MIN;
  return static_cast<std::int64_t>(t);
}

std::string displayForm(const std::vector<Ref>& items, const Value* holder) {
  std::string out;
  writeListForm(TextForm::Display, items, holder, out);
  return out;
}

std::string funcListForm(const std::vector<Ref>& items, const Value* holder) {
  std::string out;
  writeListForm(TextForm::FuncList, items, holder, out);
  return out;
}

std::string toText(const Value& v) {
  switch (v.type()) {
    case Type::String:
    case Type::Func:
      return v.text();
    case Type::Integer:
      return integerToText(v.integer());
    case Type::Float:
      return floatToGeneral(v.real());
    case Type::List:
      return displayForm(v.list(), &v);
    case Type::Scaffold:
      return writeClassText(v);
    default:
      return "";
  }
}

namespace {

// A value that is no number, text or not. One emptied by a block's end (its
// type name is "") most often is a list element that an `index` inside a
// block bound: say so.
[[noreturn, gnu::cold]] void failNoNumber(const Value& v) {
  std::string_view type = typeName(v.type());
  fail("a value of type '" + std::string(type) + "' has no number value",
       type.empty() ? "this value was emptied: `index` inside a block binds a name to the list's "
                      "element itself, and the element is emptied when the block ends; inside "
                      "blocks and functions read an element with $list_get$(LIST POSITION) of "
                      "the lists library (also \"lists\")"
                    : "");
}

}  // namespace

std::int64_t toInteger(const Value& v) {
  switch (v.type()) {
    case Type::Integer:
      return v.integer();
    case Type::Float:
      return floatToInteger(v.real());
    case Type::String: {
      std::int64_t n = 0;
      if (!textToInteger(v.text(), n))
        failNotANumber("cannot read " + quoteForMessage(v.text()) + " as a whole number");
      return n;
    }
    default:
      failNoNumber(v);
  }
}

long double toFloat(const Value& v) {
  switch (v.type()) {
    case Type::Float:
      return v.real();
    case Type::Integer:
      return static_cast<long double>(v.integer());
    case Type::String: {
      long double x = 0;
      if (!textToFloat(v.text(), x))
        failNotANumber("cannot read " + quoteForMessage(v.text()) + " as a number");
      return x;
    }
    default:
      failNoNumber(v);
  }
}

const std::vector<Ref>& toList(const Value& v) {
  return v.list();
}

std::string toBytes(const Value& v) {
  return v.type() == Type::Bytes ? v.bytes() : std::string();
}

Ref convertTo(const Value& v, std::string_view target) {
  return convertOwned(Value::copyOf(v), target);
}

Ref convertOwned(Ref r, std::string_view target) {
  // Only these five names convert; any other gives the Value as it is.
  for (Type t : {Type::Func, Type::String, Type::Integer, Type::Float, Type::Bytes})
    if (typeName(t) == target) return convertOwned(std::move(r), t);
  if (!shortcutsEnabled || r->refs != 1) r = Value::copyOf(*r);
  return r;
}

Ref convertOwned(Ref r, Type target) {
  if (!shortcutsEnabled || r->refs != 1) r = Value::copyOf(*r);
  // Converted in place: every new payload below is worked out from the old
  // ones before it is stored.
  const Value& v = *r;
  Value& out = *r;
  if (v.type() == target) return r;
  // A class converted to anything else must not carry its members along:
  // they would be dropped (and reset) as soon as the result is stored.
  auto dropMembers = [&out] {
    if (!out.attributes().showsNoName()) out.editAttributes() = Scope();
  };
  switch (target) {
    case Type::Func: {
      std::string t;
      switch (v.type()) {
        case Type::String:
          dropMembers();  // the text stays as it is
          break;
        case Type::Integer:
          // The number stays the integer payload of its text.
          out.becomeTextOfInteger(integerToText(v.integer()), v.integer());
          dropMembers();
          break;
        case Type::Float:
          t = floatToFixed(v.real());
          break;
        case Type::List:
          t = funcListForm(v.list(), &v);
          break;
        default:
          break;
      }
      if (v.type() == Type::String) break;
      out.setType(Type::String);
      out.editText() = std::move(t);
      dropMembers();
      break;
    }
    case Type::String: {
      if (v.type() == Type::Integer) {  // the number stays the integer payload
        out.becomeTextOfInteger(integerToText(v.integer()), v.integer());
        dropMembers();
        break;
      }
      std::string t = toText(v);
      out.setType(Type::String);
      out.editText() = std::move(t);
      dropMembers();
      break;
    }
    case Type::Integer: {
      const std::int64_t n = toInteger(v);
      out.becomeNumberOfText(n);
      dropMembers();
      break;
    }
    case Type::Float: {
      const long double x = toFloat(v);
      out.setType(Type::Float);
      out.setReal(x);
      dropMembers();
      break;
    }
    case Type::Bytes:
      out.setType(Type::Bytes);
      out.editBytes().clear();
      dropMembers();
      break;
    default:  // no conversion to any other type
      break;
  }
  out.settlePending();  // members dropped aside
  return r;
}

}  // namespace vork
