class Tally:
    def __init__(self):
        self.hits = 0
        self.step = 1

    def bump(self, x):
        self.hits += self.step + x
        return self.hits


grand = 0
k = 0
while k < 500000:
    t = Tally()
    t.step = k
    j = 0
    while j < 5:
        grand += t.bump(j)
        j += 1
    k += 1
print(grand)
