local Point = {}
Point.__index = Point

function Point.new()
    return setmetatable({x = 0, y = 0}, Point)
end

function Point:move(dx)
    self.x = self.x + dx
end

function Point:sum()
    return self.x + self.y
end

local total = 0
local k = 0
while k < 1500000 do
    local p = Point.new()
    p.y = k
    p:move(3)
    total = total + p:sum()
    k = k + 1
end
print(total)
