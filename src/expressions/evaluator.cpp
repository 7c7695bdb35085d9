// evaluator.cpp - expressions, terms, names and class literals.
#include "expressions/evaluator.h"

#include <algorithm>
#include <climits>
#include <string>

#include "expressions/calls.h"
#include "expressions/operators.h"
#include "front/splitter.h"
#include "host/errors.h"
#include "statements/executor.h"
#include "values/convert.h"

namespace vork {

namespace {

thread_local int dataModeDepth = 0;

bool isIntegerText(std::string_view t) {
  std::size_t i = (!t.empty() && t[0] == '-') ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

Ref integerLiteral(std::string_view token) {
  // Leading zeros are allowed; the value must fit 32 bits.
  std::size_t i = token[0] == '-' ? 1 : 0;
  std::int64_t value = 0;
  for (; i < token.size(); ++i) {
    value = value * 10 + (token[i] - '0');
    if (value > std::int64_t(INT32_MAX) + 1) break;
  }
  if (token[0] == '-') value = -value;
  if (value < INT32_MIN || value > INT32_MAX)
    fail("the number " + std::string(token) + " is outside the whole-number range");
  return Value::makeInteger(value);
}

Ref floatLiteral(std::string_view token) {
  long double x = 0;
  if (!textToFloat(token, x)) fail("cannot read '" + std::string(token) + "' as a number");
  return Value::makeFloat(x);
}

Ref runBracedBlock(std::string_view token, const ScopeView& scope) {
  if (token.size() < 2 || token.back() != '}') fail("unclosed block " + std::string(token));
  auto lines = splitCached(token.substr(1, token.size() - 2));
  Scope outer = scope.materialize();
  return runBlock(*lines, &outer, nullptr).value();
}

// A term whose evaluation may call a function or run a block, and so change a
// Value that an earlier term of the same expression read.
bool mayHaveEffects(std::string_view token) {
  if (token.empty()) return false;
  char c = token[0];
  return c == '$' || c == '(' || c == '{' || c == 'C' || token.find('[') != std::string_view::npos;
}

std::string notAClassText(std::string_view token) {
  std::string shown(token.substr(0, 60));
  if (token.size() > 60) shown += "...";
  return "cannot read '" + shown +
         "' as a class text (every member needs a name and a value; a token beginning with C "
         "is always read as a class text)";
}

// Negation of a whole step ending in a single term: same type and payloads,
// only the integer payload flipped.
Ref negateTerm(const Ref& term) {
  Ref r = Value::copyOf(*term);
  r->integer = term->integer == 0 ? 1 : 0;
  return r;
}

// Negation of a step that applied an operator.
Ref negateResult(const Ref& result) {
  return Value::makeInteger(result->integer <= 0 ? 1 : 0);
}

}  // namespace

DataMode::DataMode() {
  ++dataModeDepth;
}
DataMode::~DataMode() {
  --dataModeDepth;
}
bool DataMode::active() {
  return dataModeDepth > 0;
}

bool isOperatorToken(std::string_view t) {
  switch (t.size()) {
    case 1:
      return t[0] == '>' || t[0] == '<' || t[0] == '+' || t[0] == '-' || t[0] == '*' ||
             t[0] == '/' || t[0] == ':';
    case 2:
      return t == "or" || t == "==" || t == "!=" || t == ">=" || t == "<=" || t == "->";
    case 3:
      return t == "and";
    default:
      return false;
  }
}

namespace {

// How a token of an expression is evaluated, decided once per split text.
enum class TermKind : std::uint8_t {
  Literal,  // a string or number: `literal` is its value
  Name,     // a plain name, looked up in the Scope
  General,  // everything else: calls, blocks, parentheses, class texts, ...
};

}  // namespace

struct CompiledExpression {
  struct Term {
    std::string_view token;
    TermKind kind = TermKind::General;
    Ref literal;
    bool isOperator = false;
    bool isNot = false;
    // A later token may call a function or run a block, and so change the
    // Value a name read here refers to.
    bool effectsAfter = false;
    // For a call token: the call text cut into its pieces.
    std::shared_ptr<const CallText> call;
    // For a parenthesised token: its body split, made when first reached
    // (so an unclosed group stops the program where it is reached).
    mutable std::shared_ptr<const LineList> group;
    // For a name: where it was found last time.
    mutable LookupCache lookup;
  };
  std::vector<Term> terms;
  // The first operator token, or empty: data refuses operators (see
  // refuseOperatorInData).
  std::string_view firstOperator;
};

namespace {

CompiledExpression::Term compileTerm(std::string_view token) {
  CompiledExpression::Term t;
  t.token = token;
  t.isOperator = isOperatorToken(token);
  t.isNot = token == "not";
  if (token.empty()) return t;
  switch (token[0]) {
    case '$':
      t.call = parseCall(token);
      return t;
    case 'C':
    case '(':
    case '{':
      return t;
    case '"':
    case '\'':
      t.kind = TermKind::Literal;
      t.literal = Value::makeString(
          token.size() >= 2 ? std::string(token.substr(1, token.size() - 2)) : std::string());
      return t;
    default:
      break;
  }
  long double x = 0;
  if (token.find('.') != std::string_view::npos) {
    if (textToFloat(token, x)) {
      t.kind = TermKind::Literal;
      t.literal = Value::makeFloat(x);
    }
    return t;  // a bad float literal is reported when it is reached
  }
  if (isIntegerText(token)) {
    std::int64_t n = 0;
    if (textToInteger(token, n)) {
      t.kind = TermKind::Literal;
      t.literal = Value::makeInteger(n);
    }
    return t;
  }
  if (token.find('[') == std::string_view::npos) t.kind = TermKind::Name;
  return t;
}

// Built once per LineList and kept as long as it lives.
const CompiledExpression& compiledFirstLine(const LineList& lines) {
  if (!lines.compiled) {
    auto c = std::make_shared<CompiledExpression>();
    const TokenLine& q = lines.lines[0];
    c->terms.reserve(q.size());
    for (const std::string& token : q) c->terms.push_back(compileTerm(token));
    for (const CompiledExpression::Term& t : c->terms)
      if (t.isOperator && c->firstOperator.empty()) c->firstOperator = t.token;
    bool effects = false;
    for (std::size_t i = c->terms.size(); i-- > 0;) {
      c->terms[i].effectsAfter = effects;
      effects = effects || mayHaveEffects(c->terms[i].token);
    }
    lines.compiled = std::move(c);
  }
  return *lines.compiled;
}

Ref evaluateCompiled(const CompiledExpression::Term& t, const ScopeView& scope, bool runBlocks) {
  Ref v;
  switch (t.kind) {
    case TermKind::Literal:
      return t.literal;
    case TermKind::Name: {
      const Ref* slot = scope.findCached(t.token, t.lookup);
      if (!slot || !*slot) fail("unbound name '" + std::string(t.token) + "'");
      v = *slot;
      break;
    }
    case TermKind::General:
      if (t.call && !DataMode::active()) {
        v = performCall(*t.call, scope);
      } else if (!t.token.empty() && t.token[0] == '(') {
        if (!t.group) t.group = splitCached(expressionBody(t.token));
        v = evaluateSplit(*t.group, scope, true);
      } else {
        v = evaluateTerm(t.token, scope, runBlocks);
      }
      break;
  }
  // A term read from a variable is the variable's own record; keep a private
  // copy when a later term could change that record.
  if (t.effectsAfter) v = Value::privateCopy(std::move(v));
  return v;
}

// Data is read in its own size: a string literal or a number costs what its
// token costs. An operator can build far more than that ("x" * 2000000000,
// or 0 : 2000000000), and the writers of list and class text never write one
// unquoted, so data with an operator is refused, whatever the operator.
void refuseOperatorInData(const CompiledExpression& c) {
  if (dataModeDepth > 0) [[unlikely]]  // the rare case first: one test per expression
    if (!c.firstOperator.empty())
      fail("an operator is not allowed in data: " + std::string(c.firstOperator));
}

}  // namespace

std::string_view expressionBody(std::string_view text) {
  if (!text.empty() && text[0] == '(')
    return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view();
  return text;
}

Ref evaluateExpression(std::string_view text, const ScopeView& scope, bool runBlocks) {
  auto lines = splitCached(expressionBody(text));
  return evaluateSplit(*lines, scope, runBlocks);
}

Ref evaluateSplit(const LineList& lines, const ScopeView& scope, bool runBlocks) {
  // `lines` is held by the caller, and its compiled form lives as long.
  const CompiledExpression& compiled = compiledFirstLine(lines);
  refuseOperatorInData(compiled);
  const std::vector<CompiledExpression::Term>& q = compiled.terms;
  const std::size_t n = q.size();
  // A lone name or literal (a callee, an argument, `end x`): nothing to
  // apply and nothing that nests.
  if (n == 1 && q[0].kind != TermKind::General && !q[0].isOperator && !q[0].isNot)
    return evaluateCompiled(q[0], scope, runBlocks);
  DepthGuard guard;

  Ref result;  // made by the first step; an empty expression gives 0
  std::string_view pending;
  std::size_t i = 0;
  while (i < n) {
    bool negated = false;
    if (q[i].isNot) {
      negated = true;
      if (++i == n) fail("'not' must be followed by a term");
    }
    Ref left;
    if (!q[i].isOperator)
      left = evaluateCompiled(q[i++], scope, runBlocks);
    else
      left = Value::makeInteger(0);
    if (!pending.empty()) left = applyOperator(*result, *left, pending);
    if (i == n) {
      result = negated ? negateTerm(left) : left;
      break;
    }
    std::string_view op = q[i++].token;
    Ref right = i < n ? evaluateCompiled(q[i++], scope, runBlocks) : Value::makeInteger(-1);
    result = applyOperator(*left, *right, op);
    if (negated) result = negateResult(result);
    if (i == n) break;
    pending = q[i++].token;
  }
  return result ? result : Value::makeInteger(0);
}

bool evaluateTruth(const LineList& lines, const ScopeView& scope) {
  const std::vector<CompiledExpression::Term>& q = compiledFirstLine(lines).terms;
  // "a < b" on two whole numbers (a loop's usual condition) needs no Value
  // for its result.
  if (q.size() == 3 && q[0].kind != TermKind::General && q[2].kind != TermKind::General &&
      q[1].isOperator && q[1].token.size() == 1) {
    DepthGuard guard;
    Ref left = evaluateCompiled(q[0], scope, true);
    Ref right = evaluateCompiled(q[2], scope, true);
    std::int64_t whole = 0;
    if (left->type == Type::Integer && right->type == Type::Integer &&
        integerOperation(left->integer, right->integer, q[1].token[0], whole))
      return whole != 0;
    return toInteger(*applyOperator(*left, *right, q[1].token)) != 0;
  }
  return toInteger(*evaluateSplit(lines, scope, true)) != 0;
}

Ref evaluateTerm(std::string_view token, const ScopeView& scope, bool runBlocks) {
  if (token.empty()) return readName(token, scope);
  switch (token[0]) {
    case 'C':
      return readClassLiteral(token);
    case '$':
      if (DataMode::active()) fail("a call is not allowed in data: " + std::string(token));
      return callFunction(token, scope);
    case '(':
      return evaluateExpression(token, scope, true);
    case '{':
      if (runBlocks && !DataMode::active()) return runBracedBlock(token, scope);
      return Value::makeFunc(std::string(token));
    case '"':
    case '\'':
      return Value::makeString(token.size() >= 2 ? std::string(token.substr(1, token.size() - 2))
                                                 : std::string());
    default:
      break;
  }
  if (token.find('.') != std::string_view::npos) return floatLiteral(token);
  if (isIntegerText(token)) return integerLiteral(token);
  return readName(token, scope);
}

Ref readName(std::string_view token, const ScopeView& scope) {
  std::size_t bracket = token.find('[');
  if (bracket != std::string_view::npos && bracket + 1 != token.size()) {
    if (DataMode::active()) fail("an index read is not allowed in data: " + std::string(token));
    return readBracket(token, scope);
  }
  std::string_view name = token.substr(0, bracket);
  const Ref* slot = scope.find(name);
  if (!slot || !*slot) fail("unbound name '" + std::string(name) + "'");
  return *slot;
}

namespace {

// Reads a class text that it owns. Like the list text reader it lets go of
// its text once split and hands a nested class's text on (moved) instead of
// evaluating it through the expression machinery, which would keep copies
// of it at every level: 70 KB nested 10,000 deep once took 1.1 GB.
Ref readOwnedClassText(std::string token) {
  DepthGuard guard;
  // The first two characters ("C(") and the last (")") are dropped unchecked.
  if (token.size() < 3) fail(notAClassText(token));
  LineList members = splitLines(std::string_view(token).substr(2, token.size() - 3));
  token.resize(std::min<std::size_t>(token.size(), 61));  // enough for an error message
  token.shrink_to_fit();
  Ref cls = Value::make();
  cls->type = Type::Scaffold;
  Scope nothing;
  for (std::string& member : members.lines[0]) {
    if (member.empty() && members.lines[0].size() == 1) break;  // "C()"
    if (member.size() < 2) fail(notAClassText(token));
    LineList parts = splitLines(std::string_view(member).substr(1, member.size() - 2));
    std::string().swap(member);
    TokenLine& p = parts.lines[0];
    if (p.size() < 2) fail(notAClassText(token));
    // A value text beginning with C is one class literal token: read as the
    // evaluator would, without the copies.
    Ref value = !p[1].empty() && p[1][0] == 'C'
                    ? readOwnedClassText(std::move(p[1]))
                    : Value::copyOf(*evaluateExpression(p[1], ScopeView{&nothing}, false));
    value->trimToType();
    if (value->type == Type::Func) {
      value->methodMark = true;
      value->owner = cls;
    }
    cls->attributes.set(p[0], std::move(value));
  }
  return Value::copyOf(*cls);
}

}  // namespace

Ref readClassLiteral(std::string_view token) {
  return readOwnedClassText(std::string(token));
}

Ref readClassData(std::string_view text) {
  DataMode data;
  return readClassLiteral(text);
}

}  // namespace vork
