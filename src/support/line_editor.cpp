// line_editor.cpp - line editing with libedit (BSD editline), the one place
// that talks to it (see line_editor.h).
//
// The history lives in kHistoryFile in the folder the program was started in
// (beside SLB.BUF), at most kHistoryLines lines; it is written after every
// line, so nothing is lost however the process ends. A history file that
// cannot be read or written is simply not used.
//
// The prompt: the program has already printed it (the REPL writes its prompt
// with "nah"). The editor must know it to redraw the line while it is edited,
// so the cursor goes back to the start of the line and the editor prints the
// same text again as its prompt. Colour sequences are marked as taking no
// room; a line holding other control sequences (cursor movement) cannot be
// redrawn faithfully and is left as it is, with no prompt given.
//
// libedit is not linked into the program: it is loaded with dlopen the first
// time a line is read at a terminal, so a script run from a file or a pipe
// does not pay for loading it (and the terminal libraries behind it) at
// start. Its header is still used, for the constants and for the exact type
// of every function pointer. When it cannot be loaded, or was not built in
// (the fuzzing build), every read reports Unavailable and console_io reads
// byte for byte.
#include "support/line_editor.h"

#ifdef VORK_LINE_EDITOR

#include <dlfcn.h>
#include <errno.h>
#include <histedit.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/interrupt.h"

