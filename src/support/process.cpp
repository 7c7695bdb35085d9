// process.cpp - the one way the program ends itself.
#include "support/process.h"

#include <cstdio>
#include <cstdlib>

#include "support/console_io.h"

namespace vork {

void exitProcess(int code) {
  flushOut();
  settleConsoleAtExit(code != 0);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace vork
