// tree.h - the compiled form of VORK code: a tree built once per text.
//
// A text is compiled into a Block (its lines as statements) or an Expression
// (its first line as terms and operators). Nodes hold views into the text's
// one buffer, a SourceText, which the root of the tree (a Code, see
// code_cache.h) owns; nothing below the root copies source text.
//
// The parts of a text that the language splits on their own - a block's
// body, a parenthesised term, a call's callee and arguments, an assignment's
// attribute path - are Deferred: each is compiled from the same buffer the
// first time it is reached, and kept. So a text is never split before it
// runs (a block with an unclosed group fails when it runs, not when the code
// around it is read), and nesting costs time and memory linear in its depth:
// a nested part is compiled once, in place, stepping over the groups inside
// it.
//
// Apart from the Deferred parts filling in, what changes in a tree are
// caches of the shortcuts, not code, each a `mutable` field: the
// LookupCaches of names (Term::lookup, Statement::target, listName), the
// hints of own entries (Term::memberHint, Statement::memberHint,
// rebindHint, Call::originHint, instanceOriginHint), the misses of whole
// steps (Expression::wholeMisses), the shape of a truth chain
// (Expression::textChoice), the native function a call site called
// last (Call::lastNative, lastNativeOnlyReads), a function literal's body
// and place (Term::function) and the members a class body made
// (Block::memberTemplate). docs/internals.md lists them with the shortcuts
// that use them; with the shortcuts off none is read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "front/splitter.h"
#include "syntax/operator.h"
#include "values/scope.h"
#include "values/value.h"

namespace vork {

// A part of a text compiled when first needed: `Node` is built from the
// buffer and the part's view into it, then kept for as long as the tree.
// An unclosed group in the part throws UnclosedGroup each time it is
// reached, and nothing is kept.
template <class Node>
class Deferred {
 public:
  Deferred() = default;
  Deferred(const SourceText* source, std::string_view part) : source_(source), part_(part) {}
  std::string_view text() const { return part_; }
  const Node& get() const {
    if (!node_) [[unlikely]]
      make();
    return *node_;
  }
  // The node when it was made already, else null (nothing is compiled).
  const Node* made() const { return node_.get(); }

 private:
  // Out of line: every reader inlines get(), and the node is made once.
  [[gnu::noinline, gnu::cold]] void make() const {
    node_ = std::make_unique<const Node>(*source_, part_);
  }
  const SourceText* source_ = nullptr;
  std::string_view part_;
  mutable std::unique_ptr<const Node> node_;
};

class Code;
struct Block;
struct Expression;
struct Call;

// The tokens of a split part's first line (an argument list, a pass list, an
// attribute path).
struct NameList {
  NameList(const SourceText& source, std::string_view part);
  TokenLine names;
};

// The arguments of a call: each token of the argument text's first line is
// an expression of its own.
struct ArgumentList {
  ArgumentList(const SourceText& source, std::string_view part);
  std::vector<Deferred<Expression>> arguments;
};

// A braced token met as a function literal (not run): every function made
// from it gets the same text and compiled body (the inside of the braces,
// compiled on its own as a call runs it), and the same place as long as the literal is
// met from the same line (`origin`, as originOfCurrentLine gives it, and the
// SourcePlace it names). Kept in the term, so that each is found once.
struct FunctionLiteral {
  SharedTextRef text;  // the token: every function made from it shares it
  CodeRef body;
  SourceOrigin origin;
  const SourcePlace* place = nullptr;
};

// What a term of an expression is, by its first character and its shape.
enum class TermKind : std::uint8_t {
  Literal,    // a string or number: `literal` is its value
  Name,       // a name ("a", or "a[", which reads a), looked up in the Scope
  Bracket,    // "a[i]": a call of a's getsqbr member (`call`)
  Call,       // "$...": `call`
  Group,      // "(...)": an expression of its own (`group`)
  Block,      // "{...}": run in place (`block`), or a function value
  ClassText,  // "C(...)": a class literal
  BadNumber,  // number text that does not convert: an error when reached
};

struct Term {
  Term(const SourceText& source, std::string_view token);
  ~Term();
  Term(Term&&) noexcept;

