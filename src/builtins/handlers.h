// handlers.h - every native function of the BuiltinTable, grouped by the unit
// that defines it. The registry (registry.cpp) binds them to their names.
#pragma once

#include "builtins/registry.h"

namespace vork::builtins {

// console.cpp
Ref print(CallArgs&);
Ref input(CallArgs&);
Ref getchar(CallArgs&);
Ref setcurspos(CallArgs&);
Ref beep(CallArgs&);
Ref werhatdasgemacht(CallArgs&);

// introspection.cpp
Ref typeOf(CallArgs&);
Ref size(CallArgs&);
Ref chr(CallArgs&);
Ref linvert(CallArgs&);
Ref usedMemory(CallArgs&);
Ref getVars(CallArgs&);
Ref hasAttr(CallArgs&);
Ref getAttr(CallArgs&);
Ref setAttr(CallArgs&);
// The integer Value `size` and `_USEDMEMORY` give for a count of n.
Ref countOf(std::size_t n);

// conversions.cpp
Ref turn(CallArgs&);
Ref str(CallArgs&);
Ref toInt(CallArgs&);
Ref toFloat(CallArgs&);
Ref func(CallArgs&);
Ref list(CallArgs&);
Ref bytes(CallArgs&);

// textforms.cpp
Ref encodeList(CallArgs&);
Ref encodeBytes(CallArgs&);
Ref decodeBytes(CallArgs&);
Ref saveClass(CallArgs&);

// filesystem.cpp
Ref readFile(CallArgs&);
Ref writeFile(CallArgs&);
Ref readBinFile(CallArgs&);
Ref writeBinFile(CallArgs&);
Ref makeDir(CallArgs&);
Ref remove(CallArgs&);
Ref listDir(CallArgs&);
Ref exists(CallArgs&);
Ref changeDir(CallArgs&);
Ref isDir(CallArgs&);
Ref whereAmI(CallArgs&);

// base64.cpp
Ref base64Encode(CallArgs&);
Ref base64Decode(CallArgs&);

// lz77.cpp
Ref lz77Compress(CallArgs&);
Ref lz77Decompress(CallArgs&);

// window.cpp
Ref initWindow(CallArgs&);
Ref closeWindow(CallArgs&);
Ref getKey(CallArgs&);
Ref setPixel(CallArgs&);
Ref windowUpdate(CallArgs&);

// execution/evalbuiltins.cpp (they evaluate: list and class text is read
// with the expression evaluator)
Ref eval(CallArgs&);
Ref setArgMap(CallArgs&);
Ref decodeList(CallArgs&);
Ref reconstructClass(CallArgs&);

}  // namespace vork::builtins
