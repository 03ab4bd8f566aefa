#!/usr/bin/env python3
"""Makes the disk images of the file-system tests and what the oracles say about them.

make_images.py OUTDIR

Partition tables come from sfdisk, FAT volumes from mkfs.vfat and mtools, exFAT volumes from
mkfs.exfat (and, run as root with loop devices and FUSE, are filled through exfat-fuse). For every
image, OUTDIR/expected.tsv holds lines "image<TAB>key<TAB>value" with the answers of sfdisk -J,
mmls, fsck.fat -n -v, minfo, fsstat, istat, fls, fiwalk and dump.exfat; "skip<TAB>image<TAB>reason" names
an image that could not be made here. Oracle calls are time-limited: fsstat does not finish on an
exFAT volume with 4096-byte sectors.

The images are made once: a later run whose stamp matches this script's contents does nothing.
The stamp is a copy of this script, written last, so that a test program can see that the images
are ready without starting Python.
Test processes running side by side wait for each other on a lock file.
"""
import fcntl
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from xml.etree import ElementTree

OUT = os.path.abspath(sys.argv[1])
ORACLE_SECONDS = 30
rows = []


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def oracle(args):
    """An oracle's output, or None when it fails or runs too long."""
    try:
        return subprocess.run(args, capture_output=True, text=True, timeout=ORACLE_SECONDS,
                              errors="replace").stdout
    except (subprocess.TimeoutExpired, OSError):
        return None


def expect(image, key, value):
    rows.append(f"{image}\t{key}\t{value}")


def skip(image, reason):
    rows.append(f"skip\t{image}\t{reason}")


def blank(name, size):
    path = os.path.join(OUT, name)
    with open(path, "wb") as f:
        f.truncate(size)
    return path


def search(pattern, text, group=1):
    m = re.search(pattern, text or "", re.M)
    return m.group(group) if m else None


def istat_sectors(stat):
    # istat pads the list of a partly used last cluster with sector 0
    return [int(s) for s in re.findall(r"\d+", stat.split("Sectors:", 1)[-1]) if s != "0"] if "Sectors:" in stat else []


