// pending_stubs.cpp - weak stand-ins for builtins whose units are not in the
// build yet; a unit's real definitions replace them at link time.
#include "builtins/handlers.h"
#include "host/output.h"

#define VORK_PENDING(fn)                      \
  __attribute__((weak)) Ref fn(CallArgs& a) { \
    a.fail("not available yet");              \
  }

namespace vork::builtins {
VORK_PENDING(print)
VORK_PENDING(input)
VORK_PENDING(getchar)
VORK_PENDING(setcurspos)
VORK_PENDING(beep)
VORK_PENDING(werhatdasgemacht)
VORK_PENDING(readFile)
VORK_PENDING(writeFile)
VORK_PENDING(readBinFile)
VORK_PENDING(writeBinFile)
VORK_PENDING(makeDir)
VORK_PENDING(remove)
VORK_PENDING(listDir)
VORK_PENDING(exists)
VORK_PENDING(changeDir)
VORK_PENDING(isDir)
VORK_PENDING(whereAmI)
VORK_PENDING(base64Encode)
VORK_PENDING(base64Decode)
VORK_PENDING(lz77Compress)
VORK_PENDING(lz77Decompress)
VORK_PENDING(initWindow)
VORK_PENDING(closeWindow)
VORK_PENDING(getKey)
VORK_PENDING(setPixel)
VORK_PENDING(windowUpdate)
}  // namespace vork::builtins