namespace vork {

namespace {

constexpr const char kHistoryFile[] = ".vork_history";
constexpr int kHistoryLines = 1000;
// Marks the start and end of prompt bytes that take no room on the screen.
constexpr char kNoRoom = '\1';

// The shared object loaded on first use, by its versioned name (the
// unversioned one exists only where the development package is installed).
constexpr const char* kLibedit = "libedit.so.2";

// Every libedit function this file calls, each listed once: the list
// declares the pointers and drives their look-up.
#define VORK_LIBEDIT_FUNCTIONS(X) \
  X(el_init)                      \
  X(el_get)                       \
  X(el_set)                       \
  X(el_source)                    \
  X(el_gets)                      \
  X(el_resize)                    \
  X(el_line)                      \
  X(el_insertstr)                 \
  X(history_init)                 \
  X(history)

// The loaded functions, named as in the header; valid for the rest of the
// process once found (the library is never unloaded).
struct Api {
#define VORK_DECLARE_POINTER(name) decltype(&::name) name = nullptr;
  VORK_LIBEDIT_FUNCTIONS(VORK_DECLARE_POINTER)
#undef VORK_DECLARE_POINTER
};

Api api;

// Loads libedit and finds its functions; false (and nothing kept) when the
// library cannot be loaded or lacks one of them. Called once, by editor().
bool loadLibedit() {
  void* library = dlopen(kLibedit, RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  bool complete = true;
#define VORK_FIND_FUNCTION(name)                                          \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name)); \
  complete = complete && api.name;
  VORK_LIBEDIT_FUNCTIONS(VORK_FIND_FUNCTION)
#undef VORK_FIND_FUNCTION
  if (complete) return true;
  api = Api{};
  dlclose(library);
  return false;
}

std::string startFolder() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Taken before anything can change the working directory (`_cd`).
const std::string historyPath = [] {
  std::string folder = startFolder();
  return folder.empty() ? std::string() : folder + "/" + kHistoryFile;
}();

// The character set the typed bytes are in: the user's, and UTF-8 when the
// environment names none (the plain "C" locale would make the editor refuse
// every byte above 127). Used only by the editor, as the thread's locale
// while it reads: number formatting elsewhere stays in the "C" locale.
locale_t typingLocale() {
  static locale_t chosen = [] {
    locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user && std::strcmp(::nl_langinfo_l(CODESET, user), "ANSI_X3.4-1968") != 0) return user;
    if (user) ::freelocale(user);
    locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8 ? utf8 : static_cast<locale_t>(0);
  }();
  return chosen;
}

// Switches the calling thread to the typing locale for one scope.
struct TypingLocale {
  locale_t previous = static_cast<locale_t>(0);
  TypingLocale() {
    if (locale_t l = typingLocale()) previous = ::uselocale(l);
  }
  ~TypingLocale() {
    if (previous) ::uselocale(previous);
  }
};

struct Editor {
  EditLine* el = nullptr;
  History* history = nullptr;
  std::string prompt;  // handed to libedit through promptOf
  // The completion of the line being read (null: Tab is an ordinary key),
  // and the word the last Tab could take no further: a second Tab on it
  // lists the candidates.
  const Completer* complete = nullptr;
  std::string stuckWord;
};

Editor* editorOf(EditLine* el) {
  Editor* e = nullptr;
  api.el_get(el, EL_CLIENTDATA, &e);
  return e;
}

char* promptOf(EditLine* el) {
  return editorOf(el)->prompt.data();
}

int columns(EditLine* el);

// Writes the candidates below the line, in columns across the terminal.
void listCandidates(EditLine* el, std::vector<std::string> candidates) {
  std::sort(candidates.begin(), candidates.end());
  std::size_t widest = 0;
  for (const std::string& c : candidates) widest = std::max(widest, c.size());
  std::size_t width = widest + 2;
  std::size_t perLine = std::max<std::size_t>(1, static_cast<std::size_t>(columns(el)) / width);
  std::string text = "\n";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    bool last = (i + 1) % perLine == 0 || i + 1 == candidates.size();
    text += candidates[i];
    text += last ? std::string("\n") : std::string(width - candidates[i].size(), ' ');
  }
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// The Tab key (see readEditedLine).
unsigned char completeWord(EditLine* el, int) {
  Editor* e = editorOf(el);
  if (!e->complete || !*e->complete) {
    api.el_insertstr(el, "\t");
    return CC_REFRESH;
  }
  const LineInfo* info = api.el_line(el);
  std::string_view before(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
  Completion c = (*e->complete)(before);
  if (c.candidates.empty() || c.wordLength > before.size()) return CC_REFRESH_BEEP;
  std::string word(before.substr(before.size() - c.wordLength));
  std::string common = c.candidates[0];
  for (const std::string& candidate : c.candidates) {
    std::size_t n = 0;
    while (n < common.size() && n < candidate.size() && common[n] == candidate[n]) ++n;
    common.resize(n);
  }
  if (common.size() < word.size() || common.compare(0, word.size(), word) != 0)
    return CC_REFRESH_BEEP;
  std::string rest = common.substr(word.size());
  if (c.candidates.size() == 1) rest += c.closer;
  if (!rest.empty()) {
    e->stuckWord.clear();
    api.el_insertstr(el, rest.c_str());
    return CC_REFRESH;
  }
  if (e->stuckWord != std::string(before)) {
    e->stuckWord = std::string(before);
    return CC_REFRESH_BEEP;
  }
  listCandidates(el, std::move(c.candidates));
  return CC_REDISPLAY;
}

// Loads and starts libedit once; nothing when the terminal type is unknown
// (libedit would complain on standard error and guess) or the library cannot
// be loaded.
Editor* editor() {
  static Editor* made = []() -> Editor* {
    const char* term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0) return nullptr;
    if (!loadLibedit()) return nullptr;
    TypingLocale typing;
    auto* e = new Editor;
    e->el = api.el_init("vork", stdin, stdout, stderr);
    e->history = api.history_init();
    if (!e->el || !e->history) return nullptr;
    HistEvent ev;
    api.history(e->history, &ev, H_SETSIZE, kHistoryLines);
    api.history(e->history, &ev, H_SETUNIQUE, 1);
    if (!historyPath.empty()) api.history(e->history, &ev, H_LOAD, historyPath.c_str());
    api.el_set(e->el, EL_CLIENTDATA, e);
    api.el_set(e->el, EL_EDITOR, "emacs");
    api.el_set(e->el, EL_PROMPT_ESC, promptOf, kNoRoom);
    api.el_set(e->el, EL_HIST, api.history, e->history);
    api.el_set(e->el, EL_BIND, "^R", "em-inc-search-prev", nullptr);
    api.el_set(e->el, EL_ADDFN, "vork-complete", "Complete the word before the cursor",
               completeWord);
    api.el_set(e->el, EL_BIND, "^I", "vork-complete", nullptr);
    api.el_source(e->el, nullptr);  // the user's ~/.editrc, when there is one
    return e;
  }();
  return made;
}

// The width of the terminal in columns (80 when it cannot be told).
int columns(EditLine* el) {
  int cols = 0;
  if (api.el_get(el, EL_GETTC, "co", &cols) != 0 || cols <= 0) cols = 80;
  return cols;
}

// Turns the text shown on the current line into the editor's prompt; false
// when it cannot be redrawn (see the header comment).
bool promptFromShownLine(std::string_view shown, int width, std::string& prompt) {
  std::size_t cr = shown.rfind('\r');
  if (cr != std::string_view::npos) shown.remove_prefix(cr + 1);
  prompt.clear();
  int room = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    auto c = static_cast<unsigned char>(shown[i]);
    if (c == '\a') continue;  // a bell already rang; redrawing must not ring it again
    if (c == 0x1b) {
      // A colour: ESC [ digits and ';' ... 'm'.
      std::size_t end = i + 1;
      if (end >= shown.size() || shown[end] != '[') return false;
      ++end;
      while (end < shown.size() &&
             (std::isdigit(static_cast<unsigned char>(shown[end])) || shown[end] == ';'))
        ++end;
      if (end >= shown.size() || shown[end] != 'm') return false;
      prompt += kNoRoom;
      prompt.append(shown.substr(i, end + 1 - i));
      prompt += kNoRoom;
      i = end;
      continue;
    }
    if (c < 0x20 || c == 0x7f) return false;
    if ((c & 0xC0) != 0x80) ++room;  // one column per character (UTF-8 lead byte)
    prompt += static_cast<char>(c);
  }
  return room < width;  // a prompt that wraps cannot be redrawn from its start
}

}  // namespace

