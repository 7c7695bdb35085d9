// codecs_test.cpp - the base64 and LZ77 codecs: known vectors, the decoder
// failures, the exact LZ77 token choices, malformed streams, and the indexed
// LZ77 match search checked against a plain scan of the whole window.
#include "builtins/codecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "builtins/handlers.h"
#include "support/errors.h"
#include "values/value.h"

namespace vork {
namespace {

// --- base64 ---

const std::string kBadSize = "Invalid base64 encoded data - Size not divisible by 4";
// The failure table compares these texts for full equality, while the builtin test only searches
// for kBadSize inside the raised error's text. Rewording a message in the codec breaks the tests
// here.
const std::string kBadPadding = "Invalid base64 encoded data - Found more than 2 padding signs";
const std::string kBadCharacter = "Invalid base64 encoded data - Invalid character";

std::string decodeOk(std::string_view text) {
  std::string error;
  std::optional<std::string> out = base64Decode(text, error);
  EXPECT_TRUE(out.has_value()) << "decoding \"" << text << "\" failed: " << error;
  return out.value_or("<failed>");
}

// Plain lengths 0 to 6 meet each remainder modulo 3 at least twice, so groups ending in two signs,
// one sign and none are all covered in both directions.
TEST(Base64, Rfc4648VectorsBothWays) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64Encode(plain), encoded) << plain;
    EXPECT_EQ(decodeOk(encoded), plain) << encoded;
  }
}

TEST(Base64, DecoderFailuresCarryTheirFixedMessages) {
  // 57 bytes are 19 groups of three, hence 19 * 4 = 76 characters. A newline after them makes 77:
  // adding "Zm9v" gives 81 and fails on size, while adding "Zm9" gives 80, passes the size check
  // and fails on the newline itself.
  std::string valid76 = base64Encode(std::string(57, 'x'));  // exactly 76 characters
  const std::pair<std::string, std::string> cases[] = {
      {"Zg=", kBadSize},
      {"Zm9vY", kBadSize},
      {"Z=", kBadSize},  // the size is checked before the padding
      {valid76 + "\n" + "Zm9v", kBadSize},
      {valid76 + "\n" + "Zm9", kBadCharacter},  // a multiple of 4 again
      {"Z===", kBadPadding},
      {"====", kBadPadding},
      {"Zm9v=Z==", kBadPadding},  // counted wherever they stand in the last four
      {"Zm=v", kBadCharacter},    // one sign: three characters decoded, the third is "="
      {"=m9v", kBadCharacter},
      {"Zg==Zm9v", kBadCharacter},  // "=" before the last group
      {"Zg==Zm8=", kBadCharacter},
      {"Zm9 ", kBadCharacter},
      {"Zm-v", kBadCharacter},  // the URL-safe alphabet is not accepted
      {std::string("Zm\0v", 4), kBadCharacter},
      {"Zm9v\xffm9v", kBadCharacter},
      {"Z\x80==", kBadCharacter},
  };
  for (const auto& [text, message] : cases) {
    std::string error;
    EXPECT_FALSE(base64Decode(text, error).has_value()) << text;
    EXPECT_EQ(error, message) << text;
  }
}

TEST(Base64, UnusedBitsBeforePaddingAreIgnored) {
  // "Zg==" is "f" with the unused low four bits of 'g' clear; 'h'..'v' set them.
  for (char c : std::string("ghijklmnopqrstuv")) {
    // 'Z' is 25 and 'g' to 'v' are 32 to 47, whose top two bits are both 10, so the byte is 25 * 4
    // + 2 = 102, which is "f", for all sixteen.
    EXPECT_EQ(decodeOk(std::string("Z") + c + "=="), "f") << c;
  }
  // "Zm8=" is "fo"; the two unused bits of '8' (60) can be anything in 60..63.
  for (char c : std::string("89+/")) EXPECT_EQ(decodeOk(std::string("Zm") + c + "="), "fo") << c;
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Three starting phases put each byte in every position of a group.
  for (std::size_t skip = 0; skip < 3; ++skip) {
    // The three lengths 256, 255 and 254 leave remainders 1, 0 and 2 modulo 3, so the phases also
    // exercise each kind of padding.
    std::string data = all.substr(skip);
    std::string text = base64Encode(data);
    // Rounds up to whole groups: 256 bytes give 258 / 3 = 86 groups and 344 characters, while 255
    // and 254 bytes both give 340.
    EXPECT_EQ(text.size(), (data.size() + 2) / 3 * 4);
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    EXPECT_EQ(decodeOk(text), data);
  }
}

