local function where(xs, v)
    for p = 1, #xs do
        if xs[p] == v then
            return p - 1
        end
    end
    return -1
end

local data = {}
local i = 0
while i < 1000 do
    data[#data + 1] = (i * 7) + 3
    i = i + 1
end
local keys = {3, 1, 4, 0, 5, 2, 6}
local pair = {1, 2}
local v = 0
local pos = 0
local element = 0
local total = 0
local found = 0
local twos = 0
local p = 0
local k = 0
while k < 1300000 do
    v = data[p + 1]
    total = total + v
    pos = where(keys, v // 1000)
    found = found + pos
    for q = 1, #pair do
        element = pair[q]
        twos = twos + element
    end
    p = p + 1
    if p == 1000 then
        p = 0
    end
    k = k + 1
end
print(total)
print(found)
print(twos)
