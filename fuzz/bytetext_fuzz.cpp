// bytetext_fuzz.cpp - byte text ("decodebytes"): any text decodes or raises
// an error; whatever decoded has one byte per three characters, and encoding
// bytes and decoding the text gives the bytes back.
#include <cstdlib>

#include "fuzz_support.h"
#include "support/errors.h"
#include "values/textforms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = vork::fuzz::asText(data, size);
  try {
    std::string bytes = vork::decodeByteText(input);
    if (bytes.size() > input.size() / 3 + 1) std::abort();
  } catch (const vork::VorkError&) {
  }
  if (vork::decodeByteText(vork::encodeByteText(input)) != input) std::abort();
  return 0;
}
