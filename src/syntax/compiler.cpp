// compiler.cpp - building the tree of a text: blocks, statements,
// expressions, terms and calls.
//
// Compiling decides what every token is and does all the string work a run
// would otherwise repeat (cutting calls, reading literals); it never runs
// anything. The parts a text nests are left Deferred (tree.h).
#include <algorithm>
#include <string>

#include "syntax/code_cache.h"
#include "syntax/tree.h"
#include "values/convert.h"

namespace vork {

namespace {

bool isIntegerText(std::string_view t) {
  std::size_t i = (!t.empty() && t[0] == '-') ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// A term whose evaluation may call a function or run a block, and so change a
// Value that an earlier term of the same expression read.
bool mayHaveEffects(std::string_view token) {
  if (token.empty()) return false;
  char c = token[0];
  return c == '$' || c == '(' || c == '{' || c == 'C' || token.find('[') != std::string_view::npos;
}

// A literal or a plain name: reading it nests nothing and changes nothing.
bool isPlain(const Term& t) {
  return t.kind == TermKind::Literal || t.kind == TermKind::Name;
}

// "name[index]" as the call it stands for: "$(name -> "getsqbr")$((index))".
std::string bracketCallText(std::string_view token) {
  std::size_t bracket = token.find('[');
  std::string_view name = token.substr(0, bracket);
  std::string_view index = token.substr(bracket + 1);
  index = index.substr(0, index.size() - 1);
  return "$(" + std::string(name) + " -> \"getsqbr\")$((" + std::string(index) + "))";
}

// "a op b op c ...", the steps applied strictly one after the other, ending
// in an operator that gives 0 or 1: a condition can be read from it without
// making a Value for its result. Each step must begin with an operand (not
// `not`, not an operator, which change how a step runs), and every operator
// token must be present (an empty pending token ends the chain there).
bool isTruthChain(const std::vector<Term>& t) {
  const std::size_t n = t.size();
  if (n < 3 || n % 2 == 0 || !givesTruth(t[n - 2].op)) return false;
  for (std::size_t i = 0; i < n; i += 4)
    if (t[i].isOperator() || t[i].isNot) return false;
  for (std::size_t i = 1; i < n; i += 2)
    if (t[i].token.empty()) return false;
  return true;
}

// Operands and operators alternate, every operand a name, a literal or a
// group, every operator one that two whole numbers give a whole number by
// (see Expression::wholeSteps).
bool hasWholeSteps(const std::vector<Term>& t) {
  const std::size_t n = t.size();
  if (n % 2 == 0) return false;
  for (std::size_t i = 0; i < n; i += 2)
    if (t[i].isOperator() || t[i].isNot ||
        (t[i].kind != TermKind::Name && t[i].kind != TermKind::Literal &&
         t[i].kind != TermKind::Group))
      return false;
  for (std::size_t i = 1; i < n; i += 2)
    if (t[i].op == Operator::None || t[i].op == Operator::Attribute || t[i].op == Operator::Range)
      return false;
  return true;
}

}  // namespace

std::string_view expressionBody(std::string_view text) {
  if (!text.empty() && text[0] == '(') return innerText(text);
  return text;
}

Operator operatorOf(std::string_view t) {
  switch (t.size()) {
    case 1:
      switch (t[0]) {
        case '>':
          return Operator::Greater;
        case '<':
          return Operator::Less;
        case '+':
          return Operator::Add;
        case '-':
          return Operator::Subtract;
        case '*':
          return Operator::Multiply;
        case '/':
          return Operator::Divide;
        case ':':
          return Operator::Range;
        default:
          return Operator::None;
      }
    case 2:
      if (t == "or") return Operator::Or;
      if (t == "==") return Operator::Equal;
      if (t == "!=") return Operator::NotEqual;
      if (t == ">=") return Operator::GreaterEqual;
      if (t == "<=") return Operator::LessEqual;
      if (t == "->") return Operator::Attribute;
      return Operator::None;
    case 3:
      return t == "and" ? Operator::And : Operator::None;
    default:
      return Operator::None;
  }
}

NameList::NameList(const SourceText& source, std::string_view part)
    : names(std::move(splitPart(source, part).lines[0])) {}

ArgumentList::ArgumentList(const SourceText& source, std::string_view part) {
  const TokenLine tokens = std::move(splitPart(source, part).lines[0]);
  arguments.reserve(tokens.size());
  for (std::string_view token : tokens) arguments.emplace_back(&source, expressionBody(token));
}

Term::~Term() = default;
Term::Term(Term&&) noexcept = default;

Term::Term(const SourceText& source, std::string_view t) : token(t), name(t) {
  op = operatorOf(t);
  isNot = t == "not";
  if (t.empty()) return;  // a name that is never bound
  switch (t[0]) {
    case '$':
      kind = TermKind::Call;
      call = std::make_unique<const Call>(source, t);
      return;
    case 'C':
      kind = TermKind::ClassText;
      return;
    case '(':
      kind = TermKind::Group;
      group = Deferred<Expression>(&source, expressionBody(t));
      return;
    case '{':
      kind = TermKind::Block;
      block = Deferred<Block>(&source, innerText(t));
      return;
    case '"':
    case '\'':
      kind = TermKind::Literal;
      literal = Value::makeString(std::string(innerText(t)));
      return;
    default:
      break;
  }
  long double x = 0;
  std::int64_t n = 0;
  if (t.find('.') != std::string_view::npos) {
    kind = textToFloat(t, x) ? TermKind::Literal : TermKind::BadNumber;
    if (kind == TermKind::Literal) literal = Value::makeFloat(x);
    return;
  }
  if (isIntegerText(t)) {
    // Leading zeros are allowed; the value must fit 32 bits.
    kind = textToInteger(t, n) ? TermKind::Literal : TermKind::BadNumber;
    if (kind == TermKind::Literal) literal = Value::makeInteger(n);
    return;
  }
  std::size_t bracket = t.find('[');
  if (bracket != std::string_view::npos && bracket + 1 != t.size()) {
    // The rewritten call is a text of its own, kept with the call.
    kind = TermKind::Bracket;
    name = t.substr(0, bracket);
    rewritten = std::make_unique<const SourceText>(bracketCallText(t));
    call = std::make_unique<const Call>(*rewritten, rewritten->text());
  } else {
    name = t.substr(0, bracket);
  }
}

Expression::Expression(const SourceText& source, std::string_view part) {
  const TokenLine tokens = std::move(splitPart(source, part).lines[0]);
  terms.reserve(tokens.size());
  for (std::string_view token : tokens) terms.emplace_back(source, token);
  for (const Term& t : terms)
    if (t.isOperator() && firstOperator.empty()) firstOperator = t.token;
  bool effects = false;
  for (std::size_t i = terms.size(); i-- > 0;) {
    terms[i].effectsAfter = effects;
    effects = effects || mayHaveEffects(terms[i].token);
  }
  const auto& t = terms;
  loneTerm = t.size() == 1 && isPlain(t[0]) && !t[0].isOperator() && !t[0].isNot;
  // The first term must be an operand: `not` and a leading operator change
  // how the step runs. The last is read as a name whatever it is.
  plainPair = t.size() == 3 && isPlain(t[0]) && !t[0].isOperator() && !t[0].isNot && isPlain(t[2]);
  memberRead = plainPair && t[1].op == Operator::Attribute;
  if (memberRead) plainPair = false;
  truthChain = isTruthChain(t);
  wholeSteps = hasWholeSteps(t);
}

// Cuts "$f$(a $g$(b))$L(x)" into callee "f", arguments "a $g$(b)" and the
// pass list "x". Every "$" cuts; the argument pieces are joined again.
Call::Call(const SourceText& source, std::string_view callText) : text(callText) {
  std::string_view rest = callText.substr(1);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '$') {
      parts.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() > 1 && parts.back().empty() && !rest.empty() && rest.back() == '$')
    parts.pop_back();
  calleeText = parts[0];
  callee = Deferred<Expression>(&source, expressionBody(calleeText));
  // The argument parts, each with the "$" before it, joined: a view of the
  // call text when they stand together, else a text of their own.
  const char* joinedBegin = nullptr;
  const char* joinedEnd = nullptr;
  bool together = true;
  std::string joinedText;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view p = parts[i];
    if (!p.empty() && p[0] == 'L') {
      hasPassList = true;
      passList =
          Deferred<NameList>(&source, p.size() >= 3 ? p.substr(2, p.size() - 3) : p.substr(0, 0));
      continue;
    }
    const char* begin = p.data() - 1;  // the "$"
    if (joinedBegin && begin != joinedEnd) together = false;
    if (!joinedBegin) joinedBegin = begin;
    joinedEnd = p.data() + p.size();
    joinedText += '$';
    joinedText += p;
  }
  // An empty argument part "$f$()" means no arguments.
  if (joinedText.size() <= 3) return;
  hasArguments = true;
  argumentsRunCode =
      std::string_view(joinedText).substr(2, joinedText.size() - 3).find_first_of("${[") !=
      std::string_view::npos;
  if (together) {
    std::string_view joinedView(joinedBegin, static_cast<std::size_t>(joinedEnd - joinedBegin));
    arguments = Deferred<ArgumentList>(&source, joinedView.substr(2, joinedView.size() - 3));
    return;
  }
  joined = std::make_unique<const SourceText>(std::move(joinedText));
  std::string_view own = joined->text();
  arguments = Deferred<ArgumentList>(joined.get(), own.substr(2, own.size() - 3));
}

