// classtext_fuzz.cpp - reading class text ("reconstructclass"): any text is
// either a class or an error; a class that was read writes back to class text.
#include "builtins/registry.h"
#include "execution/evaluator.h"
#include "fuzz_support.h"
#include "values/textforms.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vork::registerBuiltins();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = vork::fuzz::asText(data, size);
  vork::fuzz::runOnBigStack([&] {
    vork::fuzz::toleratingOrderlyEnds([&] {
      vork::Ref cls = vork::readClassData(text);
      (void)vork::writeClassText(*cls);
    });
  });
  return 0;
}
