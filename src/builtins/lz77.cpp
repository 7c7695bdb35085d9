// lz77.cpp - the LZ77 codec and the `_lz77compress` / `_lz77decompress`
// builtins.
//
// The stream is a token count (unsigned 64-bit) followed by fixed 9-byte
// records: offset (signed 32-bit), length (signed 32-bit), literal byte, all
// little-endian. Every token copies `length` bytes from `offset` bytes back
// and then appends its literal. The stream is exchanged with other programs,
// so the compressor's choices are fixed byte for byte: a window of 4096 bytes,
// matches of 1..18 bytes that may run into the bytes being coded, the last
// input byte always a literal, and among the longest matches the one farthest
// back.
//
// Comparing against all 4096 window positions for every token is slow on
// ordinary text, so the compressor keeps the window positions indexed by their
// first bytes (see MatchFinder) and arrives at the same choice with far fewer
// comparisons.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "builtins/codecs.h"
#include "builtins/handlers.h"
#include "values/convert.h"

namespace vork {

namespace {

constexpr std::size_t kWindow = 4096;  // offsets run from 1 to kWindow
constexpr std::size_t kMaxMatch = 18;
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kRecordSize = 9;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Input positions of the window that share a key, oldest first, as one linked
// list per key. Positions enter in increasing order and leave in increasing
// order (when they fall out of the window), so a position always leaves from
// the head of its list. The links live in a ring with one slot per window
// position: a slot is reused only after its previous owner has left.
class PositionLists {
 public:
  // `keys` and `ringSize` are powers of two; `ringSize` is at least the
  // number of positions in the indexes at any one time.
  PositionLists(std::size_t keys, std::size_t ringSize)
      : head_(keys, kNone), tail_(keys, kNone), next_(ringSize), ringMask_(ringSize - 1) {}

  void append(std::size_t key, std::size_t pos) {
    next_[pos & ringMask_] = kNone;
    if (tail_[key] == kNone) {
      head_[key] = pos;
    } else {
      next_[tail_[key] & ringMask_] = pos;
    }
    tail_[key] = pos;
  }

  // Removes `pos`, which must be the oldest entry of `key`.
  void dropOldest(std::size_t key, std::size_t pos) {
    if (tail_[key] == pos) {
      head_[key] = tail_[key] = kNone;
    } else {
      head_[key] = next_[pos & ringMask_];
    }
  }

  std::size_t oldest(std::size_t key) const { return head_[key]; }
  std::size_t after(std::size_t pos) const { return next_[pos & ringMask_]; }

 private:
  std::vector<std::size_t> head_;
  std::vector<std::size_t> tail_;
  std::vector<std::size_t> next_;
  std::size_t ringMask_;
};

struct Match {
  std::size_t from = 0;    // input position the copy starts at
  std::size_t length = 0;  // 0: no match
};

// The smallest power of two that is at least `n` (and at least 16).
std::size_t roundUpToPowerOfTwo(std::size_t n) {
  std::size_t p = 16;
  while (p < n) p <<= 1;
  return p;
}

// Finds, for a position, the longest match in the window and among equally
// long ones the farthest back, which is what scanning every window position
// from the oldest and keeping only strictly longer matches would find.
//
// Three indexes over the window positions i, each a list per key, oldest
// first:
//  - by the byte p[i]: the oldest entry is the farthest 1-byte match;
//  - by a hash of the pair p[i], p[i+1]: the first entry whose pair really
//    agrees is the farthest 2-byte match;
//  - by a hash of p[i..i+2]: holds every candidate for 3 bytes or more, which
//    are compared in full, oldest first.
// A match of 3 or more beats any shorter one, so the pair and byte indexes are
// consulted only when the triple scan finds nothing that long. Hash collisions
// only cost time: every candidate is checked against the input.
//
// The hash tables and the ring are sized to what the window can hold, so a
// short input does not pay for a large table.
class MatchFinder {
 public:
  explicit MatchFinder(std::string_view p)
      : p_(p),
        hashBits_(hashBitsFor(p.size())),
        bytes_(256, ringSizeFor(p.size())),
        pairs_(std::size_t{1} << hashBits_, ringSizeFor(p.size())),
        triples_(std::size_t{1} << hashBits_, ringSizeFor(p.size())) {}

