// base64.cpp - the base64 codec (standard alphabet, "=" padding, no line
// breaks) and the `_base64encode` / `_base64decode` builtins.
//
// The bootstrap carries the REPL script as base64 and the REPL keeps its
// library snapshot in base64, so the decoder runs on every fresh start. Both
// directions are table driven: the encoder needs no masking, the decoder
// turns a group of four characters into three bytes with four lookups and one
// comparison that also catches every invalid character.
#include <array>
#include <cstdint>

#include "builtins/codecs.h"
#include "builtins/handlers.h"
#include "values/convert.h"

namespace vork {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encoder tables indexed by a whole byte. kFirstChar[b] is the character for
// the top six bits of b; kLowChar[b] is the character for the low six bits, so
// the middle characters can be looked up with the neighbouring byte's bits
// shifted in and the overflow simply falling off the byte.
struct EncodeTables {
  std::array<char, 256> firstChar{};
  std::array<char, 256> lowChar{};
};

constexpr EncodeTables makeEncodeTables() {
  EncodeTables t;
  for (int b = 0; b < 256; ++b) {
    t.firstChar[b] = kAlphabet[b >> 2];
    t.lowChar[b] = kAlphabet[b & 63];
  }
  return t;
}

constexpr EncodeTables kEncode = makeEncodeTables();

// Every byte that is not an alphabet character maps to this: bits 0..24 set.
// A valid group only ever sets bits 0..23, so OR-ing four entries gives a word
// above kLargestValidGroup exactly when one of the four characters is invalid.
constexpr std::uint32_t kInvalidEntry = (1u << 25) - 1;
constexpr std::uint32_t kLargestValidGroup = (1u << 25) - 2;

// Decoder tables, one per position in a group of four characters. Each entry
// holds the character's six bits already moved to where they land in the
// three output bytes: byte 0 of the word is the first output byte, byte 1 the
// second and byte 2 the third.
struct DecodeTables {
  std::array<std::array<std::uint32_t, 256>, 4> at{};
};

constexpr DecodeTables makeDecodeTables() {
  DecodeTables t;
  for (auto& table : t.at) table.fill(kInvalidEntry);
  for (std::uint32_t v = 0; v < 64; ++v) {
    auto c = static_cast<unsigned char>(kAlphabet[v]);
    t.at[0][c] = v << 2;                             // out0 bits 7..2
    t.at[1][c] = (v >> 4) | ((v & 15) << 12);        // out0 bits 1..0, out1 bits 7..4
    t.at[2][c] = ((v >> 2) << 8) | ((v & 3) << 22);  // out1 bits 3..0, out2 bits 7..6
    t.at[3][c] = v << 16;                            // out2 bits 5..0
  }
  return t;
}

constexpr DecodeTables kDecode = makeDecodeTables();

inline unsigned char byteAt(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

// The combined table word of the first `count` characters starting at `at`.
inline std::uint32_t groupWord(std::string_view text, std::size_t at, int count) {
  std::uint32_t word = 0;
  for (int k = 0; k < count; ++k) word |= kDecode.at[k][byteAt(text, at + k)];
  return word;
}

const char kBadSize[] = "Invalid base64 encoded data - Size not divisible by 4";
const char kBadPadding[] = "Invalid base64 encoded data - Found more than 2 padding signs";
const char kBadCharacter[] = "Invalid base64 encoded data - Invalid character";

}  // namespace

std::string base64Encode(std::string_view bytes) {
  const std::size_t n = bytes.size();
  std::string out((n + 2) / 3 * 4, '\0');
  char* w = out.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    unsigned b0 = byteAt(bytes, i), b1 = byteAt(bytes, i + 1), b2 = byteAt(bytes, i + 2);
    *w++ = kEncode.firstChar[b0];
    *w++ = kEncode.lowChar[((b0 << 4) | (b1 >> 4)) & 0xFF];
    *w++ = kEncode.lowChar[((b1 << 2) | (b2 >> 6)) & 0xFF];
    *w++ = kEncode.lowChar[b2];
  }
  if (n - i == 1) {
    unsigned b0 = byteAt(bytes, i);
    *w++ = kEncode.firstChar[b0];
    *w++ = kEncode.lowChar[(b0 << 4) & 0xFF];
    *w++ = '=';
    *w++ = '=';
  } else if (n - i == 2) {
    unsigned b0 = byteAt(bytes, i), b1 = byteAt(bytes, i + 1);
    *w++ = kEncode.firstChar[b0];
    *w++ = kEncode.lowChar[((b0 << 4) | (b1 >> 4)) & 0xFF];
    *w++ = kEncode.lowChar[(b1 << 2) & 0xFF];
    *w++ = '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text, std::string& error) {
  const std::size_t m = text.size();
  if (m == 0) return std::string();
  if (m % 4 != 0) {
    error = kBadSize;
    return std::nullopt;
  }
  // Padding is counted among the last four characters, wherever it stands.
  std::size_t padding = 0;
  for (std::size_t k = m - 4; k < m; ++k) padding += text[k] == '=';
  if (padding > 2) {
    error = kBadPadding;
    return std::nullopt;
  }

  std::string out(m / 4 * 3 - padding, '\0');
  char* w = out.data();
  const std::size_t fullGroups = padding == 0 ? m / 4 : m / 4 - 1;
  for (std::size_t g = 0; g < fullGroups; ++g) {
    std::uint32_t word = groupWord(text, g * 4, 4);
    if (word > kLargestValidGroup) {
      error = kBadCharacter;
      return std::nullopt;
    }
    *w++ = static_cast<char>(word & 0xFF);
    *w++ = static_cast<char>((word >> 8) & 0xFF);
    *w++ = static_cast<char>((word >> 16) & 0xFF);
  }
  if (padding > 0) {
    // The last group yields 3 - padding bytes from its first 4 - padding
    // characters; the rest of the group is not looked at.
    const int used = 4 - static_cast<int>(padding);
    std::uint32_t word = groupWord(text, m - 4, used);
    if (word > kLargestValidGroup) {
      error = kBadCharacter;
      return std::nullopt;
    }
    for (int k = 0; k < used - 1; ++k) *w++ = static_cast<char>((word >> (8 * k)) & 0xFF);
  }
  return out;
}

namespace builtins {

Ref base64Encode(CallArgs& args) {
  return Value::makeString(vork::base64Encode(toText(*args.need("arg0"))));
}

Ref base64Decode(CallArgs& args) {
  std::string error;
  std::optional<std::string> bytes = vork::base64Decode(toText(*args.need("arg0")), error);
  if (!bytes) args.fail(error);
  return Value::makeString(std::move(*bytes));
}

}  // namespace builtins

}  // namespace vork
