#!/usr/bin/env python3
"""Seeded damage sweep of kn_recover against The Sleuth Kit.

Cards made with real tools (mkfs.fat and mtools for FAT12, FAT16 and FAT32; mkfs.exfat and
exfat-fuse on a loop device for exFAT, where root): photos and random files in the root and in
folders of several clusters, some deleted. Each case damages a copy of one card by one kind, from
its seed: zeroed, flipped or unreadable sectors (through the bad-sector FUSE file) in the boot
region, each table copy, the folders or the data; a chain looped back to its first cluster; an
entry cross-linked to another file's first cluster; an image cut short; a source that goes away.
Every mode then runs on it and is checked against fls/icat of the intact card:

- "wrong bytes": a completed line whose bytes are not its file's (by its path; a carved file at a
  file's first sector must be that file);
- "missing": a file whose own sectors (its data, its entry, its folders, its chain in at least one
  table copy, the boot sector) are all undamaged has no completed line with its bytes (in content
  mode: a photo), nor a partial one with its bytes where another entry names its first cluster and
  nothing tells whose data it is;
- "counts": the summary's counts or result differ from the lines and the exit status, or the
  exit status from what the lines say (12 for a failed line, 11 for a partial one or a loss the
  summary admits, 6 for a source that went away: its reads failed);
- "cut unsaid": a cut image whose run exits 0 without saying the source ends early;
- "crash": a signal, a sanitizer report or a run past its time.

- "escape": a file written outside the save folder (a name read from the card that climbs out).

Structure-aware cases (--fields) change one field of one structure at a time, from a fixed table:
the boot sector and its backup (FAT32, exFAT: with the boot checksum left stale or made good),
FSInfo, a link of a file's chain, of a file's chain in the table's first sector and of a folder's
chain (free, bad mark, reserved value, 1, beyond the volume, into another chain, an early end
mark), short entries, long-name entries, "." and "..", a folder's entry, exFAT entry sets
(secondary count, flags, lengths, first cluster, name, with the set checksum made good) and a
deleted entry naming a present file's first cluster. A case is named CARD:structure.field=value;
the cards are the four of the random cases and, with --cards all, other cluster sizes
(FAT12s8, FAT16s1, FAT32s2, exFAT32K). What each file must do is set by the damage: see
FieldCase.

Prints a table of cases by kind and outcome (a case's outcome is its worst run's), and one by
kind and mode. Cases listed in the known-faults file (one "CASE-ID MODE OUTCOME  # who" a line)
count as "known" and do not fail the run.

usage: damage_sweep.py KN_RECOVER [--bad-sector-fs PATH] [--cases N] [--fields N|all] [--seed S]
                       [--known FILE] [--kinds K,K] [--cards C,C|all] [--modes M,M]
                       [--damages REGEX] [--jobs J] [--part K/N] [--list] [--verbose]
       damage_sweep.py KN_RECOVER --table [--jobs J]   (every structure-aware damage on every card)
Exit status 1 when a case not marked known fails.
"""
import argparse
import collections
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from kn_test_support import MTOOLS_ENV, BadSectors, fls_entries, tsk_read, unescape, key  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PHOTOS = [os.path.join(HERE, "..", "..", "defragmenter", "tests", "data", name)
          for name in ("photo_444_standard.jpg", "photo_420_standard.jpg", "baseline_420.jpg")]
MODES = ("content", "fs", "undelete", "extended")
KINDS = ("zero", "flip", "unreadable", "loop", "crosslink", "cut", "gone")
REGIONS = ("boot", "fat1", "fat2", "folder", "data")
RUN_SECONDS = 300


def sha(data):
    return hashlib.sha256(data).hexdigest()


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, **kwargs).stdout


# ---- cards --------------------------------------------------------------------------------------

def card_files(rng, count):
    """(name, folder, data, deleted): photos and random files of one to many clusters; long names
    take several entries each, so that the folders run over several clusters."""
    photos = [open(p, "rb").read() for p in PHOTOS if os.path.exists(p)]
    files = []
    for i in range(count):
        folder = ("", "DCIM", "DCIM/100TEST")[i % 3]
        if photos and i % 4 == 1:
            # A comment of its own after the first segment: no two photos are the same bytes.
            photo, note = photos[i % len(photos)], f"photo {i} of the card".encode()
            at = 4 + struct.unpack_from(">H", photo, 4)[0]
            data, ext = photo[:at] + b"\xff\xfe" + struct.pack(">H", len(note) + 2) + note + photo[at:], "jpg"
        else:
            data, ext = rng.randbytes(rng.choice((300, 2000, 9000, 40000, 130000))), "bin"
        files.append((f"file number {i:03d} of the card.{ext}", folder, data, i % 7 == 3))
    # A folder of many small files with long names runs over several clusters on every card: its
    # chain and its later clusters' entries are what the structure-aware damage breaks.
    for i in range(60):
        files.append((f"a small file with a long name {i:03d}.bin", "DCIM/101MANY", rng.randbytes(300 + 37 * i),
                      i % 11 == 5))
    return files


def make_fat_card(work, label, fat, megabytes, cluster_sectors, rng):
    image = os.path.join(work, f"{label}.img")
    run(["mkfs.fat", "-C", "-F", str(fat), "-s", str(cluster_sectors), "-n", "CARD", image, str(megabytes * 1024)])
    staging = os.path.join(work, label + ".files")
    run(["mmd", "-i", image, "::DCIM", "::DCIM/100TEST", "::DCIM/101MANY"], env=MTOOLS_ENV)
    files = card_files(rng, 45)
    for folder in ("", "DCIM", "DCIM/100TEST", "DCIM/101MANY"):
        os.makedirs(os.path.join(staging, folder), exist_ok=True)
        paths = []
        for name, where, data, _ in files:
            if where == folder:
                paths.append(os.path.join(staging, folder, name))
                with open(paths[-1], "wb") as out:
                    out.write(data)
        run(["mcopy", "-i", image, *paths, f"::{folder}/"], env=MTOOLS_ENV)
    run(["mdel", "-i", image, *(f"::{folder}/{name}" for name, folder, _, deleted in files if deleted)], env=MTOOLS_ENV)
    shutil.rmtree(staging)
    return image, files


def make_exfat_card(work, label, megabytes, rng, cluster="4K"):
    image = os.path.join(work, f"{label}.img")
    with open(image, "wb") as out:
        out.truncate(megabytes << 20)
    run(["mkfs.exfat", "-c", cluster, "-L", "CARD", image])
    device = run(["losetup", "-f", "--show", image], text=True).strip()
    mount = tempfile.mkdtemp(prefix="mount-", dir=work)
    files = card_files(rng, 45)
    try:
        run(["mount.exfat-fuse", device, mount], timeout=60)
        try:
            os.makedirs(os.path.join(mount, "DCIM", "100TEST"))
            os.makedirs(os.path.join(mount, "DCIM", "101MANY"))
            deleted = []
            for name, folder, data, gone in files:
                path = os.path.join(mount, folder, name)
                with open(path, "wb") as out:
                    out.write(data)
                if gone:
                    deleted.append(path)
            for path in deleted:
                os.remove(path)
        finally:
            deadline = time.monotonic() + 60
            while subprocess.run(["umount", mount], capture_output=True).returncode != 0:
                if time.monotonic() > deadline:
                    subprocess.run(["umount", "-l", mount])
                    break
                time.sleep(0.2)
    finally:
        subprocess.run(["losetup", "-d", device])
        os.rmdir(mount)
    return image, files


def sectors_of(image, inode):
    text = run(["istat", image, inode], text=True, errors="replace")
    found = []
    if "Sectors:" in text:
        for word in text.split("Sectors:", 1)[1].split():
            if word.isdigit():
                found.append(int(word))
            elif found:
                break
    return found


