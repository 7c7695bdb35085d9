// operators.cpp - arithmetic, comparison, equality, logic, attribute access
// and ranges.
//
// The arithmetic itself is values/numeric.h's; this file applies it to the
// integer or float forms of any two operands.
#include "execution/operators.h"

#include <climits>
#include <cmath>
#include <string>

#include "support/errors.h"
#include "values/convert.h"

namespace vork {

namespace {

bool eitherFloat(const Value& l, const Value& r) {
  return l.type() == Type::Float || r.type() == Type::Float;
}

Ref add(const Value& l, const Value& r) {
  if (l.type() == Type::String && r.type() == Type::String) {
    if (l.text().size() + r.text().size() > kMaxStringBytes) fail("string too long");
    return Value::makeString(l.text() + r.text());
  }
  if (eitherFloat(l, r)) {
    const long double a = toFloat(l);
    return Value::makeFloat(numeric::sum(a, toFloat(r)));
  }
  const std::int64_t a = toInteger(l);
  return Value::makeInteger(numeric::sum(a, toInteger(r)));
}

Ref subtract(const Value& l, const Value& r) {
  if (eitherFloat(l, r)) {
    const long double a = toFloat(l);
    return Value::makeFloat(numeric::difference(a, toFloat(r)));
  }
  const std::int64_t a = toInteger(l);
  return Value::makeInteger(numeric::difference(a, toInteger(r)));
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
  if (l.type() == Type::String && r.type() == Type::Integer) return repeat(l.text(), r.integer());
  if (eitherFloat(l, r)) {
    const long double a = toFloat(l);
    return Value::makeFloat(numeric::product(a, toFloat(r)));
  }
  const std::int64_t a = toInteger(l);
  return Value::makeInteger(numeric::product(a, toInteger(r)));
}

Ref divide(const Value& l, const Value& r) {
  if (eitherFloat(l, r)) {
    long double q = 0;
    numeric::quotient(
        toFloat(l), [&] { return toFloat(r); }, q);
    return Value::makeFloat(q);
  }
  const std::int64_t a = toInteger(l);
  std::int64_t q = 0;
  if (!numeric::quotient(
          a, [&] { return toInteger(r); }, q))
    fail("integer division overflows: " + std::to_string(a) + " / -1");
  return Value::makeInteger(q);
}

Ref truth(bool b) {
  return Value::makeInteger(b ? 1 : 0);
}

// A copy: what a script does with it never reaches the attribute.
Ref attribute(const Value& l, const Value& r) {
  std::uint32_t hint = 0;
  return Value::copyOf(**attributeSlot(l, r, hint));
}

}  // namespace

const Ref* attributeSlot(const Value& l, const Value& r, std::uint32_t& hint) {
  // The name is nearly always a string literal: read in place.
  std::string converted;
  std::string_view name = r.type() == Type::String ? std::string_view(r.text())
                                                   : std::string_view(converted = toText(r));
  const Ref* slot = l.attributes().findFrom(hint, name);
  if (!slot || !*slot) fail("no attribute '" + std::string(name) + "'");
  return slot;
}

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

namespace {

// The float form and the truth of a number (an integer or a float).
long double floatOfNumber(const Value& v) {
  return v.type() == Type::Float ? v.real() : static_cast<long double>(v.integer());
}
bool truthOfNumber(const Value& v) {
  return numeric::isTrue(v.type() == Type::Integer ? v.integer() : floatToInteger(v.real()));
}

}  // namespace

bool mixedNumberOperation(const Value& l, const Value& r, Operator op, NumberResult& out) {
  // At least one float: arithmetic in extended precision; comparison and
  // equality of the float forms (exact for every integer).
  long double a = floatOfNumber(l);
  long double b = floatOfNumber(r);
  switch (op) {
    case Operator::Add:
    case Operator::Subtract:
    case Operator::Multiply:
    case Operator::Divide:
      out.isFloat = true;
      return arithmeticOf(a, b, op, out.real);
    case Operator::Greater:
    case Operator::GreaterEqual:
    case Operator::Less:
    case Operator::LessEqual:
    case Operator::Equal:
    case Operator::NotEqual:
      out.isFloat = false;
      out.whole = compareNumbers(a, b, op);
      return true;
    case Operator::And:
    case Operator::Or:
      out.isFloat = false;
      out.whole = logicOf(
          truthOfNumber(l), [&] { return truthOfNumber(r); }, op);
      return true;
    default:
      return false;
  }
}

namespace {

Ref makeNumber(const NumberResult& n) {
  return n.isFloat ? Value::makeFloat(n.real) : Value::makeInteger(n.whole);
}

// Explains the usual cause of a failed number reading: text and a number
// joined with +.
[[noreturn]] void rethrowWithHint(NotANumberError& e) {
  if (e.hint().empty())
    e.setHint("to join a number to text, make it text first: (\"x is \" + $str$(x))");
  throw;
}

}  // namespace

bool truthByRules(const Value& l, const Value& r, Operator op) {
  try {
    switch (op) {
      case Operator::Equal:
        return valuesEqual(l, r);
      case Operator::NotEqual:
        return !valuesEqual(r, l);
      case Operator::Greater:
      case Operator::GreaterEqual:
      case Operator::Less:
      case Operator::LessEqual: {
        const long double a = toFloat(l);
        return compareNumbers(a, toFloat(r), op);
      }
      case Operator::And:
      case Operator::Or:
        return logicOf(
            numeric::isTrue(toInteger(l)), [&] { return numeric::isTrue(toInteger(r)); }, op);
      default:
        fail("not an operator that gives 0 or 1");
    }
  } catch (NotANumberError& e) {
    if (op >= Operator::Greater && op <= Operator::LessEqual && e.hint().empty())
      e.setHint(
          "<, >, <= and >= compare numbers; texts are compared with == and !=, and in byte "
          "order with $str_less$(a b) of the strings library (also \"strings\")");
    rethrowWithHint(e);
  }
}

namespace {

Ref applyGeneral(const Value& l, const Value& r, Operator op) {
  switch (op) {
    case Operator::Add:
      return add(l, r);
    case Operator::Subtract:
      return subtract(l, r);
    case Operator::Multiply:
      return multiply(l, r);
    case Operator::Divide:
      return divide(l, r);
    case Operator::Attribute:
      return attribute(l, r);
    case Operator::Range:
      return makeRange(static_cast<std::int32_t>(static_cast<std::uint32_t>(toInteger(l))),
                       static_cast<std::int32_t>(static_cast<std::uint32_t>(toInteger(r))));
    case Operator::None:
      return Value::make();
    default:
      return truth(truthByRules(l, r, op));
  }
}

// A record the evaluator made and nothing else refers to, holding a number
// or nothing: it can take a number result in place of a new record.
bool isFreshScalar(const Ref& v) {
  return v->refs == 1 && v->isBareScalar();
}

}  // namespace

Ref applyGeneralOperator(const Value& l, const Value& r, Operator op) {
  try {
    return applyGeneral(l, r, op);
  } catch (NotANumberError& e) {
    rethrowWithHint(e);
  }
}

Ref applyOperator(const Value& l, const Value& r, Operator op) {
  // Two numbers are by far the most common case; the general paths give the
  // same results for them.
  NumberResult n;
  if (shortcutsEnabled && numberOperation(l, r, op, n)) return makeNumber(n);
  return applyGeneralOperator(l, r, op);
}

Ref applyToNumbers(Ref&& l, Ref&& r, Operator op) {
  NumberResult n;
  if (!numberOperation(*l, *r, op, n)) return applyGeneralOperator(*l, *r, op);
  if (isFreshScalar(l)) {
    storeNumber(*l, n);
    return l;
  }
  if (isFreshScalar(r)) {
    storeNumber(*r, n);
    return r;
  }
  return makeNumber(n);
}

}  // namespace vork
