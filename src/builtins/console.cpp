// console.cpp - the console builtins: print, input, getchar, setcurspos,
// _beep and the logo of werhatdasgemacht. All console traffic goes through
// host/console_io, which decides when output is flushed.
#include <string>

#include "builtins/handlers.h"
#include "support/console_io.h"
#include "support/interrupt.h"
#include "values/convert.h"

namespace vork::builtins {

namespace {

// The logo: three empty lines, then 23 lines of art (a V in a frame).
constexpr const char kLogo[] =
    "\n"
    "\n"
    "\n"
    " ,%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%,\n"
    "%(                                                 /%\n"
    "%(  (@@@@@@&.                           ,&@@@@@@/  /%\n"
    "%(   (@@@@@@&.                         ,&@@@@@@/   /%\n"
    "%(    (@@@@@@&.                       ,&@@@@@@/    /%\n"
    "%(     (@@@@@@&.                     ,&@@@@@@/     /%\n"
    "%(      (@@@@@@&.                   ,&@@@@@@/      /%\n"
    "%(       (@@@@@@&.                 ,&@@@@@@/       /%\n"
    "%(        (@@@@@@&.               ,&@@@@@@/        /%\n"
    "%(         (@@@@@@&.             ,&@@@@@@/         /%\n"
    "%(          (@@@@@@&.           ,&@@@@@@/          /%\n"
    "%(           (@@@@@@&.         ,&@@@@@@/           /%\n"
    "%(            (@@@@@@&.       ,&@@@@@@/            /%\n"
    "%(             (@@@@@@&.     ,&@@@@@@/             /%\n"
    "%(              (@@@@@@&.   ,&@@@@@@/              /%\n"
    "%(               (@@@@@@&. ,&@@@@@@/               /%\n"
    "%(                (@@@@@@& &@@@@@@/                /%\n"
    "%(                 (@@@@@@@@@@@@@/                 /%\n"
    "%(                   (@@@@@@@@@/                   /%\n"
    "%(                                                 /%\n"
    "%( * * * * * * * * * * * * * * * * * * * * * * * * /%\n"
    " *%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%*\n"
    "  #.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#\n";

constexpr const char kCredit[] = "-----Was made by Quorlen in 2024-----";

// A line end. On a terminal it is shown at once; into a file or a pipe it is
// only buffered, since flushing every line would make printing slow.
void endLine() {
  writeOut("\n");
  if (stdoutIsTerminal()) flushOut();
}

}  // namespace

// print arg0 [mode]: the text form of arg0, then the ending that the mode
// selects: "r" a carriage return, "nah" nothing, anything else (or no mode) a
// line end. A mode bound with no Value counts as an empty text.
Ref print(CallArgs& args) {
  writeOut(toText(*args.need("arg0")));
  if (!args.has("arg1")) {
    endLine();
    return Value::make();
  }
  Ref modeValue = args.get("arg1");
  std::string mode = modeValue ? toText(*modeValue) : std::string();
  if (mode == "r")
    writeOut("\r");
  else if (mode != "nah")
    endLine();
  return Value::make();
}

// input: one line of standard input without its line end; "" at the end of
// input, and a later read there ends the program (exit code 0).
Ref input(CallArgs&) {
  std::string line;
  readLine(line);
  return Value::makeString(std::move(line));
}

// getchar: the next byte of a key press as a one-byte string. At the end of
// input there is no byte to give: the result is the empty string, and a
// later read there ends the program, as for input. A Ctrl-C while it waits
// stops the code here, so that the report names this line rather than the
// next one.
Ref getchar(CallArgs&) {
  int key = readKey();
  if (key < 0 && interruptRequested()) raiseInterrupted();
  if (key < 0) return Value::makeString("");
  return Value::makeString(std::string(1, static_cast<char>(key)));
}

// setcurspos column row: the ANSI cursor-position command, row first.
Ref setcurspos(CallArgs& args) {
  std::int64_t column = toInteger(*args.need("arg0"));
  std::int64_t row = toInteger(*args.need("arg1"));
  writeOut("\x1b[" + integerToText(row) + ";" + integerToText(column) + "H");
  return Value::make();
}

// _beep: the BEL byte, sent at once on a terminal so that it sounds now.
Ref beep(CallArgs&) {
  writeOut("\a");
  if (stdoutIsTerminal()) flushOut();
  return Value::make();
}

// werhatdasgemacht: the logo, an empty line and the credit line.
Ref werhatdasgemacht(CallArgs&) {
  writeOut(std::string_view(kLogo, sizeof kLogo - 1));
  writeOut("\n");
  writeOut(kCredit);
  endLine();
  return Value::make();
}

}  // namespace vork::builtins
