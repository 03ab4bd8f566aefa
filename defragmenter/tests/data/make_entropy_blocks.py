#!/usr/bin/env python3
"""Writes entropy_blocks.bin (three 16 KiB blocks: uniform pseudo-random bytes, English-like
text, a skewed byte distribution) and entropy_blocks.txt with the entropy that `ent` (Debian
package ent) reports for each block, one value per line. Deterministic; needs ent."""
import os
import random
import subprocess
import tempfile

BLOCK = 16384
HERE = os.path.dirname(os.path.abspath(__file__))


def blocks():
    rng = random.Random(20261213)
    uniform = bytes(rng.getrandbits(8) for _ in range(BLOCK))
    words = ["the", "card", "photo", "sector", "cluster", "of", "a", "and", "recovered", "file"]
    text = bytearray()
    while len(text) < BLOCK:
        text += (rng.choice(words) + (". " if rng.random() < 0.1 else " ")).encode()
    skewed = bytes(min(255, int(rng.expovariate(0.05))) for _ in range(BLOCK))
    return [uniform, bytes(text[:BLOCK]), skewed]


def ent_entropy(block):
    with tempfile.NamedTemporaryFile(suffix=".bin") as f:
        f.write(block)
        f.flush()
        out = subprocess.run(["ent", "-t", f.name], check=True, capture_output=True, text=True).stdout
    fields = out.strip().splitlines()[1].split(",")
    return fields[2]


def main():
    data = blocks()
    with open(os.path.join(HERE, "entropy_blocks.bin"), "wb") as f:
        for block in data:
            f.write(block)
    with open(os.path.join(HERE, "entropy_blocks.txt"), "w") as f:
        for block in data:
            f.write(ent_entropy(block) + "\n")


if __name__ == "__main__":
    main()
