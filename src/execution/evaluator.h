// evaluator.h - turning the text of one expression into one Value.
//
// Operators apply strictly left to right; every operand is one token. The
// Value returned may be the very record a name is bound to: callers read it
// and copy it before they keep or change it.
#pragma once

#include <string_view>
#include <vector>

#include "execution/operators.h"
#include "support/shortcuts.h"
#include "syntax/tree.h"
#include "values/scope.h"
#include "values/value.h"

namespace vork {

// Evaluates an expression text (compiled through the code cache).
Ref evaluateExpression(std::string_view text, const ScopeView& scope, bool runBlocks);
// Evaluates a compiled expression.
Ref evaluate(const Expression& expression, const ScopeView& scope, bool runBlocks);
// The same, with a lone name or literal (an argument, `end x`) read here,
// without a call: the literal's record, or the Value the name is bound to.
// Anything else, and a name bound to nothing (whose error evaluate raises),
// goes to evaluate. Shortcut: evaluate's own lone-term path, in line.
[[gnu::always_inline]] inline Ref evaluateLoneInLine(const Expression& c, const ScopeView& scope,
                                                     bool runBlocks) {
  if (shortcutsEnabled && c.loneTerm) {
    const Term& t = c.terms[0];  // a name or a literal
    if (t.kind == TermKind::Literal) return t.literal;
    const Ref* slot = scope.findCached(t.name, t.lookup);
    if (slot && *slot) return *slot;
  }
  return evaluate(c, scope, runBlocks);
}
// The value of an expression that evaluate would work out as a number
// without making a record for each step ("a * 1.5", "(a + 1) * b", "(p ->
// \"x\")"), exactly as evaluate gives it; false when it is no such
// expression or an operand is no number (reading operands changes nothing,
// so the caller then evaluates it the general way). An assignment stores
// such a value straight into its target.
bool evaluateToNumber(const Expression& expression, const ScopeView& scope, NumberResult& out);
// For an assignment's value "x + y" (its parentheses gone) of two names or
// literals, whose x is `targetName` and bound to `target` itself: adds y in
// the target's record when addInPlace can, and gives true. False, with nothing
// changed, for any other expression or operands: the caller then evaluates
// it the general way.
bool addToTarget(const Expression& expression, std::string_view targetName, Value& target,
                 const ScopeView& scope);
// The same for "x + $str$(y)", x a bare string (Value::isBareString): the
// text of the call's result appended, the call making no record
// (callToText). The call changes no Value, so the copy of x the general
// path reads before it is x as it stays.
bool addCallTextToTarget(const Expression& expression, std::string_view targetName, Value& target,
                         const ScopeView& scope);
// For an expression "x -> name" of two names or literals: the slot of the
// attribute it reads (an error when there is none), found without copying
// its Value; nullptr for an expression of any other shape.
const Ref* attributeReadSlot(const Expression& expression, const ScopeView& scope);
// Whether a compiled expression holds (its value read as a whole number is
// not 0), as a condition reads it.
bool evaluateTruth(const Expression& expression, const ScopeView& scope);
Ref readClassLiteral(std::string_view token);
// The elements of a list text "(1 \"a\" (2))", read in data mode.
std::vector<Ref> readListText(std::string_view text);
// A class text read as data, as `reconstructclass` reads it: nothing in it
// runs and no operator is applied.
Ref readClassData(std::string_view text);

// While a DataMode is alive, evaluation reads data only: a braced token is a
// function value (never run) and a call is an error. Text forms of lists and
// classes are read this way, so reading a file never runs code from it.
class DataMode {
 public:
  DataMode();
  ~DataMode();
  DataMode(const DataMode&) = delete;
  DataMode& operator=(const DataMode&) = delete;
  static bool active();
};

}  // namespace vork
