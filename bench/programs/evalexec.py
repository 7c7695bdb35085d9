v = 0
w = 0
i = 0
while i < 65000:
    exec("v += " + str(i))
    w += eval(str(i) + " * 3 + 1")
    i += 1
print(v)
print(w)
