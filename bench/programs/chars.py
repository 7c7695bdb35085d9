letters = "the quick brown fox jumps over a lazy dog 0123456789"
vowels = 0
digits = 0
chars = 0
q = 0
k = 0
while k < 7000:
    word = ""
    j = 0
    while j < 250:
        ch = letters[q]
        word = word + ch
        q += 7
        if q >= 52:
            q -= 52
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
