vowels = 0
digits = 0
chars = 0
k = 0
while k < 60000:
    word = ""
    j = 0
    while j < 6:
        word = word + "ka" + str(k + j) + "oe"
        j += 1
    for element in word:
        if element == "a" or element == "e" or element == "i" or element == "o" or element == "u":
            vowels += 1
        if element == "7" or element == "3":
            digits += 1
    chars += len(word)
    k += 1
print(vowels)
print(digits)
print(chars)
