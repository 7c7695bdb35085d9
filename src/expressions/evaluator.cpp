// evaluator.cpp - expressions, terms, names and class literals.
#include "expressions/evaluator.h"

#include <algorithm>
#include <climits>
#include <string>

#include "expressions/blockrun.h"
#include "expressions/calls.h"
#include "expressions/operators.h"
#include "front/splitter.h"
#include "support/errors.h"
#include "values/convert.h"

namespace vork {

namespace {

thread_local int dataModeDepth = 0;

// A name that is not bound. The empty name comes from a doubled space, most
// often a space just inside parentheses.
[[noreturn]] void failUnbound(std::string_view name) {
  if (name.empty())
    fail("unbound name ''",
         "an empty name comes from two spaces in a row or a space just inside parentheses: "
         "write (1 + 2), not ( 1 + 2 )");
  fail("unbound name '" + std::string(name) + "'");
}

bool isIntegerText(std::string_view t) {
  std::size_t i = (!t.empty() && t[0] == '-') ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

Ref runBracedBlock(std::string_view token, const ScopeView& scope) {
  if (token.size() < 2 || token.back() != '}') fail("unclosed block " + std::string(token));
  auto lines = splitCached(innerText(token));
  Scope outer = scope.materialize();
  return runBlock(*lines, &outer, nullptr, originOfCurrentLine()).value();
}

// A braced token not run: a function, which remembers where it was written.
Ref functionLiteral(std::string_view token) {
  Ref f = Value::makeFunc(std::string(token));
  if (!DataMode::active()) f->sourcePlace = placeOfCurrentLine();
  return f;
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

// What a token of an expression is, decided once per split text by its first
// character and its shape (the term forms of the language).
enum class TermKind : std::uint8_t {
  Literal,    // a string or number: `literal` is its value
  Name,       // a name ("a" or "a[", which reads a), looked up in the Scope
  Bracket,    // "a[i]": a call of a's getsqbr member
  Call,       // "$...": `call` holds its pieces
  Group,      // "(...)": an expression of its own
  Block,      // "{...}": run, or a function value
  ClassText,  // "C(...)": a class literal
  BadNumber,  // number text that does not convert: an error when reached
};

}  // namespace

struct CompiledExpression {
  struct Term {
    std::string_view token;
    TermKind kind = TermKind::Name;
    std::string_view name;  // for a Name: the token before its '[', if any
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
  // The two shapes that have a short way, decided when compiled: a lone name
  // or literal (nothing to apply, nothing that nests), and one operator of
  // one character between two of them ("a < b", a loop's usual condition).
  bool loneTerm = false;
  bool plainComparison = false;
  // The first operator token, or empty: data refuses operators (see
  // refuseOperatorInData).
  std::string_view firstOperator;
};

namespace {

CompiledExpression::Term compileTerm(std::string_view token) {
  CompiledExpression::Term t;
  t.token = token;
  t.name = token;
  t.isOperator = isOperatorToken(token);
  t.isNot = token == "not";
  if (token.empty()) return t;  // a name that is never bound
  switch (token[0]) {
    case '$':
      t.kind = TermKind::Call;
      t.call = parseCall(token);
      return t;
    case 'C':
      t.kind = TermKind::ClassText;
      return t;
    case '(':
      t.kind = TermKind::Group;
      return t;
    case '{':
      t.kind = TermKind::Block;
      return t;
    case '"':
    case '\'':
      t.kind = TermKind::Literal;
      t.literal = Value::makeString(std::string(innerText(token)));
      return t;
    default:
      break;
  }
  long double x = 0;
  std::int64_t n = 0;
  if (token.find('.') != std::string_view::npos) {
    t.kind = textToFloat(token, x) ? TermKind::Literal : TermKind::BadNumber;
    if (t.kind == TermKind::Literal) t.literal = Value::makeFloat(x);
    return t;
  }
  if (isIntegerText(token)) {
    // Leading zeros are allowed; the value must fit 32 bits.
    t.kind = textToInteger(token, n) ? TermKind::Literal : TermKind::BadNumber;
    if (t.kind == TermKind::Literal) t.literal = Value::makeInteger(n);
    return t;
  }
  std::size_t bracket = token.find('[');
  if (bracket != std::string_view::npos && bracket + 1 != token.size())
    t.kind = TermKind::Bracket;
  else
    t.name = token.substr(0, bracket);
  return t;
}

// A literal or a plain name: reading it nests nothing and changes nothing.
bool isPlain(const CompiledExpression::Term& t) {
  return t.kind == TermKind::Literal || t.kind == TermKind::Name;
}

// Built once per LineList and kept as long as it lives.
const CompiledExpression& compiledFirstLine(const LineList& lines) {
  if (!lines.compiled) {
    auto c = std::make_shared<CompiledExpression>();
    const TokenLine& q = lines.lines[0];
    c->terms.reserve(q.size());
    for (std::string_view token : q) c->terms.push_back(compileTerm(token));
    for (const CompiledExpression::Term& t : c->terms)
      if (t.isOperator && c->firstOperator.empty()) c->firstOperator = t.token;
    bool effects = false;
    for (std::size_t i = c->terms.size(); i-- > 0;) {
      c->terms[i].effectsAfter = effects;
      effects = effects || mayHaveEffects(c->terms[i].token);
    }
    const auto& t = c->terms;
    c->loneTerm = t.size() == 1 && isPlain(t[0]) && !t[0].isOperator && !t[0].isNot;
    // The first term must be a plain operand: `not` and a leading operator
    // change how the steps run (the general path handles them).
    c->plainComparison = t.size() == 3 && isPlain(t[0]) && isPlain(t[2]) && !t[0].isNot &&
                         !t[0].isOperator && t[1].isOperator && t[1].token.size() == 1;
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
      const Ref* slot = scope.findCached(t.name, t.lookup);
      if (!slot || !*slot) failUnbound(t.name);
      v = *slot;
      break;
    }
    case TermKind::Bracket:
      if (DataMode::active()) fail("an index read is not allowed in data: " + std::string(t.token));
      v = readBracket(t.token, scope);
      break;
    case TermKind::Call:
      if (DataMode::active()) fail("a call is not allowed in data: " + std::string(t.token));
      v = performCall(*t.call, scope);
      break;
    case TermKind::Group:
      // A parenthesised term is evaluated with runBlocks true, whatever the
      // expression around it carries.
      if (!t.group) t.group = splitCached(expressionBody(t.token));
      v = evaluateSplit(*t.group, scope, true);
      break;
    case TermKind::Block:
      if (runBlocks && !DataMode::active()) return runBracedBlock(t.token, scope);
      return functionLiteral(t.token);
    case TermKind::ClassText:
      return readClassLiteral(t.token);
    case TermKind::BadNumber:
      if (t.token.find('.') != std::string_view::npos)
        fail("cannot read '" + std::string(t.token) + "' as a number");
      fail("the number " + std::string(t.token) + " is outside the whole-number range");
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
  if (DataMode::active()) [[unlikely]]  // the rare case first: one test per expression
    if (!c.firstOperator.empty())
      fail("an operator is not allowed in data: " + std::string(c.firstOperator));
}

}  // namespace

std::string_view expressionBody(std::string_view text) {
  if (!text.empty() && text[0] == '(') return innerText(text);
  return text;
}

Ref evaluateExpression(std::string_view text, const ScopeView& scope, bool runBlocks) {
  auto lines = splitCached(expressionBody(text));
  return evaluateSplit(*lines, scope, runBlocks);
}

Ref evaluateSplit(const LineList& lines, const ScopeView& scope, bool runBlocks) {
  // `lines` is held by the caller, and its compiled form lives as long.
  const CompiledExpression& c = compiledFirstLine(lines);
  refuseOperatorInData(c);
  const std::vector<CompiledExpression::Term>& q = c.terms;
  const std::size_t n = q.size();
  // A lone name or literal (a callee, an argument, `end x`).
  if (c.loneTerm) return evaluateCompiled(q[0], scope, runBlocks);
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
  const CompiledExpression& c = compiledFirstLine(lines);
  const std::vector<CompiledExpression::Term>& q = c.terms;
  // "a < b" on two whole numbers needs no Value for its result.
  if (c.plainComparison) {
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
  return evaluateCompiled(compileTerm(token), scope, runBlocks);
}

Ref readName(std::string_view token, const ScopeView& scope) {
  std::size_t bracket = token.find('[');
  if (bracket != std::string_view::npos && bracket + 1 != token.size()) {
    if (DataMode::active()) fail("an index read is not allowed in data: " + std::string(token));
    return readBracket(token, scope);
  }
  std::string_view name = token.substr(0, bracket);
  const Ref* slot = scope.find(name);
  if (!slot || !*slot) failUnbound(name);
  return *slot;
}

namespace {

// Reads the class text `token`, a view into `source`'s text. Members and
// nested class texts are split in place from that one text (splitPart), and
// a nested class text is read here instead of through the expression
// machinery, so a class text nested d deep costs about one copy of its text,
// not d copies of shrinking parts (70 KB nested 10,000 deep once took 1.1 GB).
Ref readClassText(const LineList& source, std::string_view token) {
  DepthGuard guard;
  // The first two characters ("C(") and the last (")") are dropped unchecked.
  if (token.size() < 3) fail(notAClassText(token));
  LineList members = splitPart(source, token.substr(2, token.size() - 3));
  Scope attributes;
  Scope nothing;
  for (std::string_view member : members.lines[0]) {
    if (member.empty() && members.lines[0].size() == 1) break;  // "C()"
    if (member.size() < 2) fail(notAClassText(token));
    LineList parts = splitPart(source, innerText(member));
    const TokenLine& p = parts.lines[0];
    if (p.size() < 2) fail(notAClassText(token));
    Ref value = !p[1].empty() && p[1][0] == 'C'
                    ? readClassText(source, p[1])
                    : Value::copyOf(*evaluateExpression(p[1], ScopeView{&nothing}, false));
    value->trimToType();
    attributes.set(p[0], std::move(value));
  }
  return Value::copyOf(*makeScaffold(std::move(attributes)));
}

}  // namespace

Ref readClassLiteral(std::string_view token) {
  LineList source;
  source.source = std::make_shared<const SourceText>(std::string(token));
  return readClassText(source, source.source->text());
}

Ref readClassData(std::string_view text) {
  DataMode data;
  return readClassLiteral(text);
}

}  // namespace vork
