def where(xs, v):
    try:
        return xs.index(v)
    except ValueError:
        return -1


data = []
i = 0
while i < 1000:
    data.append((i * 7) + 3)
    i += 1
keys = [3, 1, 4, 0, 5, 2, 6]
pair = [1, 2]
v = 0
pos = 0
element = 0
total = 0
found = 0
twos = 0
p = 0
k = 0
while k < 1300000:
    v = data[p]
    total += v
    pos = where(keys, v // 1000)
    found += pos
    for element in pair:
        twos += element
    p += 1
    if p == 1000:
        p = 0
    k += 1
print(total)
print(found)
print(twos)
