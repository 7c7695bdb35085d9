class Point:
    def __init__(self):
        self.x = 0
        self.y = 0

    def move(self, dx):
        self.x = self.x + dx

    def sum(self):
        return self.x + self.y


total = 0
k = 0
while k < 1500000:
    p = Point()
    p.y = k
    p.move(3)
    total += p.sum()
    k += 1
print(total)
