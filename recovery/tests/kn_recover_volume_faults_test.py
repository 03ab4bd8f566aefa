#!/usr/bin/env python3
"""kn_recover on FAT and exFAT volumes whose entries, chains or folder sectors are damaged, against
The Sleuth Kit. Each group makes its volumes with mkfs.fat and mtools (exFAT with mkfs.exfat and
exfat-fuse on a loop device) and patches a few bytes, or serves them through the read-cache tests'
FUSE file system, which answers EIO for chosen sectors:
- entries dated 2040, 2099 or 2107, with an impossible time, a case byte or a reserved attribute
  bit (most of a FAT32 root, every file of a FAT16 folder): every file `fls` lists is saved
  byte-equal to what The Sleuth Kit reads of it, in --mode fs, undelete and extended;
- exFAT files whose valid data length is below their length: saved whole as they lie, "partial",
  the valid part equal to `icat`'s, in --mode fs and extended;
- FAT chains that loop, link to themselves, leave the volume, end in a free or bad-cluster mark,
  end early or run into another file's chain: saved as far as the chain is sound, "partial",
  never "completed"; the file run into and every other file stay whole;
- an unreadable sector in a FAT12/16 root, a FAT32 root, a folder's first sector, a later folder
  cluster, an exFAT root or folder: only the files whose entries lie in it are lost, every other
  one is saved under its folder, and the run says it is incomplete (exit 11, the sector counted);
- one link of one chain a bad-cluster mark, 1, a reserved value or a cluster past the volume in
  both copies, past the table's first sector, on FAT12, FAT16 (also fragmented) and FAT32: that
  file is partial, every other one whole;
- a second table copy older than the first (a clip deleted and a shorter one written from its
  first cluster): the file is saved whole from the copy whose chain ends where its size says;
- a table copy unreadable in part (its first sector, a sector under a fragmented chain, scattered
  sectors) on FAT12, FAT16 and FAT32: every file comes back whole from the other copy; a sector
  lost in both copies makes the files whose chains pass through it partial;
- an exFAT table whose first sector is zeroed or unreadable, or whose sector under a chain is
  unreadable: no file offered twice (no volume found again a few blocks off), files without a
  chain whole, no "completed" file with bytes not its own; also under a root of 80 files whose
  two clusters lie apart, an entry set running over from one into the other;
- a whole file whose last cluster begins like a folder's entry (a volume label) and is zero
  after it, and the same with a deleted folder entry naming that cluster: saved whole, exit 0;
- the chain of a folder or of a FAT32 root that loops back or whose first link names another
  file's chain, a present entry whose first cluster is 0, or outside the volume, one with the
  folder attribute over a file's data, one whose first cluster is another file's: every other
  file whole, each damaged entry with a line that says why, never "completed" with bytes not its
  own, and an exit status that counts every loss; the same on exFAT, for files with and without
  a chain, with the folder attribute also over a file whose first cluster is zeros; an entry
  naming another file's first cluster and size leaves both partial, under a name of its own or
  under the same name in another folder; a folder cluster reached twice lists one file twice,
  whole;
- entries naming one first cluster in two folders, under one name or two long names with one
  short name (FAT32 and exFAT), a wrong "." or "..", a "." whose name or attribute is damaged, a
  folder entry naming another folder, a folder chain ended early by an end mark, an exFAT run
  raised over the next file, a secondary count raised by 2, a deleted entry whose first cluster
  begins a present file;
- a FAT12 and a FAT16 table whose media byte was zeroed in both copies: every file whole, exit 0;
  a boot sector whose tables lie a sector off is still not trusted;
- a folder's first link free in both table copies (FAT12, FAT16, FAT32): its chain goes on in
  its rest, every file whole, the break said;
- an exFAT folder's entry set naming cluster 0, one past the volume or the folder holding it, or
  a length of 0: every file of the folder comes back, its deleted ones in --mode undelete too;
- deleted files whose runs share clusters (a note deleted, a photo copied over its clusters and
  deleted; every other note deleted, photos into the holes, deleted), on FAT and exFAT: only the
  file written last, or where the times are alike the one whose type the data is of, is
  "completed", the other's line naming it; where nothing tells, neither is;
- a photo moved into a trash folder and the trash emptied (macOS's .Trashes/501 with its "._"
  file, Windows' $RECYCLE.BIN), one moved into another folder, one renamed, on FAT32 and exFAT:
  one file each, "completed" once, every other entry naming it "skipped" with where it went, in
  every mode, and skipped on the work road too; a photo deleted and a folder made over its
  first cluster (FAT16, exFAT): failed, naming the folder;
- a FAT16 and an exFAT card with 1% of their sectors unreadable, and an exFAT card cut at a
  sector boundary after its folders: the folder sectors said to be lost are folder sectors that
  could not be read, before the folder's end.

usage: kn_recover_volume_faults_test.py KN_RECOVER [BAD_SECTOR_FS]
KN_FAULT_GROUPS (some of entries, folder_entries, chains, unreadable, tables, exfat_tables, losses,
crossed, taken; comma-separated) runs those groups only.
"""
import collections
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kn_test_support import check, failures, jpeg_bytes, run, MTOOLS_ENV  # noqa: E402
from kn_test_support import BadSectors, Mounted, fls_files, key, loop_reason, tsk_files, unescape  # noqa: E402

kn_recover = sys.argv[1]
bad_sector_fs = sys.argv[2] if len(sys.argv) > 2 else ""


def recover(source, folder, mode="fs"):
    os.makedirs(folder, exist_ok=True)
    result = subprocess.run([kn_recover, "--mode", mode, source, folder], capture_output=True)
    text = result.stdout.decode("utf-8", "replace")
    lines = [line.split("\t") for line in text.splitlines()]
    # The tenth field, why a file is partial, is checked by the save road's test.
    check(all(len(fields) == 10 for fields in lines), f"{source} {mode}: a line without its note")
    return result.returncode, [fields[:9] for fields in lines], result.stderr.decode("utf-8", "replace")


def by_path(lines):
    offered = {}
    for fields in lines:
        if len(fields) == 9:
            offered.setdefault(key(unescape(fields[6]) + unescape(fields[7])), []).append(fields)
    return offered


def saved_bytes(folder, fields):
    path = os.path.join(folder, unescape(fields[8]))
    return open(path, "rb").read() if os.path.isfile(path) else None


def check_saved(label, lines, folder, wanted):
    """Each wanted (path -> (deleted, size, data)) file was saved "completed", byte-equal, under its
    own folder."""
    offered = by_path(lines)
    for path, (deleted, size, data) in wanted.items():
        ok = False
        for fields in offered.get(key(path), []):
            if (fields[3] == "completed" and int(fields[1]) == size and (fields[4] == "deleted") == deleted
                    and os.path.dirname(unescape(fields[8])) == unescape(fields[6]).rstrip("/")
                    and saved_bytes(folder, fields) == data):
                ok = True
        check(ok, f"{label}: {path} ({size} bytes) not saved whole under its folder: {offered.get(key(path))}")


def fat_geometry(data):
    """(FAT type, first FAT byte, FAT bytes, copies, cluster bytes, first data byte)."""
    sector, per_cluster, reserved, copies, root_entries = struct.unpack_from("<HBHBH", data, 11)
    fat_sectors = struct.unpack_from("<H", data, 22)[0] or struct.unpack_from("<I", data, 36)[0]
    total = struct.unpack_from("<H", data, 19)[0] or struct.unpack_from("<I", data, 32)[0]
    root_sectors = (root_entries * 32 + sector - 1) // sector
    data_start = reserved + copies * fat_sectors + root_sectors
    clusters = (total - data_start) // per_cluster
    kind = 12 if clusters < 4085 else 16 if clusters < 65525 else 32
    return kind, reserved * sector, fat_sectors * sector, copies, per_cluster * sector, data_start * sector


