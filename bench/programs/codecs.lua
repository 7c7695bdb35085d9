-- Lua has no base64 in its standard library, so both codecs are written
-- here: base64 by table look-up, LZ77 with the same stream format as VORK.
local ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local WINDOW = 4096
local LONGEST = 18

local encodeChar = {}
local decodeChar = {}
for p = 1, 64 do
    encodeChar[p - 1] = ALPHABET:sub(p, p)
    decodeChar[ALPHABET:byte(p)] = p - 1
end

local function base64_encode(data)
    local parts = {}
    local n = #data
    local p = 1
    while p + 2 <= n do
        local b0, b1, b2 = data:byte(p, p + 2)
        parts[#parts + 1] = encodeChar[b0 >> 2] .. encodeChar[((b0 & 3) << 4) | (b1 >> 4)]
            .. encodeChar[((b1 & 15) << 2) | (b2 >> 6)] .. encodeChar[b2 & 63]
        p = p + 3
    end
    local rest = n - p + 1
    if rest == 1 then
        local b0 = data:byte(p)
        parts[#parts + 1] = encodeChar[b0 >> 2] .. encodeChar[(b0 & 3) << 4] .. "=="
    elseif rest == 2 then
        local b0, b1 = data:byte(p, p + 1)
        parts[#parts + 1] = encodeChar[b0 >> 2] .. encodeChar[((b0 & 3) << 4) | (b1 >> 4)]
            .. encodeChar[(b1 & 15) << 2] .. "="
    end
    return table.concat(parts)
end

local function base64_decode(text)
    local parts = {}
    local n = #text
    local pad = 0
    if text:sub(n, n) == "=" then pad = pad + 1 end
    if text:sub(n - 1, n - 1) == "=" then pad = pad + 1 end
    local p = 1
    while p <= n do
        local c0, c1, c2, c3 = text:byte(p, p + 3)
        local s0, s1 = decodeChar[c0], decodeChar[c1]
        local s2, s3 = decodeChar[c2] or 0, decodeChar[c3] or 0
        local word = (s0 << 18) | (s1 << 12) | (s2 << 6) | s3
        parts[#parts + 1] = string.char(word >> 16, (word >> 8) & 255, word & 255)
        p = p + 4
    end
    local out = table.concat(parts)
    return out:sub(1, #out - pad)
end

local function lz77_compress(data)
    -- Longest match in the window, farthest back on ties, found with a
    -- plain string.find: the first place at or after the window start where
    -- the next L bytes occur is the farthest-back match of at least L bytes.
    local n = #data
    local parts = {}
    local pos = 0
    while pos < n do
        local start = pos - WINDOW
        if start < 0 then start = 0 end
        local best, where = 0, 0
        local limit = n - 1 - pos
        if limit > LONGEST then limit = LONGEST end
        local length = 1
        while length <= limit do
            local i = data:find(data:sub(pos + 1, pos + length), start + 1, true)
            if i == nil or i - 1 > pos - 1 then break end
            best = length
            where = i - 1
            start = i - 1
            length = length + 1
        end
        if best > 0 then
            parts[#parts + 1] = string.pack("<i4i4B", pos - where, best, data:byte(pos + best + 1))
            pos = pos + best + 1
        else
            parts[#parts + 1] = string.pack("<i4i4B", 0, 0, data:byte(pos + 1))
            pos = pos + 1
        end
    end
    return string.pack("<I8", #parts) .. table.concat(parts)
end

local function lz77_decompress(stream)
    local count = string.unpack("<I8", stream, 1)
    local out = {}
    for k = 0, count - 1 do
        local offset, length, literal = string.unpack("<i4i4B", stream, 9 + 9 * k)
        if length > 0 then
            local start = #out - offset
            for j = 1, length do
                out[#out + 1] = out[start + j]
            end
        end
        out[#out + 1] = literal
    end
    local chunks = {}
    for p = 1, #out, 4096 do
        chunks[#chunks + 1] = string.char(table.unpack(out, p, math.min(p + 4095, #out)))
    end
    return table.concat(chunks)
end

local words = {"alpha", "beta", "gamma", "delta", "river", "stone", "the", "of",
               "and", "window", "compress", "seven", "light", "a", "quiet", "harbour"}
local nl = string.char(10)
local seed = 7
local text = ""
local head = ""
local line = 0
while line < 1500 do
    local row = ""
    local wn = 0
    while wn < 12 do
        seed = seed * 25173 + 13849
        seed = seed - (seed // 65536) * 65536
        local wd = words[seed // 4096 + 1]
        row = row .. wd .. " "
        wn = wn + 1
    end
    text = text .. row .. nl
    if line < 3 then
        head = head .. row .. nl
    end
    line = line + 1
end

local good = 0
local packedsize = 0
local encsize = 0
local round = 0
while round < 3 do
    local enc = base64_encode(text)
    local dec = base64_decode(enc)
    local packed = lz77_compress(text)
    local unpacked = lz77_decompress(packed)
    if dec == text then good = good + 1 end
    if unpacked == text then good = good + 1 end
    encsize = #enc
    packedsize = #packed
    round = round + 1
end
print(#text)
print(encsize)
print(packedsize)
print(good)
print(base64_encode(lz77_compress(head)))
