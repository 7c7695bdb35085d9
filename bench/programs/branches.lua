local x = 0
local low = 0
local high = 0
local k = 0
while k < 3000000 do
    x = x + 7
    if x >= 1000 then
        x = x - 1000
    end
    if x < 500 then
        low = low + x
    end
    if x >= 500 then
        high = high + 1
    end
    k = k + 1
end
print(x)
print(low)
print(high)
