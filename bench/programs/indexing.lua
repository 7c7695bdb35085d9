local data = {}
local i = 0
while i < 1000 do
    data[#data + 1] = (i * 7) - 500
    i = i + 1
end
local letters = "abcdefghijklmnopqrstuvwxyz0123456789"
local total = 0
local hits = 0
local p = 0
local q = 0
local k = 0
while k < 2000000 do
    local item = data[p + 1]
    total = total + item
    local ch = letters:sub(q + 1, q + 1)
    if ch == "x" then
        hits = hits + 1
    end
    p = p + 1
    if p == 1000 then
        p = 0
    end
    q = q + 1
    if q == 36 then
        q = 0
    end
    k = k + 1
end
print(total)
print(hits)
