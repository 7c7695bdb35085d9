local letters = "the quick brown fox jumps over a lazy dog 0123456789"
local vowels = 0
local digits = 0
local chars = 0
local q = 0
local k = 0
while k < 7000 do
    local word = ""
    local j = 0
    while j < 250 do
        local ch = letters:sub(q + 1, q + 1)
        word = word .. ch
        q = q + 7
        if q >= 52 then
            q = q - 52
        end
        j = j + 1
    end
    for p = 1, #word do
        local element = word:sub(p, p)
        if element == "a" or element == "e" or element == "i" or element == "o" or element == "u" then
            vowels = vowels + 1
        end
        if element == "7" or element == "3" then
            digits = digits + 1
        end
    end
    chars = chars + #word
    k = k + 1
end
print(vowels)
print(digits)
print(chars)
