import base64
import struct

WINDOW = 4096
LONGEST = 18


def lz77_compress(data):
    # Longest match in the window, farthest back on ties, found with
    # bytes.find: the first place at or after the window start where the
    # next L bytes occur is the farthest-back match of at least L bytes.
    n = len(data)
    out = bytearray(struct.pack("<Q", 0))
    count = 0
    pos = 0
    while pos < n:
        start = pos - WINDOW
        if start < 0:
            start = 0
        best = 0
        where = 0
        limit = n - 1 - pos
        if limit > LONGEST:
            limit = LONGEST
        length = 1
        while length <= limit:
            i = data.find(data[pos:pos + length], start, pos - 1 + length)
            if i < 0:
                break
            best = length
            where = i
            start = i
            length += 1
        if best > 0:
            out += struct.pack("<iiB", pos - where, best, data[pos + best])
            pos += best + 1
        else:
            out += struct.pack("<iiB", 0, 0, data[pos])
            pos += 1
        count += 1
    out[0:8] = struct.pack("<Q", count)
    return bytes(out)


def lz77_decompress(stream):
    (count,) = struct.unpack_from("<Q", stream, 0)
    out = bytearray()
    k = 0
    while k < count:
        offset, length, literal = struct.unpack_from("<iiB", stream, 8 + 9 * k)
        if length > 0:
            start = len(out) - offset
            j = 0
            while j < length:
                out.append(out[start + j])
                j += 1
        out.append(literal)
        k += 1
    return bytes(out)


words = ["alpha", "beta", "gamma", "delta", "river", "stone", "the", "of",
         "and", "window", "compress", "seven", "light", "a", "quiet", "harbour"]
nl = chr(10)
seed = 7
text = ""
head = ""
line = 0
while line < 1500:
    row = ""
    wn = 0
    while wn < 12:
        seed = seed * 25173 + 13849
        seed = seed - (seed // 65536) * 65536
        wd = words[seed // 4096]
        row = row + wd + " "
        wn += 1
    text = text + row + nl
    if line < 3:
        head = head + row + nl
    line += 1

raw = text.encode("latin-1")
good = 0
packedsize = 0
encsize = 0
round_ = 0
while round_ < 3:
    enc = base64.b64encode(raw)
    dec = base64.b64decode(enc)
    packed = lz77_compress(raw)
    unpacked = lz77_decompress(packed)
    if dec == raw:
        good += 1
    if unpacked == raw:
        good += 1
    encsize = len(enc)
    packedsize = len(packed)
    round_ += 1
print(len(raw))
print(encsize)
print(packedsize)
print(good)
print(base64.b64encode(lz77_compress(head.encode("latin-1"))).decode("ascii"))
