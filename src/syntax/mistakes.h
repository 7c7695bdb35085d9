// mistakes.h - lines that follow the language's rules but are almost surely
// not what was meant, and the hints that name the form that was meant.
//
// Pure work on text, by the splitter's rules: nothing is run. Used by the
// REPL's notes after a line typed at a terminal (host/prompt.cpp), by
// `vork --check` (host/check.cpp) and by the error reports of the executor,
// which ask for the hint of a line that failed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vork {

struct Finding {
  enum class Kind {
    Unclosed,    // a quote, brace or parenthesis that never closes (--check only)
    Incomplete,  // a statement without the tokens it needs (--check only)
    Mistake,     // a line of a kind that is almost surely a mistake
    ClassName,   // a name beginning with C on the left of an assignment
  };
  Kind kind = Kind::Mistake;
  int line = 0;    // line breaks before it in the text
  int column = 0;  // bytes before it on its line
  std::string lineText;
  std::string message;  // one line: what the line does, and what was meant
};

// The findings in `text`, in the order of their places, blocks and
// parenthesised parts at any depth included. Without `everything` only the
// kinds Mistake and ClassName (what the prompt notes); with it also unclosed
// groups and incomplete statements (what --check reports). An unclosed group
// hides what follows it, as it does for the splitter.
std::vector<Finding> findMistakes(std::string_view text, bool everything);

// Hints for error reports; each gives "" when it has nothing to say.
// A line of one token that is no call (`x`, `exit`, `print("hi")`).
std::string hintForLoneToken(std::string_view token);
// A name that is not bound (`print("hi")` from `$print("hi")`).
std::string hintForUnboundName(std::string_view name);
// A compare, each, until or class whose block operand is not in braces;
// `lineText` is the line as written.
std::string hintForUnbracedBlock(std::string_view keyword, std::string_view lineText);

}  // namespace vork