  std::string_view token;
  TermKind kind = TermKind::Name;
  Operator op = Operator::None;  // the operator the token names, if any
  bool isNot = false;            // the word `not`
  // A later term of the expression may call a function or run a block, and
  // so change the Value a name read here refers to.
  bool effectsAfter = false;
  // The operator `->`: where the attribute was found last time (see
  // Scope::findFrom).
  mutable std::uint32_t memberHint = 0;
  std::string_view name;  // for a Name: the token before its '[', if any
  Ref literal;
  std::unique_ptr<const Call> call;             // Call, Bracket
  std::unique_ptr<const SourceText> rewritten;  // Bracket: the call text it stands for
  Deferred<Expression> group;                   // Group: the inside of the parentheses
  Deferred<Block> block;                        // Block: the inside of the braces
  mutable LookupCache lookup;                   // Name: where it was found last time
  // Block, as a function literal: what every function made from it shares
  // (see FunctionLiteral), made when it is first met.
  mutable std::unique_ptr<FunctionLiteral> function;

  bool isOperator() const { return op != Operator::None; }
};

// One line read as an expression: terms and operators, applied strictly left
// to right.
struct Expression {
  Expression(const SourceText& source, std::string_view part);
  std::vector<Term> terms;
  // The shapes that have a short way, decided here: a lone name or literal
  // (nothing to apply, nothing that nests); one operator between two of
  // them ("i * 3", "a < b": both read where they are); and a chain of steps
  // ending in a comparison, equality or logic ("a < b", "(x == 1) or (y ==
  // 2)"), whose truth a condition reads without making a result Value.
  bool loneTerm = false;
  bool plainPair = false;
  // "obj -> \"name\"" of two names or literals: a member read, which looks
  // the member up where it was last found (never a plainPair).
  bool memberRead = false;
  bool truthChain = false;
  // Operands that are all names, literals or parenthesised parts, joined by
  // operators whole numbers have (not `->`, not `:`), with no `not`: when
  // every operand turns out to be a whole number, the result is one too,
  // and can be worked out without a record for each step (evaluateWhole).
  bool wholeSteps = false;
  // How often an evaluation found an operand that was no whole number (a
  // float, a text): past a few, the expression is evaluated the general way
  // only.
  mutable std::uint8_t wholeMisses = 0;
  // A truth chain "(n == \"a\") or (n == \"b\") or ...": one name compared
  // with text literals, the parts joined by `or`. Decided once the chain was
  // read the general way, which compiled its parts (Unknown until then).
  enum class Choice : std::uint8_t { Unknown, No, Yes };
  mutable Choice textChoice = Choice::Unknown;
  // The first operator token, or empty: data refuses operators.
  std::string_view firstOperator;
};

// A call token "$callee$(arguments)$L(passed names)" cut into its parts.
struct Call {
  Call(const SourceText& source, std::string_view text);
  std::string_view text;
  std::string_view calleeText;  // as written, parentheses included
  Deferred<Expression> callee;
  bool hasArguments = false;
  Deferred<ArgumentList> arguments;
  // A call, block or index read somewhere in the arguments (a "$", "{" or
  // "[" in their text): evaluating them may run code, which may change any
  // Value in place. Without one, nothing changes while they are read.
  bool argumentsRunCode = false;
  // The native function this call called last, and whether it only reads
  // its arguments: a site calls the same builtin pass after pass, so it
  // asks the registry once.
  mutable BuiltinHandler lastNative = nullptr;
  mutable bool lastNativeOnlyReads = false;
  // Where the callee's "origin" attribute was found last time (a class
  // called from here again and again keeps it at the same place).
  mutable std::uint32_t originHint = 0;
  // The same for the "origin" a new instance built here gets.
  mutable std::uint32_t instanceOriginHint = 0;
  bool hasPassList = false;
  Deferred<NameList> passList;
  // Every "$" cuts a call and the argument parts are joined again; when a
  // pass list stood between them, the joined text is a buffer of its own.
  std::unique_ptr<const SourceText> joined;
};

// What a line is, decided by its first token.
enum class StatementKind : std::uint8_t {
  Empty,  // nothing but spaces
  Assignment,
  CallStatement,
  Compare,
  Each,
  Until,
  End,
  Add,
  Remove,
  List,
  Where,
  Index,
  Exec,
  Also,
  Class,
  Delete
};

// The statement a keyword selects, or Empty for a word that is none.
StatementKind keywordOf(std::string_view token);

struct Statement {
  Statement(const SourceText& source, const TokenLine& line, int lineOffset);
  ~Statement();
  Statement(Statement&&) noexcept;

