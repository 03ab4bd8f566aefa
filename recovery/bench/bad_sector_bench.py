#!/usr/bin/env python3
"""Bad-sector benchmark (not a test): kn_recover over an image whose reads fail with EIO on 16
sectors or a 4 MiB area, served by the read-cache tests' FUSE file system, read through a
read-only loop device (the kernel's read-ahead on) and as an image file. Prints the seconds of
each run, the failed reads that reached the FUSE file (the device) and the most reads of one bad
sector, and the loop route's time over the image route's.

usage: bad_sector_bench.py KN_RECOVER BAD_SECTOR_FS [MIB]   (root: FUSE and losetup)
"""
import os
import subprocess
import sys
import tempfile
import time

kn_recover, bad_sector_fs = sys.argv[1], sys.argv[2]
size = (int(sys.argv[3]) if len(sys.argv) > 3 else 256) << 20


def run(source, out):
    start = time.monotonic()
    result = subprocess.run([kn_recover, source, out], capture_output=True, text=True)
    seconds = time.monotonic() - start
    summary = [line for line in result.stderr.splitlines() if "bad blocks," in line]
    return seconds, result.returncode, summary[-1] if summary else result.stderr[-200:]


with tempfile.TemporaryDirectory() as work:
    image = os.path.join(work, "disk.img")
    with open(image, "wb") as out:
        out.write(os.urandom(size))
    begin = size // 2 + 7 * 512
    for case, length in (("16 sectors", 16 * 512), ("4 MiB area", 4 << 20)):
        times = {}
        for route in ("image file", "loop device"):
            mount_point = os.path.join(work, "fuse")
            os.makedirs(mount_point, exist_ok=True)
            log = os.path.join(work, "reads")
            if os.path.exists(log):
                os.remove(log)
            subprocess.run([bad_sector_fs, "--read-log", log, image, f"{begin}-{begin + length}", mount_point],
                           check=True)
            loop = None
            try:
                source = os.path.join(mount_point, "disk")
                if route == "loop device":
                    loop = source = subprocess.run(["losetup", "-r", "-f", "--show", source], check=True,
                                                   capture_output=True, text=True).stdout.strip()
                out = tempfile.mkdtemp(dir=work)
                seconds, code, summary = run(source, out)
                subprocess.run(["rm", "-rf", out])
            finally:
                if loop:
                    subprocess.run(["losetup", "-d", loop])
                # The loop device lets go of the file a moment after it is detached.
                if subprocess.run(["fusermount3", "-u", mount_point], capture_output=True).returncode != 0:
                    subprocess.run(["umount", "-l", mount_point])
            reads = {}
            failed = 0
            for line in open(log) if os.path.exists(log) else []:
                offset, count = map(int, line.split())
                failed += 1
                for sector in range(max(offset, begin) // 512, min(offset + count, begin + length + 511) // 512):
                    reads[sector] = reads.get(sector, 0) + 1
            times[route] = seconds
            print(f"{case:10}  {route:11}  {seconds:7.2f} s  exit {code}  {failed:6} failed reads at the device,"
                  f" at most {max(reads.values(), default=0)} per bad sector")
            print(f"            {summary.strip()}")
        print(f"{case:10}  loop device / image file: {times['loop device'] / times['image file']:.2f}")