def file_layouts(path, sector_size):
    """inode → (size, sectors) of every file and directory as fiwalk sees them: the sectors its
    runs touch, up to the file's size as istat lists them. One fiwalk run serves all files, where
    one istat run a file took most of the images' time."""
    listing = oracle(["fiwalk", "-z", "-x", path])
    layouts = {}
    if not listing:
        return layouts
    for item in ElementTree.fromstring(listing).iterfind(".//{*}fileobject"):
        name = item.findtext("{*}filename") or ""
        inode = item.findtext("{*}inode")
        if inode is None or name.rsplit("/", 1)[-1] in (".", "..") or int(inode) in layouts:
            continue
        sectors = []
        for run in item.iterfind(".//{*}byte_run"):
            first = int(run.get("img_offset")) // sector_size
            sectors += range(first, first - (-int(run.get("len")) // sector_size))
        layouts[int(inode)] = (int(item.findtext("{*}filesize") or 0), sectors)
    return layouts


def file_layout(path, layouts, inode):
    """(size, sectors) of one file; istat answers for a file fiwalk did not list."""
    if int(inode) in layouts:
        return layouts[int(inode)]
    stat = oracle(["istat", path, str(inode)]) or ""
    return int(search(r"^Size: (\d+)", stat) or 0), istat_sectors(stat)


# Partition tables ---------------------------------------------------------------------------

def partition_image(name, script):
    path = blank(name, 64 << 20)
    run(["sfdisk", "-q", path], input=script)
    table = json.loads(run(["sfdisk", "-J", path]))["partitiontable"]
    parts = [f"{p['start']}+{p['size']}:{p['type']}" for p in table["partitions"]]
    expect(name, "sfdisk", " ".join(parts))
    mmls = oracle(["mmls", path]) or ""
    found = []
    for line in mmls.splitlines():
        m = re.match(r"\d+:\s+\d+:\d+\s+(\d+)\s+\d+\s+(\d+)\s", line)
        if m:
            found.append(f"{int(m.group(1))}+{int(m.group(2))}")
    expect(name, "mmls", " ".join(found))


def make_partition_tables():
    # A primary FAT partition, an extended partition (0x05) with two logical ones, two empty
    # entries.
    partition_image("part_ext05.img", "label: dos\n"
                    "start=2048, size=4096, type=c\n"
                    "start=8192, size=40960, type=5\n"
                    "start=10240, size=2048, type=83\n"
                    "start=14336, size=4096, type=7\n")
    # Entry 1 empty, an LBA extended partition (0x0F) in entry 2 with three logical ones, an
    # active primary partition in entry 3.
    partition_image("part_ext0f.img", "label: dos\n"
                    "part_ext0f.img1 : start=2048, size=2048, type=e\n"
                    "part_ext0f.img3 : start=6144, size=61440, type=f\n"
                    "part_ext0f.img4 : start=81920, size=8192, type=b, bootable\n"
                    "part_ext0f.img5 : start=8192, size=4096, type=c\n"
                    "part_ext0f.img6 : start=14336, size=8192, type=83\n"
                    "part_ext0f.img7 : start=24576, size=2048, type=6\n")


# FAT boot sectors ---------------------------------------------------------------------------

def fat_oracles(name, path):
    fsck = oracle(["fsck.fat", "-n", "-v", path])
    if fsck:
        for key, pattern in (("bytes_per_sector", r"(\d+) bytes per logical sector"),
                             ("cluster_size", r"(\d+) bytes per cluster"),
                             ("reserved", r"(\d+) reserved sectors?$"),
                             ("fat_count", r"(\d+) FATs, \d+ bit entries"),
                             ("sectors_per_fat", r"bytes per FAT \(= (\d+) sectors\)"),
                             ("root_entries", r"(\d+) root directory entries"),
                             ("data_start", r"Data area starts at byte \d+ \(sector (\d+)\)"),
                             ("cluster_count", r"(\d+) data clusters"),
                             ("root_cluster", r"Root directory start at cluster (\d+)")):
            value = search(pattern, fsck)
            if value is not None:
                expect(name, "fsck." + key, value)
    minfo = oracle(["minfo", "-i", path, "::"])
    if minfo:
        for key, pattern in (("bytes_per_sector", r"^sector size: (\d+) bytes"),
                             ("sectors_per_cluster", r"^cluster size: (\d+) sectors"),
                             ("reserved", r"^reserved \(boot\) sectors: (\d+)"),
                             ("fat_count", r"^fats: (\d+)"),
                             ("root_entries", r"^max available root directory slots: (\d+)"),
                             ("backup_sector", r"^backup boot sector=(\d+)"),
                             ("root_cluster", r"^rootCluster=(\d+)")):
            value = search(pattern, minfo)
            if value is not None:
                expect(name, "minfo." + key, value)
        fatlen = search(r"^Big fatlen=(\d+)", minfo)
        if fatlen is None or fatlen == "0":
            fatlen = search(r"^sectors per fat: (\d+)", minfo)
        expect(name, "minfo.sectors_per_fat", fatlen)
    fsstat = oracle(["fsstat", path])
    if fsstat:
        expect(name, "fsstat.bytes_per_sector", search(r"^Sector Size: (\d+)", fsstat))
        expect(name, "fsstat.cluster_size", search(r"^Cluster Size: (\d+)", fsstat))
        last = search(r"^Total Cluster Range: 2 - (\d+)", fsstat)
        expect(name, "fsstat.cluster_count", int(last) - 1)
        fats = re.findall(r"^\* FAT (\d+): (\d+) - (\d+)", fsstat, re.M)
        expect(name, "fsstat.fats", " ".join(f"{a}+{int(b) - int(a) + 1}" for _, a, b in fats))
        expect(name, "fsstat.data_start", search(r"^\*\* Cluster Area: (\d+)", fsstat))
        backup = search(r"^\*\* Backup Boot Sector: (\d+)", fsstat)
        if backup:
            expect(name, "fsstat.backup_sector", backup)
    return fsstat


def mkfs_fat(name, size, options):
    path = blank(name, size)
    run(["mkfs.vfat", "-i", "1234ABCD", "--invariant"] + options + [path])
    return path


FAT_VOLUMES = [
    # name, size, mkfs.vfat options
    ("fat12_floppy.img", 1440 << 10, ["-F", "12"]),
    ("fat12_s1024.img", 6 << 20, ["-F", "12", "-S", "1024", "-s", "2", "-R", "2", "-r", "64"]),
    ("fat12_s4096.img", 8 << 20, ["-F", "12", "-S", "4096", "-s", "1", "-f", "1"]),
    ("fat16_s512.img", 64 << 20, ["-F", "16", "-s", "4", "-R", "4", "-r", "512"]),
    ("fat16_s2048.img", 32 << 20, ["-F", "16", "-S", "2048", "-s", "1", "-f", "1", "-r", "128"]),
    ("fat16_s4096.img", 128 << 20, ["-F", "16", "-S", "4096", "-s", "2", "-R", "8"]),
    ("fat32_s512.img", 40 << 20, ["-F", "32", "-s", "1"]),
    ("fat32_s1024.img", 80 << 20, ["-F", "32", "-S", "1024", "-s", "1", "-R", "16", "-b", "4", "-f", "1"]),
    ("fat32_s4096.img", 300 << 20, ["-F", "32", "-S", "4096", "-s", "1"]),
    ("fat32_c8.img", 300 << 20, ["-F", "32", "-s", "8", "-R", "64", "-b", "12"]),
]


def make_fat_volumes():
    for name, size, options in FAT_VOLUMES:
        fat_oracles(name, mkfs_fat(name, size, options))


# exFAT boot sectors -------------------------------------------------------------------------

def exfat_oracles(name, path):
    dump = oracle(["dump.exfat", path])
    if not dump:
        return
    for key, pattern in (("sector_count", r"Volume Length\(sectors\):\s+(\d+)"),
                         ("fat_offset", r"FAT Offset\(sector offset\):\s+(\d+)"),
                         ("sectors_per_fat", r"FAT Length\(sectors\):\s+(\d+)"),
                         ("data_start", r"Cluster Heap Offset \(sector offset\):\s+(\d+)"),
                         ("cluster_count", r"Cluster Count:\s+(\d+)"),
                         ("root_cluster", r"Root Cluster \(cluster offset\):\s+(\d+)"),
                         ("sector_bits", r"Sector Size Bits:\s+(\d+)"),
                         ("cluster_bits", r"Sector per Cluster bits:\s+(\d+)")):
        expect(name, "dump." + key, search(pattern, dump))


def make_exfat_volumes():
    for name, size, cluster in (("exfat_c4k.img", 16 << 20, "4K"), ("exfat_c32k.img", 64 << 20, "32K"),
                                ("exfat_c512.img", 8 << 20, "512")):
        path = blank(name, size)
        run(["mkfs.exfat", "-c", cluster, path])
        exfat_oracles(name, path)


def loop_facility():
    if os.geteuid() != 0:
        return "needs root for loop devices and FUSE mounts"
    if not os.path.exists("/dev/loop-control"):
        return "no /dev/loop-control"
    return None


def with_loop(path, sector_size, action):
    device = run(["losetup", "-f", "--show", "--sector-size", str(sector_size), path]).strip()
    try:
        action(device)
    finally:
        subprocess.run(["losetup", "-d", device])


def make_exfat_4k():
    name = "exfat_4kn.img"
    reason = loop_facility()
    if reason:
        skip(name, reason)
        return
    path = blank(name, 64 << 20)
    with_loop(path, 4096, lambda device: run(["mkfs.exfat", "-c", "32K", device]))
    exfat_oracles(name, path)


# FAT tables and directories filled through mtools -------------------------------------------

def mtools(path, *args):
    run(["m" + args[0], "-i", path] + list(args[1:]), env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))


def data_file(size, seed):
    path = os.path.join(OUT, f"content_{seed}_{size}.bin")
    with open(path, "wb") as f:
        f.write(hashlib.sha256(str(seed).encode()).digest() * (size // 32 + 1))
        f.truncate(size)
    return path


def fill_fat(path):
    """Files fragmented by rounds of copies and deletions, directories with long, Unicode and
    8.3 names, a label and deleted entries."""
    mtools(path, "label", "::TESTVOL")
    for i in range(8):
        mtools(path, "copy", data_file(1536 + 700 * i, i), f"::/F{i}.BIN")
    for i in (1, 3, 5):
        mtools(path, "del", f"::/F{i}.BIN")
    mtools(path, "copy", data_file(9000, 20), "::/FRAG1.BIN")
    mtools(path, "del", "::/F6.BIN")
    mtools(path, "copy", data_file(7000, 21), "::/FRAG2.BIN")
    mtools(path, "md", "::/Sub Dir")
    mtools(path, "md", "::/Sub Dir/DEEPER")
    for i in range(30):
        mtools(path, "copy", data_file(100 + i, 100 + i), f"::/Sub Dir/A rather long file name {i:02d}.text")
    mtools(path, "copy", data_file(333, 200), "::/Sub Dir/Ünïcödé naмe ☃.txt")
    mtools(path, "copy", data_file(333, 201), "::/Sub Dir/DEEPER/SHORT.TXT")
    for i in range(0, 30, 4):
        mtools(path, "del", f"::/Sub Dir/A rather long file name {i:02d}.text")
    # A folder tree deleted as a whole: its entries and those inside it are marked deleted.
    mtools(path, "md", "::/Gone")
    mtools(path, "md", "::/Gone/Inner folder")
    for i in range(3):
        mtools(path, "copy", data_file(700 + 300 * i, 500 + i), f"::/Gone/PART{i}.DAT")
        mtools(path, "copy", data_file(900 + 300 * i, 510 + i), f"::/Gone/Inner folder/Piece number {i}.dat")
    mtools(path, "deltree", "::/Gone")


def fat_files(name, path):
    fsstat = fat_oracles(name, path)
    cluster_area = int(search(r"^\*\* Cluster Area: (\d+)", fsstat))
    cluster_size = int(search(r"^Cluster Size: (\d+)", fsstat))
    sector_size = int(search(r"^Sector Size: (\d+)", fsstat))
    per_cluster = cluster_size // sector_size
    root = re.search(r"^\*+ Root Directory: (\d+) - (\d+)", fsstat, re.M)
    expect(name, "root_sectors", f"{root.group(1)}+{int(root.group(2)) - int(root.group(1)) + 1}")
    listing = oracle(["fls", "-r", "-p", path]) or ""
    layouts = file_layouts(path, sector_size)
    for line in listing.splitlines():
        m = re.match(r"(\w)/\w (\*? ?)(\d+):\t(.*)$", line)
        if not m or m.group(4).startswith("$") or "(Volume Label Entry)" in m.group(4):
            continue
        kind, deleted, inode, file_name = m.group(1), m.group(2).strip() == "*", m.group(3), m.group(4)
        size, sectors = file_layout(path, layouts, inode)
        clusters = []
        for s in sectors:
            c = (s - cluster_area) // per_cluster + 2
            if not clusters or clusters[-1] != c:
                clusters.append(c)
        key = "dir" if kind == "d" else "file"
        expect(name, f"{key}{'_deleted' if deleted else ''}:{file_name}",
               f"{size} {' '.join(map(str, clusters))}")
        if kind == "d" and not deleted:
            # The directory's sectors as the file system's sectors.
            expect(name, f"dirsectors:{file_name}", " ".join(map(str, sectors)))


def make_directory_tree():
    """Ten directories, each followed by a file of its own, so that every directory begins a
    cluster run of its own and names its own cluster in its "." entry."""
    name = "fat16_dirs.img"
    path = mkfs_fat(name, 16 << 20, ["-F", "16", "-s", "4"])
    for i in range(10):
        mtools(path, "md", f"::/D{i}")
        mtools(path, "copy", data_file(3000 + i, 300 + i), f"::/D{i}/X.BIN")
    fat_oracles(name, path)


def make_filled_fat():
    for name, size, options in (("fat12_files.img", 3 << 20, ["-F", "12", "-s", "2"]),
                                ("fat16_files.img", 16 << 20, ["-F", "16", "-s", "1"]),
                                ("fat32_files.img", 40 << 20, ["-F", "32", "-s", "1"]),
                                ("fat16_files_s4096.img", 32 << 20, ["-F", "16", "-S", "4096", "-s", "1"])):
        path = mkfs_fat(name, size, options)
        fill_fat(path)
        fat_files(name, path)


def make_filled_exfat(name, sector_size, cluster):
    """Filled through exfat-fuse on a loop device of the given sector size; istat's sectors are
    of that size."""
    reason = loop_facility()
    if not reason and not shutil.which("mount.exfat-fuse"):
        reason = "mount.exfat-fuse (exfat-fuse) is not installed"
    if not reason and not os.path.exists("/dev/fuse"):
        reason = "no /dev/fuse"
    if reason:
        skip(name, reason)
        return
    path = blank(name, 16 << 20)

    def fill(device):
        run(["mkfs.exfat", "-c", cluster, "-L", "FILLED", device])
        mount = tempfile.mkdtemp(prefix="exfat-", dir=OUT)
        run(["mount.exfat-fuse", device, mount], timeout=ORACLE_SECONDS)
        try:
            for i in range(6):
                shutil.copy(data_file(5000 + 1000 * i, 300 + i), os.path.join(mount, f"file {i}.bin"))
            os.mkdir(os.path.join(mount, "Folder with a long name"))
            for i in range(20):
                shutil.copy(data_file(200 + i, 400 + i),
                            os.path.join(mount, "Folder with a long name", f"Ünïcödé naмe {i:02d} ☃.txt"))
            for i in (1, 4):
                os.remove(os.path.join(mount, f"file {i}.bin"))
            for i in range(0, 20, 3):
                os.remove(os.path.join(mount, "Folder with a long name", f"Ünïcödé naмe {i:02d} ☃.txt"))
        finally:
            subprocess.run(["umount", mount], timeout=ORACLE_SECONDS)
            os.rmdir(mount)

    with_loop(path, sector_size, fill)
    exfat_oracles(name, path)
    expect(name, "sector_size", sector_size)
    listing = oracle(["fls", "-r", "-p", path]) or ""
    fsstat = oracle(["fsstat", path]) or ""
    cluster_area = int(search(r"^\*\* Cluster Area: (\d+)", fsstat) or search(r"Cluster Heap: (\d+)", fsstat) or 0)
    expect(name, "fls", "|".join(line for line in listing.splitlines() if "\t$" not in line and "v/v" not in line and "V/V" not in line))
    layouts = file_layouts(path, sector_size)
    for line in listing.splitlines():
        m = re.match(r"d/d (\d+):\t(.*)$", line)
        if m:
            expect(name, f"dirsectors:{m.group(2)}", " ".join(map(str, file_layout(path, layouts, m.group(1))[1])))
    for line in listing.splitlines():
        m = re.match(r"(\w)/\w (\*? ?)(\d+):\t(.*)$", line)
        if not m or m.group(4).startswith("$") or "(Volume Label Entry)" in m.group(4):
            continue
        size, sectors = file_layout(path, layouts, m.group(3))
        key = ("dir" if m.group(1) == "d" else "file") + ("_deleted" if m.group(2).strip() == "*" else "")
        expect(name, f"{key}:{m.group(4)}", " ".join(map(str, [size] + sectors)))
    root = re.search(r"Root Directory: (\d+) - (\d+)", fsstat)
    if root:
        expect(name, "dirsectors:", " ".join(str(s) for s in range(int(root.group(1)), int(root.group(2)) + 1)))
    del cluster_area


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(__file__, "rb") as f:
        stamp = f.read()
    with open(os.path.join(OUT, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        stamp_path = os.path.join(OUT, "stamp")
        if os.path.exists(stamp_path) and open(stamp_path, "rb").read() == stamp:
            return
        if os.path.exists(stamp_path):
            os.remove(stamp_path)
        for entry in os.listdir(OUT):
            if entry not in (".lock",):
                full = os.path.join(OUT, entry)
                shutil.rmtree(full) if os.path.isdir(full) else os.remove(full)
        missing = [t for t in ("sfdisk", "mkfs.vfat", "mkfs.exfat", "mcopy", "fsck.fat", "minfo",
                               "fsstat", "mmls", "istat", "fls", "fiwalk", "dump.exfat") if not shutil.which(t)]
        if missing:
            with open(os.path.join(OUT, "missing"), "w") as f:
                f.write(" ".join(missing))
            sys.exit(2)
        make_partition_tables()
        make_fat_volumes()
        make_exfat_volumes()
        make_exfat_4k()
        make_filled_fat()
        make_directory_tree()
        make_filled_exfat("exfat_files.img", 512, "4K")
        make_filled_exfat("exfat_files_4kn.img", 4096, "32K")
        for entry in os.listdir(OUT):
            if entry.startswith("content_"):
                os.remove(os.path.join(OUT, entry))
        with open(os.path.join(OUT, "expected.tsv"), "w") as f:
            f.write("\n".join(rows) + "\n")
        with open(stamp_path, "wb") as f:
            f.write(stamp)


main()
