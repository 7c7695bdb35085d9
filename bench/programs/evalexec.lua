-- Generated code runs through load(); v and w are globals so that the
-- generated chunks can reach them.
v = 0
w = 0
local i = 0
while i < 65000 do
    load("v = v + " .. tostring(i))()
    w = w + load("return " .. tostring(i) .. " * 3 + 1")()
    i = i + 1
end
print(v)
print(w)
