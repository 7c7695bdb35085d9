// evaluator.cpp - expressions, terms, names and class literals.
#include "execution/evaluator.h"

#include <algorithm>
#include <climits>
#include <string>

#include "execution/calls.h"
#include "execution/executor.h"
#include "execution/operators.h"
#include "support/errors.h"
#include "support/shortcuts.h"
#include "syntax/code_cache.h"
#include "syntax/mistakes.h"
#include "values/convert.h"

namespace vork {

namespace {

thread_local int dataModeDepth = 0;

// A name that is not bound. The empty name comes from a doubled space, most
// often a space just inside parentheses.
[[noreturn]] void failUnbound(std::string_view name) {
  fail("unbound name '" + std::string(name) + "'", hintForUnboundName(name));
}

[[gnu::noinline]] Ref runBracedBlock(const Term& t, const ScopeView& scope) {
  if (t.token.size() < 2 || t.token.back() != '}') fail("unclosed block " + std::string(t.token));
  const Block& body = t.block.get();
  Scope outer = scope.layer();
  return runBlock(body, &outer, nullptr, originOfCurrentLine()).value();
}

// A braced token not run: a function, which remembers where it was written
// and comes with its body compiled. Both are the same every time the term is
// met from the same place (a class body run for each new instance), so the
// term keeps them.
[[gnu::noinline]] Ref functionLiteral(const Term& t) {
  if (DataMode::active()) return Value::makeFunc(std::string(t.token));
  if (!shortcutsEnabled) {  // the general path: the place worked out, no body kept
    Ref f = Value::makeFunc(std::string(t.token));
    SourceOrigin here = originOfCurrentLine();
    f->sourcePlace = here.base ? placeAfter(*here.base, here.lines) : nullptr;
    return f;
  }
  if (!t.function) {
    auto made = std::make_unique<FunctionLiteral>();
    made->body = compileText(innerText(t.token));
    made->text = SharedTextRef(std::string(t.token));
    t.function = std::move(made);
  }
  FunctionLiteral& kept = *t.function;
  Ref f = Value::makeFunc(kept.text);
  SourceOrigin here = originOfCurrentLine();
  if (here.base != kept.origin.base || here.lines != kept.origin.lines) {
    kept.place = here.base ? placeAfter(*here.base, here.lines) : nullptr;
    kept.origin = here;
  }
  f->sourcePlace = kept.place;
  f->rememberCode(kept.body);
  return f;
}

std::string notAClassText(std::string_view token) {
  std::string shown(token.substr(0, 60));
  if (token.size() > 60) shown += "...";
  return "cannot read '" + shown +
         "' as a class text (every member needs a name and a value; a token beginning with C "
         "is always read as a class text)";
}

// Negation of a whole step ending in a single term: same type and payloads,
// only the integer payload flipped, whatever the type («not "abc"» is the
// string abc with the integer payload 1).
Ref negateTerm(const Ref& term) {
  Ref r = Value::copyOf(*term);
  r->setIntegerPayload(term->integerPayload() == 0 ? 1 : 0);
  return r;
}

// Negation of a step that applied an operator: written into the step's
// result when that is a fresh temporary. The integer payload is read
// whatever the type: a member read with -> keeps the one a conversion left.
Ref negateResult(Ref result) {
  std::int64_t negated = result->integerPayload() <= 0 ? 1 : 0;
  if (!shortcutsEnabled || result->refs != 1 || !result->isBareScalar())
    return Value::makeInteger(negated);
  result->becomeInteger(negated);
  return result;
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

namespace {

// The Value the name term `t` is bound to (the variable's own), or the error.
[[gnu::always_inline]] inline const Ref& boundName(const Term& t, const ScopeView& scope) {
  const Ref* slot = scope.findCached(t.name, t.lookup);
  if (!slot || !*slot) failUnbound(t.name);
  return *slot;
}

// The Value a literal or a name stands for, read in place (no Ref taken):
// valid while nothing runs.
[[gnu::always_inline]] inline const Value& readPlainTerm(const Term& t, const ScopeView& scope) {
  if (t.kind == TermKind::Literal) return *t.literal;
  return *boundName(t, scope);
}

// The error of what data may not hold (`what`: "a call", ...), written as
// `token`.
[[noreturn, gnu::noinline, gnu::cold]] void failInData(std::string_view what,
                                                       std::string_view token) {
  fail(std::string(what) + " is not allowed in data: " + std::string(token));
}

// The error of a number token that reads as no number.
[[noreturn, gnu::noinline, gnu::cold]] void failBadNumber(const Term& t) {
  if (t.token.find('.') != std::string_view::npos)
    fail("cannot read '" + std::string(t.token) + "' as a number");
  fail("the number " + std::string(t.token) + " is outside the whole-number range");
}

Ref evaluateTerm(const Term& t, const ScopeView& scope, bool runBlocks) {
  Ref v;
  switch (t.kind) {
    case TermKind::Literal:
      return t.literal;
    case TermKind::Name:
      v = boundName(t, scope);
      break;
    case TermKind::Bracket:
      if (DataMode::active()) failInData("an index read", t.token);
      v = readBracket(t.name, *t.call, scope);
      break;
    case TermKind::Call:
      if (DataMode::active()) failInData("a call", t.token);
      v = callFunction(*t.call, scope);
      break;
    case TermKind::Group:
      // A parenthesised term is evaluated with runBlocks true, whatever the
      // expression around it carries.
      v = evaluate(t.group.get(), scope, true);
      break;
    case TermKind::Block:
      if (runBlocks && !DataMode::active()) return runBracedBlock(t, scope);
      return functionLiteral(t);
    case TermKind::ClassText:
      return readClassLiteral(t.token);
    case TermKind::BadNumber:
      failBadNumber(t);
  }
  // A term read from a variable is the variable's own record; keep a private
  // copy when a later term could change that record.
  if (!shortcutsEnabled || t.effectsAfter) v = Value::privateCopy(std::move(v));
  return v;
}

// Data is read in its own size: a string literal or a number costs what its
// token costs. An operator can build far more than that ("x" * 2000000000,
// or 0 : 2000000000), and the writers of list and class text never write one
// unquoted, so data with an operator is refused, whatever the operator.
inline void refuseOperatorInData(const Expression& c) {
  if (DataMode::active()) [[unlikely]]  // the rare case first: one test per expression
    if (!c.firstOperator.empty()) failInData("an operator", c.firstOperator);
}

}  // namespace

bool addCallTextToTarget(const Expression& c, std::string_view targetName, Value& target,
                         const ScopeView& scope) {
  if (!shortcutsEnabled || c.terms.size() != 3 || c.terms[1].op != Operator::Add ||
      c.terms[2].kind != TermKind::Call)
    return false;
  const Term& left = c.terms[0];
  if (left.kind != TermKind::Name || left.isNot || left.name != targetName) return false;
  refuseOperatorInData(c);
  if (&readPlainTerm(left, scope) != &target || !target.isBareString())  // as addInPlace asks
    return false;
  std::string text;
  if (!callToText(*c.terms[2].call, scope, text)) return false;
  // The result is a string: the rest is addInPlace's.
  if (target.text().size() + text.size() > kMaxStringBytes) fail("string too long");
  target.appendText(text);
  return true;
}

bool addToTarget(const Expression& c, std::string_view targetName, Value& target,
                 const ScopeView& scope) {
  if (!shortcutsEnabled || !c.plainPair || c.terms[1].op != Operator::Add) return false;
  const Term& left = c.terms[0];
  if (left.kind != TermKind::Name || left.name != targetName) return false;
  refuseOperatorInData(c);
  if (&readPlainTerm(left, scope) != &target) return false;
  return addInPlace(target, readPlainTerm(c.terms[2], scope));
}

const Ref* attributeReadSlot(const Expression& c, const ScopeView& scope) {
  if (!shortcutsEnabled || !c.memberRead) return nullptr;
  refuseOperatorInData(c);
  const Value& left = readPlainTerm(c.terms[0], scope);
  return attributeSlot(left, readPlainTerm(c.terms[2], scope), c.terms[1].memberHint);
}

Ref evaluateExpression(std::string_view text, const ScopeView& scope, bool runBlocks) {
  CodeRef code = compileText(text);
  try {
    return evaluate(code->expression(), scope, runBlocks);
  } catch (UnclosedGroup& e) {
    placeUnclosedGroup(e, code->text(), nullptr, "the text given to eval");
    throw;
  }
}

// How often an expression with whole steps may meet an operand that is no
// whole number (a float, a text) before it is evaluated the general way
// only (Expression::wholeMisses).
constexpr std::uint8_t kMaxWholeStepMisses = 8;

namespace {

[[gnu::always_inline]] inline Ref evaluateSteps(const Expression& c, const ScopeView& scope,
                                                bool runBlocks);

bool evaluateWhole(const Expression& c, const ScopeView& scope, std::int64_t& out);

// readWhole for a parenthesised operand: a member read, or an expression
// with whole steps of its own. Out of line: the plain operands stay short.
[[gnu::noinline]] bool readWholeGroup(const Term& t, const ScopeView& scope, std::int64_t& out) {
  const Expression& group = t.group.get();
  if (group.memberRead) {  // "(obj -> \"name\")": the member, read in place
    const Value& member = **attributeReadSlot(group, scope);
    if (member.type() != Type::Integer) return false;
    out = member.integer();
    return true;
  }
  if (!group.wholeSteps) return false;
  DepthGuard guard;
  if (evaluateWhole(group, scope, out)) return true;
  // The general way evaluates the group on its own next, and would miss the
  // same way again, level after level in a deep nest: on its own it is not
  // tried any more (inside an expression that is tried, it still is).
  group.wholeMisses = kMaxWholeStepMisses;
  return false;
}

// The whole number operand `t` stands for, read in place; false when it is
// anything else, or unbound. A member read that finds no member raises the
// error the general way would raise at the same point.
[[gnu::always_inline]] inline bool readWhole(const Term& t, const ScopeView& scope,
                                             std::int64_t& out) {
  const Value* v;
  if (t.kind == TermKind::Name) {
    const Ref* slot = scope.findCached(t.name, t.lookup);
    if (!slot || !*slot) return false;
    v = slot->get();
  } else if (t.kind == TermKind::Literal) {
    v = t.literal.get();
  } else {
    return t.kind == TermKind::Group && readWholeGroup(t, scope, out);
  }
  if (v->type() != Type::Integer) return false;
  out = v->integer();
  return true;
}

// The whole number an expression with whole steps (tree.h) gives when every
// operand is a whole number, worked out as `evaluate` applies the steps but
// without a record for any of them. False when an operand is anything else,
// or a step is one only the general path takes (the division that
// overflows): reading operands changes nothing, so the caller then evaluates
// the expression the general way, which gives the result or the error.
bool evaluateWhole(const Expression& c, const ScopeView& scope, std::int64_t& out) {
  const Term* t = c.terms.data();
  const Term* const end = t + c.terms.size();
  std::int64_t result;
  if (!readWhole(*t++, scope, result)) return false;
  while (t != end) {
    const Operator op = (t++)->op;
    std::int64_t right;
    if (!readWhole(*t++, scope, right) || !integerOperation(result, right, op, result))
      return false;
  }
  out = result;
  return true;
}

}  // namespace

namespace {

// The number a Value holds, when it is one.
bool readNumber(const Value& v, NumberResult& out) {
  out.isFloat = v.type() == Type::Float;
  out.whole = v.integer();
  out.real = v.real();
  return v.isNumeric();
}

}  // namespace

bool evaluateToNumber(const Expression& c, const ScopeView& scope, NumberResult& out) {
  if (!shortcutsEnabled) return false;
  refuseOperatorInData(c);
  const Expression* e = &c;
  if (c.loneTerm) {  // "(a + 1)", as an assignment's value is written
    const Term& t = c.terms[0];
    // "7": a number literal's record holds nothing but the number.
    if (t.kind == TermKind::Literal) return readNumber(*t.literal, out);
    if (t.kind == TermKind::Name) {
      // "x": a Value that holds nothing but its number (else the general
      // way copies it whole), read where it is; unbound: the general way's
      // error.
      const Ref* slot = scope.findCached(t.name, t.lookup);
      return slot && *slot && (*slot)->isBareScalar() && readNumber(**slot, out);
    }
    if (t.kind != TermKind::Group) return false;
    e = &t.group.get();
    refuseOperatorInData(*e);
  }
  if (e->memberRead) {
    // A member that holds more than its number (a payload a conversion left
    // aside) is copied whole the general way.
    const Value& member = **attributeReadSlot(*e, scope);
    return member.isBareScalar() && readNumber(member, out);
  }
  if (e->plainPair)
    return numberOperation(readPlainTerm(e->terms[0], scope), readPlainTerm(e->terms[2], scope),
                           e->terms[1].op, out);
  if (!e->wholeSteps || e->wholeMisses >= kMaxWholeStepMisses) return false;
  out.isFloat = false;
  if (evaluateWhole(*e, scope, out.whole)) return true;
  ++e->wholeMisses;
  return false;
}

Ref evaluate(const Expression& c, const ScopeView& scope, bool runBlocks) {
  refuseOperatorInData(c);
  const std::vector<Term>& q = c.terms;
  const std::size_t n = q.size();
  // The shortcuts: each takes a shape of expression (tree.h) and gives what
  // the steps below give for it. Without them every expression takes the
  // steps.
  if (!shortcutsEnabled) return evaluateSteps(c, scope, runBlocks);
  // A lone name or literal (a callee, an argument, `end x`).
  if (c.loneTerm) {
    const Term& t = q[0];
    if (t.kind == TermKind::Literal) return t.literal;
    if (t.kind == TermKind::Name) return boundName(t, scope);  // nothing after it
    return evaluateTerm(t, scope, runBlocks);
  }
  // "i * 3": two names or literals, read where they are (reading one cannot
  // change the other, and nothing nests), neither ever written into. Two
  // whole numbers are worked out here, as applyOperator would.
  if (c.plainPair) {
    const Value& left = readPlainTerm(q[0], scope);
    const Value& right = readPlainTerm(q[2], scope);
    std::int64_t whole;
    if (wholeOperation(left, right, q[1].op, whole)) return Value::makeInteger(whole);
    return applyOperator(left, right, q[1].op);
  }
  // "obj -> \"name\"": a copy of the member, found where it was last time.
  if (c.memberRead) return Value::copyOf(**attributeReadSlot(c, scope));
  // "((a * 3) + b) - c": whole numbers throughout, one record for the result.
  if (c.wholeSteps && c.wholeMisses < kMaxWholeStepMisses) {
    std::int64_t whole;
    if (evaluateWhole(c, scope, whole)) return Value::makeInteger(whole);
    ++c.wholeMisses;
  }
  // "f(x) + g(y)": one step of two terms, as the steps take it.
  if (n == 3 && !q[0].isNot && !q[0].isOperator()) {
    DepthGuard guard;
    Ref left = evaluateTerm(q[0], scope, runBlocks);
    return applyOperator(std::move(left), evaluateTerm(q[2], scope, runBlocks), q[1].op);
  }
  return evaluateSteps(c, scope, runBlocks);
}

namespace {

// The general path of `evaluate`: the steps of an expression, one after the
// other, each term evaluated and each operator applied to Values.
[[gnu::always_inline]] inline Ref evaluateSteps(const Expression& c, const ScopeView& scope,
                                                bool runBlocks) {
  const std::vector<Term>& q = c.terms;
  const std::size_t n = q.size();
  DepthGuard guard;
  Ref result;  // made by the first step; an empty expression gives 0
  // The operator waiting for the next step's first term. An empty token
  // there is no operator at all: that step starts afresh.
  Operator pending = Operator::None;
  bool hasPending = false;
  // Walked by pointer: a Term is large, and indexing costs a multiplication.
  const Term* t = q.data();
  const Term* const end = t + n;
  while (t != end) {
    bool negated = false;
    if (t->isNot) {
      negated = true;
      if (++t == end) fail("'not' must be followed by a term");
    }
    Ref left;
    if (!t->isOperator())
      left = evaluateTerm(*t++, scope, runBlocks);
    else
      left = Value::makeInteger(0);
    if (hasPending) left = applyOperator(std::move(result), std::move(left), pending);
    if (t == end) {
      result = negated ? negateTerm(left) : std::move(left);
      break;
    }
    Operator op = (t++)->op;  // any token: one that is no operator gives a default Value
    Ref right = t != end ? evaluateTerm(*t++, scope, runBlocks) : Value::makeInteger(-1);
    result = applyOperator(std::move(left), std::move(right), op);
    if (negated) result = negateResult(std::move(result));
    if (t == end) break;
    hasPending = !t->token.empty();
    pending = (t++)->op;
  }
  if (!result) return Value::makeInteger(0);
  return result;
}

}  // namespace

namespace {

// An operand of a condition's chain: a Value, or (when `value` is empty) the
// 0 or 1 a comparison, equality or logic gave, kept without a record.
struct ChainOperand {
  Ref value;
  bool truth = false;
  const Value& read() {
    if (!value) value = Value::makeInteger(truth ? 1 : 0);
    return *value;
  }
};

bool readChainSteps(const Expression& c, const ScopeView& scope);

// Whether the truth chain `c`, whose parts are compiled, is a choice of
// texts (Expression::textChoice): parts "(n == \"text\")" of one name n,
// each a plain pair in parentheses, joined by `or`.
bool isTextChoice(const Expression& c) {
  const std::vector<Term>& q = c.terms;
  if (q.size() < 3 || q.size() % 2 == 0) return false;
  std::string_view name;
  for (std::size_t i = 0; i < q.size(); i += 2) {
    if (i > 0 && q[i - 1].op != Operator::Or) return false;
    const Term& part = q[i];
    if (part.kind != TermKind::Group || part.isNot) return false;
    const Expression& pair = part.group.get();
    if (!pair.plainPair || pair.terms[1].op != Operator::Equal) return false;
    const Term& left = pair.terms[0];
    const Term& right = pair.terms[2];
    if (left.kind != TermKind::Name || right.kind != TermKind::Literal ||
        right.literal->type() != Type::String)
      return false;
    if (i == 0) name = left.name;
    if (left.name != name) return false;
  }
  return true;
}

// Shortcut: the truth of a choice of texts when its name is bound to a
// string: whether the string is one of the texts. The general way reads
// every part (readChainSteps); with the name bound no part can fail, and
// reading changes nothing, so the first text that matches decides. False
// in `handled` when the name is bound to no string (or to nothing: the
// general way raises the error).
bool readTextChoice(const Expression& c, const ScopeView& scope, bool& handled) {
  const Term& first = c.terms[0].group.get().terms[0];
  const Ref* slot = scope.findCached(first.name, first.lookup);
  handled = slot && *slot && (*slot)->type() == Type::String;
  if (!handled) return false;
  const std::string& text = (*slot)->text();
  const Term* const end = c.terms.data() + c.terms.size();
  for (const Term* part = c.terms.data(); part < end; part += 2)
    if (sameText(text, part->group.get().terms[2].literal->text())) return true;
  return false;
}

// The truth of a truth chain (tree.h). Inline: most conditions, and most
// parts of an `or` chain, are a plain pair.
[[gnu::always_inline]] inline bool readTruthChain(const Expression& c, const ScopeView& scope) {
  refuseOperatorInData(c);
  if (c.plainPair) {
    // "a < b", "x == \"e\"": two names or literals, compared where they are
    // (reading one cannot change the other, and nothing nests).
    const std::vector<Term>& q = c.terms;
    const Value& left = readPlainTerm(q[0], scope);
    return operatorTruth(left, readPlainTerm(q[2], scope), q[1].op);
  }
  return readChainSteps(c, scope);
}

// A parenthesised condition inside a condition gives its truth directly.
[[gnu::always_inline]] inline void readChainOperand(const Term& t, const ScopeView& scope,
                                                    ChainOperand& out) {
  if (t.kind == TermKind::Group) [[unlikely]] {
    const Expression& group = t.group.get();
    if (group.truthChain) {
      out.value = Ref();
      out.truth = readTruthChain(group, scope);
      return;
    }
  }
  out.value = evaluateTerm(t, scope, true);
}

// The steps of a truth chain past a plain pair, applied as `evaluate`
// applies them, with each operand evaluated before the operator that takes
// it; only the results of comparisons, equality and logic are never made.
// A choice of texts is read by readTextChoice instead.
bool readChainSteps(const Expression& c, const ScopeView& scope) {
  if (c.textChoice == Expression::Choice::Yes) {
    bool handled;
    bool truth = readTextChoice(c, scope, handled);
    if (handled) return truth;
  }
  const std::vector<Term>& q = c.terms;
  DepthGuard guard;
  ChainOperand result;
  ChainOperand right;
  readChainOperand(q[0], scope, result);
  for (std::size_t i = 1; i + 1 < q.size(); i += 2) {
    Operator op = q[i].op;
    readChainOperand(q[i + 1], scope, right);
    std::int64_t whole = 0;
    if (result.value && right.value && givesTruth(op)) {
      result.truth = operatorTruth(*result.value, *right.value, op);
      result.value = Ref();
    } else if (!result.value && !right.value &&
               integerOperation(result.truth, right.truth, op, whole)) {
      if (givesTruth(op))
        result.truth = whole != 0;
      else
        result.value = Value::makeInteger(whole);
    } else if (givesTruth(op)) {
      result.truth = operatorTruth(result.read(), right.read(), op);
      result.value = Ref();
    } else {
      result.read();
      right.read();
      result.value = applyOperator(std::move(result.value), std::move(right.value), op);
    }
  }
  // Every part was read, and so compiled: the chain's shape can be told.
  if (c.textChoice == Expression::Choice::Unknown)
    c.textChoice = isTextChoice(c) ? Expression::Choice::Yes : Expression::Choice::No;
  return result.truth;  // the last operator gives 0 or 1
}

}  // namespace

bool evaluateTruth(const Expression& c, const ScopeView& scope) {
  if (shortcutsEnabled && c.truthChain) return readTruthChain(c, scope);
  return toInteger(*evaluate(c, scope, true)) != 0;
}

namespace {

// Reads the class text `token`, a view into `source`'s text. Members and
// nested class texts are split in place from that one text (splitPart), and
// a nested class text is read here instead of through the expression
// machinery, so a class text nested d deep costs about one copy of its text,
// not d copies of shrinking parts (70 KB nested 10,000 deep once took 1.1 GB).
Ref readClassText(const SourceText& source, std::string_view token) {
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
                    : Value::copyOf(*evaluate(Expression(source, expressionBody(p[1])),
                                              ScopeView{&nothing}, false));
    attributes.set(p[0], std::move(value));
  }
  return Value::copyOf(*makeScaffold(std::move(attributes)));
}

}  // namespace

Ref readClassLiteral(std::string_view token) {
  SourceText source{std::string(token)};
  return readClassText(source, source.text());
}

Ref readClassData(std::string_view text) {
  DataMode data;
  return readClassLiteral(text);
}

}  // namespace vork