TEST(Base64, RandomDataRoundTripsAtEveryLength) {
  // A fixed seed makes the data the same on each run, so a length reported as failing can be
  // reproduced.
  std::mt19937 rng(7);
  for (std::size_t n = 0; n < 200; ++n) {
    std::string data(n, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    EXPECT_EQ(decodeOk(base64Encode(data)), data) << n;
  }
}

// --- LZ77: stream helpers ---

struct Token {
  // Distance back from the end of the output so far to the start of the copy. It is signed so that
  // the malformed streams below can carry negative values.
  std::int32_t offset;
  std::int32_t length;
  // The byte that follows the copy. Each token therefore stands for length + 1 bytes, and a token
  // of length 0 is a plain literal.
  unsigned char literal;
  bool operator==(const Token&) const = default;
};

// Lets gtest print tokens when a comparison fails; the literal is shown as a number because it may
// be an unprintable byte.
std::ostream& operator<<(std::ostream& os, const Token& t) {
  return os << "(" << t.offset << ", " << t.length << ", " << int(t.literal) << ")";
}

// Writes the low byte first: the value 2 at width 8 becomes a 2 followed by seven zero bytes.
// Bytes above the width are dropped.
void putLe(std::string& out, std::uint64_t v, int width) {
  for (int k = 0; k < width; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
}

// Inverse of putLe. The cast to unsigned char matters where char is signed: 0xff would otherwise
// widen to all ones and overwrite the higher bytes. The caller must make sure that at + width
// stays inside the string.
std::uint64_t getLe(const std::string& in, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int k = 0; k < width; ++k)
    v |= std::uint64_t{static_cast<unsigned char>(in[at + k])} << (8 * k);
  return v;
}

// Builds a stream by hand: an 8-byte count, then 9 bytes per token. The count is a separate
// argument so that a test can announce more or fewer records than it writes.
std::string streamOf(const std::vector<Token>& tokens, std::uint64_t announced) {
  std::string s;
  putLe(s, announced, 8);
  for (const Token& t : tokens) {
    putLe(s, static_cast<std::uint32_t>(t.offset), 4);
    putLe(s, static_cast<std::uint32_t>(t.length), 4);
    s.push_back(static_cast<char>(t.literal));
  }
  return s;
}
std::string streamOf(const std::vector<Token>& tokens) {
  return streamOf(tokens, tokens.size());
}

std::vector<Token> tokensOf(const std::string& stream) {
  EXPECT_GE(stream.size(), 8u);
  std::uint64_t n = getLe(stream, 0, 8);
  EXPECT_EQ(stream.size(), 8 + 9 * n);
  std::vector<Token> tokens;
  // The size expectation above does not end the function, so the second condition keeps the reads
  // inside the stream when the count is larger than the records present.
  for (std::size_t k = 0; k < n && 8 + 9 * k + 9 <= stream.size(); ++k) {
    std::size_t at = 8 + 9 * k;
    tokens.push_back({static_cast<std::int32_t>(getLe(stream, at, 4)),
                      static_cast<std::int32_t>(getLe(stream, at + 4, 4)),
                      static_cast<unsigned char>(stream[at + 8])});
  }
  return tokens;
}

std::string decompressOk(const std::string& stream) {
  std::string error;
  std::optional<std::string> out = lz77Decompress(stream, error);
  EXPECT_TRUE(out.has_value()) << error;
  return out.value_or("<failed>");
}

// The compressor exactly as the format defines it: every window position,
// farthest first, compared byte by byte; only a strictly longer match wins.
std::string referenceCompress(const std::string& p) {
  std::vector<Token> tokens;
  const std::size_t n = p.size();
  std::size_t pos = 0;
  while (pos < n) {
    // The window is the 4096 bytes before pos, or everything before it while pos is smaller.
    std::size_t s = pos >= 4096 ? pos - 4096 : 0;
    std::size_t bestLength = 0, bestFrom = 0;
    // i + j may run past pos, which allows overlapping copies, and j stops at n - 1 so that a byte
    // is left for the literal. For "aaaa" at pos 1, i = 0 matches two bytes, then 1 + 2 reaches 3
    // and stops; the token is (1, 2, 'a').
    for (std::size_t i = s; i < pos; ++i) {
      std::size_t j = 0;
      while (pos + j < n - 1 && j < 18 && p[i + j] == p[pos + j]) ++j;
      // Since i rises from the farthest position, the strict comparison leaves a tie with the
      // farther match. Using >= would pick the nearest and change the tokens.
      if (j > bestLength) {
        bestLength = j;
        bestFrom = i;
      }
    }
    std::int32_t offset = bestLength > 0 ? static_cast<std::int32_t>(pos - bestFrom) : 0;
    tokens.push_back({offset, static_cast<std::int32_t>(bestLength),
                      static_cast<unsigned char>(p[pos + bestLength])});
    // Skips the copied bytes and the literal after them.
    pos += bestLength + 1;
  }
  return streamOf(tokens);
}

std::vector<Token> literals(const std::string& text) {
  std::vector<Token> out;
  for (char c : text) out.push_back({0, 0, static_cast<unsigned char>(c)});
  return out;
}

std::vector<Token> concat(std::vector<Token> a, const std::vector<Token>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// --- LZ77: the compressor's choices ---

TEST(Lz77, WorkedExampleBytes) {
  const unsigned char expected[] = {2, 0, 0, 0, 0, 0, 0, 0,         // N = 2
                                    0, 0, 0, 0, 0, 0, 0, 0, 0x61,   // literal
                                    1, 0, 0, 0, 2, 0, 0, 0, 0x61};  // copy
  std::string stream = lz77Compress("aaaa");
  // The length is passed explicitly because the expected bytes contain zeros, which would end a C
  // string early.
  EXPECT_EQ(stream, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
  EXPECT_EQ(decompressOk(stream), "aaaa");
}

TEST(Lz77, EmptyAndSingleByte) {
  EXPECT_EQ(lz77Compress(""), std::string(8, '\0'));
  EXPECT_EQ(decompressOk(std::string(8, '\0')), "");
  std::string one = lz77Compress(std::string(1, '\xff'));
  // One record: 8 header bytes plus 9.
  EXPECT_EQ(one.size(), 17u);
  EXPECT_EQ(tokensOf(one), (std::vector<Token>{{0, 0, 0xff}}));
}

TEST(Lz77, ChosenTokens) {
  // With no repeated byte, the first copy can only come out as literals. In the doubled input, the
  // first match covers indexes 0 to 17 and takes index 18, 'i', as its literal; the 11 bytes from
  // 'j' to 't' form the second match.
  const std::string phrase = "0123456789abcdefghijklmnopqrst";  // 30 distinct bytes
  const struct {
    std::string input;
    std::vector<Token> tokens;
  } cases[] = {
      // runs: offset 1 overlapping itself, capped at 18, last byte a literal
      {std::string(40, 'a'), {{0, 0, 'a'}, {1, 18, 'a'}, {20, 18, 'a'}, {0, 0, 'a'}}},
      {"aaa", {{0, 0, 'a'}, {1, 1, 'a'}}},
      // two equally long matches: the farther one wins
      {"abcXabcYabcZ", concat(literals("abcX"), {{4, 3, 'Y'}, {8, 3, 'Z'}})},
      {"aXaYaZ", {{0, 0, 'a'}, {0, 0, 'X'}, {2, 1, 'Y'}, {4, 1, 'Z'}}},
      {"abXabYabZab", concat(literals("abX"), {{3, 2, 'Y'}, {6, 2, 'Z'}, {9, 1, 'b'}})},
      // a nearer, strictly longer match beats a farther one
      {"abcXabcdYabcdZ", concat(literals("abcX"), {{4, 3, 'd'}, {0, 0, 'Y'}, {5, 4, 'Z'}})},
      // a long repetition is cut into matches of at most 18
      {phrase + phrase + "!", concat(literals(phrase), {{30, 18, 'i'}, {30, 11, '!'}})},
  };
  for (const auto& c : cases) {
    std::string stream = lz77Compress(c.input);
    EXPECT_EQ(tokensOf(stream), c.tokens) << c.input;
    // Agreement with the reference also guards the hand-written tokens: a mistake in the table
    // shows up as a failure of the line above alone.
    EXPECT_EQ(stream, referenceCompress(c.input)) << c.input;
    EXPECT_EQ(decompressOk(stream), c.input) << c.input;
  }
}

TEST(Lz77, MatchesReachBackAtMost4096Bytes) {
  // Two bytes longer than the longest match, because the token that ends the filler may swallow
  // the 'A' as its literal. At distance 4096 the 4076 filler bytes split into 1 + 214 * 19 + 9, so
  // the last token copies 9 and takes 'A'; the 19 bytes from 'B' on still allow a match of 18 at
  // the same distance.
  const std::string block = "ABCDEFGHIJKLMNOPQRST";  // 20 bytes, none in the filler
  for (std::size_t distance : {4095u, 4096u, 4097u}) {
    std::string input = block + std::string(distance - block.size(), 'z') + block + "!";
    std::vector<Token> tokens = tokensOf(lz77Compress(input));
    bool reused = std::any_of(tokens.begin(), tokens.end(), [&](const Token& t) {
      return t.offset == static_cast<std::int32_t>(distance) && t.length >= 18;
    });
    EXPECT_EQ(reused, distance <= 4096) << distance;
    for (const Token& t : tokens) {
      EXPECT_LE(t.offset, 4096);
      EXPECT_LE(t.length, 18);
    }
    EXPECT_EQ(decompressOk(lz77Compress(input)), input);
  }
}

// --- LZ77: the indexed search against the plain scan ---

// Random text over a small alphabet, with stretches copied from earlier on
// (near and far, sometimes mutated) so that long and tied matches are common.
std::string randomInput(std::mt19937& rng, std::size_t n, unsigned alphabet, bool repetitive) {
  std::string s;
  while (s.size() < n) {
    if (repetitive && s.size() > 20 && rng() % 3 == 0) {
      // Reaches up to 5000 back, beyond the 4096 window, so some repeats are too far away to be
      // used.
      std::size_t back = 1 + rng() % std::min<std::size_t>(s.size(), 5000);
      std::size_t len = 1 + rng() % 40;
      std::size_t from = s.size() - back;
      // Reads each byte after the previous one was appended, so a stretch longer than back repeats
      // its own beginning, as an overlapping copy does.
      for (std::size_t k = 0; k < len && s.size() < n; ++k) s.push_back(s[from + k]);
      if (rng() % 2 && !s.empty()) s.back() = static_cast<char>(rng() % alphabet);
    } else {
      s.push_back(static_cast<char>(rng() % alphabet));
    }
  }
  return s;
}

TEST(Lz77, IndexedSearchChoosesLikeThePlainScan) {
  std::mt19937 rng(2024);
  const unsigned alphabets[] = {1, 2, 3, 4, 26, 256};
  // The values cluster around a full token of 18 + 1 bytes and around 4096, where the window start
  // begins to move.
  const std::size_t lengths[] = {0, 1, 2, 3, 4, 5, 19, 20, 21, 100, 4095, 4096, 4097, 4115, 9000};
  for (unsigned alphabet : alphabets) {
    for (std::size_t n : lengths) {
      for (bool repetitive : {false, true}) {
        std::string input = randomInput(rng, n, alphabet, repetitive);
        std::string stream = lz77Compress(input);
        ASSERT_EQ(stream, referenceCompress(input))
            << "alphabet " << alphabet << ", length " << n << ", repetitive " << repetitive;
        ASSERT_EQ(decompressOk(stream), input);
      }
    }
  }
  for (int seed = 0; seed < 200; ++seed) {
    std::mt19937 r(seed);
    std::string input = randomInput(r, r() % 300, 1 + r() % 5, r() % 2);
    ASSERT_EQ(lz77Compress(input), referenceCompress(input)) << "seed " << seed;
  }
}

TEST(Lz77, RandomBytesRoundTrip) {
  std::mt19937 rng(99);
  for (int round = 0; round < 20; ++round) {
    // Four successive rounds cover each pairing of small or full alphabet with repetitive or plain
    // text.
    std::string input = randomInput(rng, rng() % 30000, round % 2 ? 256 : 3, round % 4 < 2);
    input += std::string("\0\xff", 2);
    EXPECT_EQ(decompressOk(lz77Compress(input)), input) << round;
  }
}

// --- LZ77: decompression ---

TEST(Lz77, HandMadeStreamsRestore) {
  // An overlapping copy repeats bytes it has just produced; a literal-only
  // token's offset plays no part.
  EXPECT_EQ(decompressOk(streamOf({{0, 0, 'x'}, {1, 5, 'y'}, {77, 0, 'z'}})), "xxxxxxyz");
  // Copying 18 bytes from a source of two yields "ab" nine times.
  EXPECT_EQ(decompressOk(streamOf({{0, 0, 'a'}, {0, 0, 'b'}, {2, 18, 'c'}})),
            "ab" + std::string("ababababababababab") + "c");
}

TEST(Lz77, MalformedStreamsAreRejected) {
  // Restores to "aaab", so the cut and extended variants fail only because of the byte removed or
  // added.
  const std::string good = streamOf({{0, 0, 'a'}, {1, 2, 'b'}});
  const struct {
    std::string what;
    std::string stream;
  } cases[] = {
      {"empty", ""},
      {"short header", std::string(7, '\0')},
      {"missing record", streamOf({{0, 0, 'a'}}, 2)},
      {"cut record", good.substr(0, good.size() - 1)},
      {"extra bytes", good + "x"},
      {"header too small", streamOf({{0, 0, 'a'}, {0, 0, 'b'}}, 1)},
      {"huge count", streamOf({{0, 0, 'a'}}, ~std::uint64_t{0})},
      {"count just past the records", streamOf({{0, 0, 'a'}}, 1 + (std::uint64_t{1} << 63))},
      {"copy from empty output", streamOf({{1, 1, 'a'}})},
      {"offset zero", streamOf({{0, 0, 'a'}, {0, 1, 'b'}})},
      {"offset past the start", streamOf({{0, 0, 'a'}, {2, 1, 'b'}})},
      {"negative offset", streamOf({{0, 0, 'a'}, {-1, 1, 'b'}})},
      {"most negative offset", streamOf({{0, 0, 'a'}, {INT32_MIN, 1, 'b'}})},
      {"negative length", streamOf({{0, 0, 'a'}, {1, -1, 'b'}})},
      {"length 19", streamOf({{0, 0, 'a'}, {1, 19, 'b'}})},
      {"huge length", streamOf({{0, 0, 'a'}, {1, INT32_MAX, 'b'}})},
  };
  for (const auto& c : cases) {
    std::string error;
    // Unlike base64, no fixed wording is required here, only that some message is given.
    EXPECT_FALSE(lz77Decompress(c.stream, error).has_value()) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// --- the builtins ---

Ref callBuiltin(BuiltinHandler handler, const std::string& arg0) {
  CallArgs args(handler, ScopeView{});
  args.bind("arg0", Value::makeString(arg0));
  return handler(args);
}

TEST(CodecBuiltins, ReturnNewStrings) {
  const std::string binary("a\0\xff\x01z", 5);
  // The qualified name is the handler taking CallArgs; the unqualified one below is the plain
  // codec function it is compared with.
  Ref encoded = callBuiltin(&builtins::base64Encode, binary);
  EXPECT_EQ(encoded->type(), Type::String);
  EXPECT_EQ(encoded->text(), base64Encode(binary));
  Ref decoded = callBuiltin(&builtins::base64Decode, encoded->text());
  EXPECT_EQ(decoded->type(), Type::String);
  EXPECT_EQ(decoded->text(), binary);

  // Doubling the five distinct bytes gives the compressor a match: five literals, then (5, 4,
  // 'z').
  Ref packed = callBuiltin(&builtins::lz77Compress, binary + binary);
  EXPECT_EQ(packed->type(), Type::String);
  EXPECT_EQ(packed->text(), lz77Compress(binary + binary));
  Ref unpacked = callBuiltin(&builtins::lz77Decompress, packed->text());
  EXPECT_EQ(unpacked->type(), Type::String);
  EXPECT_EQ(unpacked->text(), binary + binary);
}

TEST(CodecBuiltins, FailuresRaiseErrors) {
  try {
    // Five characters, so the size check fails before the misplaced sign is looked at.
    callBuiltin(&builtins::base64Decode, "Zm9=v");
    ADD_FAILURE() << "no error for a bad size";
  } catch (const VorkError& e) {
    EXPECT_NE(std::string(e.what()).find(kBadSize), std::string::npos) << e.what();
  }
  // Five bytes cannot hold the 8-byte count.
  EXPECT_THROW(callBuiltin(&builtins::lz77Decompress, "short"), VorkError);
}

}  // namespace
}  // namespace vork