class Card:
    """An intact card and what The Sleuth Kit says of it: its files (path -> deleted, data,
    sectors), its folders (path -> sectors), where each entry lies, and its regions in sectors."""

    def __init__(self, label, image, written):
        self.label = label
        self.image = image
        self.bytes = open(image, "rb").read()
        self.sectors = len(self.bytes) // 512
        boot = self.bytes[:512]
        self.exfat = boot[3:11] == b"EXFAT   "
        self.regions = self.exfat_regions(boot) if self.exfat else self.fat_regions(boot)
        entries = fls_entries(image)
        files = [(deleted, inode, path, size) for kind, deleted, inode, path, size in entries
                 if kind == "r" and "(Volume Label Entry)" not in path and not path.startswith("$")]
        contents = tsk_read(image, files)
        self.files = {}
        made = {name: data for name, _, data, _ in written}
        for (deleted, inode, path, size), data in zip(files, contents):
            if len(data) != size and deleted and len(made.get(os.path.basename(path), b"")) == size:
                # icat reads no deleted file in a folder here: it is what was written.
                data = made[os.path.basename(path)]
            # Where the data lies: the cards are written once, each file in one piece, no two
            # files alike.
            at = self.bytes.find(data[:4096]) if len(data) == size and size else -1
            if at >= 0 and at % 512 == 0 and self.bytes[at:at + size] == data:
                self.files[path] = {"deleted": deleted, "data": data,
                                    "sectors": list(range(at // 512, (at + size + 511) // 512))}
        self.folders = {"": sectors_of(image, "2") if not self.fixed_root else list(range(*self.regions["root"]))}
        for kind, deleted, inode, path, size in entries:
            if kind == "d" and not deleted:
                self.folders[path] = sectors_of(image, inode)
        self.folder_sectors = sorted({s for sectors in self.folders.values() for s in sectors})
        self.entry_sector = {path: self.find_entry(path) for path in self.files}
        self.digests = {sha(f["data"]): path for path, f in self.files.items()}

    def fat_regions(self, boot):
        per_sector, per_cluster, reserved, fats, root_entries, total16 = struct.unpack_from("<HBHBHH", boot, 11)
        fat16_size = struct.unpack_from("<H", boot, 22)[0]
        total = total16 or struct.unpack_from("<I", boot, 32)[0]
        fat_size = fat16_size or struct.unpack_from("<I", boot, 36)[0]
        self.fixed_root = fat16_size != 0
        self.fat_bits = 32 if not fat16_size else (12 if (total - reserved) // per_cluster < 4085 else 16)
        root = reserved + fats * fat_size
        data = root + (root_entries * 32 + 511) // 512
        self.cluster_sectors, self.data_start, self.fat_start, self.fat_size, self.fats = per_cluster, data, reserved, fat_size, fats
        self.clusters = (total - data) // per_cluster
        regions = {"boot": (0, reserved), "data": (data, total)}
        for i in range(fats):
            regions[f"fat{i + 1}"] = (reserved + i * fat_size, reserved + (i + 1) * fat_size)
        if self.fixed_root:
            regions["root"] = (root, data)
        return regions

    def exfat_regions(self, boot):
        fat_offset, fat_length, heap, clusters, root = struct.unpack_from("<IIIII", boot, 80)
        fats = boot[110]
        self.fixed_root = False
        self.fat_bits = 32
        self.cluster_sectors = 1 << boot[109]
        self.data_start, self.fat_start, self.fat_size, self.fats = heap, fat_offset, fat_length, fats
        self.clusters = clusters
        regions = {"boot": (0, 24), "data": (heap, heap + clusters * self.cluster_sectors)}
        for i in range(fats):
            regions[f"fat{i + 1}"] = (fat_offset + i * fat_length, fat_offset + (i + 1) * fat_length)
        return regions

    def cluster_of(self, sector):
        return (sector - self.data_start) // self.cluster_sectors + 2

    def fat_entry_sector(self, cluster, copy):
        byte = cluster * self.fat_bits // 8
        return self.fat_start + copy * self.fat_size + byte // 512

    def find_entry(self, path):
        """The sector of the file's (short or exFAT stream) entry: in its folder, the entry whose
        first cluster and size are the file's."""
        folder = os.path.dirname(path)
        info = self.files[path]
        if not info["sectors"]:
            return None
        first = self.cluster_of(info["sectors"][0])
        size = len(info["data"])
        for sector in self.folders.get(folder, []):
            block = self.bytes[sector * 512:(sector + 1) * 512]
            for at in range(0, 512, 32):
                e = block[at:at + 32]
                if self.exfat:
                    if e[0] & 0x7F == 0x40 and struct.unpack_from("<I", e, 20)[0] == first \
                            and struct.unpack_from("<Q", e, 24)[0] == size:
                        return sector
                elif e[11] != 0x0F and e[0] != 0 and \
                        (struct.unpack_from("<H", e, 20)[0] << 16 | struct.unpack_from("<H", e, 26)[0]) == first \
                        and struct.unpack_from("<I", e, 28)[0] == size:
                    return sector
        return None

    def entry_offsets(self, path):
        """Byte offsets of the file's entry fields that name its first cluster."""
        sector = self.entry_sector.get(path)
        if sector is None:
            return []
        info = self.files[path]
        first = self.cluster_of(info["sectors"][0])
        block = self.bytes[sector * 512:(sector + 1) * 512]
        for at in range(0, 512, 32):
            e = block[at:at + 32]
            base = sector * 512 + at
            if self.exfat and e[0] & 0x7F == 0x40 and struct.unpack_from("<I", e, 20)[0] == first:
                return [("exfat", base)]
            if not self.exfat and e[11] != 0x0F and \
                    (struct.unpack_from("<H", e, 20)[0] << 16 | struct.unpack_from("<H", e, 26)[0]) == first:
                return [("fat", base)]
        return []

    def chain_sectors(self, path):
        """Table sectors, per copy, that hold the file's chain (none for a one-cluster file)."""
        info = self.files[path]
        clusters = sorted({self.cluster_of(s) for s in info["sectors"]})
        if len(clusters) < 2 or (self.exfat and self.contiguous_exfat(path)):
            return []
        return [{self.fat_entry_sector(c, copy) for c in clusters} for copy in range(self.fats)]

    def contiguous_exfat(self, path):
        offsets = self.entry_offsets(path)
        if not offsets:
            return True
        base = offsets[0][1]
        return bool(self.bytes[base + 1] & 0x02)


# ---- damage -------------------------------------------------------------------------------------

class Case:
    def __init__(self, card, kind, seed):
        self.card, self.kind, self.seed = card, kind, seed
        self.rng = random.Random(f"{card.label}-{kind}-{seed}")
        self.damaged = set()  # sectors whose content is not the intact card's
        self.cut = None
        self.unreadable = []  # byte ranges
        self.gone = None  # (offset, how)
        self.what = ""
        self.image = None  # the damaged copy, made by make() and dropped once the case has run
        self.wrong_entries = set()  # paths whose entry now names other data
        self.skip = None  # why the card offers no place for this kind

    @property
    def ident(self):
        return f"{self.card.label}:{self.kind}:{self.seed}"

    def region_sectors(self, region):
        card = self.card
        if region == "folder":
            return card.folder_sectors
        if region == "data":
            used = sorted({s for f in card.files.values() for s in f["sectors"]})
            return used or list(range(*card.regions["data"]))
        begin, end = card.regions.get(region, card.regions["boot"])
        return list(range(begin, end))

    def pick_run(self, region, longest):
        first = self.rng.choice(self.region_sectors(region))
        return list(range(first, min(first + self.rng.randint(1, longest), self.card.sectors)))

    def make(self):
        card, rng = self.card, self.rng
        self.image = bytearray(card.bytes)
        region = rng.choice([r for r in REGIONS if r in card.regions or r in ("folder", "data")])
        if self.kind == "zero":
            picked = self.pick_run(region, 8)
            for s in picked:
                self.image[s * 512:(s + 1) * 512] = bytes(512)
            self.damaged.update(picked)
            self.what = f"{len(picked)} sectors zeroed in {region} from {picked[0]}"
        elif self.kind == "flip":
            sectors = self.region_sectors(region)
            flips = rng.choice((1, 8, 200))
            for _ in range(flips):
                s = rng.choice(sectors)
                self.image[s * 512 + rng.randrange(512)] ^= 1 << rng.randrange(8)
                self.damaged.add(s)
            self.what = f"{flips} bits flipped in {region}"
        elif self.kind == "unreadable":
            first = self.rng.choice(self.region_sectors(region))
            count = self.rng.randint(1, 64 if region == "data" else 8)
            self.unreadable = [(first * 512, (first + count) * 512)]
            self.damaged.update(range(first, first + count))
            self.what = f"sectors {first}-{first + count - 1} unreadable in {region}"
        elif self.kind == "loop":
            self.make_loop()
        elif self.kind == "crosslink":
            self.make_crosslink()
        elif self.kind == "cut":
            where = rng.choice(("boot", "fat1", "folder", "data", "data", "inside a sector", "511"))
            if where == "511":
                cut = 511
            elif where == "inside a sector":
                cut = rng.choice(self.region_sectors("data")) * 512 + rng.randrange(1, 512)
            else:
                cut = rng.choice(self.region_sectors(where if where in card.regions or where == "folder" else "data")) * 512
                cut += rng.choice((0, 0, rng.randrange(1, 512)))
            cut = max(cut, 1)
            self.cut = cut
            del self.image[cut:]
            self.damaged.update(range(cut // 512, card.sectors))
            self.what = f"cut at byte {cut} ({where})"
        elif self.kind == "gone":
            where = rng.choice(("fat1", "folder", "data", "data"))
            offset = rng.choice(self.region_sectors(where)) * 512
            how = rng.choice(("exit", "ENODEV", "EIO0"))
            self.gone = (offset, how)
            self.what = f"source goes away ({how}) at byte {offset} ({where})"

    def chain_candidates(self):
        card = self.card
        out = []
        for path, sectors in card.folders.items():
            clusters = sorted({card.cluster_of(s) for s in sectors if s >= card.data_start})
            if len(clusters) >= 2:
                out.append(("folder", path, clusters))
        for path, f in card.files.items():
            clusters = sorted({card.cluster_of(s) for s in f["sectors"]})
            if len(clusters) >= 2 and not f["deleted"] and not (card.exfat and card.contiguous_exfat(path)):
                out.append(("file", path, clusters))
        return out

    def set_fat(self, cluster, value):
        card = self.card
        for copy in range(card.fats):
            base = card.fat_start * 512 + copy * card.fat_size * 512
            if card.fat_bits == 32:
                at = base + cluster * 4
                old = struct.unpack_from("<I", self.image, at)[0]
                struct.pack_into("<I", self.image, at, (old & 0xF0000000) | value if not card.exfat else value)
            elif card.fat_bits == 16:
                struct.pack_into("<H", self.image, base + cluster * 2, value)
            else:
                at = base + cluster * 3 // 2
                pair = struct.unpack_from("<H", self.image, at)[0]
                pair = (pair & 0x000F) | (value << 4) if cluster & 1 else (pair & 0xF000) | value
                struct.pack_into("<H", self.image, at, pair)
            self.damaged.add(card.fat_entry_sector(cluster, copy))

    def make_loop(self):
        candidates = self.chain_candidates()
        if not candidates:
            self.skip = "no chain of two clusters in a table (every file and folder lies in one piece)"
            return
        what, path, clusters = self.rng.choice(candidates)
        self.set_fat(clusters[-1], clusters[0])
        # The chain's clusters are no longer its file's alone: the loop is the damage.
        if what == "file":
            self.damaged.update(self.card.files[path]["sectors"])
        else:
            self.damaged.update(self.card.folders[path])
        self.what = f"{what} {path or '/'}: chain's last cluster {clusters[-1]} points back to {clusters[0]}"

    def make_crosslink(self):
        card = self.card
        present = [p for p, f in card.files.items() if not f["deleted"] and card.entry_offsets(p)]
        if len(present) < 2:
            self.skip = "no two present entries"
            return
        victim, other = self.rng.sample(present, 2)
        kind, at = card.entry_offsets(victim)[0]
        first = card.cluster_of(card.files[other]["sectors"][0])
        if kind == "exfat":
            struct.pack_into("<I", self.image, at + 20, first)
            # The set's checksum covers the stream entry: it is made good again, as a tool that
            # patched the entry would, so that only the cluster is wrong.
            self.fix_exfat_checksum(at)
        else:
            struct.pack_into("<H", self.image, at + 20, first >> 16)
            struct.pack_into("<H", self.image, at + 26, first & 0xFFFF)
        self.damaged.add(at // 512)
        self.wrong_entries.add(victim)
        self.what = f"entry of {victim} names the first cluster of {other}"

    def fix_exfat_checksum(self, stream):
        start = stream - 32
        if self.image[start] & 0x7F != 0x05:
            return
        exfat_set_checksum(self.image, [start + 32 * i for i in range(self.image[start + 1] + 1)])

    def own_bytes(self, path):
        """What the file's data holds on the damaged card: its bytes as they were, and as they are
        where its sectors were zeroed or flipped (no scan can tell those from the file's own)."""
        f = self.card.files[path]
        held = {sha(f["data"])}
        if set(f["sectors"]) & self.damaged:
            start = f["sectors"][0] * 512
            held.add(sha(bytes(self.image[start:start + len(f["data"])])))
        return held

    def needs(self, path):
        """The sectors the file's recovery rests on: undamaged, it must come back whole."""
        card = self.card
        f = card.files[path]
        needed = set(f["sectors"]) | {0}
        if card.entry_sector.get(path) is not None:
            needed.add(card.entry_sector[path])
        folder = os.path.dirname(path)
        while True:
            needed.update(card.folders.get(folder, []))
            if not folder:
                break
            folder = os.path.dirname(folder)
        return needed, card.chain_sectors(path)

    def requirement(self, path, mode):
        """"whole" where the file must come back with its bytes, "line" where it needs at least a
        line or a loss the run admits, None where nothing can be asked."""
        f = self.card.files[path]
        if self.gone or (mode == "undelete" and not f["deleted"]):
            # A source that went away ends the scan at once: what was saved before is checked.
            return None
        if mode == "content":
            return "whole" if path.lower().endswith(".jpg") and not (set(f["sectors"]) & self.damaged) else None
        if path in self.wrong_entries:
            return None
        rules = getattr(self, "rules", {}).get(path)
        if rules is not None:
            return rules.get(mode, rules.get("*"))
        return "whole" if self.must_recover(path) else None

    def must_recover(self, path):
        needed, chains = self.needs(path)
        if needed & self.damaged:
            return False
        # Its chain must be whole in at least one table copy.
        if chains and all(copy & self.damaged for copy in chains):
            return False
        # Folder chains that run through damaged table sectors in every copy.
        for folder_path, sectors in self.card.folders.items():
            if (path + "/").startswith(folder_path + "/" if folder_path else ""):
                clusters = sorted({self.card.cluster_of(s) for s in sectors if s >= self.card.data_start})
                if len(clusters) > 1:
                    copies = [{self.card.fat_entry_sector(c, copy) for c in clusters} for copy in range(self.card.fats)]
                    if all(c & self.damaged for c in copies):
                        return False
        return True


# ---- structure-aware damage ---------------------------------------------------------------------
#
# One field of one on-disk structure changed at a time, each from a fixed table, so that a case's
# name ("CARD:structure.field=value") names the same damage on every run. What a case expects of
# each file is set by the damage: by default every file comes back whole; the file whose own
# field was damaged needs a line (any status) or a loss the run admits; files whose folder was
# cut off need that in fs and undelete mode and come back in extended mode, which walks every
# block for lost folders. A file whose name was damaged may come back under another name.

END_MARK = {12: 0xFFF, 16: 0xFFFF, 32: 0x0FFFFFFF, "exfat": 0xFFFFFFFF}
BAD_MARK = {12: 0xFF7, 16: 0xFFF7, 32: 0x0FFFFFF7, "exfat": 0xFFFFFFF7}
RESERVED = {12: 0xFF0, 16: 0xFFF0, 32: 0x0FFFFFF0, "exfat": 0xFFFFFFF6}
LINK_VALUES = ("free", "bad", "reserved", "one", "beyond", "other-chain", "end")

# (field, offset, size, values); a value is a number or a word the case turns into one.
FAT_BOOT = [
    ("jump", 0, 3, ("zero",)),
    ("bytes-per-sector", 11, 2, ("zero", "double")),
    ("sectors-per-cluster", 13, 1, ("zero", "double", "half")),
    ("reserved-sectors", 14, 2, ("zero", "plus1")),
    ("fat-count", 16, 1, ("zero", "one", "plus1")),
    ("media", 21, 1, ("zero",)),
    ("hidden-sectors", 28, 4, ("garbage",)),
    ("signature", 510, 2, ("zero",)),
]
FAT16_BOOT = [
    ("root-entries", 17, 2, ("zero", "double", "half")),
    ("total-sectors", 19, 2, ("half", "double-into-32")),
    ("fat-size", 22, 2, ("zero", "double", "half")),
    ("volume-id", 39, 4, ("garbage",)),
]
FAT32_BOOT = [
    ("total-sectors", 32, 4, ("zero", "half", "double")),
    ("fat-size", 36, 4, ("zero", "double", "half")),
    ("root-cluster", 44, 4, ("zero", "one", "beyond", "other-folder")),
    ("fsinfo-sector", 48, 2, ("zero", "garbage")),
    ("backup-sector", 50, 2, ("zero",)),
    ("volume-id", 67, 4, ("garbage",)),
]
HARMLESS_BOOT = {"media", "hidden-sectors", "volume-id", "fsinfo-sector", "backup-sector", "serial",
                 "percent-in-use", "volume-flags=dirty"}
FSINFO = [
    ("lead-signature", 0, 4, ("zero",)),
    ("free-count", 488, 4, ("zero", "garbage")),
    ("next-free", 492, 4, ("beyond", "garbage")),
    ("trail-signature", 508, 4, ("zero",)),
]
EXFAT_BOOT = [
    ("name", 3, 8, ("zero",)),
    ("volume-length", 72, 8, ("half", "double")),
    ("fat-offset", 80, 4, ("zero", "plus8")),
    ("fat-length", 84, 4, ("zero", "double")),
    ("heap-offset", 88, 4, ("zero", "plus8")),
    ("cluster-count", 92, 4, ("half", "double")),
    ("root-cluster", 96, 4, ("zero", "beyond", "other-folder")),
    ("serial", 100, 4, ("garbage",)),
    ("volume-flags", 106, 2, ("dirty", "second-fat")),
    ("sector-shift", 108, 1, ("plus1",)),
    ("cluster-shift", 109, 1, ("plus1",)),
    ("fat-count", 110, 1, ("zero", "plus1")),
    ("percent-in-use", 112, 1, ("garbage",)),
    ("signature", 510, 2, ("zero",)),
]
SHORT_ENTRY = [
    ("name0", ("deleted", "end")),
    ("name", ("changed",)),
    ("attributes", ("folder", "label", "long-name")),
    ("first-cluster", ("zero", "one", "beyond", "folder", "deleted-file", "other-file")),
    ("size", ("zero", "plus3clusters", "minus1cluster", "max")),
    ("case-and-times", ("garbage",)),
]
LONG_ENTRY = [
    ("order", ("no-last-flag", "wrong")),
    ("checksum", ("wrong",)),
    ("attributes", ("zero",)),
    ("first-cluster", ("nonzero",)),
    ("name", ("dotdot-slash", "invalid-utf16")),
]
DOT_ENTRY = [
    ("dot.first-cluster", ("zero", "other-folder")),
    ("dot.name", ("changed",)),
    ("dot.attributes", ("file",)),
    ("dotdot.first-cluster", ("itself", "other-folder", "beyond")),
    ("dotdot.name0", ("deleted",)),
]
FOLDER_ENTRY = [
    ("first-cluster", ("zero", "beyond", "reached-folder", "file")),
    ("attributes", ("file",)),
    ("size", ("nonzero",)),
]
EXFAT_SET = [
    ("secondary-count", ("plus1", "plus2", "minus1", "zero")),
    ("file-type", ("not-in-use",)),
    ("stream-type", ("not-in-use",)),
    ("attributes", ("folder",)),
    ("flags", ("fat-chain", "no-allocation")),
    ("name-length", ("zero", "plus5", "max")),
    ("name", ("dotdot-slash",)),
    ("valid-length", ("zero", "over-length")),
    ("length", ("zero", "half", "plus2clusters")),
    ("first-cluster", ("zero", "one", "beyond", "folder", "deleted-file", "other-file")),
    ("times", ("garbage",)),
]
EXFAT_FOLDER_SET = [
    ("first-cluster", ("zero", "beyond", "reached-folder")),
    ("length", ("zero", "plus2clusters")),
    ("flags", ("toggle-fat-chain",)),
]


def field_damages(fs):
    """The names of every structure-aware damage of a card of that type."""
    names = ["intact"]
    if fs == "exfat":
        for field, offset, _, values in EXFAT_BOOT:
            for value in values:
                names += [f"boot.{field}={value}", f"backup.{field}={value}"]
                if offset not in (106, 112):  # the boot checksum leaves these out
                    names.append(f"boot.{field}={value}+checksum")
        names.append("boot.checksum=wrong")
        for target in ("file", "folder"):
            names += [f"table.{target}.{v}" for v in LINK_VALUES]
        names += [f"set.{field}={v}" for field, values in EXFAT_SET for v in values]
        names += [f"folder-set.{field}={v}" for field, values in EXFAT_FOLDER_SET for v in values]
        names.append("deleted-set.first-cluster=present-file")
        names += ["deleted-set.first-cluster=inside-present-file", "set.first-cluster=inside-other-file"]
        return names
    boot = FAT_BOOT + (FAT32_BOOT if fs == 32 else FAT16_BOOT)
    for field, _, _, values in boot:
        for value in values:
            names.append(f"boot.{field}={value}")
            if fs == 32:
                names.append(f"backup.{field}={value}")
    if fs == 32:
        names += [f"fsinfo.{field}={v}" for field, _, _, values in FSINFO for v in values]
    names += ["table.head.media=zero", "table.head.clean=zero"]
    for target in ("file", "early-file", "folder"):
        names += [f"table.{target}.{v}" for v in LINK_VALUES]
    names.append("table.file.first-free")
    if fs == 32:
        names += [f"table.root.{v}" for v in LINK_VALUES]
    names += [f"entry.{field}={v}" for field, values in SHORT_ENTRY for v in values]
    names += [f"long-name.{field}={v}" for field, values in LONG_ENTRY for v in values]
    names += [f"{field}={v}" for field, values in DOT_ENTRY for v in values]
    names += [f"folder-entry.{field}={v}" for field, values in FOLDER_ENTRY for v in values]
    names.append("deleted-entry.first-cluster=present-file")
    names.append("deleted-entry.first-cluster=inside-present-file")
    # Bits the file system reserves: the top four of a FAT32 link, a FAT12/16 entry's high word.
    names.append("table.file.top-bits" if fs == 32 else "entry.high-word=set")
    names.append("entry.name=dotdot-slash")
    return names


def exfat_name_hash(name):
    total = 0
    for ch in name.upper():
        code = ord(ch)
        for byte in (code & 0xFF, code >> 8):
            total = (((total << 15) | (total >> 1)) + byte) & 0xFFFF
    return total


def exfat_set_checksum(image, members):
    """Makes good the checksum of the entry set whose entries lie at members, file entry first."""
    total = 0
    for n, at in enumerate(members):
        for j in range(32):
            if n == 0 and j in (2, 3):
                continue
            total = (((total << 15) | (total >> 1)) + image[at + j]) & 0xFFFF
    struct.pack_into("<H", image, members[0] + 2, total)


def exfat_boot_checksum(region):
    total = 0
    for i in range(11 * 512):
        if i in (106, 107, 112):
            continue
        total = (((total << 31) | (total >> 1)) + region[i]) & 0xFFFFFFFF
    return total


class FieldCase(Case):
    """One field of one structure damaged on a copy of the card."""

    def __init__(self, card, damage):
        super().__init__(card, "field", 0)
        self.damage = damage
        self.family = damage.split("=")[0].rsplit(".", 1)[0] if "=" in damage else damage.rsplit(".", 1)[0]
        self.rules = {}  # path -> {mode or "*": "whole", "line" or None}
        self.by_bytes = set()  # paths that may come back under another name

    @property
    def ident(self):
        return f"{self.card.label}:{self.damage}"

    # -- what the card holds ------------------------------------------------------------------

    def slots(self, folder):
        """Byte offsets of the folder's 32-byte entries, in order."""
        return [s * 512 + at for s in self.card.folders.get(folder, []) for at in range(0, 512, 32)]

    def files_in(self, folder):
        return [p for p in self.card.files if os.path.dirname(p) == folder]

    def under(self, folder):
        return [p for p in self.card.files if not folder or (p + "/").startswith(folder + "/")]

    def clusters_of(self, path):
        return sorted({self.card.cluster_of(s) for s in self.card.files[path]["sectors"]})

    def chained(self, path):
        return not (self.card.exfat and self.card.contiguous_exfat(path))

    def pick_file(self, folder=None, clusters=3, early=False, chained=False, deleted=False):
        """A file of at least that many clusters: the middle one by place on the card, or the first."""
        card = self.card
        found = [p for p, f in card.files.items()
                 if f["deleted"] == deleted and len(self.clusters_of(p)) >= clusters and card.entry_offsets(p)
                 and (folder is None or os.path.dirname(p) == folder) and (not chained or self.chained(p))]
        found.sort(key=lambda p: card.files[p]["sectors"][0])
        if not found:
            return None
        return found[0] if early else found[len(found) // 2]

    def folder_first(self, folder):
        return self.card.cluster_of(self.card.folders[folder][0])

    def folder_entry(self, folder):
        """The offset of the folder's short entry (FAT) or stream entry (exFAT) in its parent."""
        first = self.folder_first(folder)
        for at in self.slots(os.path.dirname(folder)):
            e = self.image[at:at + 32]
            if self.card.exfat:
                if e[0] == 0xC0 and struct.unpack_from("<I", e, 20)[0] == first:
                    return at
            elif e[11] & 0x10 and e[0] not in (0, 0xE5, 0x2E) and \
                    (struct.unpack_from("<H", e, 20)[0] << 16 | struct.unpack_from("<H", e, 26)[0]) == first:
                return at
        return None

    def entry_at(self, path):
        offsets = self.card.entry_offsets(path)
        return offsets[0][1] if offsets else None

    def link_value(self, word, path_or_clusters):
        card = self.card
        bits = "exfat" if card.exfat else card.fat_bits
        if word == "free":
            return 0
        if word == "bad":
            return BAD_MARK[bits]
        if word == "reserved":
            return RESERVED[bits]
        if word == "one":
            return 1
        if word == "beyond":
            return card.clusters + 2
        if word == "end":
            return END_MARK[bits]
        # Into another file's chain, in its middle.
        other = next((p for p in sorted(card.files, key=lambda p: -card.files[p]["sectors"][0])
                      if not card.files[p]["deleted"] and len(self.clusters_of(p)) >= 3
                      and self.clusters_of(p) != path_or_clusters), None)
        return self.clusters_of(other)[1] if other else None

    def set_link(self, cluster, value):
        """Both copies of the table, as set_fat, without counting the sector damaged: the rules say
        whose recovery the link costs."""
        before = set(self.damaged)
        self.set_fat(cluster, value)
        self.damaged = before

    def rule(self, paths, **modes):
        for path in paths:
            self.rules[path] = dict(modes)

    def lost_folder(self, paths):
        """Files cut off from their folder's entry: said in fs and undelete mode, found again in
        extended mode."""
        self.rule(paths, **{"*": "line", "extended": "whole"})
        self.by_bytes.update(paths)

    def later_entries(self, folder, at):
        """The files of the folder whose entries lie after byte offset at in its entry order."""
        slots = self.slots(folder)
        index = slots.index(at - at % 32) if at - at % 32 in slots else -1
        later = []
        for path in self.under(folder):
            own = self.entry_at(path) if os.path.dirname(path) == folder else None
            if os.path.dirname(path) != folder:
                sub = folder + "/" + os.path.relpath(path, folder).split("/")[0] if folder else path.split("/")[0]
                own = self.folder_entry(sub) if sub in self.card.folders else None
            if own is not None and own in slots and slots.index(own) > index:
                later.append(path)
        return later

    # -- the damage ---------------------------------------------------------------------------

    def make(self):
        self.image = bytearray(self.card.bytes)
        name, _, value = self.damage.partition("=")
        head = name.split(".")[0]
        try:
            if head == "intact":
                self.what = "no damage: every file comes back whole"
            elif head in ("boot", "backup", "fsinfo"):
                self.damage_boot(head, name.split(".", 1)[1], value)
            elif head == "table":
                self.damage_table(name.split(".")[1], name.split(".", 2)[2])
            elif head in ("entry", "long-name", "deleted-entry"):
                self.damage_entry(head, name.split(".", 1)[1], value)
            elif head in ("dot", "dotdot"):
                self.damage_dot(head, name.split(".", 1)[1], value)
            elif head == "folder-entry":
                self.damage_folder_entry(name.split(".", 1)[1], value)
            elif head in ("set", "deleted-set"):
                self.damage_set(head, name.split(".", 1)[1], value)
            elif head == "folder-set":
                self.damage_folder_set(name.split(".", 1)[1], value)
            else:
                self.skip = f"no such damage: {self.damage}"
        except _NoPlace as why:
            self.skip = str(why)
        if not self.skip and not self.what:
            self.what = self.damage

    def need(self, thing, why):
        if thing is None:
            raise _NoPlace(why)
        return thing

    def number(self, word, old, size):
        card = self.card
        top = (1 << (8 * size)) - 1
        table = {"zero": 0, "double": old * 2, "half": old // 2, "plus1": old + 1, "plus8": old + 8, "one": 1,
                 "garbage": 0x5A5A5A5A5A5A5A5A, "beyond": card.clusters + 2}
        if word == "other-folder":
            return self.folder_first("DCIM/100TEST")
        return table[word] & top

    def damage_boot(self, where, field, word):
        card = self.card
        if where == "fsinfo":
            _, offset, size, _ = next(f for f in FSINFO if f[0] == field)
            base = struct.unpack_from("<H", card.bytes, 48)[0] * 512
        elif card.exfat:
            _, offset, size, _ = next((f for f in EXFAT_BOOT if f[0] == field), (field, 11 * 512, 4, ()))
            base = 12 * 512 if where == "backup" else 0
        else:
            table = FAT_BOOT + (FAT32_BOOT if card.fat_bits == 32 else FAT16_BOOT)
            _, offset, size, _ = next(f for f in table if f[0] == field)
            base = struct.unpack_from("<H", card.bytes, 50)[0] * 512 if where == "backup" else 0
        value_word = word.replace("+checksum", "")
        if value_word == "half" and offset == 13 and card.bytes[13] == 1:
            raise _NoPlace("half of one sector a cluster is the zero case")
        at = base + offset
        old = int.from_bytes(self.image[at:at + size], "little")
        if field == "checksum":
            self.image[11 * 512:12 * 512] = bytes(x ^ 0xFF for x in self.image[11 * 512:12 * 512])
        elif field == "volume-flags":
            new = old | (0x0002 if value_word == "dirty" else 0x0001)
            self.image[at:at + size] = new.to_bytes(size, "little")
        elif value_word == "double-into-32":
            # The 16-bit count cleared and the 32-bit one doubled: a volume larger than the card.
            struct.pack_into("<H", self.image, base + 19, 0)
            struct.pack_into("<I", self.image, base + 32, old * 2)
        else:
            self.image[at:at + size] = self.number(value_word, old, size).to_bytes(size, "little")
        if card.exfat and word.endswith("+checksum"):
            # The main region made consistent again: only its backup says it is wrong.
            total = exfat_boot_checksum(self.image[:11 * 512])
            self.image[11 * 512:12 * 512] = struct.pack("<I", total) * 128
        self.what = f"{where} sector: {field} {old:#x} -> {int.from_bytes(self.image[at:at + size], 'little'):#x}"
        harmless = field in HARMLESS_BOOT or f"{field}={value_word}" in HARMLESS_BOOT
        has_backup = card.exfat or card.fat_bits == 32
        if where in ("backup", "fsinfo") or harmless or has_backup:
            return  # the main sector, or its backup, still says all: every file comes back
        # No backup: a layout the folders contradict must not be trusted silently.
        self.rule(card.files, **{"*": "line"})

    def damage_table(self, target, word):
        card = self.card
        if target == "head":
            cluster = 0 if word.startswith("media") else 1
            old = self.fat_get(cluster)
            value = old & ~0xFF if cluster == 0 else old & ~(1 << (card.fat_bits - 1 if card.fat_bits != 32 else 27))
            self.set_link(cluster, value & (0x0FFFFFFF if card.fat_bits == 32 else (1 << card.fat_bits) - 1))
            self.what = f"table entry {cluster}: {old:#x} -> {value:#x}"
            return
        if target in ("folder", "root"):
            folder = "" if target == "root" else "DCIM/101MANY"
            clusters = [card.cluster_of(s) for s in card.folders.get(folder, []) if s >= card.data_start]
            clusters = list(dict.fromkeys(clusters))
            if len(clusters) < 2 or (card.exfat and self.folder_contiguous(folder)):
                raise _NoPlace("no folder of two clusters in the table")
            # After its third cluster where it has more, or its first.
            at = 0 if target == "root" else min(2, len(clusters) - 2)
            value = self.need(self.link_value(word, clusters), "no other chain")
            old = self.fat_get(clusters[at])
            self.set_link(clusters[at], value)
            # The entries in the clusters after the link are cut off from the folder.
            cut = {s for s in card.folders[folder] if card.cluster_of(s) in clusters[at + 1:]}
            lost = [p for p in self.under(folder) if self.entry_home(p, folder) in cut]
            self.lost_folder(lost)
            self.what = (f"folder /{folder}: link of its cluster {clusters[at]} ({at + 1} of {len(clusters)}) "
                         f"{old:#x} -> {value:#x}; {len(lost)} files' entries lie past it")
            return
        path = self.need(self.pick_file(clusters=3, early=target == "early-file", chained=True),
                         "no file of three clusters in a chain")
        clusters = self.clusters_of(path)
        if word == "top-bits":
            # Reserved bits set in every link of the chain, in both copies: nothing changes.
            for cluster in clusters:
                for copy in range(card.fats):
                    self.image[card.fat_start * 512 + copy * card.fat_size * 512 + cluster * 4 + 3] |= 0xF0
            self.what = f"{path}: the top four bits of its {len(clusters)} links set"
            return
        if word == "first-free":
            at, value = 0, 0
            # The first cluster free and the rest of the chain in use.
        else:
            at = min(4, len(clusters) - 2)
            value = self.need(self.link_value(word, clusters), "no other chain")
        old = self.fat_get(clusters[at])
        self.set_link(clusters[at], value)
        self.rule([path], **{"*": "line"})
        self.what = f"{path}: link of its cluster {clusters[at]} ({at + 1} of {len(clusters)}) {old:#x} -> {value:#x}"

    def entry_home(self, path, folder):
        """The sector of the entry through which path is reached from folder."""
        rest = os.path.relpath(path, folder) if folder else path
        top = rest.split("/")[0]
        child = f"{folder}/{top}" if folder else top
        at = self.entry_at(path) if child == path else self.folder_entry(child)
        return None if at is None else at // 512

    def folder_contiguous(self, folder):
        at = self.folder_entry(folder) if folder else None
        return at is not None and bool(self.image[at + 1] & 0x02)

    def fat_get(self, cluster):
        card = self.card
        base = card.fat_start * 512
        if card.fat_bits == 32:
            return struct.unpack_from("<I", self.image, base + cluster * 4)[0]
        if card.fat_bits == 16:
            return struct.unpack_from("<H", self.image, base + cluster * 2)[0]
        pair = struct.unpack_from("<H", self.image, base + cluster * 3 // 2)[0]
        return pair >> 4 if cluster & 1 else pair & 0xFFF

    def set_cluster(self, at, cluster):
        struct.pack_into("<H", self.image, at + 20, cluster >> 16)
        struct.pack_into("<H", self.image, at + 26, cluster & 0xFFFF)

    def cluster_word(self, word, path):
        card = self.card
        if word in ("zero", "one", "beyond"):
            return {"zero": 0, "one": 1, "beyond": card.clusters + 2}[word]
        if word == "folder":
            return self.folder_first("DCIM/100TEST")
        if word == "deleted-file":
            other = self.need(self.pick_file(clusters=1, deleted=True), "no deleted file")
            return self.clusters_of(other)[0]
        if word in ("inside-present-file", "inside-other-file"):
            # A cluster inside a present file's chain, past its first.
            other = self.need(next((p for p in sorted(card.files, key=lambda p: card.files[p]["sectors"][0])
                                    if p != path and not card.files[p]["deleted"] and card.entry_offsets(p)
                                    and len(self.clusters_of(p)) >= 3), None), "no other file of three clusters")
            first = card.cluster_of(card.files[other]["sectors"][0])
            if word == "inside-other-file":
                # Nothing tells which of the two runs is wrong: the other needs a line.
                self.rule([other], **{"*": "line"})
                self.by_bytes.add(other)
            return next(c for c in self.clusters_of(other) if c != first)
        if word in ("other-file", "present-file", "file"):
            other = next(p for p in sorted(card.files, key=lambda p: card.files[p]["sectors"][0])
                         if p != path and not card.files[p]["deleted"] and card.entry_offsets(p))
            self.wrong_entries.add(path) if path in card.files else None
            return self.clusters_of(other)[0]
        raise KeyError(word)

    def entry_target(self, head, folder):
        """The file whose entry a damage changes: a deleted one anywhere, or a present one of two
        clusters in the folder."""
        if head.startswith("deleted"):
            return self.need(self.pick_file(clusters=1, deleted=True), "no deleted file")
        return self.need(self.pick_file(folder=folder, clusters=2), "no file of two clusters in a folder")

    def damage_entry(self, head, field, word):
        card = self.card
        folder = "DCIM/100TEST"
        path = self.entry_target(head, folder)
        at = self.entry_at(path)
        size = len(card.files[path]["data"])
        cluster_bytes = card.cluster_sectors * 512
        self.rule([path], **{"*": "line"})
        self.by_bytes.add(path)
        if head == "long-name":
            slots = self.slots(folder)
            index = slots.index(at)
            longs = []
            while index > 0 and self.image[slots[index - 1] + 11] == 0x0F:
                index -= 1
                longs.append(slots[index])  # nearest first: the name's first part
                if self.image[slots[index]] & 0x40:
                    break  # its last part, stored first
            self.need(longs or None, "no long name")
            # A damaged long name leaves the short one: the file comes back under it.
            self.rule([path], **{"*": "whole"})
            first, last = longs[0], longs[-1]
            if field == "order":
                self.image[last] = self.image[last] & ~0x40 if word == "no-last-flag" else (self.image[last] & 0x40) | 0x1F
            elif field == "checksum":
                self.image[first + 13] ^= 0x5A
            elif field == "attributes":
                self.image[first + 11] = 0
                self.rule([path], **{"*": "line"})
            elif field == "first-cluster":
                struct.pack_into("<H", self.image, first + 26, 0x1234)
            elif word == "dotdot-slash":
                # The name's first characters made "../../E": it must not lead out of the save folder.
                for i, ch in enumerate("../../E"):
                    pos = (1, 3, 5, 7, 9, 14, 16)[i]
                    struct.pack_into("<H", self.image, first + pos, ord(ch))
            else:
                struct.pack_into("<H", self.image, first + 3, 0xD800)
            self.what = f"{path}: long name {field} -> {word}"
            return
        if field == "name0":
            self.image[at] = 0xE5 if word == "deleted" else 0x00
            self.wrong_entries.add(path)
            if word == "end":
                # Entries after an end mark are free by the rules; the block walk still sees them.
                for p in self.later_entries(folder, at):
                    self.rules[p] = {"*": None, "extended": "line"}
        elif field == "name" and word == "dotdot-slash":
            # A name no tool writes: the file still comes back whole, inside the save folder.
            self.image[at:at + 3] = b"../"
            self.rule([path], **{"*": "whole"})
            self.by_bytes.add(path)
        elif field == "name":
            self.image[at + 1:at + 3] = b"QZ"
            self.rule([path], **{"*": "whole"})
        elif field == "high-word":
            struct.pack_into("<H", self.image, at + 20, 0x1234)
            self.rule([path], **{"*": "whole"})
        elif field == "attributes":
            self.image[at + 11] = {"folder": 0x10, "label": 0x08, "long-name": 0x0F}[word]
            if word == "long-name":
                self.wrong_entries.add(path)
        elif field == "first-cluster":
            self.set_cluster(at, self.cluster_word(word, path))
            if head == "deleted-entry":
                self.rules.pop(path, None)
                self.wrong_entries.add(path)
        elif field == "size":
            new = {"zero": 0, "plus3clusters": size + 3 * cluster_bytes, "max": 0xFFFFFFFF,
                   "minus1cluster": max(size - cluster_bytes, 1)}[word]
            struct.pack_into("<I", self.image, at + 28, new)
        else:
            self.image[at + 12:at + 18] = b"\xa5" * 6
            self.rule([path], **{"*": "whole"})
        self.what = f"{path}: entry {field} -> {word}"

    def damage_dot(self, head, field, word):
        folder = "DCIM/100TEST"
        at = self.slots(folder)[0 if head == "dot" else 1]
        if field == "first-cluster":
            value = {"zero": 0, "beyond": self.card.clusters + 2, "itself": self.folder_first(folder),
                     "other-folder": self.folder_first("DCIM/101MANY")}[word]
            self.set_cluster(at, value)
        elif field == "name":
            self.image[at] = ord("X")
        elif field == "name0":
            self.image[at] = 0xE5
        else:
            self.image[at + 11] = 0x20
        # A wrong "." or ".." is a damaged field, not a reason to drop the folder: all come back.
        self.what = f"/{folder}: {head} {field} -> {word}"

    def damage_folder_entry(self, field, word):
        folder = "DCIM/100TEST"
        at = self.need(self.folder_entry(folder), "no folder entry")
        if field == "first-cluster":
            value = {"zero": 0, "beyond": self.card.clusters + 2, "reached-folder": self.folder_first("DCIM")}.get(word)
            if value is None:
                value = self.clusters_of(self.need(self.pick_file(folder="", clusters=1), "no file in the root"))[0]
            self.set_cluster(at, value)
            self.lost_folder(self.under(folder))
        elif field == "attributes":
            self.image[at + 11] = 0x20
            self.lost_folder(self.under(folder))
        else:
            struct.pack_into("<I", self.image, at + 28, 4096)
        self.what = f"/{folder}: its entry's {field} -> {word}"

    def set_slots(self, stream):
        """The slots of the entry set whose stream entry is at stream, file entry first."""
        card = self.card
        for folder in card.folders:
            slots = self.slots(folder)
            if stream in slots:
                i = slots.index(stream) - 1
                return slots[i:i + 1 + self.image[slots[i] + 1]], slots
        return None, None

    def fix_set(self, stream, count=None):
        members, slots = self.set_slots(stream)
        start = members[0]
        i = slots.index(start)
        exfat_set_checksum(self.image, slots[i:i + 1 + (self.image[start + 1] if count is None else count)])

    def damage_set(self, head, field, word):
        card = self.card
        folder = "DCIM/100TEST"
        path = self.entry_target(head, folder)
        stream = self.entry_at(path)
        members, slots = self.set_slots(stream)
        self.need(members, "no entry set")
        entry = members[0]
        size = len(card.files[path]["data"])
        cluster_bytes = card.cluster_sectors * 512
        self.rule([path], **{"*": "line"})
        self.by_bytes.add(path)
        old_count = self.image[entry + 1]
        if field == "secondary-count":
            new = {"plus1": old_count + 1, "plus2": old_count + 2, "minus1": old_count - 1, "zero": 0}[word]
            self.image[entry + 1] = new
            self.fix_set(stream, new)
            # The sets the longer count swallows are intact: their files need a line at least.
            if new > old_count:
                after = slots[slots.index(entry) + 1 + old_count:slots.index(entry) + 1 + new]
                for p in self.files_in(folder):
                    if p != path and self.entry_at(p) is not None and self.entry_at(p) - 32 in after + [a - 32 for a in after]:
                        self.rule([p], **{"*": "line"})
                        self.by_bytes.add(p)
            self.what = f"{path}: secondary count {old_count} -> {new}, set checksum fixed"
            return
        if field == "file-type":
            self.image[entry] &= 0x7F
            self.wrong_entries.add(path)
        elif field == "stream-type":
            self.image[stream] &= 0x7F
        elif field == "attributes":
            self.image[entry + 4] |= 0x10
        elif field == "flags":
            self.image[stream + 1] &= ~(0x02 if word == "fat-chain" else 0x01) & 0xFF
        elif field == "name-length":
            self.image[stream + 3] = {"zero": 0, "plus5": self.image[stream + 3] + 5, "max": 255}[word]
        elif field == "name":
            name_at = self.need(members[2] if len(members) > 2 else None, "no name entry")
            for i, ch in enumerate("../../E"):
                struct.pack_into("<H", self.image, name_at + 2 + 2 * i, ord(ch))
            length = self.image[stream + 3]
            chars = b"".join(self.image[a + 2:a + 32] for a in members[2:]).decode("utf-16-le", "replace")[:length]
            struct.pack_into("<H", self.image, stream + 4, exfat_name_hash(chars))
            self.rule([path], **{"*": "whole"})
        elif field == "valid-length":
            struct.pack_into("<Q", self.image, stream + 8, 0 if word == "zero" else size + 3 * cluster_bytes)
        elif field == "length":
            new = {"zero": 0, "half": size // 2, "plus2clusters": size + 2 * cluster_bytes}[word]
            struct.pack_into("<Q", self.image, stream + 24, new)
            if word == "plus2clusters":
                struct.pack_into("<Q", self.image, stream + 8, new)
        elif field == "first-cluster":
            struct.pack_into("<I", self.image, stream + 20, self.cluster_word(word, path))
            if head == "deleted-set":
                self.rules.pop(path, None)
                self.wrong_entries.add(path)
        else:
            self.image[entry + 8:entry + 20] = b"\xa5" * 12
            self.rule([path], **{"*": "whole"})
        self.fix_set(stream)
        self.what = f"{path}: set {field} -> {word}, set checksum fixed"

    def damage_folder_set(self, field, word):
        folder = "DCIM/100TEST"
        stream = self.need(self.folder_entry(folder), "no folder entry")
        if field == "first-cluster":
            value = {"zero": 0, "beyond": self.card.clusters + 2, "reached-folder": self.folder_first("DCIM")}[word]
            struct.pack_into("<I", self.image, stream + 20, value)
        elif field == "length":
            old = struct.unpack_from("<Q", self.image, stream + 24)[0]
            new = 0 if word == "zero" else old + 2 * self.card.cluster_sectors * 512
            struct.pack_into("<Q", self.image, stream + 24, new)
            struct.pack_into("<Q", self.image, stream + 8, new)
        else:
            self.image[stream + 1] ^= 0x02
        self.lost_folder(self.under(folder))
        self.fix_set(stream)
        self.what = f"/{folder}: its set's {field} -> {word}, set checksum fixed"


class _NoPlace(Exception):
    pass


# ---- runs and checks ----------------------------------------------------------------------------

SUMMARY = re.compile(r"kn_recover: result (-?\d+) after .*?: (\d+) files saved \((\d+) bytes, (\d+) of them partial\), "
                     r"(\d+) skipped, (\d+) cancelled, (\d+) failed")


def run_mode(kn_recover, source, folder, mode):
    os.makedirs(folder, exist_ok=True)
    try:
        result = subprocess.run([kn_recover, "--mode", mode, source, folder], capture_output=True,
                                timeout=RUN_SECONDS)
    except subprocess.TimeoutExpired:
        return None, [], "timed out"
    lines = [line.split("\t") for line in result.stdout.decode("utf-8", "replace").splitlines()]
    return result.returncode, lines, result.stderr.decode("utf-8", "replace")


def check_run(case, mode, code, lines, stderr, folder, read_failures):
    """The outcomes of one run: a list of (outcome, detail)."""
    card = case.card
    problems = []
    if code is None or code < 0 or "ERROR: AddressSanitizer" in stderr or "runtime error:" in stderr:
        return [("crash", f"exit {code}: {stderr[-300:]}")]
    by_path = collections.defaultdict(list)
    by_data = collections.defaultdict(list)
    statuses = collections.Counter()
    starts = {f["sectors"][0] * 512: path for path, f in card.files.items() if f["sectors"]}
    own = {path: case.own_bytes(path) for path in card.files}
    anyone = set().union(*own.values())
    for line in lines:
        if len(line) < 10:
            problems.append(("counts", f"a line of {len(line)} fields: {line}"))
            continue
        offset, size, _, status = int(line[0]), int(line[1]), line[2], line[3]
        statuses[status] += 1
        path = unescape(line[6]) + unescape(line[7]) if line[6] or line[7] else ""
        saved = unescape(line[8])
        data = None
        if status in ("completed", "partial") and saved != "-":
            try:
                data = open(os.path.join(folder, saved), "rb").read()
            except OSError:
                problems.append(("counts", f"{status} line without its file: {saved}"))
                continue
        if mode == "content":
            truth = starts.get(offset)
            if status == "completed" and truth and truth.lower().endswith(".jpg") and sha(data) not in own[truth]:
                problems.append(("wrong bytes", f"carved at {offset} is not {truth}: {len(data)} bytes"))
            if truth:
                by_path[key(truth)].append((status, data, line[9]))
            continue
        by_path[key(path)].append((status, data, line[9]))
        if data is not None:
            by_data[sha(data)].append((status, data, line[9]))
        if status == "completed":
            truth = next((p for p in card.files if key(p) == key(path)), None)
            if truth is not None and sha(data) not in own[truth]:
                problems.append(("wrong bytes", f"{path} completed with {len(data)} bytes not its own"))
            elif truth is None and data and sha(data) not in anyone:
                # A name the intact card does not hold (a lost folder's, a damaged entry's): its
                # bytes must still be some file's own.
                problems.append(("wrong bytes", f"{path} (no such file) completed with bytes of no file"))
        if status in ("partial", "failed", "skipped") and line[9] in ("", "-") and status != "skipped":
            problems.append(("counts", f"{path} {status} with no reason"))
    # A loss the run admits for folders, not the count of partial and failed lines.
    admitted_loss = any(line.startswith("kn_recover: incomplete:") and "their lines say why" not in line
                        for line in stderr.splitlines())
    by_bytes = getattr(case, "by_bytes", set())
    for path in card.files:
        need = case.requirement(path, mode)
        if need is None:
            continue
        data_of = card.files[path]["data"]
        found = by_path.get(key(path), [])
        if path in by_bytes:
            found = found + [entry for entry in by_data.get(sha(data_of), []) if entry not in found]
        # Two entries naming one first cluster where nothing tells whose it is: the owner's bytes
        # come back, partial, saying so.
        undecided = lambda status, data, reason: (
            status == "partial" and data == data_of and "nothing tells whose data it is" in reason)
        whole = any((status == "completed" and data == data_of) or undecided(status, data, reason)
                    for status, data, reason in found)
        if need == "whole" and not whole:
            problems.append(("missing", f"{path}: {[(s, n) for s, _, n in found] or 'no line'}"))
        elif need == "line" and not found and not admitted_loss:
            problems.append(("missing", f"{path}: no line and no loss said"))
    m = SUMMARY.search(stderr)
    if not m:
        problems.append(("counts", f"no summary: {stderr[-300:]}"))
        return problems
    result, saved_count, _, partial, skipped, cancelled, failed = map(int, m.groups())
    if result != code:
        problems.append(("counts", f"summary says result {result}, exit status {code}"))
    want = (statuses["completed"] + statuses["partial"], statuses["partial"], statuses["skipped"],
            statuses["cancelled"], statuses["failed"])
    if (saved_count, partial, skipped, cancelled, failed) != want:
        problems.append(("counts", f"summary {saved_count, partial, skipped, cancelled, failed} against lines {want}"))
    gone = "source went away" in stderr
    if case.gone and read_failures:
        if code != 6 or not gone:
            problems.append(("counts", f"the source went away ({read_failures} reads failed), exit {code}"))
    elif code != 6:
        admitted = "incomplete:" in stderr
        expected = 12 if statuses["failed"] else 11 if (statuses["partial"] or admitted) else 0
        if code != expected:
            problems.append(("counts", f"exit {code}, the lines and summary say {expected}"))
    if case.cut is not None and code == 0:
        problems.append(("cut unsaid", f"cut at {case.cut}, exit 0: {stderr[-200:]}"))
    return problems


def run_case(case, kn_recover, bad_sector_fs, work, modes):
    """(mode -> problems), or a reason the case was skipped."""
    work = tempfile.mkdtemp(prefix="case-", dir=work)
    image = os.path.join(work, "case.img")
    with open(image, "wb") as out:
        out.write(case.image)
    results = {}
    # The save folder lies three deep, so that a name that climbs out of it lands where it shows.
    deep = os.path.join(work, "deep")
    try:
        for mode in modes:
            went = False
            folder = os.path.join(deep, "a", "b", "out_" + mode)
            log = os.path.join(work, "reads.log")
            if os.path.exists(log):
                os.remove(log)
            if case.unreadable or case.gone:
                options = ["--read-log", log]
                if case.gone:
                    options += ["--gone-at", f"{case.gone[0]}:{case.gone[1]}"]
                with BadSectors(bad_sector_fs, image, case.unreadable, work, options) as served:
                    if served is None:
                        return "the FUSE file did not mount"
                    code, lines, stderr = run_mode(kn_recover, served, folder, mode)
                    # A server that ended answers no look either; one that drops its size shows 0.
                    try:
                        went = os.path.getsize(served) == 0
                    except OSError:
                        went = True
            else:
                code, lines, stderr = run_mode(kn_recover, image, folder, mode)
            failures = len(open(log).read().splitlines()) if os.path.exists(log) else 0
            if case.gone and went:
                failures = max(failures, 1)
            results[mode] = check_run(case, mode, code, lines, stderr, folder, failures)
            for top, _, names in os.walk(deep):
                for name in names:
                    where = os.path.join(top, name)
                    if not where.startswith(folder + os.sep):
                        results[mode].append(("escape", f"{os.path.relpath(where, folder)} written outside the save folder"))
            shutil.rmtree(deep, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return results


def read_known(path):
    known = {}
    if path and os.path.exists(path):
        for line in open(path):
            text = line.split("#", 1)
            fields = text[0].split()
            if len(fields) >= 3:
                known[(fields[0], fields[1], " ".join(fields[2:]))] = text[1].strip() if len(text) > 1 else ""
    return known


# label: (FAT bits or "exfat", megabytes, sectors a cluster or exFAT cluster size). The first four
# are the cards of the random cases and of CI's sample; --cards all adds other cluster sizes.
CARDS = {"FAT12": (12, 3, 2), "FAT16": (16, 12, 4), "FAT32": (32, 34, 1), "exFAT": ("exfat", 12, "4K"),
         "FAT12s8": (12, 4, 8), "FAT16s1": (16, 20, 1), "FAT32s2": (32, 68, 2), "exFAT32K": ("exfat", 24, "32K")}
BASE_CARDS = "FAT12,FAT16,FAT32,exFAT"
OUTCOMES = ["ok", "known", "wrong bytes", "missing", "counts", "cut unsaid", "escape", "crash", "skipped"]


def field_family(damage):
    """The row of the table a structure-aware damage counts in: its structure (and a table
    link's target)."""
    parts = damage.split("=")[0].split(".")
    return ".".join(parts[:2]) if parts[0] == "table" else parts[0]


def make_cards(labels, seed, work):
    cards = []
    for label in labels:
        fs, megabytes, cluster = CARDS[label]
        rng = random.Random(f"{seed}-{label}")
        if fs == "exfat":
            why = None
            if os.geteuid() != 0 or not os.path.exists("/dev/loop-control"):
                why = "needs root and loop devices"
            elif not shutil.which("mount.exfat-fuse") or not shutil.which("mkfs.exfat"):
                why = "exfat-fuse or mkfs.exfat is not installed"
            if why:
                print(f"SKIPPED the {label} card: {why}")
                continue
            image, written = make_exfat_card(work, label, megabytes, rng, cluster)
        else:
            image, written = make_fat_card(work, label, fs, megabytes, cluster, rng)
        cards.append(Card(label, image, written))
    return cards


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kn_recover")
    parser.add_argument("--bad-sector-fs", default="")
    parser.add_argument("--cases", type=int, default=300)
    parser.add_argument("--fields", default="0", help="structure-aware cases: a seeded sample of N, or all")
    parser.add_argument("--damages", default="", help="only the structure-aware damages whose names match")
    parser.add_argument("--table", action="store_true",
                        help="the whole table: every structure-aware damage on every card, no random case")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--known", default=os.path.join(HERE, "damage_sweep_known.txt"))
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--cards", default=BASE_CARDS)
    parser.add_argument("--modes", default=",".join(MODES))
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--list", action="store_true", help="make each case's damage and say what it expects; run nothing")
    parser.add_argument("--part", default="1/1",
                        help="K/N: of the cases chosen, every N-th from the K-th only (CTest runs the parts side by side)")
    args = parser.parse_args()
    part, parts = (int(n) for n in args.part.split("/"))
    if not 1 <= part <= parts:
        parser.error(f"--part {args.part}: K must lie in 1..N")
    if args.table:
        args.cases, args.fields = 0, "all"
        args.cards = "all" if args.cards == BASE_CARDS else args.cards
    if args.cards == "all":
        args.cards = ",".join(CARDS)
    missing = [t for t in ("mkfs.fat", "mcopy", "fls", "icat", "istat", "tsk_recover") if not shutil.which(t)]
    if missing:
        print("SKIPPED: needs", " ".join(missing))
        return 0
    kinds = args.kinds.split(",")
    fuse_why = None
    if not args.bad_sector_fs or not os.path.exists(args.bad_sector_fs):
        fuse_why = "no bad-sector FUSE file system"
    elif os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
        fuse_why = "needs root and /dev/fuse to mount the FUSE file"
    if fuse_why and args.cases:
        print(f"SKIPPED unreadable sectors and sources that go away: {fuse_why}")
        kinds = [k for k in kinds if k not in ("unreadable", "gone")]
    modes = args.modes.split(",")
    known = read_known(args.known)
    start = time.monotonic()
    with tempfile.TemporaryDirectory(dir="/dev/shm" if os.access("/dev/shm", os.W_OK) else None) as work:
        cards = make_cards(args.cards.split(","), args.seed, work)
        print(f"{len(cards)} cards made in {time.monotonic() - start:.1f} s:",
              ", ".join(f"{c.label} ({len(c.files)} files, {len(c.folders)} folders)" for c in cards))
        cases = []
        for number in range(args.cases if cards else 0):
            card = cards[number % len(cards)]
            kind = kinds[(number // len(cards)) % len(kinds)]
            cases.append(Case(card, kind, args.seed * 100000 + number))
        fields = [FieldCase(card, damage) for card in cards
                  for damage in field_damages("exfat" if card.exfat else card.fat_bits)
                  if re.search(args.damages, damage)]
        if args.fields != "all":
            fields = random.Random(f"fields-{args.seed}").sample(fields, min(int(args.fields), len(fields)))
        cases += fields
        # The same cases whatever the parts, each in one part, the kinds and cards spread over all.
        cases = cases[part - 1::parts]
        fields = [case for case in cases if isinstance(case, FieldCase)]

        if args.list:
            for case in cases:
                case.make()
                needs = collections.Counter(str(case.requirement(p, "fs")) for p in case.card.files)
                print(f"{case.ident}: {case.skip or case.what}; in fs mode {dict(needs)}")
                case.image = None
            return 0

        def run_one(case):
            try:
                case.make()
            except Exception as error:  # a fault of the sweep itself: shown, not hidden in a pool
                import traceback
                return "the sweep could not make this damage: " + "".join(traceback.format_exception(error))[-600:]
            try:
                return case.skip or run_case(case, args.kn_recover, args.bad_sector_fs, work, modes)
            finally:
                case.image = None

        table = collections.defaultdict(collections.Counter)
        by_mode = collections.defaultdict(collections.Counter)  # (family, mode) -> outcome
        failed_cases = []
        pool = concurrent.futures.ThreadPoolExecutor(max(1, args.jobs))
        # Each case is told as it ends, in order: a long table shows its faults as it goes.
        for case, results in zip(cases, pool.map(run_one, cases)):
            sys.stdout.flush()
            row = field_family(case.damage) if isinstance(case, FieldCase) else case.kind
            if isinstance(results, str):
                print(f"SKIPPED {case.ident}: {results}")
                table[row]["skipped"] += 1
                continue
            worst = "ok"
            for mode, problems in results.items():
                mode_worst = "ok"
                grouped = collections.defaultdict(list)
                for outcome, detail in problems:
                    grouped[outcome].append(detail)
                for outcome, details in grouped.items():
                    marked = (case.ident, mode, outcome) in known
                    label = "known" if marked else outcome
                    if not marked:
                        failed_cases.append((case.ident, mode, outcome))
                    if worst in ("ok", "known") and label != "ok":
                        worst = label
                    if mode_worst in ("ok", "known") and label != "ok":
                        mode_worst = label
                    if args.verbose or not marked:
                        # One line a fault; the first files show what it is, --verbose shows all.
                        shown = details if args.verbose else details[:3]
                        more = f" (and {len(details) - len(shown)} more)" if len(details) > len(shown) else ""
                        print(f"{'KNOWN' if marked else 'FAILED'} {case.ident} {mode} {outcome}: {case.what}: "
                              f"{len(details)} x: " + " | ".join(shown) + more)
                by_mode[row, mode][mode_worst] += 1
            table[row][worst] += 1
            if args.verbose:
                print(f"{case.ident}: {case.what}: {worst}")
        pool.shutdown()
        print(f"\n{len(cases)} cases ({len(fields)} of them structure-aware), {len(modes)} modes each, "
              f"in {time.monotonic() - start:.0f} s")
        print(f"{'kind':18}" + "".join(f"{o:>12}" for o in OUTCOMES))
        for row in table:
            print(f"{row:18}" + "".join(f"{table[row][o]:>12}" for o in OUTCOMES))
        print(f"\nby mode (runs: outcome count), each run's worst outcome:")
        print(f"{'kind':18}" + "".join(f"{m:>28}" for m in modes))
        for row in table:
            cells = [", ".join(f"{n} {o}" for o, n in sorted(by_mode[row, m].items(), key=lambda x: OUTCOMES.index(x[0])))
                     for m in modes]
            print(f"{row:18}" + "".join(f"{c:>28}" for c in cells))
        if failed_cases:
            print(f"\n{len(set(c for c, _, _ in failed_cases))} cases failed; as known-fault lines:")
            for ident, mode, outcome in sorted(set(failed_cases)):
                print(f"{ident} {mode} {outcome}")
            return 1
    return 0


sys.exit(main())
