// operators.cpp - arithmetic, comparison, equality, logic, attribute access
// and ranges.
//
// Integer arithmetic is 64-bit two's complement and wraps; float arithmetic
// is done in extended precision. Division by zero gives 0.
#include "execution/operators.h"

#include <climits>
#include <cmath>
#include <string>

#include "support/errors.h"
#include "values/convert.h"

namespace vork {

namespace {

bool eitherFloat(const Value& l, const Value& r) {
  return l.type == Type::Float || r.type == Type::Float;
}

std::int64_t wrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrapSub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t wrapMul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

Ref add(const Value& l, const Value& r) {
  if (l.type == Type::String && r.type == Type::String) {
    if (l.text.size() + r.text.size() > kMaxStringBytes) fail("string too long");
    return Value::makeString(l.text + r.text);
  }
  if (eitherFloat(l, r)) return Value::makeFloat(toFloat(l) + toFloat(r));
  return Value::makeInteger(wrapAdd(toInteger(l), toInteger(r)));
}

Ref subtract(const Value& l, const Value& r) {
  if (eitherFloat(l, r)) return Value::makeFloat(toFloat(l) - toFloat(r));
  return Value::makeInteger(wrapSub(toInteger(l), toInteger(r)));
}

Ref repeat(const std::string& text, std::int64_t count) {
  auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(count));
  if (n < 0) fail("cannot repeat a string a negative number of times (" + std::to_string(n) + ")");
  if (!text.empty() && static_cast<std::size_t>(n) > kMaxStringBytes / text.size())
    fail("string too long");
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) out += text;
  return Value::makeString(std::move(out));
}

Ref multiply(const Value& l, const Value& r) {
  if (l.type == Type::String && r.type == Type::Integer) return repeat(l.text, r.integer);
  if (eitherFloat(l, r)) return Value::makeFloat(toFloat(l) * toFloat(r));
  return Value::makeInteger(wrapMul(toInteger(l), toInteger(r)));
}

Ref divide(const Value& l, const Value& r) {
  if (eitherFloat(l, r)) {
    long double a = toFloat(l);
    if (a == 0) return Value::makeFloat(0);
    long double b = toFloat(r);
    return Value::makeFloat(b == 0 ? 0 : a / b);
  }
  std::int64_t a = toInteger(l);
  if (a == 0) return Value::makeInteger(0);
  std::int64_t b = toInteger(r);
  if (b == 0) return Value::makeInteger(0);
  if (a == INT64_MIN && b == -1) fail("integer division overflows: " + std::to_string(a) + " / -1");
  return Value::makeInteger(a / b);
}

Ref truth(bool b) {
  return Value::makeInteger(b ? 1 : 0);
}

Ref attribute(const Value& l, const Value& r) {
  std::string name = toText(r);
  const Ref* slot = l.attributes.find(name);
  if (!slot || !*slot) fail("no attribute '" + name + "'");
  return Value::copyOf(**slot);
}

}  // namespace

Ref makeRange(std::int32_t start, std::int32_t end) {
  std::vector<Ref> items;
  if (end == -1) {
    items.push_back(Value::makeInteger(start));
    items.push_back(Value::makeInteger(-1));
  }
  // Ten million elements take about 2 GB; longer ranges are refused. The
  // fuzzing build (fuzz/) refuses far smaller ones: there a range is only
  // slow, and the fuzzer would stop at every long one as a timeout.
#ifdef VORK_FUZZ_CONFINE
  constexpr std::int64_t kMaxRange = 100'000;
#else
  constexpr std::int64_t kMaxRange = 10'000'000;
#endif
  if (std::int64_t(end) - start > kMaxRange)
    fail("range " + std::to_string(start) + " : " + std::to_string(end) + " is too large");
  if (end > start)
    items.reserve(items.size() + static_cast<std::size_t>(std::int64_t(end) - start));
  for (std::int64_t i = start; i < end; ++i) items.push_back(Value::makeInteger(i));
  return Value::makeList(std::move(items));
}

bool integerOperation(std::int64_t a, std::int64_t b, char op, std::int64_t& out) {
  switch (op) {
    case '+':
      out = wrapAdd(a, b);
      return true;
    case '-':
      out = wrapSub(a, b);
      return true;
    case '*':
      out = wrapMul(a, b);
      return true;
    case '<':
      out = a < b ? 1 : 0;
      return true;
    case '>':
      out = a > b ? 1 : 0;
      return true;
    default:
      return false;
  }
}

namespace {

Ref applyGeneral(const Value& l, const Value& r, std::string_view op) {
  switch (op.size()) {
    case 1:
      switch (op[0]) {
        case '+':
          return add(l, r);
        case '-':
          return subtract(l, r);
        case '*':
          return multiply(l, r);
        case '/':
          return divide(l, r);
        case '>':
          return truth(toFloat(l) > toFloat(r));
        case '<':
          return truth(toFloat(l) < toFloat(r));
        case ':':
          return makeRange(static_cast<std::int32_t>(static_cast<std::uint32_t>(toInteger(l))),
                           static_cast<std::int32_t>(static_cast<std::uint32_t>(toInteger(r))));
        default:
          break;
      }
      break;
    case 2:
      if (op == "==") return truth(valuesEqual(l, r));
      if (op == "!=") return truth(!valuesEqual(r, l));
      if (op == ">=") return truth(toFloat(l) >= toFloat(r));
      if (op == "<=") return truth(toFloat(l) <= toFloat(r));
      if (op == "->") return attribute(l, r);
      if (op == "or") return truth(toInteger(l) != 0 || toInteger(r) != 0);
      break;
    case 3:
      if (op == "and") return truth(toInteger(l) != 0 && toInteger(r) != 0);
      break;
    default:
      break;
  }
  return Value::make();
}

}  // namespace

Ref applyOperator(const Value& l, const Value& r, std::string_view op) {
  // Whole numbers on both sides are by far the most common case; the general
  // paths below give the same results for them.
  std::int64_t whole = 0;
  if (l.type == Type::Integer && r.type == Type::Integer && op.size() == 1 &&
      integerOperation(l.integer, r.integer, op[0], whole))
    return Value::makeInteger(whole);
  try {
    return applyGeneral(l, r, op);
  } catch (NotANumberError& e) {
    // The usual cause: text and a number joined with +.
    if (e.hint().empty())
      e.setHint("to join a number to text, make it text first: (\"x is \" + $str$(x))");
    throw;
  }
}

}  // namespace vork
