#!/usr/bin/env python3
"""Cross-linked entries benchmark (not a test): kn_recover --mode fs over a FAT32 volume whose
entries all name one 500,000-cluster chain that takes every other cluster (each cluster an
extent of its own, the worst case), with 10, 50 and 200 such entries. Prints each run's peak
resident memory, its exit status, the files it saved and the bytes they hold. The memory must
stay flat as the entries grow (one walked chain for all of them) and the bytes within the first
file and the volume's size once more.

The volume is made by mkfs.fat on a sparse file; the chain is written into both tables and the
entries (empty files made by mcopy) are patched to name its first cluster with its size.

usage: cross_linked_bench.py KN_RECOVER [CLUSTERS]   (a release build gives the figures that count;
       CROSS_COUNTS=10,50 chooses the entry counts)

Measured with a RelWithDebInfo build: 218, 220 and 220 MiB for 10, 50 and 200 entries; before
the entries shared their chain, 308 MiB for 10 and 786 MiB for 50 (about 12 MiB an entry).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

kn_recover = sys.argv[1]
clusters = int(sys.argv[2]) if len(sys.argv) > 2 else 500000
counts = tuple(int(n) for n in os.environ.get("CROSS_COUNTS", "10,50,200").split(","))
first = 100  # past the root directory's clusters
# Data clusters of 512 bytes and two tables of 4 bytes per cluster, with some room.
# FAT32 needs 65,525 clusters at least.
image_kib = max(first + 2 * clusters + 1000, 70000) * (512 + 8) // 1024 + 64


def entry_offsets(image, data_start, names):
    """The byte offset of each name's short entry in the root directory's first clusters."""
    with open(image, "rb") as source:
        source.seek(data_start)
        head = source.read(first * 512)
    offsets = []
    for name in names:
        at = head.find(name)
        assert at >= 0 and at % 32 == 0, name
        offsets.append(data_start + at)
    return offsets


def patch_entries(image, offsets, named, size):
    with open(image, "r+b") as target:
        for n, at in enumerate(offsets):
            cluster, length = (first, size) if n < named else (0, 0)
            target.seek(at + 20)
            target.write(struct.pack("<H", cluster >> 16))
            target.seek(at + 26)
            target.write(struct.pack("<HI", cluster & 0xFFFF, length))


def run(image, out):
    """(peak resident KiB, exit status) of one kn_recover run."""
    process = subprocess.Popen([kn_recover, "--mode", "fs", image, out], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    lines = process.stdout.read().decode("utf-8", "replace").splitlines()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss, process.returncode, lines


with tempfile.TemporaryDirectory() as work:
    image = os.path.join(work, "cross.img")
    subprocess.run(["mkfs.fat", "-C", "-F", "32", "-s", "1", "-S", "512", "-n", "CROSS", image, str(image_kib)],
                   check=True, capture_output=True)
    empty = os.path.join(work, "empty")
    open(empty, "wb").close()
    names = [f"C{n:04d}.BIN" for n in range(max(counts))]
    sources = []
    for name in names:
        path = os.path.join(work, name)
        os.link(empty, path)
        sources.append(path)
    subprocess.run(["mcopy", "-i", image] + sources + ["::"], check=True, capture_output=True,
                   env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    with open(image, "rb") as source:
        boot = source.read(512)
    reserved, fats = struct.unpack_from("<HB", boot, 14)
    fat_sectors = struct.unpack_from("<I", boot, 36)[0]
    data_start = (reserved + fats * fat_sectors) * 512
    total_clusters = (os.path.getsize(image) - data_start) // 512
    assert first + 2 * clusters < total_clusters, (total_clusters, clusters)
    # The chain: first, first + 2, first + 4, ..., ended; written into every table copy.
    table = bytearray(4 * (first + 2 * clusters))
    for n in range(clusters):
        cluster = first + 2 * n
        struct.pack_into("<I", table, 4 * cluster, cluster + 2 if n + 1 < clusters else 0x0FFFFFFF)
    with open(image, "r+b") as target:
        for copy in range(fats):
            base = (reserved + copy * fat_sectors) * 512
            target.seek(base + 4 * first)
            target.write(table[4 * first:])
    offsets = entry_offsets(image, data_start, [n[:5].ljust(8).encode() + b"BIN" for n in names])
    size = clusters * 512
    print(f"volume {os.path.getsize(image) >> 20} MiB, chain of {clusters} clusters ({size >> 20} MiB)")
    figures = []
    for count in counts:
        patch_entries(image, offsets, count, size)
        out = os.path.join(work, f"out{count}")
        os.makedirs(out)
        peak, code, lines = run(image, out)
        saved = [line.split("\t") for line in lines]
        saved = [fields for fields in saved if len(fields) == 10 and fields[3] == "completed"]
        held = sum(int(fields[1]) for fields in saved)
        print(f"{count:4d} entries: peak {peak / 1024:7.1f} MiB, status {code}, {len(saved)} files saved, "
              f"{held >> 20} MiB")
        figures.append(peak)
        shutil.rmtree(out)
    print(f"{counts[-1]} entries over {counts[0]}: {figures[-1] / figures[0]:.2f} times the memory")
