// codecs.h - the byte codecs behind the base64 and LZ77 builtins, as plain
// functions on byte strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vork {

// Standard base64 (RFC 4648 section 4), no line breaks.
std::string base64Encode(std::string_view bytes);
// Decodes base64 text. On failure returns nullopt and sets `error` to one of
// the three fixed decoder messages.
std::optional<std::string> base64Decode(std::string_view text, std::string& error);

// The LZ77 stream: token count (u64 LE), then per token offset (i32 LE),
// length (i32 LE), literal byte. Window 4096, matches 1..18 bytes.
std::string lz77Compress(std::string_view bytes);
// Restores a stream. A malformed stream returns nullopt with `error` set.
std::optional<std::string> lz77Decompress(std::string_view stream, std::string& error);

}  // namespace vork
