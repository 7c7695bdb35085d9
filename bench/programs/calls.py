def mix(a, b, c, d):
    return a * 3 + b - c + d // 2


total = 0
i = 0
while i < 3000000:
    total += mix(i, 5, i // 2, 9)
    i += 1
print(total)
