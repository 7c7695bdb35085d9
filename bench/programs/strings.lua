local digitsum = 0
local chars = 0
local k = 0
while k < 20000 do
    local word = ""
    local j = k
    while j < k + 40 do
        word = word .. tostring(j)
        j = j + 1
    end
    for p = 1, #word do
        local element = word:sub(p, p)
        digitsum = digitsum + tonumber(element)
    end
    chars = chars + #word
    k = k + 1
end
print(digitsum)
print(chars)
