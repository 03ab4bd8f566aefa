#!/usr/bin/env python3
"""Writes the small disk samples that seed the file-system fuzz target (fuzz/run takes every file
under */tests/data as a seed).

make_fuzz_seeds.py IMAGES_DIR

IMAGES_DIR is where make_images.py put its images (build/check/filesystems/test-images). The
samples are the leading blocks of the mtools-filled volumes, and a partition table with a chain of
extended boot records built here.
"""
import os
import struct
import sys

IMAGES = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))


def head(image, size, name):
    with open(os.path.join(IMAGES, image), "rb") as f:
        data = f.read(size)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def entry(status, kind, first, count):
    # CHS fields left zero: the tables of today's tools hold LBA only.
    return struct.pack("<B3sB3sII", status, b"\0\0\0", kind, b"\0\0\0", first, count)


def partition_sector(entries):
    sector = bytearray(512)
    for i, e in enumerate(entries):
        sector[446 + 16 * i:462 + 16 * i] = e
    sector[510:512] = b"\x55\xaa"
    return sector


def partitions():
    disk = bytearray(64 * 512)
    disk[0:512] = partition_sector([entry(0x80, 0x0C, 2, 6), entry(0, 0x0F, 10, 50)])
    disk[10 * 512:11 * 512] = partition_sector([entry(0, 0x83, 2, 8), entry(0, 0x05, 20, 20)])
    disk[30 * 512:31 * 512] = partition_sector([entry(0, 0x07, 2, 18)])
    with open(os.path.join(HERE, "seed_partitions.bin"), "wb") as f:
        f.write(disk)


head("fat12_files.img", 48 << 10, "seed_fat12.bin")
head("fat16_files.img", 48 << 10, "seed_fat16.bin")
head("fat32_files.img", 48 << 10, "seed_fat32.bin")
head("exfat_c4k.img", 16 << 10, "seed_exfat.bin")
partitions()
