// lz77_fuzz.cpp - LZ77 streams: any bytes decompress or are refused with a
// message, and any bytes compress to a stream that decompresses back to them.
#include <cstdlib>

#include "builtins/codecs.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = vork::fuzz::asText(data, size);
  std::string error;
  auto restored = vork::lz77Decompress(input, error);
  if (!restored && error.empty()) std::abort();
  error.clear();
  auto back = vork::lz77Decompress(vork::lz77Compress(input), error);
  if (!back || *back != input) std::abort();
  return 0;
}