  // The best match for `pos`, which must be past every position added so far.
  // The window is [pos - kWindow, pos); positions before it are dropped here.
  Match find(std::size_t pos) {
    dropBefore(pos < kWindow ? 0 : pos - kWindow);
    addUpTo(pos);
    // The last input byte always stays a literal.
    const std::size_t limit = std::min(kMaxMatch, p_.size() - 1 - pos);
    if (limit >= 3) {
      Match best = scanTriples(pos, limit);
      if (best.length >= 3) return best;
    }
    if (limit >= 2) {
      for (std::size_t i = pairs_.oldest(pairKey(pos)); i != kNone; i = pairs_.after(i)) {
        if (p_[i] == p_[pos] && p_[i + 1] == p_[pos + 1]) return {i, 2};
      }
    }
    if (limit >= 1) {
      std::size_t i = bytes_.oldest(byteAt(pos));
      if (i != kNone) return {i, 1};
    }
    return {};
  }

 private:
  // Buckets for about twice the positions the window can hold at once.
  static unsigned hashBitsFor(std::size_t n) {
    std::size_t buckets = roundUpToPowerOfTwo(2 * std::min(n, kWindow));
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < buckets) ++bits;
    return bits;
  }
  static std::size_t ringSizeFor(std::size_t n) {
    return roundUpToPowerOfTwo(std::min(n, kWindow));
  }

  unsigned byteAt(std::size_t i) const { return static_cast<unsigned char>(p_[i]); }
  std::size_t hashOf(std::uint32_t v) const { return (v * 2654435761u) >> (32 - hashBits_); }
  std::size_t pairKey(std::size_t i) const { return hashOf(byteAt(i) << 8 | byteAt(i + 1)); }
  std::size_t tripleKey(std::size_t i) const {
    return hashOf(byteAt(i) << 16 | byteAt(i + 1) << 8 | byteAt(i + 2));
  }
  // Which indexes a position belongs to depends on how many bytes follow it.
  bool hasPair(std::size_t i) const { return i + 1 < p_.size(); }
  bool hasTriple(std::size_t i) const { return i + 2 < p_.size(); }

  void addUpTo(std::size_t end) {
    for (; added_ < end; ++added_) {
      bytes_.append(byteAt(added_), added_);
      if (hasPair(added_)) pairs_.append(pairKey(added_), added_);
      if (hasTriple(added_)) triples_.append(tripleKey(added_), added_);
    }
  }

  void dropBefore(std::size_t start) {
    for (; dropped_ < start; ++dropped_) {
      bytes_.dropOldest(byteAt(dropped_), dropped_);
      if (hasPair(dropped_)) pairs_.dropOldest(pairKey(dropped_), dropped_);
      if (hasTriple(dropped_)) triples_.dropOldest(tripleKey(dropped_), dropped_);
    }
  }

  Match scanTriples(std::size_t pos, std::size_t limit) const {
    Match best;
    for (std::size_t i = triples_.oldest(tripleKey(pos)); i != kNone; i = triples_.after(i)) {
      // Only a strictly longer match replaces the best, and that needs the
      // byte just past the best length to agree.
      if (p_[i + best.length] != p_[pos + best.length]) continue;
      std::size_t length = 0;
      while (length < limit && p_[i + length] == p_[pos + length]) ++length;
      if (length > best.length) {
        best = {i, length};
        if (length == limit) break;  // nothing later can be longer
      }
    }
    return best;
  }

