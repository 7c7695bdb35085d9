local i = 0
local acc = 0
while i < 6000000 do
    i = i + 1
    acc = acc + i * 3
end
print(acc)
