digitsum = 0
chars = 0
k = 0
while k < 20000:
    word = ""
    j = k
    while j < k + 40:
        word = word + str(j)
        j += 1
    for element in word:
        digitsum += int(element)
    chars += len(word)
    k += 1
print(digitsum)
print(chars)