class FAT:
    """A FAT volume's bytes with its table read and written in every copy."""

    def __init__(self, data):
        self.data = data
        self.kind, self.fat, self.fat_bytes, self.copies, self.cluster, self.heap = fat_geometry(data)

    def get(self, n):
        if self.kind == 12:
            v = struct.unpack_from("<H", self.data, self.fat + n * 3 // 2)[0]
            return v >> 4 if n & 1 else v & 0xFFF
        if self.kind == 16:
            return struct.unpack_from("<H", self.data, self.fat + 2 * n)[0]
        return struct.unpack_from("<I", self.data, self.fat + 4 * n)[0] & 0x0FFFFFFF

    def set(self, n, value):
        for copy in range(self.copies):
            at = self.fat + copy * self.fat_bytes
            if self.kind == 12:
                v = struct.unpack_from("<H", self.data, at + n * 3 // 2)[0]
                v = (v & 0x000F) | (value << 4) if n & 1 else (v & 0xF000) | value
                struct.pack_into("<H", self.data, at + n * 3 // 2, v)
            elif self.kind == 16:
                struct.pack_into("<H", self.data, at + 2 * n, value)
            else:
                struct.pack_into("<I", self.data, at + 4 * n, value)

    def end(self):
        return {12: 0xFFF, 16: 0xFFFF, 32: 0x0FFFFFFF}[self.kind]

    def bad(self):
        return {12: 0xFF7, 16: 0xFFF7, 32: 0x0FFFFFF7}[self.kind]

    def chain(self, first):
        chain = [first]
        while len(chain) < 100000:
            n = self.get(chain[-1])
            if n < 2 or n >= {12: 0xFF8, 16: 0xFFF8, 32: 0x0FFFFFF8}[self.kind]:
                break
            chain.append(n)
        return chain

    def cluster_byte(self, n):
        return self.heap + (n - 2) * self.cluster


def short_entry(data, name):
    """The byte offset of the short entry named `name` (11 bytes), present, else deleted."""
    for pattern in (name.encode("latin-1"), b"\xe5" + name[1:].encode("latin-1")):
        at = -1
        while True:
            at = data.find(pattern, at + 1)
            if at < 0:
                break
            if at % 32 == 0:
                return at
    raise AssertionError(name)


def first_cluster(data, entry):
    return struct.unpack_from("<H", data, entry + 20)[0] << 16 | struct.unpack_from("<H", data, entry + 26)[0]


def fill(image, files, rng, folders=True):
    """Copies files {path on the volume: size} in order with random bytes (a photo's a picture of
    random data: a deleted photo's bytes are weighed as a picture); folders first, unless they are
    there already."""
    source = os.path.join(os.path.dirname(image), "data.bin")
    for folder in sorted({os.path.dirname(path) for path in files if "/" in path} if folders else ()):
        run(["mmd", "-i", image, "::" + folder], env=MTOOLS_ENV)
    for path, size in files.items():
        with open(source, "wb") as out:
            noise = rng.randbytes(size)
            out.write(jpeg_bytes(noise, size) if path.upper().endswith(".JPG") and size >= 64 else noise)
        run(["mcopy", "-i", image, source, "::" + path], env=MTOOLS_ENV)


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


# ---- dates, times and spare bits ----------------------------------------------------------------

def entry_fields(work, volumes=("FAT32", "FAT16")):
    """Most entries of a FAT32 root and every entry of a FAT16 folder patched alike: every file
    fls lists is saved whole in each mode. Both cards are made whatever volumes are run, so that
    they hold the same random bytes."""
    rng = random.Random(70)
    fat32 = os.path.join(work, "photos32.img")
    run(["mkfs.fat", "-C", "-F", "32", "-s", "1", "-n", "CARD", fat32, "40000"])
    fill(fat32, {f"P{i:02d}.JPG": 3000 + 700 * i for i in range(12)}, rng)
    fat16 = os.path.join(work, "photos16.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "1", "-n", "CARD", fat16, "8192"])
    fill(fat16, {**{f"D/Q{i:02d}.JPG": 600 + 90 * i for i in range(40)}, "R.TXT": 300}, rng)
    for image, folder in ((fat32, ""), (fat16, "D/")):
        prefix = "P" if folder == "" else "Q"
        for i in (3, 7, 10):
            run(["mdel", "-i", image, f"::{folder}{prefix}{i:02d}.JPG"], env=MTOOLS_ENV)

    def date(year):
        return lambda d, e: [struct.pack_into("<H", d, e + at, (year - 1980) << 9 | 4 << 5 | 15) for at in (16, 18, 24)]
    kinds = (("dated 2040", date(2040)), ("dated 2099", date(2099)), ("dated 2107", date(2107)),
             ("an impossible time", lambda d, e: struct.pack_into("<H", d, e + 22, 25 << 11 | 61 << 5)),
             ("case byte 0x01", lambda d, e: d.__setitem__(e + 12, 0x01)),
             ("a reserved attribute bit", lambda d, e: d.__setitem__(e + 11, d[e + 11] | 0x40)),
             ("attribute 0x40 and case byte 0xFF", lambda d, e: d.__setitem__(slice(e + 11, e + 13), bytes([d[e + 11] | 0x40, 0xFF]))),
             ("both reserved attribute bits", lambda d, e: d.__setitem__(e + 11, d[e + 11] | 0xC0)))
    cases = []
    for kind, patch in kinds:
        cases.append((f"FAT32 root, 10 of 12 {kind}", fat32, [f"P{i:02d}     JPG" for i in range(10)], patch))
        cases.append((f"FAT16 folder, all 40 {kind}", fat16, [f"Q{i:02d}     JPG" for i in range(40)], patch))
    cases = [case for case in cases if case[0].split()[0] in volumes]
    # Keyed by the folded name: a case byte 0xFF makes fls list "P00.JPG" as "p00.jpg".
    pristine = {image: {key(path): v for path, v in tsk_files(image).items()} for image in {case[1] for case in cases}}
    for n, (label, image, names, patch) in enumerate(cases):
        data = bytearray(open(image, "rb").read())
        for name in names:
            patch(data, short_entry(data, name))
        patched = os.path.join(work, f"fields{n}.img")
        write(patched, data)
        listed = {path: pristine[image][key(path)] for path in tsk_files(patched) if key(path) in pristine[image]}
        check(len(listed) >= len(names), f"{label}: fls lists {len(listed)} files")
        for mode in ("fs", "undelete", "extended"):
            folder = os.path.join(work, f"fields{n}_{mode}")
            code, lines, stderr = recover(patched, folder, mode)
            check(code == 0, f"{label} {mode}: exit status {code}: {stderr[-300:]}")
            check_saved(f"{label} {mode}", lines, folder,
                        {p: v for p, v in listed.items() if mode != "undelete" or v[0]})
            shutil.rmtree(folder)
        os.remove(patched)


# ---- broken chains -------------------------------------------------------------------------------

def broken_chains(work):
    """A.BIN's chain broken in every way on FAT12, FAT16 and FAT32: the sound part of it, "partial";
    B.BIN, which A runs into in one case, and C.BIN whole."""
    rng = random.Random(71)
    images = {}
    for kind, blocks in ((12, "2048"), (16, "8192"), (32, "40000")):
        image = os.path.join(work, f"chains{kind}.img")
        run(["mkfs.fat", "-C", "-F", str(kind), "-s", "2" if kind != 32 else "1", "-n", "CARD", image, blocks])
        cluster = 1024 if kind != 32 else 512
        # Files enough that one broken chain leaves the table plausible.
        fill(image, {"A.BIN": 6 * cluster - 100, "B.BIN": 5 * cluster - 7, "C.BIN": 3 * cluster + 1,
                     **{f"E{i}.BIN": 2 * cluster - i for i in range(8)}}, rng)
        images[kind] = image

    def at(i, value):
        """A's i-th cluster's entry becomes value(fat, A's chain, B's chain)."""
        return lambda fat, a, b: fat.set(a[i], value(fat, a, b))
    # (case, patch, clusters of A kept: None for all of its size)
    cases = [("looping back at its end", at(-1, lambda f, a, b: a[0]), None),
             ("looping back in its middle", at(2, lambda f, a, b: a[1]), 3),
             ("linked to itself", at(1, lambda f, a, b: a[1]), 2),
             ("leaving the volume", at(1, lambda f, a, b: {12: 0xFE0, 16: 0xFF00, 32: 0x0FFFFF00}[f.kind]), 2),
             ("ending in a free mark", at(1, lambda f, a, b: 0), 2),
             ("ending in a bad-cluster mark", at(1, lambda f, a, b: f.bad()), 2),
             ("running into another file", at(1, lambda f, a, b: b[2]), 2),
             ("ending early, in one piece", at(2, lambda f, a, b: f.end()), None)]
    for kind, image in images.items():
        before = tsk_files(image)
        for n, (case, patch, kept) in enumerate(cases):
            label = f"FAT{kind} chain {case}"
            fat = FAT(bytearray(open(image, "rb").read()))
            a = fat.chain(first_cluster(fat.data, short_entry(fat.data, "A       BIN")))
            b = fat.chain(first_cluster(fat.data, short_entry(fat.data, "B       BIN")))
            check(len(a) == 6 and len(b) == 5, f"{label}: chains {a} {b}")
            patch(fat, a, b)
            patched = os.path.join(work, f"chain{kind}_{n}.img")
            write(patched, fat.data)
            folder = os.path.join(work, f"chain{kind}_{n}_out")
            code, lines, stderr = recover(patched, folder)
            check(code == 11, f"{label}: exit status {code}, wanted 11 (a file partial): {stderr[-300:]}")
            offered = by_path(lines)
            _, size, content = before["A.BIN"]
            length = size if kept is None else kept * fat.cluster
            line = offered.get("a.bin", [None])
            if check(len(line) == 1 and line[0] is not None and line[0][3] == "partial" and int(line[0][1]) == length,
                     f"{label}: A.BIN {line}, wanted partial, {length} bytes"):
                check(saved_bytes(folder, line[0]) == content[:length], f"{label}: A.BIN saved bytes not its own")
            check_saved(label, lines, folder, {p: v for p, v in before.items() if p != "A.BIN"})
            shutil.rmtree(folder)
            os.remove(patched)


# ---- exFAT valid data lengths --------------------------------------------------------------------

def blank_exfat(work, name, size, cluster="4K"):
    """An empty exFAT volume of that many bytes and clusters (4 KiB unless said) in the work
    folder; answers its path."""
    image = os.path.join(work, name)
    with open(image, "wb") as out:
        out.truncate(size)
    run(["mkfs.exfat", "-c", cluster, "-L", "CARD", image])
    return image


def exfat_folder_of(work, name, size, cluster, folder, files):
    """blank_exfat with the files [(name, bytes)] written into one folder through exfat-fuse."""
    image = blank_exfat(work, name, size, cluster)
    with Mounted(image, work) as mount:
        os.makedirs(os.path.join(mount, folder))
        for file, data in files:
            write(os.path.join(mount, folder, file), data)
    return image


def make_exfat(work, name, files, rng):
    """An 8 MiB exFAT volume of 4 KiB clusters holding files {path: size}; answers the image and
    the bytes written."""
    image = blank_exfat(work, name, 8 << 20)
    written = {}
    with Mounted(image, work) as mount:
        # All entries first, so that each folder's clusters follow one another, then the data.
        for path in files:
            os.makedirs(os.path.join(mount, os.path.dirname(path)), exist_ok=True)
            open(os.path.join(mount, path), "wb").close()
        for path, size in files.items():
            written[path] = rng.randbytes(size)
            with open(os.path.join(mount, path), "wb") as out:
                out.write(written[path])
    return image, written


def exfat_folder_slots(data, first, length=None, contiguous=False):
    """The byte offsets of a folder's 32-byte entries, cluster by cluster along its chain: the
    table's links, or one run of `length` bytes where its stream says it has no chain."""
    sector = 1 << data[108]
    cluster = sector << data[109]
    fat = struct.unpack_from("<I", data, 80)[0] * sector
    heap = struct.unpack_from("<I", data, 88)[0] * sector
    count = struct.unpack_from("<I", data, 92)[0]
    clusters = []
    n = first
    while 2 <= n < count + 2 and len(clusters) < count:
        if contiguous and len(clusters) * cluster >= length:
            break
        clusters.append(n)
        n = n + 1 if contiguous else struct.unpack_from("<I", data, fat + 4 * n)[0]
    return [heap + (c - 2) * cluster + at for c in clusters for at in range(0, cluster, 32)]


def exfat_sets(data, paths=False, deleted=False):
    """Every in-use (or, with `deleted`, not in use) file entry set in the image, found by walking
    the folders from the root along their chains (an entry set may run over into the folder's
    next cluster, wherever that lies): name (or path) -> (File entry offset, Stream offset)."""
    sets = {}
    folders = [(exfat_folder_slots(data, struct.unpack_from("<I", data, 96)[0]), "")]
    while folders:
        slots, prefix = folders.pop()
        for i, at in enumerate(slots):
            entries = slots[i:i + data[at + 1] + 1]
            state = data[at] & 0x80
            if (data[at] & 0x7F != 0x05 or len(entries) < 3 or data[entries[1]] != state | 0x40
                    or data[entries[2]] != state | 0x41):
                continue
            stream = entries[1]
            units = b"".join(data[e + 2:e + 32] for e in entries[2:])
            name = units[:2 * data[stream + 3]].decode("utf-16-le")
            if bool(state) != deleted:
                sets[prefix + name if paths else name] = (at, stream)
            if state and struct.unpack_from("<H", data, at + 4)[0] & 0x10:
                first, length = struct.unpack_from("<I", data, stream + 20)[0], struct.unpack_from("<Q", data, stream + 24)[0]
                folders.append((exfat_folder_slots(data, first, length, bool(data[stream + 1] & 0x02)), prefix + name + "/"))
    return sets


def fix_set_checksum(data, file_entry):
    count = data[file_entry + 1] + 1
    checksum = 0
    for i in range(count * 32):
        if i in (2, 3):
            continue
        checksum = (((checksum << 15) | (checksum >> 1)) + data[file_entry + i]) & 0xFFFF
    struct.pack_into("<H", data, file_entry + 2, checksum)


def valid_lengths(work):
    """Valid data lengths below the length (a recording cut off, a preallocated file), several
    in one folder so that the folder's verdict cannot rest on one entry."""
    rng = random.Random(72)
    sizes = {"clip.mp4": 300000, "a.txt": 500, "D/clip2.mp4": 200000, "D/clip3.mp4": 120000,
             "D/pre.bin": 50000, "D/b.txt": 900}
    valid = {"clip.mp4": 100000, "D/clip2.mp4": 0, "D/clip3.mp4": 119999, "D/pre.bin": 4096}
    image, written = make_exfat(work, "valid.img", sizes, rng)
    data = bytearray(open(image, "rb").read())
    sets = exfat_sets(data)
    for path, length in valid.items():
        file_entry, stream = sets[os.path.basename(path)]
        struct.pack_into("<Q", data, stream + 8, length)
        fix_set_checksum(data, file_entry)
    write(image, data)
    listed = tsk_files(image)
    check(all(path in listed for path in sizes), f"valid lengths: fls lists {sorted(listed)}")
    for mode in ("fs", "extended"):
        label = f"valid lengths {mode}"
        folder = os.path.join(work, f"valid_{mode}")
        code, lines, stderr = recover(image, folder, mode)
        check(code == 11, f"{label}: exit status {code}, wanted 11 (a file partial): {stderr[-300:]}")
        offered = by_path(lines)
        for path, size in sizes.items():
            line = offered.get(key(path), [None])[0]
            status = "partial" if path in valid else "completed"
            if not check(line is not None and line[3] == status and int(line[1]) == size,
                         f"{label}: {path} {line}, wanted {status} {size}"):
                continue
            saved = saved_bytes(folder, line)
            check(saved == written[path], f"{label}: {path} not saved as it lies")
            check(saved[:valid.get(path, size)] == listed[path][2][:valid.get(path, size)],
                  f"{label}: {path}'s valid part differs from icat's")


# ---- unreadable folder sectors -------------------------------------------------------------------

def fat_entry_spans(data, files):
    """path -> byte range of its short entry, for 8.3 paths."""
    spans = {}
    for path in files:
        stem, ext = os.path.splitext(os.path.basename(path))
        at = short_entry(data, f"{stem:<8}{ext[1:]:<3}")
        spans[path] = (at, at + 32)
    return spans


def unreadable_folders(work):
    """One unreadable sector in a folder: the files whose entries lie in it are lost, every other
    file is saved under its folder (fs, undelete and extended)."""
    rng = random.Random(73)
    cases = []
    fat16 = os.path.join(work, "root16.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "2", "-n", "CARD", fat16, "16384"])
    files16 = {**{f"F{i:02d}.BIN": 700 + 31 * i for i in range(60)}, **{f"SUB/G{i:02d}.BIN": 400 + 17 * i for i in range(80)}}
    fill(fat16, files16, rng)
    for i in (5, 30, 55):
        run(["mdel", "-i", fat16, f"::F{i:02d}.BIN"], env=MTOOLS_ENV)
    for i in (2, 21):
        run(["mdel", "-i", fat16, f"::SUB/G{i:02d}.BIN"], env=MTOOLS_ENV)
    data16 = open(fat16, "rb").read()
    fat = FAT(bytearray(data16))
    root = fat.heap - 512 * ((struct.unpack_from("<H", data16, 17)[0] * 32 + 511) // 512)
    sub = fat.chain(first_cluster(data16, short_entry(data16, "SUB        ")))
    check(len(sub) >= 3, f"unreadable folders: SUB holds {len(sub)} clusters")
    cases += [("FAT16 root, its third sector", fat16, root + 2 * 512),
              ("FAT16 folder, its first sector", fat16, fat.cluster_byte(sub[0])),
              ("FAT16 folder, its third cluster", fat16, fat.cluster_byte(sub[2]))]
    fat32 = os.path.join(work, "root32.img")
    run(["mkfs.fat", "-C", "-F", "32", "-s", "2", "-n", "CARD", fat32, "80000"])
    files32 = {f"F{i:02d}.BIN": 900 + 13 * i for i in range(60)}
    fill(fat32, files32, rng)
    data32 = open(fat32, "rb").read()
    root32 = FAT(bytearray(data32)).cluster_byte(struct.unpack_from("<I", data32, 44)[0])
    cases += [("FAT32 root, its second sector", fat32, root32 + 512)]
    images = {fat16: files16, fat32: files32}
    spans = {fat16: fat_entry_spans(data16, files16), fat32: fat_entry_spans(data32, files32)}
    if not loop_reason():
        filesx = {**{f"file {i:02d}.bin": 500 + 7 * i for i in range(40)}, **{f"D/in {i:02d}.bin": 300 + 5 * i for i in range(60)}}
        exfat, _ = make_exfat(work, "rootx.img", filesx, rng)
        datax = open(exfat, "rb").read()
        sets = exfat_sets(datax)
        spans[exfat] = {path: (sets[os.path.basename(path)][0], sets[os.path.basename(path)][0] + 32 * (datax[sets[os.path.basename(path)][0] + 1] + 1))
                        for path in filesx}
        images[exfat] = filesx
        cases += [("exFAT root, a block in its middle", exfat, spans[exfat]["file 20.bin"][0] // 512 * 512),
                  ("exFAT folder, a block in its middle", exfat, spans[exfat]["D/in 30.bin"][0] // 512 * 512)]
    else:
        print("SKIPPED the exFAT folders:", loop_reason())
    before = {image: tsk_files(image) for image in images}
    for n, (label, image, bad) in enumerate(cases):
        lost = {path for path, (begin, end) in spans[image].items() if begin < bad + 512 and end > bad}
        check(0 < len(lost) < 20, f"{label}: {len(lost)} files lost with the sector")

        def tail(path):  # a deleted short name lost its first character
            return os.path.dirname(path), os.path.basename(path)[1:]
        wanted = {path: value for path, value in before[image].items() if tail(path) not in {tail(p) for p in lost}}
        with BadSectors(bad_sector_fs, image, [(bad, bad + 512)], work) as source:
            if source is None:
                print(f"SKIPPED {label}: the FUSE file system did not mount")
                continue
            for mode in ("fs", "undelete", "extended"):
                folder = os.path.join(work, f"unreadable{n}_{mode}")
                code, lines, stderr = recover(source, folder, mode)
                # The lost entries make the run incomplete, as a partial file does.
                check(code == 11 and "incomplete: 1 folder sector could not be read" in stderr,
                      f"{label} {mode}: exit status {code}, wanted 11 (entries lost): {stderr[-300:]}")
                check_saved(f"{label} {mode}", lines, folder,
                            {p: v for p, v in wanted.items() if mode != "undelete" or v[0]})
                shutil.rmtree(folder)


# ---- table copies --------------------------------------------------------------------------------

def fragmented_fat(work, kind, rng):
    """A FAT volume of two table copies whose large files are fragmented over the holes that
    deleted files left, with a folder; answers the image and the big files' paths."""
    image = os.path.join(work, f"copies{kind}.img")
    blocks, per_cluster = {12: ("2048", "2"), 16: ("16384", "2"), 32: ("70000", "1")}[kind]
    run(["mkfs.fat", "-C", "-F", str(kind), "-s", per_cluster, "-n", "CARD", image, blocks])
    cluster = int(per_cluster) * 512
    # A first file long enough that the chains below lie past the table's first sector.
    fill(image, {"FIRST.BIN": 350 * cluster - 11, **{f"S{i:02d}.BIN": 2 * cluster - 3 * i for i in range(24)}}, rng)
    for i in range(1, 24, 2):
        run(["mdel", "-i", image, f"::S{i:02d}.BIN"], env=MTOOLS_ENV)
    if kind == 32:
        # FSInfo's next free cluster, which mtools would start from, made unknown: the holes fill first.
        data = bytearray(open(image, "rb").read())
        struct.pack_into("<I", data, 512 + 492, 0xFFFFFFFF)
        write(image, data)
    # Each big file runs over the holes first, then on after the small files.
    big = {"BIG1.BIN": 9 * cluster + 77, "SUB/BIG2.BIN": 15 * cluster + 5, "BIG3.BIN": 40 * cluster + 1}
    rest = {f"SUB/T{i}.BIN": 900 + 100 * i for i in range(6)}
    fill(image, {**big, **rest}, rng)
    present = ["FIRST.BIN", *(f"S{i:02d}.BIN" for i in range(0, 24, 2)), *big, *rest]
    return image, list(big), present


def table_copies(work):
    """One copy of the table unreadable in part (its first sector, one sector under a fragmented
    chain, scattered sectors): every file comes back whole from the other copy, on FAT12, FAT16
    and FAT32. A sector unreadable in both copies: the files whose chains pass through it are
    partial, never "completed" with bytes not their own; every other file stays whole."""
    rng = random.Random(76)
    cases = []
    for kind in (12, 16, 32):
        image, big, present = fragmented_fat(work, kind, rng)
        data = open(image, "rb").read()
        fat = FAT(bytearray(data))
        check(fat.copies == 2 and fat.kind == kind, f"FAT{kind} copies: {fat.copies} copies, FAT{fat.kind}")
        chains = {path: fat.chain(first_cluster(data, short_entry(data, "{:<8}{:<3}".format(*os.path.basename(path).split(".")))))
                  for path in present}
        fragmented = [path for path in big if len(set(b - a for a, b in zip(chains[path], chains[path][1:]))) > 1]
        if not check(fragmented, f"FAT{kind} copies: no big file is fragmented: {chains}"):
            continue
        chain = chains[fragmented[-1]]

        def entry_sector(cluster, copy=0, last=False):
            at = {12: cluster * 3 // 2 + int(last), 16: cluster * 2, 32: cluster * 4}[kind]
            return fat.fat + copy * fat.fat_bytes + at // 512 * 512
        sectors = fat.fat_bytes // 512
        # Under a fragmented chain, at a cluster whose link jumps, where no folder's links lie
        # (entries lost with a folder's chain are another matter).
        folders = [fat.chain(first_cluster(data, short_entry(data, "SUB        ")))]
        if kind == 32:
            folders.append(fat.chain(struct.unpack_from("<I", data, 44)[0]))
        folder_sectors = {entry_sector(c, last=last) for f in folders for c in f for last in (False, True)}
        jumps = [a for a, b in zip(chain, chain[1:]) if b != a + 1 and entry_sector(a) != fat.fat]
        link = next((a for a in jumps if entry_sector(a) not in folder_sectors), jumps[-1] if jumps else None)
        if not check(link is not None, f"FAT{kind} copies: no jump past the table's first sector in {chain}"):
            continue
        scattered = sorted(random.Random(kind).sample(range(sectors), max(2, sectors // 10)))
        # A sector lost in both copies cuts every chain whose links lie in it.
        lost = entry_sector(link)
        cut = [path for path in present if any(lost in (entry_sector(c), entry_sector(c, last=True)) for c in chains[path])]
        cases += [(f"FAT{kind}, the first table's first sector", image, [(fat.fat, fat.fat + 512)], []),
                  (f"FAT{kind}, a later sector of the first table", image, [(entry_sector(link), entry_sector(link) + 512)], []),
                  (f"FAT{kind}, {len(scattered)} of the first table's {sectors} sectors", image,
                   [(fat.fat + s * 512, fat.fat + s * 512 + 512) for s in scattered], []),
                  (f"FAT{kind}, one sector in both tables", image,
                   [(entry_sector(link, copy), entry_sector(link, copy) + 512) for copy in (0, 1)], cut)]
    before = {}
    for n, (label, image, ranges, cut) in enumerate(cases):
        if image not in before:
            before[image] = tsk_files(image)
        with BadSectors(bad_sector_fs, image, ranges, work) as source:
            if source is None:
                print(f"SKIPPED {label}: the FUSE file system did not mount")
                continue
            for mode in ("fs", "extended"):
                folder = os.path.join(work, f"copies{n}_{mode}")
                code, lines, stderr = recover(source, folder, mode)
                # A deleted small file whose clusters a big file took fails: nothing of it is its own.
                failed = [fields for fields in lines if fields[3] == "failed"]
                check(all(fields[4] == "deleted" for fields in failed) and code in ((12,) if failed else (0, 11)),
                      f"{label} {mode}: exit status {code}, failed lines {failed}: {stderr[-300:]}")
                partial = [fields[7] for fields in lines if fields[3] == "partial" and fields[4] == "present"]
                check(sorted(partial) == sorted(os.path.basename(path) for path in cut),
                      f"{label} {mode}: present files partial: {partial}, wanted {cut}")
                # The deleted small files' clusters went to the big files: only present files are compared.
                present = {p: v for p, v in before[image].items() if not v[0]}
                check_saved(f"{label} {mode}", lines, folder, {p: v for p, v in present.items() if p not in cut})
                offered = by_path(lines)
                for fields in lines:
                    wanted = present.get(unescape(fields[6]) + unescape(fields[7]))
                    check(fields[3] != "completed" or fields[4] == "deleted" or (wanted is not None and saved_bytes(folder, fields) == wanted[2]),
                          f"{label} {mode}: {fields[7]} completed with bytes not its own")
                for path in cut:
                    line = offered.get(key(path), [])
                    check(len(line) == 1 and line[0][3] == "partial", f"{label} {mode}: {path} {line}, wanted one partial line")
                shutil.rmtree(folder)


def stale_copy(work):
    """FAT16 and FAT32 cards whose second table is an older one (a writer that updated only the
    first): a clip of 783 clusters deleted, a clip of 613 written from the same first cluster,
    then the table from before the deletion put back as the second copy. The new clip's chain in
    the first copy ends where its size says: it is saved whole, "completed", as is every other
    file, exit 0."""
    rng = random.Random(77)
    for kind, sectors in ((16, "20000"), (32, "40000")):
        label = f"FAT{kind} stale second table"
        image = os.path.join(work, f"stale{kind}.img")
        run(["mkfs.fat", "-C", "-F", str(kind), "-s", "1", "-n", "CARD", image, sectors])
        fill(image, {f"KEEP{i}.JPG": 20000 + 999 * i for i in range(3)}, rng)
        fill(image, {"BIG.MOV": 783 * 512 - 100}, rng)
        fat = FAT(bytearray(open(image, "rb").read()))
        older = bytes(fat.data[fat.fat:fat.fat + fat.fat_bytes])
        first = first_cluster(fat.data, short_entry(fat.data, "BIG     MOV"))
        run(["mdel", "-i", image, "::BIG.MOV"], env=MTOOLS_ENV)
        if kind == 32:
            # FSInfo's next free cluster, which mtools would start from, made unknown.
            data = bytearray(open(image, "rb").read())
            struct.pack_into("<I", data, 512 + 492, 0xFFFFFFFF)
            write(image, data)
        fill(image, {"NEW.MOV": 613 * 512 - 37}, rng)
        data = bytearray(open(image, "rb").read())
        check(first_cluster(data, short_entry(data, "NEW     MOV")) == first,
              f"{label}: the new clip does not begin where the old one did")
        data[fat.fat + fat.fat_bytes:fat.fat + 2 * fat.fat_bytes] = older
        write(image, data)
        wanted = {p: v for p, v in tsk_files(image).items() if not v[0]}
        check(sorted(wanted) == ["KEEP0.JPG", "KEEP1.JPG", "KEEP2.JPG", "NEW.MOV"], f"{label}: fls lists {sorted(wanted)}")
        folder = os.path.join(work, f"stale{kind}")
        code, lines, stderr = recover(image, folder)
        check_saved(label, lines, folder, wanted)
        check(code == 0, f"{label}: exit status {code}: {[f for f in lines if f[3] != 'completed']} {stderr[-300:]}")
        shutil.rmtree(folder)


def wrong_tables(work):
    """A FAT32 card (files in the root and in folders of several clusters, two deleted files)
    whose first table is wrong but readable: wiped whole, or 200 bits flipped in the reserved and
    table sectors. Every file fls lists comes back byte-equal to icat's from the other copy, in
    --mode fs and undelete, exit 0. One sector wiped in both copies, the one holding the link on
    from the root's second cluster: the files whose chains pass through it are partial and say
    why, the root's rest is found all the same, every other file is whole; exit 11."""
    rng = random.Random(86)
    image = os.path.join(work, "wrong.img")
    run(["mkfs.fat", "-C", "-F", "32", "-n", "CARD", image, "65536"])
    files = {**{f"root_file_{i:02d}.dat": rng.randint(1000, 60000) for i in range(12)},
             **{f"DCIM/100TEST/IMG_{i:04d}_long_name.JPG": rng.randint(2000, 90000) for i in range(30)},
             **{f"DOCS/document number {i}.txt": rng.randint(500, 20000) for i in range(12)},
             **{f"more_root_{i:02d}.bin": rng.randint(1000, 30000) for i in range(8)}}
    run(["mmd", "-i", image, "::DCIM"], env=MTOOLS_ENV)
    fill(image, files, rng)
    for path in ("root_file_03.dat", "DCIM/100TEST/IMG_0007_long_name.JPG"):
        run(["mdel", "-i", image, "::" + path], env=MTOOLS_ENV)
    truth = tsk_files(image)
    data = open(image, "rb").read()
    fat = FAT(bytearray(data))
    deleted = [path for path, v in truth.items() if v[0]]
    root = fat.chain(2)
    # The folders run over several clusters, and the root's second cluster lies apart from its first.
    folder = fat.chain(first_cluster(data, short_entry(data, "100TEST    ")))
    if not check(len(deleted) == 2 and len(root) >= 3 and len(folder) >= 3 and root[1] != 3,
                 f"wrong tables: the card: {len(deleted)} deleted, root {root}, folder {folder}"):
        return

    wiped = bytearray(data)
    wiped[fat.fat:fat.fat + fat.fat_bytes] = bytes(fat.fat_bytes)
    flipped = bytearray(data)
    flips = random.Random(86).sample(range(512 * 8, (fat.fat + 2 * fat.fat_bytes) * 8), 200)
    for bit in flips:
        flipped[bit // 8] ^= 1 << bit % 8
    entries = [(bit // 8 - fat.fat) % fat.fat_bytes // 4 for bit in flips if bit // 8 >= fat.fat]
    check(len(entries) == len(set(entries)), "wrong tables: an entry flipped in both copies")
    both = bytearray(data)
    sector = root[1] * 4 // 512 * 512
    for copy in (0, 1):
        both[fat.fat + copy * fat.fat_bytes + sector:fat.fat + copy * fat.fat_bytes + sector + 512] = bytes(512)
    lost = range(sector // 4, sector // 4 + 128)
    # The present files whose chains have a link in the wiped sector, by their clusters as istat
    # lists their sectors.
    cut = []
    for was_deleted, inode, path, size in fls_files(image):
        if was_deleted or size == 0:
            continue
        listing = run(["istat", image, inode], text=True).split("Sectors:")[-1].split()
        clusters = {(int(s) * 512 - fat.heap) // fat.cluster + 2 for s in listing if s.isdigit()}
        if clusters & set(lost):
            cut.append(path)
    check(cut, "wrong tables: no file's chain passes through the wiped sector")

    for label, damaged, partial, status in (("first table wiped", wiped, [], 0),
                                            ("200 bits flipped", flipped, [], 0),
                                            ("a sector wiped in both tables", both, cut, 11)):
        patched = os.path.join(work, "wrong_damaged.img")
        write(patched, damaged)
        for mode in ("fs", "undelete"):
            out = os.path.join(work, f"wrong_{mode}")
            code, lines, stderr = recover(patched, out, mode)
            # Undelete saves only the deleted files, which no cut chain touches.
            wanted_status = status if mode == "fs" else 0
            check(code == wanted_status, f"{label} {mode}: exit status {code}, wanted {wanted_status}: {stderr[-400:]}")
            wanted = {p: v for p, v in truth.items() if (mode != "undelete" or v[0]) and p not in partial}
            check_saved(f"{label} {mode}", lines, out, wanted)
            offered = by_path(lines)
            for path in partial if mode == "fs" else []:
                line = offered.get(key(path), [])
                check(len(line) == 1 and line[0][3] == "partial", f"{label}: {path} {line}, wanted one partial line")
            # No line whose bytes are another file's, nor a line for nothing fls lists.
            for fields in lines:
                path = unescape(fields[6]) + unescape(fields[7])
                wanted_data = next((v[2] for p, v in truth.items() if key(p) == key(path)), None)
                check(wanted_data is not None, f"{label} {mode}: a line for {path}, which fls does not list")
                check(fields[3] != "completed" or saved_bytes(out, fields) == wanted_data,
                      f"{label} {mode}: {path} completed with bytes not its own")
            shutil.rmtree(out)
        os.remove(patched)


def bad_marks(work):
    """One link in one file's chain, in every copy of the table, a bad-cluster mark, 1, a reserved
    value or a cluster past the volume, in a table sector past the first: that file is partial,
    saved as far as its fifth cluster, and every other file fls lists comes back whole, exit 11,
    in --mode fs and extended. On FAT16, FAT12 and FAT32 cards of 60 files of 20,000 bytes, and
    on a FAT16 card whose files are fragmented (30 of them deleted, 30 larger ones written over
    the holes). A value no table holds ends one chain: it says nothing of the sector around it."""
    rng = random.Random(92)
    cards = []
    for kind, kib in ((16, "32768"), (12, "2048"), (32, "40000")):
        image = os.path.join(work, f"marks{kind}.img")
        run(["mkfs.fat", "-C", "-F", str(kind), "-s", "1", "-n", "CARD", image, kib])
        fill(image, {f"F{i:02d}.BIN": 20000 for i in range(60)}, rng)
        cards.append((f"FAT{kind}", image, "F20     BIN"))
    fragmented = os.path.join(work, "marks16frag.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "1", "-n", "CARD", fragmented, "32768"])
    fill(fragmented, {f"F{i:02d}.BIN": 20000 for i in range(60)}, rng)
    for i in range(0, 60, 2):
        run(["mdel", "-i", fragmented, f"::F{i:02d}.BIN"], env=MTOOLS_ENV)
    fill(fragmented, {f"G{i:02d}.BIN": 30000 for i in range(30)}, rng)
    cards.append(("FAT16, fragmented", fragmented, "G10     BIN"))
    values = (("a bad-cluster mark", lambda fat: fat.bad()), ("1", lambda fat: 1),
              ("a reserved value", lambda fat: fat.bad() - 7),
              ("a cluster past the volume", lambda fat: {12: 0xFE0, 16: 0xFF00, 32: 0x0FFFFF00}[fat.kind]))
    for card, image, name in cards:
        truth = tsk_files(image)
        pristine = open(image, "rb").read()
        path = name.split()[0] + "." + name.split()[1]
        for value_label, value in values:
            label = f"{card}, {path}'s fifth link {value_label}"
            fat = FAT(bytearray(pristine))
            chain = fat.chain(first_cluster(fat.data, short_entry(fat.data, name)))
            if not check(len(chain) > 6 and chain[4] * fat.kind // 8 // 512 > 0,
                         f"{label}: chain {chain[:8]} (its link must lie past the table's first sector)"):
                continue
            if card.endswith("fragmented"):
                check(any(b != a + 1 for a, b in zip(chain, chain[1:])), f"{label}: chain {chain} in one piece")
            fat.set(chain[4], value(fat))
            patched = os.path.join(work, "marks_damaged.img")
            write(patched, fat.data)
            for mode in ("fs", "extended"):
                out = os.path.join(work, f"marks_{mode}")
                code, lines, stderr = recover(patched, out, mode)
                check(code == 11, f"{label} {mode}: exit status {code}, wanted 11: {stderr[-300:]}")
                offered = by_path(lines)
                line = offered.get(key(path), [])
                kept = 5 * fat.cluster
                if check(len(line) == 1 and line[0][3] == "partial" and int(line[0][1]) == kept,
                         f"{label} {mode}: {path} {line}, wanted one partial line of {kept} bytes"):
                    check(saved_bytes(out, line[0]) == truth[path][2][:kept], f"{label} {mode}: {path} saved bytes not its own")
                present = {p: v for p, v in truth.items() if p != path and not v[0]}
                check_saved(f"{label} {mode}", lines, out, present)
                shutil.rmtree(out)
            os.remove(patched)


def table_heads(work):
    """FAT12 and FAT16 cards (files in the root and in a folder, one deleted) whose tables' first
    entry lost its media byte in both copies: the tables still lie where the boot sector puts
    them, so every file fls lists comes back whole, exit 0, nothing said incomplete, in --mode fs,
    undelete and extended. The same cards with the boot sector's reserved sectors one too many (the
    tables a sector off, which nothing else tells) are still read as partial, the loss said, exit 11
    (--mode extended, which finds the layout from the tables and folders, completes none with
    bytes not its own)."""
    rng = random.Random(93)
    for kind, kib, cluster in ((12, "2048", "2"), (16, "16384", "4")):
        image = os.path.join(work, f"heads{kind}.img")
        run(["mkfs.fat", "-C", "-F", str(kind), "-s", cluster, "-n", "CARD", image, kib])
        fill(image, {**{f"F{i:02d}.BIN": rng.randint(500, 20000) for i in range(12)},
                     **{f"DCIM/G{i:02d}.BIN": rng.randint(500, 20000) for i in range(12)}}, rng)
        run(["mdel", "-i", image, "::F03.BIN", "::DCIM/G05.BIN"], env=MTOOLS_ENV)
        truth = tsk_files(image)
        pristine = open(image, "rb").read()
        check(len(truth) == 24 and sum(v[0] for v in truth.values()) == 2, f"FAT{kind} heads: fls lists {sorted(truth)}")

        def media(data):
            fat = FAT(data)
            fat.set(0, fat.get(0) & ~0xFF)

        def reserved(data):
            struct.pack_into("<H", data, 14, struct.unpack_from("<H", data, 14)[0] + 1)

        for label, patch, trusted in (("the media byte zeroed in both table copies", media, True),
                                      ("one reserved sector too many", reserved, False)):
            label = f"FAT{kind}, {label}"
            data = bytearray(pristine)
            patch(data)
            patched = os.path.join(work, "heads_damaged.img")
            write(patched, data)
            for mode in ("fs", "undelete", "extended"):
                out = os.path.join(work, f"heads_{mode}")
                code, lines, stderr = recover(patched, out, mode)
                if trusted:
                    check(code == 0 and "incomplete" not in stderr, f"{label} {mode}: exit status {code}: {stderr[-400:]}")
                    check_saved(f"{label} {mode}", lines, out, {p: v for p, v in truth.items() if mode != "undelete" or v[0]})
                elif mode != "extended":
                    check(code == 11 and "do not lie where its boot sector puts them" in stderr,
                          f"{label} {mode}: exit status {code}, wanted 11 and the tables said misplaced: {stderr[-400:]}")
                    check(all(fields[3] != "completed" for fields in lines),
                          f"{label} {mode}: {[(f[7], f[3]) for f in lines]}, wanted no file completed")
                else:
                    # The extended scan finds the layout from the tables and folders themselves.
                    for fields in lines:
                        path = unescape(fields[6]) + unescape(fields[7])
                        own = next((v[2] for p, v in truth.items() if key(p) == key(path)), None)
                        check(fields[3] != "completed" or saved_bytes(out, fields) == own,
                              f"{label} {mode}: {path} completed with bytes not its own")
                shutil.rmtree(out)
            os.remove(patched)


def exfat_folder_sets(work):
    """An exFAT card whose folder DCIM/SUB holds present and deleted files, its entry set damaged
    one field at a time (the set checksum made good): its first cluster 0, past the volume or the
    folder's that holds it, or its length 0. Every file of SUB comes back whole (the deleted ones
    in --mode undelete too, which walks the heap for the folder's entries once a folder reached
    from the root cannot be read), under SUB where only its length was lost; a folder entry that
    names no folder of its own fails saying why; every other file whole under its folder; no file
    completed with bytes not its own."""
    rng = random.Random(95)
    image = blank_exfat(work, "folder_sets.img", 8 << 20)
    written = {}
    with Mounted(image, work) as mount:
        os.makedirs(os.path.join(mount, "DCIM", "SUB"))
        for i in range(10):
            path = f"DCIM/SUB/s{i:02d}.bin" if i % 2 else f"DCIM/a{i:02d}.bin"
            written[path] = rng.randbytes(3000 + 2500 * i)
            with open(os.path.join(mount, path), "wb") as out:
                out.write(written[path])
        for path in ("DCIM/SUB/s03.bin", "DCIM/SUB/s07.bin"):
            os.remove(os.path.join(mount, path))
    deleted = {"DCIM/SUB/s03.bin", "DCIM/SUB/s07.bin"}
    pristine = bytes(open(image, "rb").read())
    listed = fls_files(image)
    check(sorted((p, bool(d)) for d, _, p, _ in listed) == sorted((p, p in deleted) for p in written),
          f"exFAT folder sets: fls lists {listed}")
    sets = exfat_sets(pristine, paths=True)
    file_entry, stream = sets["DCIM/SUB"]
    holder = struct.unpack_from("<I", pristine, sets["DCIM"][1] + 20)[0]
    clusters = struct.unpack_from("<I", pristine, 92)[0]
    sub = [p for p in written if p.startswith("DCIM/SUB/")]

    def first(value):
        return lambda data: struct.pack_into("<I", data, stream + 20, value)

    def no_length(data):
        struct.pack_into("<Q", data, stream + 8, 0)
        struct.pack_into("<Q", data, stream + 24, 0)

    for label, patch, fails in (("first cluster 0", first(0), True), ("first cluster past the volume", first(clusters + 2), True),
                                ("first cluster the folder's that holds it", first(holder), True),
                                ("length 0", no_length, False)):
        label = f"exFAT folder set, {label}"
        data = bytearray(pristine)
        patch(data)
        fix_set_checksum(data, file_entry)
        patched = os.path.join(work, "folder_sets_damaged.img")
        write(patched, data)
        for mode in ("fs", "undelete", "extended"):
            out = os.path.join(work, f"folder_sets_{mode}")
            code, lines, stderr = recover(patched, out, mode)
            wanted_status = 12 if fails and mode != "undelete" else 0
            check(code == wanted_status, f"{label} {mode}: exit status {code}, wanted {wanted_status}: {stderr[-400:]}")
            saved = [(fields, saved_bytes(out, fields)) for fields in lines if fields[3] == "completed"]
            mine = [p for p in sub if mode != "undelete" or p in deleted]
            for path in mine:
                check(any(got == written[path] for _, got in saved), f"{label} {mode}: {path} not saved whole")
            check(all(got in written.values() for _, got in saved), f"{label} {mode}: a file completed with bytes not its own")
            others = {p: (p in deleted, len(d), d) for p, d in written.items()
                      if (p not in sub or not fails) and (mode != "undelete" or p in deleted)}
            check_saved(f"{label} {mode}", lines, out, others)
            folder_lines = by_path(lines).get(key("DCIM/SUB"), [])
            if fails and mode != "undelete":
                check(len(folder_lines) == 1 and folder_lines[0][3] == "failed", f"{label} {mode}: SUB {folder_lines}, wanted failed")
            shutil.rmtree(out)
        os.remove(patched)


def folder_first_links(work):
    """A folder of several clusters whose first cluster's link is free in both table copies (a
    folder a present entry names, so no deleted one): its chain goes on in its rest, the one folder
    chain no link names, so every file fls lists comes back whole under its folder, and the break
    is said (exit 11), in --mode fs, undelete and extended, on FAT12 of 4 KiB clusters, FAT16 and
    FAT32."""
    rng = random.Random(96)
    for kind, kib, cluster in ((12, "4096", "8"), (16, "20480", "1"), (32, "40000", "1")):
        label = f"FAT{kind}, a folder's first link free"
        image = os.path.join(work, f"first_link{kind}.img")
        run(["mkfs.fat", "-C", "-F", str(kind), "-s", cluster, "-n", "CARD", image, kib])
        run(["mmd", "-i", image, "::DCIM"], env=MTOOLS_ENV)
        fill(image, {**{f"root file {i:02d}.bin": rng.randint(500, 9000) for i in range(6)},
                     **{f"DCIM/MANY/a small file with a long name {i:03d}.bin": rng.randint(300, 3000) for i in range(70)}}, rng)
        run(["mdel", "-i", image, "::DCIM/MANY/a small file with a long name 050.bin", "::root file 02.bin"], env=MTOOLS_ENV)
        truth = tsk_files(image)
        fat = FAT(bytearray(open(image, "rb").read()))
        chain = fat.chain(first_cluster(fat.data, short_entry(fat.data, "MANY       ")))
        if not check(len(chain) >= 2 and chain[1] != chain[0] + 1, f"{label}: the folder's chain {chain}"):
            continue
        fat.set(chain[0], 0)
        patched = os.path.join(work, "first_link_damaged.img")
        write(patched, fat.data)
        for mode in ("fs", "undelete", "extended"):
            out = os.path.join(work, f"first_link_{mode}")
            code, lines, stderr = recover(patched, out, mode)
            check(code == 11 and "breaks off" in stderr, f"{label} {mode}: exit status {code}, wanted 11: {stderr[-400:]}")
            check_saved(f"{label} {mode}", lines, out, {p: v for p, v in truth.items() if mode != "undelete" or v[0]})
            shutil.rmtree(out)
        os.remove(patched)


def exfat_fragmented(work, rng):
    """An exFAT volume with contiguous files (no FAT chain) and files written in turns, whose
    chains interleave; answers the image, the bytes written and the paths of the chained files."""
    image = blank_exfat(work, "tablex.img", 16 << 20)
    written = {}
    with Mounted(image, work) as mount:
        os.makedirs(os.path.join(mount, "D"))
        for i in range(30):
            path = f"D/c{i:02d}.bin" if i % 3 else f"c{i:02d}.bin"
            written[path] = rng.randbytes(3000 + 1500 * i)
            with open(os.path.join(mount, path), "wb") as out:
                out.write(written[path])
        # Two files appended a cluster at a time, each flushed: their clusters alternate.
        turns = ["f1.bin", "D/f2.bin"]
        outs = [open(os.path.join(mount, path), "wb") for path in turns]
        for path in turns:
            written[path] = b""
        for _ in range(12):
            for path, out in zip(turns, outs):
                piece = rng.randbytes(4096)
                written[path] += piece
                out.write(piece)
                out.flush()
                os.fsync(out.fileno())
        for out in outs:
            out.close()
    data = open(image, "rb").read()
    sets = exfat_sets(data)
    chained = [path for path in written if not data[sets[os.path.basename(path)][1] + 1] & 0x02]
    return image, written, chained


def exfat_long_root(work, rng):
    """An exFAT volume of 80 files in its root, each written before the next is made: the root
    grows into a cluster after the files' data, and an entry set runs over from its first
    cluster into that one. Answers the image and the bytes written."""
    image = blank_exfat(work, "rootx80.img", 16 << 20)
    written = {}
    with Mounted(image, work) as mount:
        for i in range(80):
            path = f"root_{i:03d}.bin"
            written[path] = rng.randbytes(5000 + 131 * i)
            with open(os.path.join(mount, path), "wb") as out:
                out.write(written[path])
    return image, written


def exfat_table_faults(work):
    """The exFAT table's first sector zeroed or unreadable, or the sector under a chain unreadable:
    no volume is found a second time a few blocks off (no file offered twice), files without a
    chain come back whole, a file whose chain is lost is partial, and no "completed" file holds
    bytes not its own. With a root of 80 files over two clusters apart, whose link is lost with
    the table's first sector, the backup boot region once made a second volume 12 blocks off
    (a phantom copy of nearly every file): each file comes back once, whole, also the one whose
    entry set runs over from the root's first cluster into its second."""
    rng = random.Random(77)
    image, written, chained = exfat_fragmented(work, rng)
    data = bytearray(open(image, "rb").read())
    fat_at = struct.unpack_from("<I", data, 80)[0] * 512
    heap = struct.unpack_from("<I", data, 88)[0] * 512
    listed = tsk_files(image)
    check(sorted(key(p) for p in listed) == sorted(key(p) for p in written), f"exFAT table: fls lists {sorted(listed)}")
    check(len(chained) >= 2 and len(chained) < len(written), f"exFAT table: chained files {chained}")
    sets = exfat_sets(data)
    f1_first = struct.unpack_from("<I", data, sets["f1.bin"][1] + 20)[0]
    under = fat_at + f1_first * 4 // 512 * 512
    zeroed = os.path.join(work, "tablex_zeroed.img")
    write(zeroed, data[:fat_at] + bytes(512) + data[fat_at + 512:])
    volumes = {image: (written, listed, chained), zeroed: (written, listed, chained)}
    cases = [("exFAT table's first sector zeroed", zeroed, []),
             ("exFAT table's first sector unreadable", image, [(fat_at, fat_at + 512)]),
             ("exFAT table sector under a chain unreadable", image, [(under, under + 512)])]
    root80, written80 = exfat_long_root(work, random.Random(78))
    data80 = open(root80, "rb").read()
    listed80 = tsk_files(root80)
    check(sorted(key(p) for p in listed80) == sorted(key(p) for p in written80), f"exFAT root of 80: fls lists {len(listed80)}")
    slots = exfat_folder_slots(data80, struct.unpack_from("<I", data80, 96)[0])
    per_cluster = 4096 // 32
    sets80 = exfat_sets(data80)
    across = [name for name, (entry, _) in sets80.items()
              if slots.index(entry) // per_cluster != (slots.index(entry) + data80[entry + 1]) // per_cluster]
    check(len(slots) // per_cluster >= 2 and slots[per_cluster] != slots[per_cluster - 1] + 32 and across,
          f"exFAT root of 80: root clusters not apart or no entry set across them: {len(slots) // per_cluster}, {across}")
    check(all(data80[stream + 1] & 0x02 for _, stream in sets80.values()), "exFAT root of 80: a file with a chain")
    fat80 = struct.unpack_from("<I", data80, 80)[0] * 512
    zeroed80 = os.path.join(work, "rootx80_zeroed.img")
    write(zeroed80, data80[:fat80] + bytes(512) + data80[fat80 + 512:])
    volumes.update({root80: (written80, listed80, []), zeroed80: (written80, listed80, [])})
    cases += [("exFAT root of 80, the table's first sector zeroed", zeroed80, []),
              ("exFAT root of 80, the table's first sector unreadable", root80, [(fat80, fat80 + 512)])]
    for n, (label, image_used, ranges) in enumerate(cases):
        written, listed, chained = volumes[image_used]
        for mode in ("fs", "extended"):
            if ranges:
                mounted = BadSectors(bad_sector_fs, image_used, ranges, work)
            with (mounted if ranges else _Plain(image_used)) as source:
                if source is None:
                    print(f"SKIPPED {label}: the FUSE file system did not mount")
                    break
                folder = os.path.join(work, f"tablex{n}_{mode}")
                code, lines, stderr = recover(source, folder, mode)
            check(code in (0, 11), f"{label} {mode}: exit status {code}: {stderr[-300:]}")
            offered = by_path(lines)
            twice = sorted(path for path, found in offered.items() if len(found) > 1)
            check(not twice, f"{label} {mode}: offered more than once: {twice[:5]}")
            unknown = sorted(path for path in offered if path not in {key(p) for p in written})
            check(not unknown, f"{label} {mode}: offered files the volume does not hold: {unknown[:5]}")
            for fields in lines:
                own = written.get(unescape(fields[6]) + unescape(fields[7]))
                check(fields[3] != "completed" or (own is not None and saved_bytes(folder, fields) == own),
                      f"{label} {mode}: {fields[7]} completed with bytes not its own")
            check_saved(f"{label} {mode}", lines, folder,
                        {p: listed[p] for p in listed if p not in chained})
            for path in chained:
                line = offered.get(key(path), [])
                check(len(line) == 1 and line[0][3] in ("completed", "partial"), f"{label} {mode}: {path} {line}")
            shutil.rmtree(folder)


# ---- an intact file is never cut; every entry gets a line; losses counted -------------------------

def recover_noted(source, folder, mode="fs"):
    """kn_recover's exit status, its lines with all ten fields, and its standard error."""
    os.makedirs(folder, exist_ok=True)
    result = subprocess.run([kn_recover, "--mode", mode, source, folder], capture_output=True)
    lines = [line.split("\t") for line in result.stdout.decode("utf-8", "replace").splitlines()]
    return result.returncode, lines, result.stderr.decode("utf-8", "replace")


def volume_label_tail(work):
    """A present, contiguous file whose last cluster holds 22 bytes that read as a volume label's
    entry (attribute 0x9A), zeros after them: the scan took the cluster for a folder found by its
    content and cut the file one cluster short. Also with a deleted folder entry in the root
    naming that cluster. Saved whole, exit 0, in every mode."""
    rng = random.Random(80)
    data = rng.randbytes(100 * 4096) + bytes([0x89, 0xBF, 0x9A]) * 7 + b"\x89"
    cases = []
    for kind, sectors, per_cluster in ((32, 300 << 11, 8), (16, 64 << 11, 4)):
        image = os.path.join(work, f"tail{kind}.img")
        with open(image, "wb") as out:
            out.truncate(sectors * 512)
        run(["mkfs.fat", "-F", str(kind), "-s", str(per_cluster), "-n", "CARD", image])
        source = os.path.join(work, "a.bin")
        write(source, data)
        run(["mcopy", "-i", image, source, "::A.BIN"], env=MTOOLS_ENV)
        cases.append((f"FAT{kind}, last cluster like a label's entry", image))
        fat = FAT(bytearray(open(image, "rb").read()))
        last = fat.chain(first_cluster(fat.data, short_entry(fat.data, "A       BIN")))[-1]
        # A deleted folder entry in the root, after A's, naming A's last cluster.
        entry = short_entry(fat.data, "A       BIN") + 32
        check(fat.data[entry] == 0, f"FAT{kind} tail: the root's next slot is in use")
        fat.data[entry:entry + 32] = b"\xe5OLD       \x10" + bytes(20)
        struct.pack_into("<H", fat.data, entry + 20, last >> 16)
        struct.pack_into("<H", fat.data, entry + 26, last & 0xFFFF)
        named = os.path.join(work, f"tail{kind}_deleted.img")
        write(named, fat.data)
        cases.append((f"FAT{kind}, last cluster like a label's entry, named by a deleted folder entry", named))
    for n, (label, image) in enumerate(cases):
        listed = tsk_files(image)
        check(listed.get("A.BIN", (None, None, None))[2] == data, f"{label}: icat does not read A.BIN whole")
        for mode in ("fs", "undelete", "extended"):
            folder = os.path.join(work, f"tail{n}_{mode}")
            code, lines, stderr = recover_noted(image, folder, mode)
            wanted = {} if mode == "undelete" else {"A.BIN": (False, len(data), data)}
            check(code == 0, f"{label} {mode}: exit status {code}: {stderr[-300:]}")
            check_saved(f"{label} {mode}", [fields[:9] for fields in lines], folder, wanted)
            check(all(fields[3] != "partial" for fields in lines), f"{label} {mode}: partial lines {lines}")
            shutil.rmtree(folder)


def folder_chain_slots(fat, chain):
    return [fat.cluster_byte(c) + at for c in chain for at in range(0, fat.cluster, 32)]


def entry_losses(work):
    """A FAT32 card with a root of three clusters and a folder of three, apart: one damage at a
    time (also a root's or folder's first link naming another file's chain: every file whole). Every file the damage leaves alone is saved whole under its folder; each damaged entry
    has one line that says why, never "completed" with bytes not its own; the exit status and the
    summary count the loss. Two entries alike in first cluster and size are one file listed again
    only where they are one entry read twice (a folder cluster reached twice); otherwise nothing
    tells whose the chain is."""
    rng = random.Random(81)
    image = os.path.join(work, "losses32.img")
    run(["mkfs.fat", "-C", "-F", "32", "-s", "1", "-n", "CARD", image, "40000"])
    # Folder entries grow after data: the root's and the folder's later clusters lie apart.
    files = {}
    for turn in range(3):
        files.update({f"R{turn}{i:02d}.BIN": 700 + 900 * i + 37 * turn for i in range(12)})
        files.update({f"DCIM/100TEST/T{turn}{i:02d}.JPG": 1500 + 300 * i + 11 * turn for i in range(12)})
    run(["mmd", "-i", image, "::DCIM"], env=MTOOLS_ENV)
    fill(image, files, rng)
    for path in ("R005.BIN", "DCIM/100TEST/T103.JPG"):
        run(["mdel", "-i", image, "::" + path], env=MTOOLS_ENV)
    pristine = bytes(open(image, "rb").read())
    fat = FAT(bytearray(pristine))
    root = fat.chain(struct.unpack_from("<I", pristine, 44)[0])
    dcim = fat.chain(first_cluster(pristine, short_entry(pristine, "DCIM       ")))
    test = fat.chain(first_cluster(pristine, next(at for at in folder_chain_slots(fat, dcim)
                                                  if pristine[at:at + 11] == b"100TEST    ")))
    check(len(root) >= 3 and len(test) >= 3 and root[1] != root[0] + 1 and test[1] != test[0] + 1,
          f"entry losses: root {root}, folder {test} not of three clusters apart")
    listed = tsk_files(image)
    present = {path: v for path, v in listed.items() if not v[0]}

    def loop(chain):
        return lambda fat: fat.set(chain[-1], chain[0])

    def patch_entry(name, change):
        def patch(fat):
            at = short_entry(fat.data, name)
            change(fat, at)
        return patch

    def set_first(value):
        def change(fat, at):
            struct.pack_into("<H", fat.data, at + 20, value >> 16)
            struct.pack_into("<H", fat.data, at + 26, value & 0xFFFF)
        return change

    other_first = first_cluster(pristine, short_entry(pristine, "R106    BIN"))
    other_size = struct.unpack_from("<I", pristine, short_entry(pristine, "R106    BIN") + 28)[0]

    def name_chain(short_name=None):
        # The entry names R106's chain and size, under its own short name or R106's.
        def change(fat, at):
            set_first(other_first)(fat, at)
            struct.pack_into("<I", fat.data, at + 28, other_size)
            if short_name:
                fat.data[at:at + 11] = short_name
        return change

    r106 = present["R106.BIN"][2]
    # The root's files whose entries lie past its first cluster.
    again = []
    for at in folder_chain_slots(fat, root[1:]):
        if pristine[at] not in (0, 0xE5) and pristine[at + 11] & 0x1F == 0:
            name = pristine[at:at + 8].decode().strip() + "." + pristine[at + 8:at + 11].decode().strip()
            again += [name] if name in present else []
    check(len(again) > 5, f"entry losses: the root's later clusters hold {again}")
    # A link into the middle of another file's chain.
    other_chain = fat.chain(first_cluster(pristine, short_entry(pristine, "R111    BIN")))
    check(len(other_chain) >= 3, f"entry losses: R111.BIN has clusters {other_chain}")
    # (case, patch, {damaged path: (status, note part, bytes saved or None) or None for no
    # line at all}, exit status, summary part)
    cases = [
        ("the folder's chain loops back to its first cluster", loop(test), {}, 11, "break"),
        ("the root's chain loops back to its first cluster", loop(root), {}, 11, "break"),
        ("an entry's first cluster is 0", patch_entry("R103    BIN", set_first(0)),
         {"R103.BIN": ("failed", "names no cluster", None)}, 12, "files lost"),
        ("an entry's first cluster lies outside the volume", patch_entry("R104    BIN", set_first(0x0FFFFFF0)),
         {"R104.BIN": ("failed", "outside the volume's clusters", None)}, 12, "files lost"),
        ("an entry carries the folder attribute over a file's data",
         patch_entry("R105    BIN", lambda fat, at: fat.data.__setitem__(at + 11, fat.data[at + 11] | 0x10)),
         {"R105.BIN": ("partial", "marks it as a folder", present["R105.BIN"][2])}, 11, "partial"),
        ("an entry's first cluster is another file's", patch_entry("R203    BIN", set_first(other_first)),
         {"R203.BIN": ("failed", "another entry's file", None)}, 12, "files lost"),
        # Two files of one size (one camera's raw photos) whose names differ are two files,
        # whatever their entries say: the chain may be either's.
        ("an entry names another file's chain and size, under its own name", patch_entry("R207    BIN", name_chain()),
         {"R207.BIN": ("partial", "nothing tells whose", r106),
          "R106.BIN": ("partial", "nothing tells whose", r106)}, 11, "partial"),
        ("an entry names another file's chain and size, from another folder",
         patch_entry("T203    JPG", name_chain()),
         {"DCIM/100TEST/T203.JPG": ("partial", "nothing tells whose", r106),
          "R106.BIN": ("partial", "nothing tells whose", r106)}, 11, "partial"),
        # One name in two folders is two files (one camera's IMG_0001.JPG in each of its folders).
        ("an entry in another folder alike in first cluster, size and short name", patch_entry("T203    JPG", name_chain(b"R106    BIN")),
         {"DCIM/100TEST/T203.JPG": None, "DCIM/100TEST/R106.BIN": ("partial", "nothing tells whose", r106),
          "R106.BIN": ("partial", "nothing tells whose", r106)}, 11, "partial"),
        # A chain whose link runs into another file's chain breaks off there: the folder goes on in
        # the one chain no link names that holds folder entries without a ".", and the file run
        # into keeps its clusters.
        ("the folder's first link names another file's chain", lambda fat: fat.set(test[0], other_chain[1]),
         {}, 11, "break"),
        ("the root's first link names another file's chain", lambda fat: fat.set(root[0], other_chain[1]),
         {}, 11, "break"),
        # A folder cluster reached twice lists its entries again, names and all: one file each.
        ("the folder's chain runs on into the root's later clusters", lambda fat: fat.set(test[-1], root[1]),
         {f"DCIM/100TEST/{name}": ("completed", "", present[name][2]) for name in again}, 0, "result"),
    ]
    for n, (label, patch, damaged, status, summary) in enumerate(cases):
        fat = FAT(bytearray(pristine))
        patch(fat)
        patched = os.path.join(work, f"losses{n}.img")
        write(patched, fat.data)
        for mode in ("fs", "extended"):
            folder = os.path.join(work, f"losses{n}_{mode}")
            code, lines, stderr = recover_noted(patched, folder, mode)
            check(code == status, f"{label} {mode}: exit status {code}, wanted {status}: {stderr[-400:]}")
            check(summary in stderr, f"{label} {mode}: the summary does not say '{summary}': {stderr[-400:]}")
            short = [fields[:9] for fields in lines]
            check_saved(f"{label} {mode}", short, folder, {p: v for p, v in present.items() if p not in damaged})
            offered = by_path(short)
            check_damaged_entries(f"{label} {mode}", lines, folder, present, damaged)
            check(len(offered) >= len(present), f"{label} {mode}: {len(offered)} files listed of {len(present)}")
            shutil.rmtree(folder)
        os.remove(patched)


def exfat_entry_losses(work):
    """The same on exFAT, whose files mostly have no chain (their clusters follow one another as
    the entry's length says) and some a chain: one damage at a time. An entry naming another
    file's first cluster, shorter or longer than that file, with or without a chain, or a folder's
    first cluster, loses it and fails with the reason, the other file whole; two entries whose
    sizes the same clusters fit are both partial, neither "completed", also where the sizes are
    equal, whatever the names (in two folders); a file entry marked as a
    folder is saved as a file, partial, also where its first cluster is zeros (read as an empty
    folder it had no line); a link of a chain free, a bad-cluster mark, a reserved value, 1, past the
    volume, into another file's chain or an early end: that file partial with the clusters before
    the link, every other file whole."""
    rng = random.Random(84)
    image, written, chained = exfat_fragmented(work, rng)
    check(chained == ["f1.bin", "D/f2.bin"], f"exFAT entry losses: chained files {chained}")
    pristine = bytes(open(image, "rb").read())
    listed = tsk_files(image)
    present = {path: v for path, v in listed.items() if not v[0]}
    check(all(present.get(path, (None, None, None))[2] == data for path, data in written.items()),
          "exFAT entry losses: icat does not read every file as written")
    sets = exfat_sets(pristine)
    cluster_bytes = 1 << (pristine[108] + pristine[109])
    heap = struct.unpack_from("<I", pristine, 88)[0] << pristine[108]

    def first_of(data, path):
        return struct.unpack_from("<I", data, sets[os.path.basename(path)][1] + 20)[0]

    def name_first(victim, other):
        def patch(data):
            file_entry, stream = sets[os.path.basename(victim)]
            struct.pack_into("<I", data, stream + 20, first_of(data, other))
            fix_set_checksum(data, file_entry)
        return patch

    def name_run(victim, other, name=None):
        # The victim's entry names the other's clusters and lengths, under its own name or under
        # `name` (of the same length).
        def patch(data):
            file_entry, stream = sets[os.path.basename(victim)]
            _, source = sets[os.path.basename(other)]
            data[stream + 1] = data[source + 1]
            data[stream + 8:stream + 16] = data[source + 8:source + 16]
            data[stream + 20:stream + 32] = data[source + 20:source + 32]
            if name:
                units = name.encode("utf-16-le")
                data[stream + 34:stream + 34 + len(units)] = units
                name_hash = 0
                for unit in name.upper().encode("utf-16-le"):
                    name_hash = (((name_hash << 15) | (name_hash >> 1)) + unit) & 0xFFFF
                struct.pack_into("<H", data, stream + 4, name_hash)
            fix_set_checksum(data, file_entry)
        return patch

    def folder_attribute(path, zeros=False):
        def patch(data):
            file_entry, _ = sets[os.path.basename(path)]
            struct.pack_into("<H", data, file_entry + 4, struct.unpack_from("<H", data, file_entry + 4)[0] | 0x10)
            fix_set_checksum(data, file_entry)
            if zeros:
                at = heap + (first_of(data, path) - 2) * cluster_bytes
                data[at:at + cluster_bytes] = bytes(cluster_bytes)
        return patch

    fat_at = struct.unpack_from("<I", pristine, 80)[0] << pristine[108]
    f1_chain = [first_of(pristine, "f1.bin")]
    while len(f1_chain) < 12:
        f1_chain.append(struct.unpack_from("<I", pristine, fat_at + 4 * f1_chain[-1])[0])
    f2_second = struct.unpack_from("<I", pristine, fat_at + 4 * first_of(pristine, "D/f2.bin"))[0]

    def link(value):
        # The link of f1.bin's fifth cluster, in both table copies where there are two.
        def patch(data):
            for copy in range(data[110]):
                at = fat_at + copy * (struct.unpack_from("<I", data, 84)[0] << data[108])
                struct.pack_into("<I", data, at + 4 * f1_chain[4], value)
        return patch

    five = written["f1.bin"][:5 * cluster_bytes]
    another = "another entry's file"
    zeroed = bytes(cluster_bytes) + written["D/c08.bin"][cluster_bytes:]
    # (case, patch, {damaged path: (status, note part, bytes saved or None)}, exit status, summary part)
    cases = [
        ("an entry's first cluster is a shorter file's", name_first("D/c10.bin", "c03.bin"),
         {"D/c10.bin": ("failed", another, None)}, 12, "files lost"),
        ("an entry's first cluster is a longer file's", name_first("D/c01.bin", "D/c20.bin"),
         {"D/c01.bin": ("failed", another, None)}, 12, "files lost"),
        ("a chained entry names a file without a chain", name_first("f1.bin", "D/c29.bin"),
         {"f1.bin": ("failed", another, None)}, 12, "files lost"),
        ("an entry without a chain names a chained file", name_first("c15.bin", "f1.bin"),
         {"c15.bin": ("failed", another, None)}, 12, "files lost"),
        ("two entries name one cluster run, both sizes fit it", name_first("D/c01.bin", "D/c02.bin"),
         {"D/c01.bin": ("partial", "nothing tells whose", written["D/c02.bin"][:len(written["D/c01.bin"])]),
          "D/c02.bin": ("partial", "nothing tells whose", written["D/c02.bin"])}, 11, "partial"),
        # Two files of one size (one camera's raw photos) whose names differ are two files,
        # whatever their entries say: the run may be either's.
        ("an entry names another file's clusters and size, under its own name", name_run("c12.bin", "D/c04.bin"),
         {"c12.bin": ("partial", "nothing tells whose", written["D/c04.bin"]),
          "D/c04.bin": ("partial", "nothing tells whose", written["D/c04.bin"])}, 11, "partial"),
        ("a chained entry names another's chain and size, under its own name", name_run("c18.bin", "f1.bin"),
         {"c18.bin": ("partial", "nothing tells whose", written["f1.bin"]),
          "f1.bin": ("partial", "nothing tells whose", written["f1.bin"])}, 11, "partial"),
        # One name in two folders is two files (one camera's IMG_0001.JPG in each of its folders).
        ("an entry in another folder alike in first cluster, size and name", name_run("c15.bin", "D/c04.bin", "c04.bin"),
         {"c15.bin": None, "c04.bin": ("partial", "nothing tells whose", written["D/c04.bin"]),
          "D/c04.bin": ("partial", "nothing tells whose", written["D/c04.bin"])}, 11, "partial"),
        ("an entry's first cluster is a folder's", name_first("c06.bin", "D"),
         {"c06.bin": ("failed", "a folder's", None)}, 12, "files lost"),
        ("an entry carries the folder attribute over a file's data", folder_attribute("c09.bin"),
         {"c09.bin": ("partial", "marks it as a folder", written["c09.bin"])}, 11, "partial"),
        ("the folder attribute over a file whose first cluster is zeros", folder_attribute("D/c08.bin", zeros=True),
         {"D/c08.bin": ("partial", "marks it as a folder", zeroed)}, 11, "partial"),
        # A link of a chain damaged with each class of value: the chain is kept as far as it is
        # sound, never with the clusters of the chain it runs into.
        ("a link of a chain is free", link(0), {"f1.bin": ("partial", "free cluster after 5", five)}, 11, "partial"),
        ("a link of a chain is a bad-cluster mark", link(0xFFFFFFF7),
         {"f1.bin": ("partial", "bad-cluster mark after 5", five)}, 11, "partial"),
        ("a link of a chain is a reserved value", link(0xFFFFFFF6),
         {"f1.bin": ("partial", "bad-cluster mark after 5", five)}, 11, "partial"),
        ("a link of a chain is 1", link(1), {"f1.bin": ("partial", "leaves the volume", five)}, 11, "partial"),
        ("a link of a chain lies beyond the volume", link(struct.unpack_from("<I", pristine, 92)[0] + 2),
         {"f1.bin": ("partial", "leaves the volume", five)}, 11, "partial"),
        ("a link of a chain runs into another file's chain", link(f2_second),
         {"f1.bin": ("partial", "runs into another file's clusters after 5", five)}, 11, "partial"),
        ("a chain ends early", link(0xFFFFFFFF), {"f1.bin": ("partial", "20480 of its 49152 bytes", five)}, 11, "partial"),
    ]
    for n, (label, patch, damaged, status, summary) in enumerate(cases):
        patched = write_patched(os.path.join(work, f"lossesx{n}.img"), pristine, patch)
        for mode in ("fs", "extended"):
            folder = os.path.join(work, f"lossesx{n}_{mode}")
            code, lines, stderr = recover_noted(patched, folder, mode)
            check(code == status, f"exFAT, {label} {mode}: exit status {code}, wanted {status}: {stderr[-400:]}")
            check(summary in stderr, f"exFAT, {label} {mode}: the summary does not say '{summary}': {stderr[-400:]}")
            short = [fields[:9] for fields in lines]
            check_saved(f"exFAT, {label} {mode}", short, folder, {p: v for p, v in present.items() if p not in damaged})
            check_damaged_entries(f"exFAT, {label} {mode}", lines, folder, present, damaged)
            shutil.rmtree(folder)
        os.remove(patched)


def crossed_entries(work):
    """A FAT32 card (folders D1, D2, a folder of 60 files over four clusters, two camera folders
    holding one name each) damaged one field at a time: a wrong "." or ".." costs nothing, nor
    does a folder entry naming another folder (each folder listed once, with its own files); a
    folder whose chain an end mark cuts after two full clusters still has every file, and the run
    says the chain breaks off; entries naming one first cluster in two folders, under one name or
    under two long names with one short name, are two files and both partial; a deleted entry
    whose first cluster now begins a present file fails, saying so, in every mode; a "." whose name
    or attribute is damaged costs nothing either."""
    rng = random.Random(92)
    image = os.path.join(work, "crossed32.img")
    run(["mkfs.fat", "-C", "-F", "32", "-s", "1", "-n", "CARD", image, "40000"])
    files = {**{f"D1/A{i}.BIN": 1500 + 311 * i for i in range(5)}, **{f"D2/B{i}.BIN": 1700 + 277 * i for i in range(5)},
             **{f"BIG/F{i:02d}.BIN": 600 + 13 * i for i in range(60)},
             "DCIM/100CANON/IMG_0001.JPG": 30000, "DCIM/101CANON/IMG_0001.JPG": 30000,
             "DCIM/100CANON/Holiday one.jpg": 20000, "DCIM/101CANON/Holiday two.jpg": 20000,
             "OLD.BIN": 9000, "NEW.BIN": 12000}
    run(["mmd", "-i", image, "::DCIM"], env=MTOOLS_ENV)
    fill(image, files, rng)
    run(["mdel", "-i", image, "::OLD.BIN"], env=MTOOLS_ENV)
    pristine = bytes(open(image, "rb").read())
    fat = FAT(bytearray(pristine))

    def entry_in(folder, name):
        """The short entry `name` (11 bytes) among the folder's (a path of short names) entries."""
        cluster = struct.unpack_from("<I", pristine, 44)[0]
        for part in ([*folder.split("/"), name] if folder else [name]):
            slots = folder_chain_slots(fat, fat.chain(cluster))
            at = next(at for at in slots if pristine[at:at + 11] == part.ljust(11).encode()
                      or pristine[at:at + 11] == part.encode())
            cluster = first_cluster(pristine, at)
        return at

    # D1 made a day before D2 (its entry and its "." alike), as folders made one by one are.
    d1_entry = entry_in("", "D1")
    for at in (d1_entry, fat.cluster_byte(first_cluster(pristine, d1_entry))):
        struct.pack_into("<H", fat.data, at + 16, struct.unpack_from("<H", fat.data, at + 16)[0] - 1)
    write(image, fat.data)
    pristine = bytes(fat.data)
    listed = tsk_files(image)
    present = {path: v for path, v in listed.items() if not v[0]}
    check(len(present) == len(files) - 1, f"crossed entries: fls lists {len(present)} present files")

    def set_first(at, value):
        def patch(fat):
            struct.pack_into("<H", fat.data, at + 20, value >> 16)
            struct.pack_into("<H", fat.data, at + 26, value & 0xFFFF)
        return patch

    d1 = first_cluster(pristine, entry_in("", "D1"))
    d2 = first_cluster(pristine, entry_in("", "D2"))
    big = fat.chain(first_cluster(pristine, entry_in("", "BIG")))
    check(len(big) == 4 and all(pristine[fat.cluster_byte(c) + fat.cluster - 32] for c in big[:3]),
          f"crossed entries: the folder of 60 files has clusters {big}")
    img = [entry_in(f"DCIM/{f}", "IMG_0001JPG") for f in ("100CANON", "101CANON")]
    holiday = [entry_in(f"DCIM/{f}", "HOLIDA~1JPG") for f in ("100CANON", "101CANON")]
    old = short_entry(pristine, "OLD     BIN")
    new = first_cluster(pristine, short_entry(pristine, "NEW     BIN"))
    img1 = present["DCIM/100CANON/IMG_0001.JPG"][2]
    one = present["DCIM/100CANON/Holiday one.jpg"][2]
    old_first = first_cluster(pristine, old)
    check(new == old_first + 18, f"crossed entries: NEW.BIN at {new} does not follow OLD.BIN's 18 clusters at {old_first}")

    def raise_old(fat):
        struct.pack_into("<I", fat.data, old + 28, 20 * 512)
    whose = "nothing tells whose"
    # (case, patch, {damaged path: (status, note part, bytes saved or None)}, exit status, summary part)
    cases = [
        ('a folder\'s "." names another folder', set_first(fat.cluster_byte(d1), d2), {}, 0, "result"),
        ('a folder\'s ".." names another folder', set_first(fat.cluster_byte(d1) + 32, d2), {}, 0, "result"),
        ('a folder\'s "." has another name', lambda fat: fat.data.__setitem__(fat.cluster_byte(d1), ord("X")),
         {}, 0, "result"),
        ('a folder\'s "." has a file\'s attribute', lambda fat: fat.data.__setitem__(fat.cluster_byte(d1) + 11, 0x20),
         {}, 0, "result"),
        # Its own folder, which no entry names then, is the one whose "." was made with it.
        ("a folder's entry names another folder", set_first(entry_in("", "D1"), d2), {}, 0, "result"),
        ("a folder's chain ends after two full clusters of its four", lambda fat: fat.set(big[1], fat.end()),
         {}, 11, "break"),
        ("one name in two folders names one first cluster", set_first(img[1], first_cluster(pristine, img[0])),
         {"DCIM/100CANON/IMG_0001.JPG": ("partial", whose, img1),
          "DCIM/101CANON/IMG_0001.JPG": ("partial", whose, img1)}, 11, "partial"),
        ("two long names with one short name name one first cluster",
         set_first(holiday[1], first_cluster(pristine, holiday[0])),
         {"DCIM/100CANON/Holiday one.jpg": ("partial", whose, one),
          "DCIM/101CANON/Holiday two.jpg": ("partial", whose, one)}, 11, "partial"),
        ("a deleted entry's first cluster begins a present file", set_first(old, new),
         {"?LD.BIN": ("failed", "now begins a present file", None)}, 12, "files lost"),
        ("a deleted entry's first cluster lies inside a present file", set_first(old, new + 3),
         {"?LD.BIN": ("failed", "first cluster is now held by the present file 'NEW.BIN'", None)}, 12, "files lost"),
        # Its own clusters are the 18 before NEW.BIN's.
        ("a deleted entry's run reaches a present file", raise_old,
         {"?LD.BIN": ("partial", "after the first 18 of its 20 are now held by the present file 'NEW.BIN'",
                      pristine[fat.cluster_byte(old_first):fat.cluster_byte(new)])}, 11, "partial"),
    ]
    for n, (label, patch, damaged, status, summary) in enumerate(cases):
        patched = write_patched(os.path.join(work, f"crossed{n}.img"), pristine, lambda data: patch(FAT(data)))
        check_crossed(label, patched, present, damaged, status, summary)
        os.remove(patched)


def exfat_crossed_entries(work):
    """The same on exFAT (filled through exfat-fuse), each set's checksum fixed after the change:
    one name in two folders naming one first cluster (both partial); a file without a chain whose
    lengths were raised over the next file's first cluster (kept up to it, partial); a secondary
    count raised by 2 (the set still read by its name); a deleted set whose first cluster begins a
    present file (failed, saying so)."""
    rng = random.Random(93)
    image = blank_exfat(work, "crossedx.img", 16 << 20)
    written = {}
    with Mounted(image, work) as mount:
        # The camera folders first: their clusters follow one another.
        os.makedirs(os.path.join(mount, "100CANON"))
        os.makedirs(os.path.join(mount, "101CANON"))
        for path, size in (("100CANON/IMG_0001.JPG", 30000), ("101CANON/IMG_0001.JPG", 30000), ("a.bin", 8192),
                           ("b.bin", 10000), ("old.bin", 9000), ("c.bin", 7000)):
            os.makedirs(os.path.join(mount, os.path.dirname(path)), exist_ok=True)
            written[path] = rng.randbytes(size)
            with open(os.path.join(mount, path), "wb") as out:
                out.write(written[path])
        os.remove(os.path.join(mount, "old.bin"))
    pristine = bytes(open(image, "rb").read())
    listed = tsk_files(image)
    present = {path: v for path, v in listed.items() if not v[0]}
    check(all(present.get(path, (None, None, None))[2] == data for path, data in written.items() if path != "old.bin"),
          "exFAT crossed entries: icat does not read every file as written")
    sets = exfat_sets(pristine, paths=True)
    old_file, old_stream = exfat_sets(pristine, deleted=True)["old.bin"]
    cluster_bytes = 1 << (pristine[108] + pristine[109])

    def first_of(path):
        return struct.unpack_from("<I", pristine, sets[path][1] + 20)[0]

    check(pristine[sets["a.bin"][1] + 1] & 0x02 and first_of("b.bin") == first_of("a.bin") + 2,
          "exFAT crossed entries: a.bin is not two clusters without a chain before b.bin")

    def name_first(path, other, entries=None):
        file_entry, stream = entries or sets[path]

        def patch(data):
            struct.pack_into("<I", data, stream + 20, first_of(other))
            fix_set_checksum(data, file_entry)
        return patch

    def raise_lengths(data):
        file_entry, stream = sets["a.bin"]
        for at in (stream + 8, stream + 24):
            struct.pack_into("<Q", data, at, struct.unpack_from("<Q", data, at)[0] + 2 * cluster_bytes)
        fix_set_checksum(data, file_entry)

    def raise_count(data, count=None):
        file_entry, _ = sets["b.bin"]
        data[file_entry + 1] = data[file_entry + 1] + 2 if count is None else count
        fix_set_checksum(data, file_entry)

    def name_deleted(data):
        file_entry, stream = sets["b.bin"]
        struct.pack_into("<I", data, stream + 20, struct.unpack_from("<I", data, old_stream + 20)[0])
        fix_set_checksum(data, file_entry)

    def raise_folder(data):
        file_entry, stream = sets["100CANON"]
        for at in (stream + 8, stream + 24):
            struct.pack_into("<Q", data, at, struct.unpack_from("<Q", data, at)[0] + 2 * cluster_bytes)
        fix_set_checksum(data, file_entry)

    canon = [struct.unpack_from("<I", pristine, sets[f][1] + 20)[0] for f in ("100CANON", "101CANON")]
    img_first = first_of("100CANON/IMG_0001.JPG")
    old_first = struct.unpack_from("<I", pristine, old_stream + 20)[0]
    heap = struct.unpack_from("<I", pristine, 88)[0] << pristine[108]

    def cluster_at(n):
        return heap + (n - 2) * cluster_bytes

    check(first_of("c.bin") == old_first + 3, "exFAT crossed entries: c.bin does not follow old.bin's three clusters")

    def move_first(file_entry, stream, cluster):
        def patch(data):
            struct.pack_into("<I", data, stream + 20, cluster)
            fix_set_checksum(data, file_entry)
        return patch

    def raise_old(data):
        for at in (old_stream + 8, old_stream + 24):
            struct.pack_into("<Q", data, at, 5 * cluster_bytes)
        fix_set_checksum(data, old_file)
    check(canon[1] == canon[0] + 1, f"exFAT crossed entries: the camera folders' clusters {canon} do not follow one another")

    img1 = written["100CANON/IMG_0001.JPG"]
    whose = "nothing tells whose"
    cases = [
        ("one name in two folders names one first cluster", name_first("101CANON/IMG_0001.JPG", "100CANON/IMG_0001.JPG"),
         {"100CANON/IMG_0001.JPG": ("partial", whose, img1), "101CANON/IMG_0001.JPG": ("partial", whose, img1)},
         11, "partial"),
        ("a file without a chain whose lengths run over the next file's first cluster", raise_lengths,
         {"a.bin": ("partial", "run into another entry's file after 2", written["a.bin"])}, 11, "partial"),
        ("a secondary count raised by 2", raise_count, {}, 0, "result"),
        ("a secondary count of 0", lambda data: raise_count(data, 0), {}, 0, "result"),
        # The bitmap tells: the deleted file's clusters are free, the present file's in use.
        ("a present file's first cluster is a deleted file's", name_deleted,
         {"b.bin": ("failed", "free in the allocation bitmap", None), "old.bin": ("completed", "", written["old.bin"])},
         {"*": 12, "undelete": 0}, {"*": "files lost", "undelete": "result"}),
        ("a folder's length runs over the next folder's first cluster", raise_folder, {}, 0, "result"),
        ("a deleted set's first cluster begins a present file", name_first("old.bin", "c.bin", (old_file, old_stream)),
         {"old.bin": ("failed", "now begins a present file", None)}, 12, "files lost"),
        ("a deleted set's first cluster lies inside a present file", move_first(old_file, old_stream, img_first + 4),
         {"old.bin": ("failed", "first cluster is now held by the present file 'IMG_0001.JPG'", None)}, 12, "files lost"),
        ("a deleted set's run reaches a present file", raise_old,
         {"old.bin": ("partial", "after the first 3 of its 5 are now held by the present file 'c.bin'",
                      pristine[cluster_at(old_first):cluster_at(old_first + 3)])}, 11, "partial"),
        ("a present file's first cluster lies inside another present file", move_first(*sets["b.bin"], img_first + 4),
         {"b.bin": ("partial", "lies inside the clusters of the present file 'IMG_0001.JPG'", None),
          "100CANON/IMG_0001.JPG": ("partial", "run into another entry's file after 4", img1[:4 * cluster_bytes])},
         11, "partial"),
    ]
    for n, (label, patch, damaged, status, summary) in enumerate(cases):
        patched = write_patched(os.path.join(work, f"crossedx{n}.img"), pristine, patch)
        check_crossed(f"exFAT, {label}", patched, present, damaged, status, summary)
        os.remove(patched)


def write_patched(path, pristine, patch):
    """The pristine bytes with `patch` applied, written to `path`; answers the path."""
    data = bytearray(pristine)
    patch(data)
    write(path, data)
    return path


def check_crossed(label, image, present, damaged, status, summary):
    """In fs and extended mode: every present file not damaged whole under its folder, each
    damaged entry its one line, the exit status and the summary; a damaged deleted entry in
    undelete mode too."""
    modes = ["fs", "extended"]
    if any(present.get(path) is None for path in damaged):
        modes.append("undelete")
    for mode in modes:
        folder = f"{image}_{mode}"
        code, lines, stderr = recover_noted(image, folder, mode)
        wanted = status.get(mode, status["*"]) if isinstance(status, dict) else status
        said = summary.get(mode, summary["*"]) if isinstance(summary, dict) else summary
        check(code == wanted, f"{label} {mode}: exit status {code}, wanted {wanted}: {stderr[-400:]}")
        check(said in stderr, f"{label} {mode}: the summary does not say '{said}': {stderr[-400:]}")
        short = [fields[:9] for fields in lines]
        if mode != "undelete":
            check_saved(f"{label} {mode}", short, folder, {p: v for p, v in present.items() if p not in damaged})
            offered = by_path(short)
            check(all(len(found) == 1 for found in offered.values()),
                  f"{label} {mode}: files listed twice: {[p for p, found in offered.items() if len(found) > 1]}")
        check_damaged_entries(f"{label} {mode}", lines, folder, present,
                              {p: v for p, v in damaged.items() if mode != "undelete" or p not in present})
        shutil.rmtree(folder)


def check_damaged_entries(label, lines, folder, present, damaged):
    """No completed line with bytes not its own; each damaged entry (path: (status, note, bytes
    saved or None), or None for no line at all) has its one line, and its bytes where given."""
    owns = {path: v[2] for path, v in present.items()}
    owns.update({path: v[2] for path, v in damaged.items() if v and v[0] == "completed"})
    for fields in lines:
        own = owns.get(unescape(fields[6]) + unescape(fields[7]))
        check(fields[3] != "completed" or fields[4] == "deleted" or (own is not None and saved_bytes(folder, fields) == own),
              f"{label}: {fields[7]} completed with bytes not its own")
    for path, expected in damaged.items():
        found = [fields for fields in lines if key(unescape(fields[6]) + unescape(fields[7])) == key(path)]
        if expected is None:
            check(not found, f"{label}: {path} has lines {found}, its entry names another file")
            continue
        wanted, note, saved = expected
        check(len(found) == 1 and found[0][3] == wanted and note in found[0][9],
              f"{label}: {path} {found}, wanted one {wanted} line saying '{note}'")
        if saved is not None and found and found[0][3] == wanted:
            check(saved_bytes(folder, found[0]) == saved, f"{label}: {path} saved bytes not the ones it names")


def counted_folder_sectors(stderr):
    found = [line for line in stderr.splitlines() if "folder sector" in line]
    if not found:
        return 0
    return int(found[0].split("incomplete: ")[1].split(" ")[0])


def true_counts(work):
    """The folder sectors said to be lost are folder sectors that could not be read, before the
    folder's end: 1% of a FAT16 and of an exFAT card's sectors unreadable, and an exFAT card cut
    at a sector boundary after its folders' clusters."""
    rng = random.Random(82)
    cases = []
    fat16 = os.path.join(work, "counts16.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "4", "-n", "CARD", fat16, "32768"])
    fill(fat16, {**{f"F{i:02d}.BIN": 3000 + 977 * i for i in range(25)},
                 **{f"DCIM/G{i:02d}.JPG": 5000 + 1013 * i for i in range(26)}}, rng)
    data = open(fat16, "rb").read()
    fat = FAT(bytearray(data))
    root_bytes = struct.unpack_from("<H", data, 17)[0] * 32
    root_at = fat.heap - root_bytes
    folder_sectors = set(range(root_at // 512, fat.heap // 512))
    dcim = fat.chain(first_cluster(data, short_entry(data, "DCIM       ")))
    folder_sectors |= {(fat.cluster_byte(c) + at) // 512 for c in dcim for at in range(0, fat.cluster, 512)}
    cases.append(("FAT16", fat16, folder_sectors))
    if loop_reason():
        print("SKIPPED the exFAT counts:", loop_reason())
    else:
        files = {**{f"x{i:02d}.bin": 3000 + 977 * i for i in range(25)}, **{f"D/y{i:02d}.bin": 5000 + 1013 * i for i in range(26)}}
        exfat, _ = make_exfat(work, "countsx.img", files, rng)
        data = open(exfat, "rb").read()
        root = exfat_folder_slots(data, struct.unpack_from("<I", data, 96)[0])
        sets = exfat_sets(data)
        folder_sectors = {at // 512 for at in root}
        d_stream = sets["D"][1]
        folder_sectors |= {at // 512 for at in exfat_folder_slots(data, struct.unpack_from("<I", data, d_stream + 20)[0],
                                                                  struct.unpack_from("<Q", data, d_stream + 24)[0],
                                                                  bool(data[d_stream + 1] & 0x02))}
        cases.append(("exFAT", exfat, folder_sectors))
        # Cut at a sector boundary past the folders, inside the data.
        cut = os.path.join(work, "countsx_cut.img")
        at = (max(folder_sectors) + 1) * 512 + (len(data) - (max(folder_sectors) + 1) * 512) // 3 // 512 * 512
        write(cut, data[:at])
        folder = os.path.join(work, "countsx_cut_out")
        code, lines, stderr = recover_noted(cut, folder)
        check(counted_folder_sectors(stderr) == 0, f"exFAT cut at {at}: folder sectors said lost: {stderr[-400:]}")
        listed = {key(unescape(f[6]) + unescape(f[7])) for f in lines}
        check(all(key(p) in listed for p in files), f"exFAT cut at {at}: files without a line: "
              f"{sorted(p for p in files if key(p) not in listed)[:5]}")
        shutil.rmtree(folder)
    if not bad_sector_fs or not os.path.exists(bad_sector_fs) or os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
        print("SKIPPED the unreadable sectors of the counts: needs the FUSE file system, root and /dev/fuse")
        return
    for label, image, folder_sectors in cases:
        sectors = os.path.getsize(image) // 512
        unreadable = sorted(random.Random(label).sample(range(sectors), sectors // 100))
        lost_folder = {s for s in unreadable if s in folder_sectors}
        with BadSectors(bad_sector_fs, image, [(s * 512, s * 512 + 512) for s in unreadable], work) as source:
            if source is None:
                print(f"SKIPPED {label} 1% unreadable: the FUSE file system did not mount")
                continue
            folder = os.path.join(work, f"counts_{label}")
            code, lines, stderr = recover_noted(source, folder)
        counted = counted_folder_sectors(stderr)
        check(counted <= len(lost_folder), f"{label} 1% unreadable: {counted} folder sectors said lost, "
              f"{len(lost_folder)} unreadable folder sectors: {stderr[-400:]}")
        check(code in (11, 12), f"{label} 1% unreadable: exit status {code}")
        shutil.rmtree(folder)


# ---- clusters a present file took from a deleted one --------------------------------------------

def deleted_slots(fat, first):
    """The deleted short entries of the folder at cluster `first`: (name, first cluster, size)."""
    found = []
    for at in folder_chain_slots(fat, fat.chain(first)):
        if fat.data[at] == 0xE5 and fat.data[at + 11] not in (0x0F,) and not fat.data[at + 11] & 0x18:
            name = "?" + fat.data[at + 1:at + 8].decode("latin-1").rstrip()
            extension = fat.data[at + 8:at + 11].decode("latin-1").rstrip()
            found.append((name + ("." + extension if extension else ""), first_cluster(fat.data, at),
                          struct.unpack_from("<I", fat.data, at + 28)[0]))
    return found


def taken_holes(work):
    """A camera card shot, erased in part and shot again, made by mtools alone: 24 pairs of small
    files in DCIM (one cluster each), the larger of each pair deleted, then four photos that fill
    the holes. A deleted file whose first cluster a photo now holds, at its start or inside it,
    fails and names the photo; one whose cluster is still free comes back with the bytes icat
    reads; every present file whole, in every mode."""
    rng = random.Random(101)
    image = os.path.join(work, "holes16.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "8", "-n", "CARD", image, "16384"])
    fill(image, {f"DCIM/{tag}{i:02d}.BIN": size for i in range(24) for tag, size in (("A", 1500), ("B", 2000))}, rng)
    for i in range(24):
        run(["mdel", "-i", image, f"::DCIM/B{i:02d}.BIN"], env=MTOOLS_ENV)
    fill(image, {f"DCIM/P{i}.JPG": size for i, size in enumerate((19000, 24000, 28000, 32000))}, rng, folders=False)
    data = open(image, "rb").read()
    fat = FAT(bytearray(data))
    listed = tsk_files(image)
    present = {path: v for path, v in listed.items() if not v[0]}
    check(len(present) == 28, f"taken holes: fls lists {len(present)} present files")
    dcim = first_cluster(data, short_entry(data, "DCIM       "))
    photos = {}
    for i in range(4):
        for n, cluster in enumerate(fat.chain(first_cluster(data, short_entry(data, f"P{i}      JPG")))):
            photos[cluster] = (f"P{i}.JPG", n)
    deleted = deleted_slots(fat, dcim)
    inside = [name for name, first, _ in deleted if photos.get(first, (None, 0))[1] > 0]
    check(len(inside) >= 10, f"taken holes: only {len(inside)} deleted files begin inside a photo")
    damaged = {}
    for name, first, size in deleted:
        photo, n = photos.get(first, (None, 0))
        if photo is None:
            damaged["DCIM/" + name] = ("completed", "", listed[f"DCIM/_{name[1:]}"][2])
        elif n == 0:
            damaged["DCIM/" + name] = ("failed", f"now begins a present file's data ('{photo}')", None)
        else:
            damaged["DCIM/" + name] = ("failed", f"is now held by the present file '{photo}'", None)
    for mode in ("fs", "undelete", "extended"):
        folder = os.path.join(work, f"holes16_{mode}")
        code, lines, stderr = recover_noted(image, folder, mode)
        check(code == 12, f"taken holes {mode}: exit status {code}: {stderr[-300:]}")
        if mode != "undelete":
            check_saved(f"taken holes {mode}", [f[:9] for f in lines], folder, present)
        check_damaged_entries(f"taken holes {mode}", lines, folder, present, damaged)
        shutil.rmtree(folder)


# ---- bits the file systems reserve ----------------------------------------------------------------

def reserved_bits(work):
    """Bits a FAT file system reserves are ignored: the top four bits of every link of a
    fragmented photo's FAT32 chain set in both copies (fls and icat read the card as before), and
    the high cluster word of FAT12 and FAT16 entries (FAT32's alone) set in a file's and a
    folder's entry. Every mode gives the intact card's lines and exit status, and every present
    file fls lists on the intact card comes back whole, byte-equal to what icat reads."""
    rng = random.Random(102)
    cases = []
    fat32 = os.path.join(work, "reserved32.img")
    run(["mkfs.fat", "-C", "-F", "32", "-s", "1", "-n", "CARD", fat32, "40000"])
    run(["mmd", "-i", fat32, "::DCIM"], env=MTOOLS_ENV)
    fill(fat32, {**{f"DCIM/100CANON/IMG_{i:04d}.JPG": 2500 + 1111 * i for i in range(24)},
                 **{f"DCIM/101CANON/IMG_{i:04d}.JPG": 3100 + 777 * i for i in range(12)},
                 **{f"MISC/F{i:02d}.BIN": 900 + 333 * i for i in range(12)}}, rng)
    for i in range(0, 24, 3):
        run(["mdel", "-i", fat32, f"::DCIM/100CANON/IMG_{i:04d}.JPG"], env=MTOOLS_ENV)
    # With no next-free hint, mtools fills the holes: the photo shot after lies in pieces.
    data = bytearray(open(fat32, "rb").read())
    struct.pack_into("<I", data, struct.unpack_from("<H", data, 48)[0] * 512 + 492, 0xFFFFFFFF)
    write(fat32, data)
    fill(fat32, {"DCIM/100CANON/LATE.JPG": 60000, "DCIM/100CANON/LAST.JPG": 9000}, rng, folders=False)
    data = bytearray(open(fat32, "rb").read())
    fat = FAT(data)
    late = fat.chain(first_cluster(data, short_entry(data, "LATE    JPG")))
    check(any(b != a + 1 for a, b in zip(late, late[1:])), f"reserved bits: LATE.JPG is not fragmented: {late}")
    for cluster in late:
        for copy in range(fat.copies):
            data[fat.fat + copy * fat.fat_bytes + 4 * cluster + 3] |= 0xF0
    write(os.path.join(work, "reserved32_top.img"), data)
    cases.append(("FAT32 links with their top four bits set", fat32, os.path.join(work, "reserved32_top.img")))
    for kind, blocks in ((12, "4096"), (16, "16384")):
        image = os.path.join(work, f"reserved{kind}.img")
        run(["mkfs.fat", "-C", "-F", str(kind), "-s", "2", "-n", "CARD", image, blocks])
        fill(image, {**{f"F{i:02d}.BIN": 700 + 901 * i for i in range(6)},
                     **{f"DCIM/G{i:02d}.JPG": 1500 + 613 * i for i in range(8)}}, rng)
        data = bytearray(open(image, "rb").read())
        for name in ("F03     BIN", "DCIM       ", "G05     JPG"):
            struct.pack_into("<H", data, short_entry(data, name) + 20, 0x1234)
        write(os.path.join(work, f"reserved{kind}_high.img"), data)
        cases.append((f"FAT{kind} entries with a high cluster word", image, os.path.join(work, f"reserved{kind}_high.img")))
    for label, pristine, patched in cases:
        # The intact card's files: fls passes over FAT12/16 entries with a high word.
        listed = tsk_files(pristine)
        if "FAT32" in label:
            check(tsk_files(patched) == listed, f"{label}: fls and icat read the patched card otherwise")
        for mode in ("fs", "undelete", "extended"):
            folder = os.path.join(work, f"reserved_{mode}")
            code, lines, stderr = recover(patched, folder, mode)
            intact = recover(pristine, folder + "_intact", mode)
            changed = set(map(tuple, lines)) ^ set(map(tuple, intact[1]))
            check(code == intact[0] and len(lines) == len(intact[1]) and not changed,
                  f"{label} {mode}: exit status {code} ({intact[0]} on the intact card), lines that differ: {sorted(changed)[:4]}")
            if mode != "undelete":
                check_saved(f"{label} {mode}", lines, folder, {p: v for p, v in listed.items() if not v[0]})
            shutil.rmtree(folder)
            shutil.rmtree(folder + "_intact")


# ---- names ---------------------------------------------------------------------------------------

def damaged_names(work):
    """Short names no tool writes ("../PWN  JPG", "..", a name holding "/") on file entries of a
    FAT16 card, and a long name whose first part ends in its NUL while its second holds text: each
    file has its line and is saved whole, under a safe name inside the save folder; the long
    name ends where its NUL is."""
    rng = random.Random(103)
    image = os.path.join(work, "names16.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "2", "-n", "CARD", image, "16384"])
    fill(image, {"DCIM/PWN.JPG": 5000, "DCIM/DOT.BIN": 3000, "DCIM/A.BIN": 2000, "DCIM/SLASH.BIN": 2500,
                 "DCIM/Holiday number 01.jpg": 7000, "DCIM/KEEP.BIN": 1200}, rng)
    pristine = tsk_files(image)
    data = bytearray(open(image, "rb").read())
    renamed = {"PWN     JPG": b"../PWN  JPG", "DOT     BIN": b"..         ", "SLASH   BIN": b"SL/SH   BIN"}
    for name, new in renamed.items():
        at = short_entry(data, name)
        data[at:at + 11] = new
    # The long name's first part ("Holiday numbe") ends after "Holiday.": its second part
    # ("r 01.jpg") is no part of it.
    first_part = data.find("Holiday".encode("utf-16-le")[:10]) - 1
    check(first_part > 0 and data[first_part] == 0x01 and data[first_part + 11] == 0x0F,
          f"damaged names: the long name's first part is not at {first_part}")
    cut = "Holiday.".encode("utf-16-le") + b"\0\0" + b"\xff\xff" * 4
    units = [1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30]
    for i, at in enumerate(units):
        data[first_part + at:first_part + at + 2] = cut[2 * i:2 * i + 2]
    patched = os.path.join(work, "names16_patched.img")
    write(patched, data)
    wanted = {"../PWN.JPG": pristine["DCIM/PWN.JPG"][2], "..": pristine["DCIM/DOT.BIN"][2],
              "SL/SH.BIN": pristine["DCIM/SLASH.BIN"][2], "Holiday.": pristine["DCIM/Holiday number 01.jpg"][2],
              "A.BIN": pristine["DCIM/A.BIN"][2], "KEEP.BIN": pristine["DCIM/KEEP.BIN"][2]}
    for mode in ("fs", "undelete", "extended"):
        folder = os.path.join(work, f"names16_{mode}")
        before = set(os.listdir(work))
        code, lines, stderr = recover_noted(patched, folder, mode)
        check(set(os.listdir(work)) == before | {os.path.basename(folder)}, f"damaged names {mode}: a file left the folder")
        if mode == "undelete":
            check(code == 0 and not lines, f"damaged names {mode}: exit status {code}, lines {lines}")
            shutil.rmtree(folder)
            continue
        check(code == 0, f"damaged names {mode}: exit status {code}: {stderr[-300:]}")
        for name, content in wanted.items():
            found = [f for f in lines if unescape(f[6]) == "DCIM/" and unescape(f[7]) == name]
            check(len(found) == 1 and found[0][3] == "completed", f"damaged names {mode}: {name!r} has lines {found}")
            if len(found) != 1:
                continue
            saved = os.path.realpath(os.path.join(folder, unescape(found[0][8])))
            check(saved.startswith(os.path.realpath(folder) + "/DCIM/") and saved_bytes(folder, found[0]) == content,
                  f"damaged names {mode}: {name!r} saved at {found[0][8]!r}, not whole in its folder")
        shutil.rmtree(folder)


def inner_folder_entry(work):
    """A folder's entry naming its own second cluster (FAT16, a folder of three clusters): the
    folder whose chain holds that cluster, which no entry names, is its own; every file comes
    back whole in it, not in its parent, exit 0."""
    rng = random.Random(104)
    image = os.path.join(work, "inner16.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "1", "-n", "CARD", image, "16384"])
    run(["mmd", "-i", image, "::DCIM"], env=MTOOLS_ENV)
    fill(image, {f"DCIM/X/F{i:02d}.BIN": 700 + 13 * i for i in range(40)}, rng)
    listed = tsk_files(image)
    fat = FAT(bytearray(open(image, "rb").read()))
    dcim = first_cluster(fat.data, short_entry(fat.data, "DCIM       "))
    at = next(at for at in folder_chain_slots(fat, fat.chain(dcim)) if fat.data[at:at + 11] == b"X          ")
    chain = fat.chain(first_cluster(fat.data, at))
    check(len(chain) >= 3, f"inner folder entry: DCIM/X has clusters {chain}")
    struct.pack_into("<H", fat.data, at + 26, chain[1])
    patched = os.path.join(work, "inner16_patched.img")
    write(patched, fat.data)
    for mode in ("fs", "extended"):
        folder = os.path.join(work, f"inner16_{mode}")
        code, lines, stderr = recover(patched, folder, mode)
        check(code == 0, f"inner folder entry {mode}: exit status {code}: {stderr[-300:]}")
        check_saved(f"inner folder entry {mode}", lines, folder, listed)
        shutil.rmtree(folder)


# ---- deleted files whose runs share clusters ------------------------------------------------------

def deleted_runs(fat, entries):
    """Of each deleted short entry (name, first cluster, size): the bytes its run holds, read
    from its first cluster on as one piece."""
    return {name: bytes(fat.data[fat.cluster_byte(first):fat.cluster_byte(first) + size]) for name, first, size in entries}


def deleted_over_deleted(work):
    """Shoot, erase, shoot, erase: a deleted file whose clusters a file written after it took,
    and deleted in turn, names one first cluster with it, or lies where that file went on past a
    present one. Cards made by mtools with the write times a camera gives (each file later than
    the one before), or alike: NOTES/NOTE.TXT deleted, a photo copied over its clusters and
    deleted; twelve notes, every other one deleted, six photos into the holes, deleted in turn.
    The same on exFAT through exfat-fuse. Only the file written last, or where the times are
    alike the one whose type its first bytes are of, is "completed" with the shared clusters, the
    other's line names it; where neither tells (names of no known type) neither is; a deleted file
    whose bytes lie whole from its first cluster on is "completed" with them, in every mode."""
    rng = random.Random(104)
    source = os.path.join(work, "copied")

    def put(image, path, data, at):
        write(source, data)
        os.utime(source, (at, at))
        run(["mcopy", "-m", "-i", image, source, "::" + path], env=MTOOLS_ENV)

    def card(name, times, holes, typed=True):
        image = os.path.join(work, name)
        run(["mkfs.fat", "-C", "-F", "16", "-s", "4", "-n", "CARD", image, "16384"])
        run(["mmd", "-i", image, "::NOTES", "::DCIM"], env=MTOOLS_ENV)
        written, clock = {}, iter(range(1700000000, 1800000000, 60))
        notes = [f"NOTE{i:02d}.{'TXT' if typed else 'DAT'}" for i in range(12 if holes else 1)]
        photos = [f"IMG_{i:04d}.{'JPG' if typed else 'BIN'}" for i in range(len(notes) // 2 or 1)]
        for i, name in enumerate(notes):
            written[name] = bytes(rng.choice(b"abcdefgh \n") for _ in range(rng.randrange(3000, 9000) if holes else 6400))
            put(image, "NOTES/" + name, written[name], next(clock) if times else 1700000000)
        for name in notes[::2]:
            run(["mdel", "-i", image, "::NOTES/" + name], env=MTOOLS_ENV)
        for name in photos:
            noise = rng.randbytes(rng.randrange(4000, 12000) if holes else 30000)
            written[name] = jpeg_bytes(noise, len(noise) + 4)
            put(image, "DCIM/" + name, written[name], next(clock) if times else 1700000000)
        for name in photos:
            run(["mdel", "-i", image, "::DCIM/" + name], env=MTOOLS_ENV)
        return image, {name: written[name] for name in notes[::2] + photos}

    # (card, times tell, holes, types tell)
    for name, times, holes, typed in (("over.img", True, False, True), ("alike.img", False, False, True),
                                      ("untyped.img", False, False, False), ("holes.img", True, True, True)):
        image, written = card(name, times, holes, typed)
        fat = FAT(bytearray(open(image, "rb").read()))
        data = bytes(fat.data)
        entries = []
        for folder in ("NOTES      ", "DCIM       "):
            entries += deleted_slots(fat, first_cluster(data, short_entry(data, folder)))
        lying = deleted_runs(fat, entries)
        firsts = collections.Counter(first for _, first, _ in entries)
        check(max(firsts.values()) >= 2, f"{name}: no two deleted entries name one first cluster")
        for mode in ("fs", "undelete", "extended"):
            folder = os.path.join(work, f"{name}_{mode}")
            code, lines, stderr = recover_noted(image, folder, mode)
            check_deleted_lines(f"{name} {mode}", lines, folder, written, lying, times or typed)
            shutil.rmtree(folder)
    if loop_reason():
        print("SKIPPED the exFAT deleted files over deleted ones:", loop_reason())
        return
    image = os.path.join(work, "over_exfat.img")
    write(image, b"")
    os.truncate(image, 8 << 20)
    run(["mkfs.exfat", "-c", "4K", "-L", "CARD", image])
    written = {"NOTE.TXT": bytes(rng.choice(b"abcdefgh \n") for _ in range(6400)),
               "IMG_0001.JPG": jpeg_bytes(rng.randbytes(30000), 30004)}
    for path, at in (("NOTES/NOTE.TXT", 1700000000), ("DCIM/IMG_0001.JPG", 1800000000)):
        with Mounted(image, work) as mount:
            for made in ("NOTES", "DCIM"):
                os.makedirs(os.path.join(mount, made), exist_ok=True)
            write(os.path.join(mount, path), written[os.path.basename(path)])
            os.utime(os.path.join(mount, path), (at, at))
        with Mounted(image, work) as mount:
            os.remove(os.path.join(mount, path))
    listed = {os.path.basename(p): v for p, v in tsk_files(image).items()}
    check(listed.get("NOTE.TXT", (0, 0, b""))[2][:4] == b"\xff\xd8\xff\xe0", "exFAT: the photo did not take the note's clusters")
    lying = {name: written[name] if listed.get(name, (0, 0, None))[2] == written[name] else None for name in written}
    for mode in ("fs", "undelete", "extended"):
        folder = os.path.join(work, f"over_exfat_{mode}")
        code, lines, stderr = recover_noted(image, folder, mode)
        check_deleted_lines(f"exFAT {mode}", lines, folder, written, lying, True)
        shutil.rmtree(folder)


def check_deleted_lines(label, lines, folder, written, lying, tells):
    """Each deleted file (by name, its first character as either spells it) is "completed"
    exactly where the bytes written lie whole where its entry says, and then with them, and a
    line that is not names the file over it. Where neither times nor types tell (`tells` false,
    every file sharing its clusters with another) none is "completed"."""
    found = {}
    for fields in lines:
        if fields[4] == "deleted":
            found.setdefault(unescape(fields[7])[1:].lower(), []).append(fields)
    for name, data in written.items():
        own = lying.get("?" + name[1:]) if "?" + name[1:] in lying else lying.get(name)
        whole = own == data and tells
        mine = found.get(name[1:].lower(), [])
        check(mine, f"{label}: {name} has no line")
        for fields in mine:
            if fields[3] == "completed":
                check(whole and saved_bytes(folder, fields) == data,
                      f"{label}: {name} completed with bytes not its own, or where nothing tells")
                continue
            note = fields[9]
            check(not whole, f"{label}: {name}, whole where its entry says, {fields[3]}: {note}")
            check("present file" in note or ("deleted file" in note and ("nothing tells" in note) != tells),
                  f"{label}: {name} {fields[3]} without naming the file over it: {note}")
        check(not whole or any(f[3] == "completed" for f in mine),
              f"{label}: {name}, whole where its entry says, has no completed line: {mine}")

def photo(work, seed, rng):
    """A real JPEG of a size of its own, as ImageMagick writes one."""
    path = os.path.join(work, "photo.jpg")
    run(["convert", "-seed", str(seed), "-size", f"{rng.randrange(160, 420)}x{rng.randrange(120, 320)}",
         "plasma:fractal", "-quality", "85", path])
    return open(path, "rb").read()


def lines_of(lines, folder, name):
    """The lines of the entry `name` in `folder` (a deleted name's or folder's first character as
    either spells it)."""
    return [f for f in lines if len(f) == 10 and key(unescape(f[6]))[1:] == key(folder)[1:]
            and unescape(f[7])[1:].lower() == name[1:].lower()]


def check_moved(label, lines, folder, mode, files):
    """files: [(bytes, (folder, name, deleted) that stands for the file, [other entries])]. The
    one that stands for it is "completed" with the bytes; each other entry is "skipped", its path
    field where those went. In undelete mode a present entry has no line: the deleted entry of a
    file moved or renamed is then "completed" with the bytes itself."""
    for data, (where, name, deleted), others in files:
        if mode == "undelete" and not deleted:
            if not others:
                continue
            (where, name, deleted), others = others[0], others[1:]
        stands = lines_of(lines, where, name)
        whole = [f for f in stands if f[3] == "completed" and saved_bytes(folder, f) == data]
        check(len(stands) == 1 and whole, f"{label}: {where}{name} not saved whole once: {stands}")
        for other in others:
            mine = lines_of(lines, other[0], other[1])
            check(len(mine) == 1 and mine[0][3] == "skipped" and whole and mine[0][8] == whole[0][8],
                  f"{label}: {other[0]}{other[1]} not skipped for {where}{name}: {mine}")


def moved_and_trashed(work):
    """Photos moved into a trash folder and the trash then emptied (macOS's .Trashes/501 with an
    AppleDouble "._" file, Windows' $RECYCLE.BIN/<SID>/$R... beside its $I file), one moved into
    another folder and one renamed: on FAT32 through mtools and on exFAT (32 KiB clusters)
    through exfat-fuse, with real JPEGs. Each is one file: the entry that stands for it (the
    present one, else the deleted one outside the trash) is "completed" with the bytes written,
    and every other entry naming it is "skipped" with where they went, in --mode fs, undelete
    and extended; nothing is failed."""
    if not shutil.which("convert"):
        print("SKIPPED the moved and trashed files: needs ImageMagick's convert")
        return
    rng = random.Random(112)
    photos = [photo(work, 1120 + i, rng) for i in range(8)]
    apple = b"\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        " + bytes(4096 - 24)
    sid = "$RECYCLE.BIN/S-1-5-21-3623811015-3361044348-30300820-1013/"
    dsc = [f"DSC{i + 1:05d}.JPG" for i in range(8)]
    here = "DCIM/100MSDCF/"
    image = os.path.join(work, "trash32.img")
    run(["mkfs.fat", "-C", "-F", "32", "-s", "1", "-n", "CARD", image, "40000"])
    source = os.path.join(work, "copied")

    def put(path, data):
        write(source, data)
        run(["mcopy", "-m", "-i", image, source, "::" + path], env=MTOOLS_ENV)

    def mtools(*args):
        run(list(args[:1]) + ["-i", image] + ["::" + a for a in args[1:]], env=MTOOLS_ENV)

    mtools("mmd", "DCIM", here.rstrip("/"))
    for i, data in enumerate(photos):
        put(here + dsc[i], data)
    put(here + "._" + dsc[1], apple)
    # In the order that leaves every entry in place: mtools writes a new entry into the first
    # free slots, also those of an entry just deleted.
    mtools("mren", here + dsc[6], here + "Sunset at the beach.JPG")
    mtools("mmd", ".Trashes", ".Trashes/501", sid.split("/")[0], sid.rstrip("/"), "SORTED")
    trashed = [".Trashes/501/" + name for name in (dsc[1], "._" + dsc[1], dsc[4])] + [sid + "$RA1B2C3.JPG"]
    for name, to in zip((dsc[1], "._" + dsc[1], dsc[4], dsc[2]), trashed):
        mtools("mmove", here + name, to)
    put(sid + "$IA1B2C3.JPG", b"\x02" + bytes(7) + struct.pack("<Q", len(photos[2])) + bytes(8))
    mtools("mmove", here + dsc[5], "SORTED/" + dsc[5])
    mtools("mdel", *trashed, sid + "$IA1B2C3.JPG")
    fat_files = [(photos[i], (here, dsc[i], False), []) for i in (0, 3, 7)] + [
        (photos[1], (here, dsc[1], True), [(".Trashes/501/", dsc[1])]),
        (apple, (here, "._" + dsc[1], True), [(".Trashes/501/", "._" + dsc[1])]),
        (photos[4], (here, dsc[4], True), [(".Trashes/501/", dsc[4])]),
        (photos[2], (here, dsc[2], True), [(sid, "$RA1B2C3.JPG")]),
        (photos[5], ("SORTED/", dsc[5], False), [(here, dsc[5], True)]),
        (photos[6], (here, "Sunset at the beach.JPG", False), [(here, dsc[6], True)])]
    cards = [("FAT32", image, fat_files)]
    if loop_reason():
        print("SKIPPED the exFAT moved and trashed files:", loop_reason())
    else:
        image = exfat_folder_of(work, "trash_exfat.img", 16 << 20, "32K", here, zip(dsc, photos))
        with Mounted(image, work) as mount:
            # Renamed first: its new entry set would take the slots of one moved out before.
            os.rename(os.path.join(mount, here, dsc[4]), os.path.join(mount, here, "Sunset at the beach.JPG"))
            os.makedirs(os.path.join(mount, ".Trashes/501"))
            os.makedirs(os.path.join(mount, "SORTED"))
            for i in (1, 3, 6):
                os.rename(os.path.join(mount, here, dsc[i]), os.path.join(mount, ".Trashes/501", dsc[i]))
            os.rename(os.path.join(mount, here, dsc[5]), os.path.join(mount, "SORTED", dsc[5]))
        with Mounted(image, work) as mount:
            for i in (1, 3, 6):
                os.remove(os.path.join(mount, ".Trashes/501", dsc[i]))
        cards.append(("exFAT", image, [(photos[i], (here, dsc[i], False), []) for i in (0, 2, 7)] + [
            (photos[i], (here, dsc[i], True), [(".Trashes/501/", dsc[i])]) for i in (1, 3, 6)] + [
            (photos[5], ("SORTED/", dsc[5], False), [(here, dsc[5], True)]),
            (photos[4], (here, "Sunset at the beach.JPG", False), [(here, dsc[4], True)])]))
    for label, image, files in cards:
        for mode in ("fs", "undelete", "extended"):
            folder = os.path.join(work, f"trash_{label}_{mode}")
            code, lines, stderr = recover_noted(image, folder, mode)
            check_moved(f"{label} {mode}", lines, folder, mode, files)
            failed = [f for f in lines if len(f) == 10 and f[3] == "failed"]
            check(not failed and code == 0, f"{label} {mode}: exit status {code}, failed lines {failed}")
            shutil.rmtree(folder)
    # The recovery program's road (work files) lists each entry repeating another as skipped too.
    label, image, files = cards[0]
    folder = os.path.join(work, "trash_work")
    os.makedirs(folder)
    result = subprocess.run([kn_recover, "--mode", "fs", "--work", folder, image], capture_output=True)
    lines = [line.split("\t") for line in result.stdout.decode("utf-8", "replace").splitlines()]
    for other in [other for _, _, others in files for other in others]:
        mine = [f for f in lines if len(f) == 11 and key(unescape(f[6])) == key(other[0])
                and unescape(f[7])[1:].lower() == other[1][1:].lower()]
        check(len(mine) == 1 and mine[0][3] == "skipped", f"{label} work road: {other[0]}{other[1]}: {mine}")
    shutil.rmtree(folder)


def folder_over_deleted(work):
    """A photo deleted, then a folder made whose cluster lands on the photo's first cluster, a
    note put into it, the folder deleted (FAT16 through mtools, exFAT through exfat-fuse): the
    photo's first cluster holds the folder's entries, not its data. Its line is "failed",
    naming the folder; the note is "completed", and so is every other photo, in every mode."""
    if not shutil.which("convert"):
        print("SKIPPED the folders over deleted photos: needs ImageMagick's convert")
        return
    rng = random.Random(1126)
    photos = {f"IMG_{i + 1:04d}.JPG": photo(work, 1126 + i, rng) for i in range(5)}
    note = b"shopping list: bread, milk, apples\n" * 20
    here = "DCIM/100CANON/"
    image = os.path.join(work, "folder_over16.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "4", "-n", "CARD", image, "16384"])
    run(["mmd", "-i", image, "::DCIM", "::" + here.rstrip("/")], env=MTOOLS_ENV)
    source = os.path.join(work, "copied")
    for name, data in photos.items():
        write(source, data)
        run(["mcopy", "-i", image, source, "::" + here + name], env=MTOOLS_ENV)
    run(["mdel", "-i", image, "::" + here + "IMG_0003.JPG"], env=MTOOLS_ENV)
    run(["mmd", "-i", image, "::NOTES"], env=MTOOLS_ENV)
    write(source, note)
    run(["mcopy", "-i", image, source, "::NOTES/NOTES.TXT"], env=MTOOLS_ENV)
    run(["mdeltree", "-i", image, "::NOTES"], env=MTOOLS_ENV)
    data = open(image, "rb").read()
    firsts = [struct.unpack_from("<H", data, data.find(name) + 26)[0] for name in (b"\xe5MG_0003JPG", b"\xe5OTES      ")]
    check(firsts[0] == firsts[1], f"FAT16: the folder took cluster {firsts[1]}, not the photo's {firsts[0]}")
    cards = [("FAT16", image, "?OTES")]
    if loop_reason():
        print("SKIPPED the exFAT folder over a deleted photo:", loop_reason())
    else:
        image = exfat_folder_of(work, "folder_over_exfat.img", 8 << 20, "4K", here, photos.items())
        with Mounted(image, work) as mount:
            os.remove(os.path.join(mount, here, "IMG_0003.JPG"))
        with Mounted(image, work) as mount:
            os.makedirs(os.path.join(mount, "NOTES"))
            write(os.path.join(mount, "NOTES/NOTES.TXT"), note)
        with Mounted(image, work) as mount:
            shutil.rmtree(os.path.join(mount, "NOTES"))
        listed = tsk_files(image)
        check(listed.get(here + "IMG_0003.JPG", (0, 0, b""))[2][:1] == b"\x05",
              "exFAT: the folder did not take the photo's first cluster")
        cards.append(("exFAT", image, "NOTES"))
    for label, image, holder in cards:
        for mode in ("fs", "undelete", "extended"):
            folder = os.path.join(work, f"over_{label}_{mode}")
            code, lines, stderr = recover_noted(image, folder, mode)
            mine = lines_of(lines, here, "?MG_0003.JPG")
            check(len(mine) == 1 and mine[0][3] == "failed" and f"the entries of the deleted folder '{holder}'" in mine[0][9],
                  f"{label} {mode}: IMG_0003.JPG not failed naming the folder over it: {mine}")
            wanted = [("NOTES/", "NOTES.TXT", note)] + [(here, name, data) for name, data in photos.items()
                                                         if name != "IMG_0003.JPG" and mode != "undelete"]
            for where, name, data in wanted:
                check(any(f[3] == "completed" and saved_bytes(folder, f) == data for f in lines_of(lines, where, name)),
                      f"{label} {mode}: {where}{name} not saved whole: {lines_of(lines, where, name)}")
            shutil.rmtree(folder)


class _Plain:
    """An image read as it lies, where a case serves no sector as unreadable."""

    def __init__(self, image):
        self.image = image

    def __enter__(self):
        return self.image

    def __exit__(self, *exception):
        pass


def main():
    missing = [t for t in ("mkfs.fat", "mcopy", "fls", "tsk_recover", "icat") if not shutil.which(t)]
    if missing:
        print("SKIPPED: needs", " ".join(missing))
        return
    # KN_FAULT_GROUPS (names, comma-separated) runs some groups only: CTest runs them side by side.
    chosen = [name for name in os.environ.get("KN_FAULT_GROUPS", "").split(",") if name]
    wanted = lambda group: not chosen or group in chosen
    unknown = set(chosen) - {"entries", "folder_entries", "chains", "unreadable", "tables", "exfat_tables", "losses", "crossed", "taken"}
    if unknown:
        # A misspelt group would run nothing and pass.
        sys.exit(f"KN_FAULT_GROUPS: no group {', '.join(sorted(unknown))}")
    with tempfile.TemporaryDirectory() as work:
        if wanted("tables"):
            wrong_tables(work)
            stale_copy(work)
            bad_marks(work)
            table_heads(work)
            folder_first_links(work)
        if wanted("losses"):
            volume_label_tail(work)
            entry_losses(work)
            if loop_reason():
                print("SKIPPED the exFAT entry losses:", loop_reason())
            else:
                exfat_entry_losses(work)
                exfat_folder_sets(work)
            true_counts(work)
        if wanted("taken"):
            taken_holes(work)
            reserved_bits(work)
            damaged_names(work)
            inner_folder_entry(work)
            deleted_over_deleted(work)
            moved_and_trashed(work)
            folder_over_deleted(work)
        if wanted("crossed"):
            crossed_entries(work)
            if loop_reason():
                print("SKIPPED the exFAT crossed entries:", loop_reason())
            else:
                exfat_crossed_entries(work)
        if wanted("entries") or wanted("folder_entries"):
            entry_fields(work, [volume for group, volume in (("entries", "FAT32"), ("folder_entries", "FAT16"))
                                if wanted(group)])
        if wanted("chains"):
            broken_chains(work)
            reason = loop_reason()
            if reason:
                print("SKIPPED the exFAT valid lengths:", reason)
            else:
                valid_lengths(work)
        if not bad_sector_fs or not os.path.exists(bad_sector_fs):
            print("SKIPPED the unreadable folder sectors: no FUSE file system built")
        elif os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
            print("SKIPPED the unreadable folder sectors: needs root and /dev/fuse")
        else:
            if wanted("unreadable"):
                unreadable_folders(work)
            if wanted("tables"):
                table_copies(work)
            if wanted("exfat_tables"):
                if loop_reason():
                    print("SKIPPED the exFAT table faults:", loop_reason())
                else:
                    exfat_table_faults(work)
    if failures:
        sys.exit(1)
    print("kn_recover volume faults: ok")


main()
