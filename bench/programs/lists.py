def where(xs, v):
    try:
        return xs.index(v)
    except ValueError:
        return -1


total = 0
found = 0
r = 0
while r < 3000:
    xs = []
    n = 0
    while n < 500:
        xs.append(n * 3 + r)
        n += 1
    p = 0
    while p < 500:
        item = xs[p]
        total += item
        p += 1
    q = 0
    while q < 30:
        found += where(xs, q * 50 + r)
        q += 1
    r += 1
print(total)
print(found)