StatementKind keywordOf(std::string_view w) {
  switch (w.size()) {
    case 3:
      if (w == "end") return StatementKind::End;
      if (w == "add") return StatementKind::Add;
      break;
    case 4:
      if (w == "each") return StatementKind::Each;
      if (w == "list") return StatementKind::List;
      if (w == "exec") return StatementKind::Exec;
      if (w == "also") return StatementKind::Also;
      break;
    case 5:
      if (w == "until") return StatementKind::Until;
      if (w == "where") return StatementKind::Where;
      if (w == "index") return StatementKind::Index;
      if (w == "class") return StatementKind::Class;
      break;
    case 6:
      if (w == "remove") return StatementKind::Remove;
      if (w == "delete") return StatementKind::Delete;
      break;
    case 7:
      if (w == "compare") return StatementKind::Compare;
      break;
    default:
      break;
  }
  return StatementKind::Empty;
}

Statement::~Statement() = default;
Statement::Statement(Statement&&) noexcept = default;

Statement::Statement(const SourceText& source, const TokenLine& line, int lineOffset) {
  int breaks = lineOffset;
  for (std::string_view token : line) {
    if (token.empty()) continue;
    // Only the operands before this one are counted: the last one is often
    // a block holding everything nested in it, and reading it here for every
    // level would make nesting quadratic.
    if (count > 0)
      for (char c : at[count - 1]) breaks += c == '\n';
    lineOf[count] = breaks;
    at[count++] = token;
    if (count == static_cast<int>(at.size())) break;
  }
  if (count == 0) return;
  kind = keywordOf(at[0]);
  if (kind == StatementKind::Empty) {
    if (at[0][0] == '$') {
      kind = StatementKind::CallStatement;
      call = std::make_unique<const Call>(source, at[0]);
      return;
    }
    kind = StatementKind::Assignment;
    if (at[0][0] == '(') path = Deferred<NameList>(&source, innerText(at[0]));
    if (count > 1 && at[1].size() > 1) compound = operatorOf(at[1].substr(0, 1));
  }
  for (int i = 1; i < count && i < static_cast<int>(operands.size()); ++i)
    operands[i] = Deferred<Expression>(&source, expressionBody(at[i]));
  if (count > 2) body = Deferred<Block>(&source, innerText(at[2]));
}

Block::Block(const SourceText& source, std::string_view part) : lines(splitPart(source, part)) {
  statements.reserve(lines.lines.size());
  for (std::size_t i = 0; i < lines.lines.size(); ++i)
    statements.emplace_back(source, lines.lines[i], lines.lineOffsets[i]);
  endToRun = statements.size();
  while (endToRun > 0 && statements[endToRun - 1].kind == StatementKind::Empty) --endToRun;
  while (firstToRun < endToRun && statements[firstToRun].kind == StatementKind::Empty) ++firstToRun;
  loneEnd = endToRun == firstToRun + 1 && statements[firstToRun].kind == StatementKind::End;
  endsAndComparesOnly = std::all_of(
      statements.begin() + static_cast<std::ptrdiff_t>(firstToRun),
      statements.begin() + static_cast<std::ptrdiff_t>(endToRun), [](const Statement& t) {
        return t.kind == StatementKind::End || t.kind == StatementKind::Compare ||
               t.kind == StatementKind::Empty;
      });
  if (loneEnd) {
    const Statement& end = statements[firstToRun];
    loneEndRunsNoCode = end.count < 2 || end.at[1].find_first_of("${[") == std::string_view::npos;
  }
}

}  // namespace vork
