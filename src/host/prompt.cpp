// prompt.cpp - the REPL prompt's own line (see prompt.h).
#include "host/prompt.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "builtins/registry.h"
#include "front/splitter.h"
#include "support/console_io.h"
#include "syntax/mistakes.h"

namespace vork {

namespace {

constexpr const char* kKeywords[] = {"compare", "each",  "until", "end",  "add",   "remove", "list",
                                     "where",   "index", "exec",  "also", "class", "delete"};

bool isNameChar(char c) {
  // The cast matters because isalnum is undefined for negative char values, which bytes above 127
  // can be.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The scripts `also` finds in lib and in the working folder.
std::vector<std::string> scriptNames() {
  // The set sorts the names and offers a script present in both folders once.
  std::set<std::string> names;
  for (const char* folder : {"lib", "."}) {
    std::error_code ec;
    // With the error_code forms a missing or unreadable folder sets ec and ends its own scan
    // instead of throwing into the prompt.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::string file = it->path().filename().string();
      constexpr std::string_view kSuffix = ".VORK";
      // The strict size test drops a file called just ".VORK", whose script name would be empty.
      if (file.size() > kSuffix.size() && file.ends_with(kSuffix))
        names.insert(file.substr(0, file.size() - kSuffix.size()));
    }
  }
  return {names.begin(), names.end()};
}

// The names the caller sees that a person can type.
std::vector<std::string> visibleNames(CallArgs& args) {
  std::set<std::string> names;
  args.all().walk([&](std::string_view name, const Ref&) {
    // A leading digit is refused here just as completeAtPrompt gives up on a word that starts with
    // one.
    if (!name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
        std::all_of(name.begin(), name.end(), isNameChar))
      names.insert(std::string(name));
  });
  return {names.begin(), names.end()};
}

Ref promptLine(CallArgs& args) {
  PromptReading how;
  how.needsMore = [](std::string_view text) { return leavesGroupOpen(text); };
  if (promptIsInteractive()) {
    std::vector<std::string> names = visibleNames(args);
    // The closure owns its names, gathered once per entry, while the script folders are read again
    // at each completion.
    how.complete = [names = std::move(names)](std::string_view before) {
      return completeAtPrompt(before, names, scriptNames());
    };
  }
  std::string entry;
  // The notes are worked out from the text before it runs and handed over for later; without a
  // terminal the mistake search is skipped.
  if (readPromptEntry(entry, how) == PromptRead::Entry)
    notePromptEntry(entry, promptIsInteractive() ? notesForEntry(entry) : std::string());
  return Value::makeString(std::move(entry));
}

}  // namespace

Completion completeAtPrompt(std::string_view before, const std::vector<std::string>& names,
                            const std::vector<std::string>& scripts) {
  Completion c;
  // Inside a double quote that follows `also`: a script's name.
  if (std::count(before.begin(), before.end(), '"') % 2 == 1) {
    // An odd count means the last quote is the open one.
    std::size_t quote = before.rfind('"');
    std::string_view head = before.substr(0, quote);
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.remove_suffix(1);
    // For `also "ma` the quote is at 5 and the trimmed head has 4 characters, so scripts are
    // offered. `also"ma` fails the first test for lack of a blank, and `xalso "ma` fails the last
    // because a name character precedes the keyword.
    bool afterAlso = head.size() < quote && head.size() >= 4 &&
                     head.substr(head.size() - 4) == "also" &&
                     (head.size() == 4 || !isNameChar(head[head.size() - 5]));
    if (!afterAlso) return c;
    std::string_view word = before.substr(quote + 1);
    // An empty word right after the quote has length 0 and matches every script.
    c.wordLength = word.size();
    c.closer.assign(1, '"');
    for (const std::string& s : scripts)
      if (s.starts_with(word)) c.candidates.push_back(s);
    return c;
  }
  std::size_t start = before.size();
  while (start > 0 && isNameChar(before[start - 1])) --start;
  std::string_view word = before.substr(start);
  // An empty word would match every name, so nothing is offered.
  if (word.empty() || std::isdigit(static_cast<unsigned char>(word[0]))) return c;
  c.wordLength = word.size();
  // A name spelled like a keyword is offered once.
  std::set<std::string> found;
  for (const std::string& n : names)
    if (n.starts_with(word)) found.insert(n);
  // A statement keyword begins a line.
  if (before.substr(0, start).find_first_not_of(" \t") == std::string_view::npos)
    for (const char* k : kKeywords)
      if (std::string_view(k).starts_with(word)) found.insert(k);
  c.candidates.assign(found.begin(), found.end());
  return c;
}

std::string notesForEntry(std::string_view entry) {
  std::string notes;
  bool severalLines = entry.find('\n') != std::string_view::npos;
  for (const Finding& f : findMistakes(entry, false)) {
    notes += severalLines ? "note (line " + std::to_string(f.line + 1) + "): " : "note: ";
    notes += f.message + "\n";
  }
  return notes;
}

void registerPromptReader() {
  registerHostHelper("__promptline", promptLine);
}

}  // namespace vork
