// mistakes.cpp - finding likely mistakes in a text, and the hints of error
// reports (see mistakes.h).
//
// The text is split as the interpreter would split it, and every part the
// interpreter would split later (a block in braces, the inside of
// parentheses, a call's arguments) is split here too, from the same buffer,
// so that a finding's place is a position in the text.
#include "syntax/mistakes.h"

#include <algorithm>
#include <cctype>

#include "front/splitter.h"
#include "syntax/operator.h"
#include "syntax/tree.h"

namespace vork {

namespace {

// The cast matters: isalpha is undefined for a negative char, which a byte above 127 becomes where
// char is signed. isWordChar casts for the same reason.
bool isWordStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
// An empty token is no word, and a digit may stand anywhere but first: `x1` passes, `1x` does not.
bool isWord(std::string_view t) {
  return !t.empty() && isWordStart(t[0]) && std::all_of(t.begin(), t.end(), isWordChar);
}

// A number or a quoted text.
bool isLiteral(std::string_view t) {
  if (t.empty()) return false;
  if (t[0] == '"' || t[0] == '\'') return true;
  // One leading sign or dot is skipped, then a single digit decides: `-5`, `.5` and even `3x`
  // count as literals, while `-`, `-x` and `-.5` do not.
  std::size_t i = (t[0] == '-' || t[0] == '+' || t[0] == '.') ? 1 : 0;
  return i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]));
}

// Lets the checker tell `if = 3`, a real assignment to a variable named if, from `if (x > 3)
// {...}`, a statement borrowed from another language.
bool isAssignmentOperator(std::string_view t) {
  return t == "=" || t == ":" || t == "+=" || t == "-=" || t == "*=" || t == "/=";
}

// `name(...)`: a word followed by a parenthesised part that ends the token.
bool isBareCall(std::string_view t, std::string_view& name, std::string_view& arguments) {
  std::size_t open = t.find('(');
  // An empty token has no parenthesis, so it leaves here before back() is reached. The split is at
  // the first parenthesis: `f(a)(b)` gives the name `f` and the arguments `(a)(b)`. The two
  // results may be set even when the answer is false, so callers read them only after true.
  if (open == std::string_view::npos || open == 0 || t.back() != ')') return false;
  name = t.substr(0, open);
  arguments = t.substr(open);
  return isWord(name);
}

std::string quoted(std::string_view code) {
  std::string q;
  q.reserve(code.size() + 2);
  q += '`';
  q += code;
  q += '`';
  return q;
}

// The tokens of a line that are not empty.
std::vector<std::string_view> tokensOf(const TokenLine& line) {
  // The tokens stay views into the checked text. The checker turns a token's data() pointer into a
  // line and column, so they must not be copied into strings on the way.
  std::vector<std::string_view> out;
  for (std::string_view t : line)
    if (!t.empty()) out.push_back(t);
  return out;
}

