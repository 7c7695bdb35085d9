// main.cpp - the vork program. Command-line arguments are ignored.
#include "host/entry.h"
#include "host/output.h"

int main() {
  int code = vork::runInterpreter();
  vork::exitProcess(code);
}
