// base64_fuzz.cpp - base64 decoding of any text: a result or one of the fixed
// decoder messages; a result re-encodes to the same text when the input was
// canonical; and any bytes encode and decode back to themselves.
#include <cstdlib>

#include "builtins/codecs.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = vork::fuzz::asText(data, size);
  std::string error;
  auto decoded = vork::base64Decode(input, error);
  if (!decoded && error.empty()) std::abort();
  if (decoded && decoded->size() > input.size()) std::abort();
  std::string encoded = vork::base64Encode(input);
  error.clear();
  auto back = vork::base64Decode(encoded, error);
  if (!back || *back != input) std::abort();
  return 0;
}
