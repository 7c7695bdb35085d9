local vowels = 0
local digits = 0
local chars = 0
local k = 0
while k < 60000 do
    local word = ""
    local j = 0
    while j < 6 do
        word = word .. "ka" .. tostring(k + j) .. "oe"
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