  StatementKind kind = StatementKind::Empty;
  // The up to four first non-empty tokens of the line (no statement reads
  // more), and the line breaks before each in its text.
  std::array<std::string_view, 4> at;
  int count = 0;
  std::array<int, 4> lineOf{};
  mutable std::uint32_t memberHint = 0;  // an attribute path's members (Scope::findFrom)
  // The own entry of the outer Scope that list, index, where and class
  // rebound their target name in last time (Run::rebind).
  mutable std::uint32_t rebindHint = 0;
  // Operand i (1 or 2; 2 for an assignment's value) read as an expression,
  // without its outer parentheses.
  std::array<Deferred<Expression>, 3> operands;
  // Operand 2 read as a block: the inside of its braces.
  Deferred<Block> body;
  // An assignment's target "(a b c)": the names of its attribute path.
  Deferred<NameList> path;
  // An assignment "x op= y" (an operator token longer than one character)
  // applies the operator its first character names.
  Operator compound = Operator::None;
  mutable LookupCache target;        // an assignment's target name, found last time
  mutable LookupCache listName;      // the list named by add, index, where, remove
  std::unique_ptr<const Call> call;  // a call statement's call
};

// What calls of a class made of a block as its body keep of it (see
// callClass in execution/calls.cpp): whether every line binds a name to
// a literal or a function literal, and then the members such a run made.
struct MemberTemplate {
  bool fit = false;
  // The place the members were made under: the one their functions name.
  const SourcePlace* place = nullptr;
  bool made = false;
  // Records of their own, never handed out: an instance gets copies. Also
  // holds an "origin" entry (with no Value unless the body binds the name),
  // so that binding the instance's origin finds its place made.
  Scope members;
  // The names keys (Scope::namesKey) of the two Scopes of the last view,
  // without call frames, that had none of the body's names at all: a view
  // with the same keys shows the same names, and has none of them either
  // (callerSeesNoMember in execution/calls.cpp).
  bool unseenKnown = false;
  std::uint64_t unseenFirst = 0;
  std::uint64_t unseenSecond = 0;
};

// Lines of statements, as a run executes them.
struct Block final : FrameText {
  Block(const SourceText& source, std::string_view part);
  LineList lines;                     // the split, for error reports
  std::vector<Statement> statements;  // one per line
  // The statements a run goes through: those from the first to the last
  // that is not empty (a braced block begins and ends with an empty line).
  std::size_t firstToRun = 0;
  std::size_t endToRun = 0;
  // True when the statements a run goes through are one `end` line (an
  // early return: «compare (n < 2) { end n }»).
  bool loneEnd = false;
  // True when that `end` line's value runs no code: its operand has no call,
  // block or index read (no "$", "{" or "["), or it has no operand.
  // Evaluating it then changes no Value and binds no name.
  bool loneEndRunsNoCode = false;
  // True when every line a run goes through is an `end` line, a `compare`
  // or empty: a run of the block then binds no name of its own (a compare
  // block's names are the block's), as a function that only works out its
  // result («compare (n < 2) { end n }», then «end ...») is written.
  bool endsAndComparesOnly = false;
  // Kept by calls of a class whose body this is; null until one ended.
  mutable std::unique_ptr<MemberTemplate> memberTemplate;

  std::string lineText(std::size_t index) const override { return lines.lineText(index); }
  int lineOffset(std::size_t index) const override { return lines.lineOffsets[index]; }
  std::size_t lineCount() const override { return lines.lines.size(); }
};

// The text an expression splits: without its outer parentheses.
std::string_view expressionBody(std::string_view text);

}  // namespace vork