  std::string_view p_;
  unsigned hashBits_;  // the pair and triple indexes have 2^hashBits_ lists
  PositionLists bytes_;
  PositionLists pairs_;
  PositionLists triples_;
  std::size_t added_ = 0;    // positions below this are in the indexes
  std::size_t dropped_ = 0;  // positions below this have left them again
};

void putLittleEndian(std::string& out, std::uint64_t v, int width) {
  for (int k = 0; k < width; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

std::uint64_t getLittleEndian(std::string_view in, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int k = 0; k < width; ++k) {
    v |= std::uint64_t{static_cast<unsigned char>(in[at + k])} << (8 * k);
  }
  return v;
}

void putToken(std::string& out, std::uint32_t offset, std::uint32_t length, char literal) {
  putLittleEndian(out, offset, 4);
  putLittleEndian(out, length, 4);
  out.push_back(literal);
}

}  // namespace

std::string lz77Compress(std::string_view bytes) {
  std::string out(kHeaderSize, '\0');  // the token count is filled in at the end
  MatchFinder finder(bytes);
  std::uint64_t tokens = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    Match m = finder.find(pos);
    const auto offset = static_cast<std::uint32_t>(m.length > 0 ? pos - m.from : 0);
    putToken(out, offset, static_cast<std::uint32_t>(m.length), bytes[pos + m.length]);
    pos += m.length + 1;
    ++tokens;
  }
  for (std::size_t k = 0; k < kHeaderSize; ++k)
    out[k] = static_cast<char>((tokens >> (8 * k)) & 0xFF);
  return out;
}

std::optional<std::string> lz77Decompress(std::string_view stream, std::string& error) {
  if (stream.size() < kHeaderSize) {
    error = "the stream is " + std::to_string(stream.size()) +
            " bytes long, shorter than its 8-byte header";
    return std::nullopt;
  }
  const std::uint64_t announced = getLittleEndian(stream, 0, 8);
  const std::size_t body = stream.size() - kHeaderSize;
  // Compared by division: 8 + 9 * announced may not fit in 64 bits.
  if (body % kRecordSize != 0 || body / kRecordSize != announced) {
    error = "the stream announces " + std::to_string(announced) + " tokens but is " +
            std::to_string(stream.size()) + " bytes long";
    return std::nullopt;
  }

  std::string out;
  out.reserve(announced);  // every token yields at least its literal
  for (std::size_t k = 0; k < announced; ++k) {
    const std::size_t at = kHeaderSize + k * kRecordSize;
    const auto offset = static_cast<std::int32_t>(getLittleEndian(stream, at, 4));
    const auto length = static_cast<std::int32_t>(getLittleEndian(stream, at + 4, 4));
    const char literal = stream[at + 8];
    // No compressor makes longer copies; refusing them also keeps a small
    // stream from expanding into gigabytes.
    if (length < 0 || static_cast<std::size_t>(length) > kMaxMatch) {
      error = "token " + std::to_string(k) + " has length " + std::to_string(length) +
              ", outside 0 to 18";
      return std::nullopt;
    }
    if (length > 0) {
      if (offset < 1 || static_cast<std::size_t>(offset) > out.size()) {
        error = "token " + std::to_string(k) + " copies from offset " + std::to_string(offset) +
                " but only " + std::to_string(out.size()) + " bytes are restored so far";
        return std::nullopt;
      }
      // Byte by byte: the copy may read what it has just appended.
      const std::size_t start = out.size() - static_cast<std::size_t>(offset);
      for (std::size_t j = 0; j < static_cast<std::size_t>(length); ++j) {
        out.push_back(out[start + j]);
      }
    }
    out.push_back(literal);
  }
  return out;
}

namespace builtins {

// The longest input the stream format provides for; longer data is refused.
constexpr std::size_t kLargestInput = std::numeric_limits<std::int32_t>::max();

Ref lz77Compress(CallArgs& args) {
  std::string data = toText(*args.need("arg0"));
  if (data.size() > kLargestInput) {
    args.fail("the data is " + std::to_string(data.size()) +
              " bytes long; at most 2147483647 bytes can be compressed");
  }
  return Value::makeString(vork::lz77Compress(data));
}

Ref lz77Decompress(CallArgs& args) {
  std::string error;
  std::optional<std::string> data = vork::lz77Decompress(toText(*args.need("arg0")), error);
  if (!data) args.fail(error);
  return Value::makeString(std::move(*data));
}

}  // namespace builtins

}  // namespace vork
