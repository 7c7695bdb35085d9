local function mix(a, b, c, d)
    return a * 3 + b - c + d // 2
end

local total = 0
local i = 0
while i < 3000000 do
    total = total + mix(i, 5, i // 2, 9)
    i = i + 1
end
print(total)
