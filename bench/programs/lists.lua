local function where(xs, v)
    for p = 1, #xs do
        if xs[p] == v then
            return p - 1
        end
    end
    return -1
end

local total = 0
local found = 0
local r = 0
while r < 3000 do
    local xs = {}
    local n = 0
    while n < 500 do
        xs[#xs + 1] = n * 3 + r
        n = n + 1
    end
    local p = 0
    while p < 500 do
        local item = xs[p + 1]
        total = total + item
        p = p + 1
    end
    local q = 0
    while q < 30 do
        found = found + where(xs, q * 50 + r)
        q = q + 1
    end
    r = r + 1
end
print(total)
print(found)
