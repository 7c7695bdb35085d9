// listtext_fuzz.cpp - reading list text ("decodelist"): any text is either a
// list or an error, and a list that was read can be written as list text
// again. (There is no escaping in list text, so reading back what was written
// is not always possible: strings with quotes do not survive.)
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
      std::vector<vork::Ref> items = vork::readListText(text);
      (void)vork::writeListText(items);
    });
  });
  return 0;
}
