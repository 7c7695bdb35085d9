data = []
i = 0
while i < 1000:
    data.append((i * 7) - 500)
    i += 1
letters = "abcdefghijklmnopqrstuvwxyz0123456789"
total = 0
hits = 0
p = 0
q = 0
k = 0
while k < 2000000:
    item = data[p]
    total += item
    ch = letters[q]
    if ch == "x":
        hits += 1
    p += 1
    if p == 1000:
        p = 0
    q += 1
    if q == 36:
        q = 0
    k += 1
print(total)
print(hits)
