// library.cpp - `__restorelib snapshot`: rebuilds `lib` from a snapshot text,
// all or nothing.
//
// The snapshot is the list text of two lists of quoted strings: the file
// names, and the base64 text of each file. It is checked and decoded whole
// before anything is written. The files then go into the temporary folder
// ".lib-restore" beside `lib`, which is renamed to `lib` once every file is
// written. Any failure (a damaged snapshot, bad base64, a name that is not a
// text, a failed write, a Ctrl-C between files) removes the temporary folder
// and raises an error saying what failed; `lib` then does not exist, so the
// next start takes no snapshot of a partial library over SLB.BUF.
//
// The snapshot is read without the evaluator: only quoted strings count as
// items. Nothing in the file is run, and a damaged file (an unclosed quote or
// parenthesis) is reported instead of ending the process as the splitter
// would.
#include "host/library.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/codecs.h"
#include "builtins/files.h"
#include "builtins/registry.h"
#include "front/splitter.h"
#include "support/console_io.h"
#include "support/interrupt.h"
#include "values/convert.h"

namespace vork {

namespace {

constexpr const char* kLibrary = "lib";
constexpr const char* kTempFolder = ".lib-restore";

[[noreturn]] void failRestore(CallArgs& args, const std::string& reason) {
  args.fail("cannot restore the library: " + reason);
}

struct LibraryFile {
  std::string name;
  std::string content;
};

// The non-empty tokens of a list text "(...)" whose groups all close.
std::vector<std::string> listItems(CallArgs& args, std::string_view text, const char* what) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')')
    failRestore(args, "the snapshot is damaged: " + std::string(what) + " is not a list");
  std::string_view inner = innerText(text);
  LineList lines;
  try {
    lines = splitLines(inner);
  } catch (const UnclosedGroup&) {
    failRestore(args, "the snapshot is damaged: a quote or parenthesis in " + std::string(what) +
                          " is not closed");
  }
  std::vector<std::string> items;
  for (std::string_view token : lines.lines[0])
    if (!token.empty()) items.emplace_back(token);
  return items;
}

// The strings of a list text of quoted strings.
std::vector<std::string> quotedStrings(CallArgs& args, std::string_view text, const char* what) {
  std::vector<std::string> strings;
  for (const std::string& item : listItems(args, text, what)) {
    if (item.size() < 2 || item.front() != '"' || item.back() != '"')
      failRestore(args, "the snapshot is damaged: item " + std::to_string(strings.size()) + " of " +
                            what + " is " + (item.front() == '(' ? "a list" : "'" + item + "'") +
                            ", not a quoted text");
    strings.emplace_back(innerText(item));
  }
  return strings;
}

// A name that stays inside `lib`: not empty, not "." or "..", no separator.
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

// The files of the snapshot, decoded. Unsafe names are skipped with a line
// on standard output (as before: a crafted snapshot must not write outside
// `lib`); everything else that is wrong fails.
std::vector<LibraryFile> readSnapshot(CallArgs& args, std::string_view snapshot) {
  std::vector<std::string> halves = listItems(args, snapshot, "the snapshot");
  if (halves.size() != 2)
    failRestore(args, "the snapshot is damaged: it holds " + std::to_string(halves.size()) +
                          " items instead of the two lists of names and contents");
  std::vector<std::string> names = quotedStrings(args, halves[0], "the names");
  std::vector<std::string> contents = quotedStrings(args, halves[1], "the contents");
  if (names.size() != contents.size())
    failRestore(args, "the snapshot is damaged: it holds " + std::to_string(names.size()) +
                          " names but " + std::to_string(contents.size()) + " contents");
  std::vector<LibraryFile> files;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!plainName(names[i])) {
      writeOut("skipping unsafe name in snapshot: " + names[i] + "\n");
      continue;
    }
    std::string error;
    std::optional<std::string> content = base64Decode(contents[i], error);
    if (!content) failRestore(args, "the content of '" + names[i] + "' in the snapshot: " + error);
    files.push_back({names[i], std::move(*content)});
  }
  return files;
}

// The temporary folder; removed when it goes unless it was renamed.
struct TempFolder {
  bool made = false;
  ~TempFolder() { remove(); }
  void remove() {
    std::string failedAt;
    if (made) removePathTree(kTempFolder, failedAt);
    made = false;
  }
};

[[noreturn]] void failOn(CallArgs& args, const std::string& what, int err) {
  failRestore(args, what + ": " + std::strerror(err));
}

Ref restoreLibrary(CallArgs& args) {
  struct stat st;
  if (::lstat(kLibrary, &st) == 0)
    failRestore(args, S_ISDIR(st.st_mode) ? "the folder 'lib' exists already"
                                          : "something that is not a folder is in the "
                                            "way at 'lib'");
  std::vector<LibraryFile> files = readSnapshot(args, toText(*args.need("arg0")));

  TempFolder temp;
  std::string failedAt;
  int err = removePathTree(kTempFolder, failedAt);  // left by a restore that was killed
  if (err != 0) failOn(args, "cannot remove the old '" + failedAt + "'", err);
  if (::mkdir(kTempFolder, 0777) != 0) failOn(args, "cannot create '.lib-restore'", errno);
  temp.made = true;
  for (const LibraryFile& file : files) {
    std::string path = std::string(kTempFolder) + "/" + file.name;
    if (!interruptRequested()) err = writeNewFile(path, file.content);
    // A Ctrl-C between files, or one that cut a write short.
    if (interruptRequested()) {
      temp.remove();  // a SIGTERM ends the process without unwinding
      raiseInterrupted();
    }
    if (err != 0) failOn(args, "cannot write '" + path + "'", err);
  }
  if (::rename(kTempFolder, kLibrary) != 0)
    failOn(args, "cannot rename '.lib-restore' to 'lib'", errno);
  temp.made = false;
  return Value::make();
}

}  // namespace

void registerLibraryRestore() {
  registerHostHelper("__restorelib", restoreLibrary);
}

}  // namespace vork
