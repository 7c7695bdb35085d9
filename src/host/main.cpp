// main.cpp - the vork program. Command-line arguments are ignored.
#include "host/entry.h"
#include "support/process.h"

int main() {
  int code = vork::runInterpreter();
  vork::exitProcess(code);
}
