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

Prints a table of cases by kind and outcome (a case's outcome is its worst run's). Cases listed
in the known-faults file (one "CASE-ID MODE OUTCOME  # who" a line) count as "known" and do not
fail the run.

usage: damage_sweep.py KN_RECOVER [--bad-sector-fs PATH] [--cases N] [--seed S] [--known FILE]
                       [--kinds K,K] [--cards C,C] [--modes M,M] [--verbose]
Exit status 1 when a case not marked known fails.
"""
import argparse
import collections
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
    return files


def make_fat_card(work, label, fat, megabytes, cluster_sectors, rng):
    image = os.path.join(work, f"{label}.img")
    run(["mkfs.fat", "-C", "-F", str(fat), "-s", str(cluster_sectors), "-n", "CARD", image, str(megabytes * 1024)])
    staging = os.path.join(work, label + ".files")
    run(["mmd", "-i", image, "::DCIM", "::DCIM/100TEST"], env=MTOOLS_ENV)
    files = card_files(rng, 45)
    for folder in ("", "DCIM", "DCIM/100TEST"):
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


def make_exfat_card(work, label, megabytes, rng):
    image = os.path.join(work, f"{label}.img")
    with open(image, "wb") as out:
        out.truncate(megabytes << 20)
    run(["mkfs.exfat", "-c", "4K", "-L", "CARD", image])
    device = run(["losetup", "-f", "--show", image], text=True).strip()
    mount = tempfile.mkdtemp(prefix="mount-", dir=work)
    files = card_files(rng, 45)
    try:
        run(["mount.exfat-fuse", device, mount], timeout=60)
        try:
            os.makedirs(os.path.join(mount, "DCIM", "100TEST"))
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
        self.image = bytearray(card.bytes)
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
        count = self.image[start + 1] + 1
        total = 0
        for i in range(count * 32):
            if i in (2, 3):
                continue
            total = (((total << 15) | (total >> 1)) + self.image[start + i]) & 0xFFFF
        struct.pack_into("<H", self.image, start + 2, total)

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

    def must_recover(self, path, mode):
        f = self.card.files[path]
        if self.gone or (mode == "undelete" and not f["deleted"]):
            # A source that went away ends the scan at once: what was saved before is checked.
            return False
        if mode == "content":
            return path.lower().endswith(".jpg") and not (set(f["sectors"]) & self.damaged)
        if path in self.wrong_entries:
            return False
            return False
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
        if status == "completed":
            truth = next((p for p in card.files if key(p) == key(path)), None)
            if truth is not None and sha(data) not in own[truth]:
                problems.append(("wrong bytes", f"{path} completed with {len(data)} bytes not its own"))
            elif truth is None and sha(data) not in anyone:
                # A name the intact card does not hold (a lost folder's, a damaged entry's): its
                # bytes must still be some file's own.
                problems.append(("wrong bytes", f"{path} (no such file) completed with bytes of no file"))
        if status in ("partial", "failed", "skipped") and line[9] in ("", "-") and status != "skipped":
            problems.append(("counts", f"{path} {status} with no reason"))
    for path in card.files:
        if not case.must_recover(path, mode):
            continue
        found = by_path.get(key(path), [])
        # Two entries naming one first cluster where nothing tells whose it is: the owner's bytes
        # come back, partial, saying so.
        undecided = lambda status, data, reason: (
            status == "partial" and data == card.files[path]["data"] and "nothing tells whose data it is" in reason)
        if not any((status == "completed" and data == card.files[path]["data"]) or undecided(status, data, reason)
                   for status, data, reason in found):
            problems.append(("missing", f"{path}: {[(s, n) for s, _, n in found] or 'no line'}"))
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
    image = os.path.join(work, "case.img")
    with open(image, "wb") as out:
        out.write(case.image)
    results = {}
    try:
        for mode in modes:
            went = False
            folder = os.path.join(work, "out_" + mode)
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
            shutil.rmtree(folder, ignore_errors=True)
    finally:
        os.remove(image)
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kn_recover")
    parser.add_argument("--bad-sector-fs", default="")
    parser.add_argument("--cases", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--known", default=os.path.join(HERE, "damage_sweep_known.txt"))
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--cards", default="FAT12,FAT16,FAT32,exFAT")
    parser.add_argument("--modes", default=",".join(MODES))
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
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
    if fuse_why:
        print(f"SKIPPED unreadable sectors and sources that go away: {fuse_why}")
        kinds = [k for k in kinds if k not in ("unreadable", "gone")]
    modes = args.modes.split(",")
    known = read_known(args.known)
    start = time.monotonic()
    with tempfile.TemporaryDirectory(dir="/dev/shm" if os.access("/dev/shm", os.W_OK) else None) as work:
        rng = random.Random(args.seed)
        cards = []
        for label in args.cards.split(","):
            if label == "exFAT":
                why = None
                if os.geteuid() != 0 or not os.path.exists("/dev/loop-control"):
                    why = "needs root and loop devices"
                elif not shutil.which("mount.exfat-fuse") or not shutil.which("mkfs.exfat"):
                    why = "exfat-fuse or mkfs.exfat is not installed"
                if why:
                    print(f"SKIPPED the exFAT card: {why}")
                    continue
                image, written = make_exfat_card(work, label, 12, random.Random(f"{args.seed}-{label}"))
            else:
                fat, megabytes, cluster = {"FAT12": (12, 3, 2), "FAT16": (16, 12, 4), "FAT32": (32, 34, 1)}[label]
                image, written = make_fat_card(work, label, fat, megabytes, cluster, random.Random(f"{args.seed}-{label}"))
            cards.append(Card(label, image, written))
        print(f"{len(cards)} cards made in {time.monotonic() - start:.1f} s:",
              ", ".join(f"{c.label} ({len(c.files)} files, {len(c.folders)} folders)" for c in cards))
        table = collections.defaultdict(collections.Counter)
        failed_cases = []
        for number in range(args.cases):
            card = cards[number % len(cards)]
            kind = kinds[(number // len(cards)) % len(kinds)]
            case = Case(card, kind, args.seed * 100000 + number)
            case.make()
            results = case.skip or run_case(case, args.kn_recover, args.bad_sector_fs, work, modes)
            if isinstance(results, str):
                print(f"SKIPPED {case.ident}: {results}")
                table[kind]["skipped"] += 1
                continue
            worst = "ok"
            for mode, problems in results.items():
                for outcome, detail in problems:
                    marked = (case.ident, mode, outcome) in known
                    label = "known" if marked else outcome
                    if not marked:
                        failed_cases.append((case.ident, mode, outcome))
                    if worst in ("ok", "known") and label != "ok":
                        worst = label
                    if args.verbose or not marked:
                        print(f"{'KNOWN' if marked else 'FAILED'} {case.ident} {mode} {outcome}: {case.what}: {detail}")
            table[kind][worst] += 1
            if args.verbose:
                print(f"{case.ident}: {case.what}: {worst}")
        outcomes = ["ok", "known", "wrong bytes", "missing", "counts", "cut unsaid", "crash", "skipped"]
        print(f"\n{args.cases} cases, {len(modes)} modes each, in {time.monotonic() - start:.0f} s")
        print(f"{'kind':12}" + "".join(f"{o:>13}" for o in outcomes))
        for kind in kinds:
            print(f"{kind:12}" + "".join(f"{table[kind][o]:>13}" for o in outcomes))
        if failed_cases:
            print(f"\n{len(set(c for c, _, _ in failed_cases))} cases failed; as known-fault lines:")
            for ident, mode, outcome in sorted(set(failed_cases)):
                print(f"{ident} {mode} {outcome}")
            return 1
    return 0


sys.exit(main())