void rememberEditedLine(const std::string& entry) {
  Editor* e = editor();
  if (!e || entry.empty()) return;
  TypingLocale typing;
  HistEvent ev;
  api.history(e->history, &ev, H_ENTER, entry.c_str());
  if (!historyPath.empty()) api.history(e->history, &ev, H_SAVE, historyPath.c_str());
}

EditedLine readEditedLine(std::string_view shownLine, std::string& out, const Completer* complete) {
  Editor* e = editor();
  if (!e) return EditedLine::Unavailable;
  TypingLocale typing;
  out.clear();
  e->complete = complete;
  e->stuckWord.clear();
  struct Forget {
    Editor* e;
    ~Forget() { e->complete = nullptr; }
  } forget{e};
  api.el_resize(e->el);  // the window may have changed size since the last line
  if (promptFromShownLine(shownLine, columns(e->el), e->prompt) && !e->prompt.empty()) {
    std::fputs("\r", stdout);  // the editor prints the prompt again, over itself
  } else {
    e->prompt.clear();
  }
  for (;;) {
    int count = 0;
    const char* line = api.el_gets(e->el, &count);
    if (line && count > 0) {
      out.assign(line, static_cast<std::size_t>(count));
      if (out.back() == '\n') out.pop_back();
      return EditedLine::Line;
    }
    // A Ctrl-C (or SIGTERM, SIGHUP) while the line was typed: the editor
    // may report it as a failed read with errno already changed by its own
    // clean-up, so the flag decides, not errno.
    if (interruptRequested()) return EditedLine::Cancelled;
    if (count < 0 && errno == EINTR) continue;  // another signal that was handled
    return EditedLine::End;
  }
}

}  // namespace vork

#else  // no line editor built in

namespace vork {

EditedLine readEditedLine(std::string_view, std::string&, const Completer*) {
  return EditedLine::Unavailable;
}

void rememberEditedLine(const std::string&) {}

}  // namespace vork

#endif
