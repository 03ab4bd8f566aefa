#!/usr/bin/env python3
"""Writes the rawvex tests' samples into this folder.

gradient_16x16.jpg: a plain JFIF picture that dcraw cannot decode (cjpeg, libjpeg-turbo-progs).
"""
import pathlib
import subprocess

HERE = pathlib.Path(__file__).resolve().parent


def gradient_ppm(width, height):
    pixels = bytes((x * 16 + y) % 256 for y in range(height) for x in range(width) for _ in range(3))
    return b"P6\n%d %d\n255\n" % (width, height) + pixels


def main():
    jpeg = subprocess.run(["cjpeg", "-quality", "75"], input=gradient_ppm(16, 16),
                          stdout=subprocess.PIPE, check=True).stdout
    (HERE / "gradient_16x16.jpg").write_bytes(jpeg)


if __name__ == "__main__":
    main()
