local Tally = {}
Tally.__index = Tally

function Tally.new()
    return setmetatable({hits = 0, step = 1}, Tally)
end

function Tally:bump(x)
    self.hits = self.hits + self.step + x
    return self.hits
end

local grand = 0
local k = 0
while k < 500000 do
    local t = Tally.new()
    t.step = k
    local j = 0
    while j < 5 do
        grand = grand + t:bump(j)
        j = j + 1
    end
    k = k + 1
end
print(grand)