// Rebuilds a line with single spaces between its tokens, whatever the spacing was. The result is
// for messages and hints and can't be used to find a position.
std::string joined(const std::vector<std::string_view>& tokens) {
  std::string out;
  for (std::string_view t : tokens) {
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

// A token that looks like an operator of another language, inside an
// expression whose tokens are `t` (`op` among them): what it gives, and
// what is meant instead.
std::string foreignOperator(std::string_view op, std::string_view expression,
                            const std::vector<std::string_view>& t) {
  std::string head =
      quoted(op) + " is not an operator, so " + quoted(expression) + " gives an empty value. ";
  // The operands around it, when it stands between two.
  std::string a = "A", b = "B";
  // The real operands are quoted only when the operator is the middle one of three tokens: `(x %
  // 3)` leads to `$math_mod$(x 3)`. In a longer expression such as `(a + b % 2)` the placeholders
  // A and B remain, since the operator's share of the line isn't worked out.
  if (t.size() == 3 && t[1] == op) {
    a = std::string(t[0]);
    b = std::string(t[2]);
  }
  if (op == "**" || op == "^")
    return head + "A power is `$math_pow$(" + a + " " + b +
           ")` of the math library (also \"math\").";
  if (op == "%")
    return head + "A remainder is `$math_mod$(" + a + " " + b +
           ")` of the math library (also \"math\").";
  if (op == "&&") return head + "Both conditions: `(" + a + " and " + b + ")`.";
  if (op == "||") return head + "Either condition: `(" + a + " or " + b + ")`.";
  if (op == "!") return head + "The opposite of a condition: `(not x)`.";
  if (op == "=") return head + "Equality is written `(" + a + " == " + b + ")`.";
  // An empty string means the token is not a foreign operator. The caller asks about the tokens
  // one after the other and relies on this to pass over operands and the language's own operators.
  return "";
}

// The words of other languages that begin a statement there.
std::string foreignStatement(std::string_view word, std::string_view condition) {
  std::string head = quoted(word) +
                     " is not a statement; this line is an assignment to a variable "
                     "named " +
                     quoted(word) + ". ";
  // The user's condition is reused only if it begins with a parenthesis and is longer than `()`.
  // For `if x > 3 {...}` the token passed is just `x`, so the hint shows its sample condition
  // instead.
  std::string c = condition.size() > 2 && condition.front() == '(' ? std::string(condition) : "";
  if (word == "if")
    return head + "A condition is written `compare " + (c.empty() ? "(x > 3)" : c) + " {...}`.";
  if (word == "while")
    return head + "A loop is written `until " + (c.empty() ? "(x < 10)" : c) +
           " {...}`; it runs while the condition holds.";
  if (word == "for")
    return head +
           "A loop over a list is written `each LIST {...}`, with `element` bound to each "
           "item in turn.";
  // Reached for `else` and `elif`: the caller, assignment(), lets through just five words, and the
  // other three have returned above. A new word added there needs a branch here, or it gets this
  // advice.
  return head +
         "There is no else: write a second compare with the opposite condition, "
         "`compare (not " +
         (c.empty() ? "(x > 3)" : c) + ") {...}`.";
}

// `operands` is the least number of tokens after the keyword; extra tokens are not reported.
// `usage` is quoted as it stands in the message.
struct StatementForm {
  StatementKind kind;
  int operands;
  const char* usage;
};
// A keyword without a row, such as `end`, gets no operand check. The kinds named in takesBlock
// need at least 2 operands here, because keywordStatement reads the third token of their line once
// the count has passed.
constexpr StatementForm kForms[] = {
    {StatementKind::Compare, 2, "compare CONDITION {BLOCK}"},
    {StatementKind::Each, 2, "each LIST {BLOCK}"},
    {StatementKind::Until, 2, "until CONDITION {BLOCK}"},
    {StatementKind::Class, 2, "class NAME {BODY}"},
    {StatementKind::Delete, 1, "delete NAME"},
    {StatementKind::List, 1, "list NAME"},
    {StatementKind::Add, 2, "add LIST VALUE"},
    {StatementKind::Index, 3, "index LIST POSITION TARGET"},
    {StatementKind::Where, 3, "where LIST VALUE TARGET"},
    {StatementKind::Remove, 2, "remove LIST POSITION"},
    {StatementKind::Exec, 1, "exec CODE"},
    {StatementKind::Also, 1, "also NAME"},
};

// The statements whose block must be written in braces (a class body may be
// any function value).
bool takesBlock(StatementKind k) {
  return k == StatementKind::Compare || k == StatementKind::Each || k == StatementKind::Until;
}

bool isBraced(std::string_view t) {
  return t.size() >= 2 && t.front() == '{' && t.back() == '}';
}

// Walks the text by recursion: block() splits lines, statement() checks one of them and groupsIn()
// opens the groups in its tokens, which leads back to block() or to parenthesised(). All views
// handed around must point into source_, since add() computes places by subtracting pointers. An
// object serves for one run, as run() moves the findings out.
class Checker {
 public:
  Checker(std::string_view text, bool everything) : source_(std::string(text)), all_(everything) {}

  std::vector<Finding> run() {
    block(source_.text());
    // Findings arrive in the order of the walk, not of the text: the groups in a line are looked
    // at before the line itself, and an unclosed group is reported before the lines ahead of it.
    // The sort is stable, so findings at the same place keep their order.
    std::stable_sort(found_.begin(), found_.end(), [](const Finding& a, const Finding& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    return std::move(found_);
  }

 private:
  void add(Finding::Kind kind, const char* at, std::string message) {
    // Without `everything`, text that may merely be unfinished is not reported; the Mistake and
    // ClassName kinds still are. The filter sits here so that the walk is the same in both modes.
    if (!all_ && (kind == Finding::Kind::Unclosed || kind == Finding::Kind::Incomplete)) return;
    std::string_view text = source_.text();
    auto offset = static_cast<std::size_t>(at - text.data());
    // The search starts one before the offset, so that a position on a line break belongs to the
    // line it ends. At offset 0 that subtraction would wrap round and search the whole text, hence
    // the separate case.
    std::size_t lineStart = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    std::size_t lineEnd = text.find('\n', offset);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    Finding f;
    f.kind = kind;
    f.line = static_cast<int>(std::count(text.begin(), text.begin() + lineStart, '\n'));
    f.column = static_cast<int>(offset - lineStart);
    f.lineText = std::string(text.substr(lineStart, lineEnd - lineStart));
    f.message = std::move(message);
    found_.push_back(std::move(f));
  }

  // Splits `part` (a view into the text); an unclosed group is a finding.
  // The lines before the one it opened on are split on their own when no
  // group runs from them into that line.
  bool split(std::string_view part, LineList& lines) {
    try {
      lines = splitPart(source_, part);
      return true;
    } catch (const UnclosedGroup& e) {
      std::string message =
          "unclosed " + e.kind() + ": the " + std::string(1, e.opener) + " is never closed";
      // A negative suspectLine means there is no suspect. The line is counted from 0, so 1 is
      // added for the reader, and the character at suspectColumn tells which quote mark to ask
      // for.
      if (e.suspectLine >= 0)
        message += " (the text in quotes that begins on line " + std::to_string(e.suspectLine + 1) +
                   " runs over a line break: a closing " +
                   e.suspectLineText[static_cast<std::size_t>(e.suspectColumn)] +
                   " is probably missing there)";
      add(Finding::Kind::Unclosed, e.openAt, message);
      // Recovery goes on even when add() dropped the finding, so the earlier lines are checked in
      // both modes. The line with the opener and all after it are given up.
      std::string_view before = part.substr(0, static_cast<std::size_t>(e.openAt - part.data()));
      std::size_t lineEnd = before.rfind('\n');
      if (lineEnd == std::string_view::npos) return false;
      std::string_view earlier = part.substr(0, lineEnd);
      // The recursive call works on a strictly shorter text, so it must come to an end. On true,
      // `lines` holds just the lines before the opener's line.
      return !leavesGroupOpen(earlier) && split(earlier, lines);
    }
  }

  void block(std::string_view part) {
    LineList lines;
    if (!split(part, lines)) return;
    for (const TokenLine& line : lines.lines) statement(tokensOf(line));
  }

  void statement(const std::vector<std::string_view>& t) {
    if (t.empty()) return;
    // The groups come first, for all tokens, because the branches below return early; a call
    // statement would otherwise never have its arguments checked.
    for (std::string_view token : t) groupsIn(token);
    std::string_view first = t[0];
    StatementKind kind = keywordOf(first);
    if (kind != StatementKind::Empty) {
      keywordStatement(kind, t);
      return;
    }
    if (first[0] == '$') return;  // a call statement: its groups are looked at above
    assignment(t);
  }

  void keywordStatement(StatementKind kind, const std::vector<std::string_view>& t) {
    for (const StatementForm& form : kForms) {
      if (form.kind != kind) continue;
      // The keyword itself is not an operand: `compare (x > 3)` has two tokens, so one operand
      // where two are needed, and is reported as incomplete.
      int operands = static_cast<int>(t.size()) - 1;
      if (operands < form.operands) {
        add(Finding::Kind::Incomplete, t[0].data(),
            "incomplete statement, expected: " + std::string(form.usage));
      } else if (takesBlock(kind) && !isBraced(t[2])) {
        // In `compare x > 3 {...}` the third token is `>`, not a block. The line is joined again
        // so that the hint can gather the whole condition and propose `compare (x > 3) {...}`.
        std::string hint = hintForUnbracedBlock(t[0], joined(t));
        add(Finding::Kind::Incomplete, t[2].data(),
            std::string(t[0]) + ": the block must be written in braces { }" +
                (hint.empty() ? "" : "; " + hint));
      }
      return;
    }
  }

  // Gives at most one finding, so the order of the tests decides which. The tests on the number of
  // tokens also protect the later ones: past the first, t[1] exists, and past the second, t[2]
  // does.
  void assignment(const std::vector<std::string_view>& t) {
    std::string_view target = t[0];
    if (t.size() == 1) {
      std::string hint = hintForLoneToken(target);
      add(Finding::Kind::Incomplete, target.data(),
          "incomplete statement, expected: name = value" + (hint.empty() ? "" : "; " + hint));
      return;
    }
    if (target[0] == '#' || target.substr(0, 2) == "//") {
      add(Finding::Kind::Mistake, target.data(),
          "VORK has no comments: this line is an assignment to a variable named " + quoted(target) +
              ". Keep a note in a string instead: `note = \"...\"`.");
      return;
    }
    // Tested before the two-token case below, so that `else {...}` is explained as a foreign
    // statement and not merely called incomplete.
    if ((target == "if" || target == "while" || target == "for" || target == "else" ||
         target == "elif") &&
        !isAssignmentOperator(t[1])) {
      add(Finding::Kind::Mistake, target.data(), foreignStatement(target, t[1]));
      return;
    }
    if (t.size() == 2) {
      add(Finding::Kind::Incomplete, target.data(), "incomplete statement, expected: name = value");
      return;
    }
    // `3 + 4` ends up here: the 3 is taken as the target, and the advice becomes `$print$((3 +
    // 4))`, with the inner parentheses making the sum one argument.
    if (isLiteral(target)) {
      std::string line = joined(t);
      add(Finding::Kind::Mistake, target.data(),
          "a line that begins with a value is an assignment: this one assigns to a variable "
          "named " +
              quoted(target) + ". To see a result, write `$print$((" + line + "))`.");
      return;
    }
    // Both sides of the dot must begin like a word, so `a.1` and `a.` are left alone. The first
    // dot cuts: `a.b.c` gives the owner `a` and the member `b.c`.
    std::size_t dot = target.find('.');
    if (isWordStart(target[0]) && dot != std::string_view::npos && dot + 1 < target.size() &&
        isWordStart(target[dot + 1])) {
      std::string owner(target.substr(0, dot));
      std::string member(target.substr(dot + 1));
      add(Finding::Kind::Mistake, target.data(),
          "this line makes a variable named " + quoted(target) +
              ": a dot is part of a name. An attribute is assigned with `(" + owner + " " + member +
              ") " + std::string(t[1]) + " " + std::string(t[2]) + "` and read with `(" + owner +
              " -> \"" + member + "\")`.");
      return;
    }
    if (target[0] == 'C') {
      std::string better(target);
      better[0] = 'c';
      add(Finding::Kind::ClassName, target.data(),
          quoted(target) +
              " begins with a capital C, so the name can be assigned but never read: a token "
              "beginning with C is always a class text. Use another name, such as " +
              quoted(better) + ".");
    }
  }

  // The groups inside one token: blocks are split as blocks, parentheses as
  // expressions or argument lists.
  void groupsIn(std::string_view token) {
    // Each level of nesting is a level of recursion here: deeper text is
    // left unread (the interpreter itself goes much deeper).
    if (depth_ >= kMaxDepth) {
      // Reported once per run, however many groups reach the limit. The test stands before the
      // level is counted, so turning back here leaves depth_ unchanged.
      if (!tooDeep_)
        add(Finding::Kind::Incomplete, token.data(),
            "nested more than " + std::to_string(kMaxDepth) + " levels deep: not checked further");
      tooDeep_ = true;
      return;
    }
    // Counts one level for as long as this call lasts. The destructor takes it back on any way
    // out, including the early return in the loop and an exception, so neighbouring groups start
    // from the same depth.
    struct Level {
      int& depth;
      explicit Level(int& d) : depth(++d) {}
      ~Level() { --depth; }
    } level(depth_);
    for (std::size_t i = 0; i < token.size(); ++i) {
      char c = token[i];
      if (c != '"' && c != '\'' && c != '{' && c != '(') continue;
      // Quoted text is matched as a group too, though nothing inside it is checked: jumping to its
      // end keeps a brace or parenthesis within quotes from being taken for a group.
      std::size_t end = groupEnd(token, i);
      if (end == std::string_view::npos) return;  // cannot happen in a split token
      std::string_view inner = token.substr(i + 1, end - i - 1);
      if (c == '{') {
        block(inner);
      } else if (c == '(') {
        // In `$f$(x)` the parenthesis is at 3 with a `$` before it, so it holds arguments. In `$(a
        // -> "b")$(x)` the first one, at 1, is the callee and is read as an expression; the second
        // holds the arguments.
        bool arguments = i >= 2 && token[0] == '$' && token[i - 1] == '$';
        // A pass list, as in `$f$(a)$L(x)`, holds names and no expression, so it is skipped. The
        // test on i also keeps the look two characters back inside the token.
        bool passList = i >= 2 && token[i - 1] == 'L' && token[i - 2] == '$';
        if (!passList) parenthesised(token, i, end, inner, arguments);
      }
      i = end;
    }
  }

  void parenthesised(std::string_view token, std::size_t open, std::size_t close,
                     std::string_view inner, bool arguments) {
    LineList lines;
    if (!split(inner, lines)) return;
    // Operators are looked for in the first line alone, because that is the line the compiler
    // makes an expression or argument list from. The groups nested in the other lines are still
    // visited below.
    if (!lines.lines.empty()) {
      std::vector<std::string_view> t = tokensOf(lines.lines[0]);
      if (arguments) {
        callArguments(token, open, close, t);
      } else {
        for (std::string_view op : t) {
          std::string message = foreignOperator(op, token.substr(open, close - open + 1), t);
          if (!message.empty()) {
            add(Finding::Kind::Mistake, op.data(), message);
            // One foreign operator per expression is enough: the message already says that the
            // whole expression gives an empty value.
            break;
          }
        }
      }
    }
    for (const TokenLine& line : lines.lines)
      for (std::string_view t : tokensOf(line)) groupsIn(t);
  }

  // `$print$(x + 1)`: an operator among a call's arguments.
  void callArguments(std::string_view token, std::size_t open, std::size_t close,
                     const std::vector<std::string_view>& t) {
    if (t.size() < 3) return;
    // Runs over the inner tokens only, since an operator needs a neighbour on both sides.
    // operatorOf knows the language's own operators, so `%` or `&&` among arguments is not noticed
    // here.
    for (std::size_t k = 1; k + 1 < t.size(); ++k) {
      if (operatorOf(t[k]) == Operator::None) continue;
      std::string inner(token.substr(open + 1, close - open - 1));
      std::string names;
      // Names at most four arguments: `x + 1` reads "`x`, `+` and `1`", while five or more end in
      // ", ...".
      for (std::size_t j = 0; j < t.size() && j < 4; ++j)
        names += (j == 0 ? "" : j + 1 == t.size() ? " and " : ", ") + quoted(t[j]);
      if (t.size() > 4) names += ", ...";
      // Puts a second pair of parentheses around the arguments and keeps what follows the group:
      // `$print$(x + 1)` becomes `$print$((x + 1))`.
      std::string meant = std::string(token.substr(0, open + 1)) + "(" + inner + ")" +
                          std::string(token.substr(close));
      add(Finding::Kind::Mistake, t[k].data(),
          quoted(token.substr(0, close + 1)) + " passes " + std::to_string(t.size()) +
              " arguments: " + names +
              ". An expression is one argument in parentheses of its "
              "own: " +
              quoted(meant) + ".");
      return;
    }
  }

  // Bounds the native stack the walk takes, as a level costs several frames. The outermost tokens
  // are level one; groups are opened down to level 200.
  static constexpr int kMaxDepth = 200;
  // A copy of the caller's text, and the one buffer that all views and pointers in the walk refer
  // to.
  SourceText source_;
  bool all_;
  std::vector<Finding> found_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

}  // namespace

std::vector<Finding> findMistakes(std::string_view text, bool everything) {
  return Checker(text, everything).run();
}

std::string hintForLoneToken(std::string_view token) {
  if (token.empty()) return "";
  // The first four characters drop the parentheses, so `exit()` is named as `exit`; the shorter
  // `bye` stays whole.
  if (token == "exit" || token == "quit" || token == "exit()" || token == "quit()" ||
      token == "bye")
    return "there is no " + std::string(token.substr(0, 4)) +
           " command: to leave the REPL press Ctrl-D on an empty line (a script ends after its "
           "last line)";
  if (token[0] == '#' || token.substr(0, 2) == "//")
    return "VORK has no comments; keep a note in a string instead: note = \"...\"";
  if (token == "help" || token == "help()" || token == "?")
    return "there is no help command: docs/guide.md describes the language, and at the prompt "
           "Tab completes names and keywords";
  std::string_view name, arguments;
  // Must follow the tests for `exit()` and `help()`, which have the form of a bare call as well.
  // `print(x)` is answered with `$print$(x)`.
  if (isBareCall(token, name, arguments))
    return "a call is written $" + std::string(name) + "$" + std::string(arguments) +
           ": the name between two $ signs, then the arguments";
  // The fallback for any other token. One longer than 40 characters is replaced by `x` to keep the
  // hint short.
  return "to show a value, write $print$(" +
         (token.size() <= 40 ? std::string(token) : std::string("x")) + ")";
}

std::string hintForUnboundName(std::string_view name) {
  if (name.empty())
    return "an empty name comes from two spaces in a row or a space just inside parentheses: "
           "write (1 + 2), not ( 1 + 2 )";
  std::string_view callee, arguments;
  if (isBareCall(name, callee, arguments))
    return "a call with arguments is written $" + std::string(callee) + "$" +
           std::string(arguments) + ": a $ before and after the name";
  // An empty result means there is no hint to add to the error.
  return "";
}

std::string hintForUnbracedBlock(std::string_view keyword, std::string_view lineText) {
  // The line is expected to begin with the keyword. Taking the smaller length keeps substr from
  // throwing when the line is shorter than that.
  std::string_view rest = lineText.substr(std::min(lineText.size(), keyword.size()));
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // What stands before the first " {" is taken as the condition or list; without one, the whole
  // rest of the line is.
  std::size_t brace = rest.find(" {");
  std::string_view before = brace == std::string_view::npos ? rest : rest.substr(0, brace);
  std::string k(keyword);
  if (keyword == "class") return "a class is written class NAME { on one line, its members, then }";
  // A space means several tokens where one is expected. For `each` the hint keeps the first of
  // them; otherwise it wraps them all, turning `x > 3` into `(x > 3)`.
  if (before.find(' ') != std::string_view::npos) {
    if (keyword == "each")
      return "the list is one token: write each " +
             std::string(before.substr(0, before.find(' '))) +
             " {...}, or an expression in parentheses";
    return "the condition is one token: write " + k + " (" + std::string(before) + ") {...}";
  }
  return "the block's { stands on the line of the " + k + ": " + k + " " +
         std::string(before.empty() ? "..." : before) + " {";
}

}  // namespace vork
