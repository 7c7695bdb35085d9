i = 0
acc = 0
while i < 6000000:
    i += 1
    acc += i * 3
print(acc)
