#!/usr/bin/env python3
"""Prints the factory catalogue's (pack, type, variant) plan, one per line:
the pairs of every type's variants, shuffled from the catalogue seed, dealt
into the packs by their counts and sorted by pack, type and variant."""

MASK = (1 << 64) - 1

TYPE_COUNTS = [88, 76, 72, 69, 65, 51, 47, 47, 34, 28, 27, 19, 16, 13, 10, 10, 8, 8, 8, 8, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1]
PACK_COUNTS = [317, 161, 1, 8, 10, 15, 12, 9, 9, 13, 11, 13, 7, 6, 20, 14, 5, 12, 14, 10, 11, 9, 8, 18, 4]


class Rng:
    def __init__(self, seed):
        self.state = (0x632BE59BD9B4E019 + seed * 0x9E3779B97F4A7C15) & MASK
        if self.state < 2:
            self.state = 1
        self.step()

    def step(self):
        s = self.state
        s ^= s >> 12
        s ^= (s << 25) & MASK
        s ^= s >> 27
        self.state = s

    def next(self):
        self.step()
        return (self.state * 0x2545F4914F6CDD1D) & MASK


def plan():
    pairs = [(t, v) for t, count in enumerate(TYPE_COUNTS) for v in range(max(count, 1))]
    rng = Rng(int.from_bytes(b"Vantile", "big"))
    for i in range(len(pairs) - 1, 0, -1):
        j = rng.next() % (i + 1)
        pairs[i], pairs[j] = pairs[j], pairs[i]
    planned, nxt = [], 0
    for k, count in enumerate(PACK_COUNTS):
        take = min(count, len(pairs) - nxt)
        planned += [(k, t, v) for t, v in pairs[nxt:nxt + take]]
        nxt += take
    return sorted(planned)


if __name__ == "__main__":
    for k, t, v in plan():
        print(k, t, v)
