#!/usr/bin/env python3
"""kn_recover --mode fs and --mode undelete on damaged and unusual volumes, against The Sleuth Kit.

Each group makes a small volume with mkfs.fat and mtools (or mkfs.exfat and exfat-fuse on a loop
device), patches a few bytes, and checks that nothing the volume still holds is lost:
- one implausible FAT entry (a lower-case or forbidden character, a control byte, ".." inside
  the short name, year 2107, month 13, a case byte 0x01, attribute 0x40, a long name holding
  U+FFFF or U+FFFE) in a folder's first sector, a later sector of its first cluster and a later
  cluster: every other file `fls` lists is saved byte-equal to what The Sleuth Kit reads of it
  (`icat`, or `tsk_recover` for many present files at once), in both modes;
- an exFAT folder of 300 files whose clusters follow without a chain (the stream's contiguous
  flag, the table entries cleared) and whose names hold a lone surrogate or a NUL: every file
  is saved under its folder, the output is valid UTF-8;
- long names equal after the cut to 255 bytes (two files; a file and a folder) are all saved;
- a size beyond the chain and the volume is cut to the chain (or, without one, to the heap's
  end) and said to be partial, on FAT and exFAT; folders
  deeper than 32 levels keep their path; folders whose long names are "." and ".." keep theirs;
- boot sectors with fields that cannot be true (no FAT, a data area past the end, an exFAT heap
  at 0 or a table past the end) never give a "completed" file bytes that are not its own; a
  wrong cluster size or root size that keeps the data area inside the volume gives every file
  whole, a root said to hold fewer entries than it does too (its folders place the data area);
  the extended scan, which also rebuilds volumes from tables and folders, offers each file once,
  a volume whose boot sector is zeroed whole, and without a folder that confirms the rebuilt
  geometry none of its files "completed";
- a FAT32 main boot sector with a plausible but wrong field, its backup intact, and an exFAT
  main boot region whose table offset or sector size moved: the layout the tables and folders
  confirm is read, and standard error says which, every file whole in every mode; a FAT16 root
  said to hold no entry, a FAT12 or FAT16 layout its tables contradict: never read as trusted
  (a folder places the data area, or no file is "completed"), a boot sector refused: its loss said;
- exFAT cards in --mode extended, also with the main boot region zeroed, and with a volume length
  of 2^64 - 1 (checksum sector made to match) in one or both boot regions, in every mode: every
  file fls lists is saved once, byte-equal to icat's; a table or heap past the device is refused;
- entries of one size cross-linked to one chain under names of their own: none "completed" (nothing
  tells whose the chain is), the chain saved again only up to the volume's size in all;
- names that the target folder's file system refuses (an exFAT folder through exfat-fuse) are
  saved under a name without those characters; files that cannot be created at all (a target
  without free inodes) have a "failed" line each, are counted, and the exit status is not 0;
- a FAT32 root cluster that names no cluster (0x0FFFFFF0): undelete finds the deleted files in the
  root and in a folder, as fs mode does;
- a deleted folder's subfolder whose parent's entry and cluster a later note took: undelete saves
  its deleted photos, as fs mode does;
- a FAT16 card quick-formatted over its photos with another cluster size, one old photo in two
  pieces: --mode extended saves no old photo "completed" with bytes not its own, the one in two
  pieces not at all, the others and the new photos whole;
- exFAT cards quick-formatted over their photos with another cluster size (and the same): an old
  photo is saved "completed" only with the bytes written, read in the cluster size its folder was
  written in, every old photo still whole and named is, and the new photos are whole.

usage: kn_recover_damage_test.py KN_RECOVER
KN_DAMAGE_GROUPS (some of entries, boot, backup, layouts, exfat; comma-separated) runs those groups
only.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kn_test_support import check, failures, jpeg_bytes, sha, run, MTOOLS_ENV  # noqa: E402
from kn_test_support import Mounted, fls_entries, fls_files, key, loop_reason, tsk_files, unescape  # noqa: E402

kn_recover = sys.argv[1]


def recover(source, folder, mode="fs"):
    """(exit status, TSV lines as fields, standard error); the output must be valid UTF-8."""
    os.makedirs(folder, exist_ok=True)
    result = subprocess.run([kn_recover, "--mode", mode, source, folder], capture_output=True)
    try:
        text = result.stdout.decode("utf-8")
    except UnicodeDecodeError as error:
        check(False, f"{source} {mode}: standard output is not UTF-8: {error}")
        text = result.stdout.decode("utf-8", "replace")
    lines = [line.split("\t") for line in text.splitlines()]
    # Each line ends in a note (why a file is partial, failed or skipped), which the groups here
    # leave to kn_recover_save_test.py: they read the first nine fields.
    check(all(len(fields) == 10 for fields in lines), f"{source} {mode}: a line without its note")
    return result.returncode, [fields[:9] for fields in lines], result.stderr.decode("utf-8", "replace")


def saved_files(label, lines, folder, wanted):
    """Checks that each wanted (path -> (deleted, size, data)) file was saved byte-equal under its
    folder; answers the lines by path."""
    offered = {}
    for fields in lines:
        if check(len(fields) == 9, f"{label}: line {fields}"):
            offered.setdefault(key(unescape(fields[6]) + unescape(fields[7])), []).append(fields)
    for path, (deleted, size, data) in wanted.items():
        match = None
        for fields in offered.get(key(path), []):
            saved = os.path.join(folder, unescape(fields[8]))
            if (fields[3] == "completed" and int(fields[1]) == size and (fields[4] == "deleted") == deleted
                    and os.path.isfile(saved) and sha(open(saved, "rb").read()) == sha(data)
                    and os.path.dirname(unescape(fields[8])) == unescape(fields[6]).rstrip("/")):
                match = fields
        check(match is not None, f"{label}: {path} ({size} bytes) not saved byte-equal under its folder: "
                                 f"{offered.get(key(path))}")
    return offered


# ---- one bad FAT entry ---------------------------------------------------------------------------

def make_fat_folder(work):
    """FAT16, 1 KiB clusters: folder D of 40 files (long names first and last, 8.3 names between),
    four of them deleted around the places the cases damage."""
    image = os.path.join(work, "forty.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "2", "-n", "CARD", image, "8192"])
    run(["mmd", "-i", image, "::D"], env=MTOOLS_ENV)
    rng = random.Random(59)
    data = os.path.join(work, "data.bin")
    for i in range(40):
        name = "Long first.jpeg" if i == 0 else "Long last name.jpeg" if i == 39 else f"F{i:02d}.BIN"
        with open(data, "wb") as out:
            out.write(rng.randbytes(700 + 37 * i))
        run(["mcopy", "-i", image, data, "::D/" + name], env=MTOOLS_ENV)
    for i in (4, 6, 20, 22, 32, 34):
        run(["mdel", "-i", image, f"::D/F{i:02d}.BIN"], env=MTOOLS_ENV)
    return image


def short_entry(data, name):
    at = data.find(name.encode())
    assert at >= 0 and at % 32 == 0, name
    return at


def set_date(entry_at, date):
    return lambda d: d.__setitem__(slice(entry_at + 24, entry_at + 26), struct.pack("<H", date))


def bad_entry_cases(data):
    """(kind, place, damaged path, patch) for each kind at each place."""
    cases = []
    places = (("first sector", "F05     BIN", "D/F05.BIN"), ("later sector", "F21     BIN", "D/F21.BIN"),
              ("later cluster", "F33     BIN", "D/F33.BIN"))
    for place, name, path in places:
        e = short_entry(data, name)

        def byte(offset, value, e=e):
            return lambda d: d.__setitem__(e + offset, value)
        kinds = (("lower-case letter", byte(1, ord("x"))), ("slash", byte(1, ord("/"))),
                 ("backslash", byte(1, ord("\\"))), ("asterisk", byte(1, ord("*"))), ("control byte", byte(1, 1)),
                 ("dots inside the name", lambda d, e=e: d.__setitem__(slice(e + 1, e + 3), b"..")),
                 ("year 2107", set_date(e, 127 << 9 | 1 << 5 | 1)), ("month 13", set_date(e, 40 << 9 | 13 << 5 | 1)),
                 ("case byte 0x01", byte(12, 1)), ("attribute 0x40", byte(11, data[e + 11] | 0x40)))
        cases += [(kind, place, path, patch) for kind, patch in kinds]
    for place, short, path in (("first sector", "LONGFI~1JPE", "D/Long first.jpeg"),
                               ("later cluster", "LONGLA~1JPE", "D/Long last name.jpeg")):
        part = short_entry(data, short) - 32  # the long name's last entry, sequence 1
        for unit in (0xFFFF, 0xFFFE):
            cases.append((f"long name holding U+{unit:04X}", place, path,
                          lambda d, part=part, unit=unit: d.__setitem__(slice(part + 1, part + 3), struct.pack("<H", unit))))
    return cases


def one_bad_entry(work):
    image = make_fat_folder(work)
    original = open(image, "rb").read()
    before = tsk_files(image)
    check(len(before) == 40, f"bad entries: fls lists {len(before)} files")
    for n, (kind, place, damaged, patch) in enumerate(bad_entry_cases(original)):
        label = f"bad entry: {kind} in the {place}"
        data = bytearray(original)
        patch(data)
        patched = os.path.join(work, f"bad{n}.img")
        with open(patched, "wb") as out:
            out.write(data)
        # What fls lists on the damaged volume, the damaged entry aside; one entry changed, the
        # others' data is what The Sleuth Kit read before.
        listed = {p: before[p] for _, _, p, _ in fls_files(patched) if p in before and p != damaged}
        check(len(listed) == 39, f"{label}: fls lists {sorted(listed)}")
        for mode in ("fs", "undelete"):
            folder = os.path.join(work, f"bad{n}_{mode}")
            code, lines, stderr = recover(patched, folder, mode)
            check(code == 0, f"{label} {mode}: exit status {code}: {stderr[-300:]}")
            wanted = {p: v for p, v in listed.items() if mode == "fs" or v[0]}
            saved_files(f"{label} {mode}", lines, folder, wanted)
            shutil.rmtree(folder)
        os.remove(patched)


# ---- exFAT folders without a chain, names no tool writes --------------------------------------------

def make_exfat(work, name, size_mb):
    image = os.path.join(work, name)
    with open(image, "wb") as out:
        out.truncate(size_mb << 20)
    run(["mkfs.exfat", "-c", "4K", "-L", "CARD", image])
    return image


def exfat_geometry(data):
    fat_offset, fat_length, heap_offset, cluster_count, root = struct.unpack_from("<IIIII", data, 80)
    bytes_per_sector = 1 << data[108]
    cluster = bytes_per_sector << data[109]
    return fat_offset * bytes_per_sector, heap_offset * bytes_per_sector, cluster


def exfat_folder(work):
    image = make_exfat(work, "folder.img", 16)
    rng = random.Random(60)
    with Mounted(image, work) as mount:
        os.mkdir(os.path.join(mount, "D"))
        names = [f"file {i:03d}.txt" for i in range(297)] + ["sur A.txt", "sur B.txt", "nul C.txt"]
        # All entries first, so that the folder's clusters follow one another, then the data.
        for name in names:
            open(os.path.join(mount, "D", name), "wb").close()
        for i, name in enumerate(names):
            with open(os.path.join(mount, "D", name), "wb") as out:
                out.write(rng.randbytes(100 + 13 * i))
    before = tsk_files(image)
    data = bytearray(open(image, "rb").read())
    fat, heap, cluster = exfat_geometry(data)
    # The folder's stream entry: contiguous flag set, its table entries cleared, as a driver that
    # allocates folders in one piece writes it.
    name = "D".encode("utf-16-le")
    for at in range(heap, len(data), 32):
        if data[at] == 0xC1 and data[at + 2:at + 6] == name + b"\0\0" and data[at - 32] == 0xC0:
            stream = at - 32
            break
    first = struct.unpack_from("<I", data, stream + 20)[0]
    length = struct.unpack_from("<Q", data, stream + 24)[0]
    check(length > 4 * cluster, f"exFAT folder: D holds only {length} bytes")
    # exfat-fuse writes a folder made in one piece so itself; otherwise it is patched to be so.
    if not data[stream + 1] & 0x02:
        clusters = [first]
        while len(clusters) < length // cluster:
            clusters.append(struct.unpack_from("<I", data, fat + 4 * clusters[-1])[0])
        check(clusters == list(range(first, first + len(clusters))), f"exFAT folder: D is fragmented: {clusters}")
        data[stream + 1] |= 0x02
        for c in clusters:
            struct.pack_into("<I", data, fat + 4 * c, 0)
    # Names no tool writes: a lone high surrogate, a lone low surrogate, a NUL inside.
    expected = {}
    for text, unit, saved in (("sur A.txt", 0xD800, "sur \ufffd.txt"), ("sur B.txt", 0xDC00, "sur \ufffd.txt"),
                              ("nul C.txt", 0x0000, "nul \ufffd.txt")):
        at = data.find(text.encode("utf-16-le"), heap)
        struct.pack_into("<H", data, at + 8, unit)
        expected["D/" + text] = saved
    with open(image, "wb") as out:
        out.write(data)

    folder = os.path.join(work, "folder_out")
    code, lines, stderr = recover(image, folder)
    check(code == 0, f"exFAT folder: exit status {code}: {stderr[-300:]}")
    wanted = {p: v for p, v in before.items() if p not in expected}
    check(len(wanted) == 297, f"exFAT folder: fls lists {len(before)} files")
    saved_files("exFAT folder", lines, folder, wanted)
    for path, name in expected.items():
        deleted, size, content = before[path]
        found = [f for f in lines if len(f) == 9 and f[6] == "D/" and f[7] == name and f[3] == "completed"
                 and sha(open(os.path.join(folder, unescape(f[8])), "rb").read()) == sha(content)]
        check(len(found) == 1 if "nul" in name else len(found) >= 1, f"exFAT folder: {path} not saved as {name!r}")
    check(sum(1 for f in lines if f[3] == "completed") == 300, f"exFAT folder: {len(lines)} lines")


# ---- exFAT boot regions: the extended scan, a lost main region, a length past the device ------

exfat_cards = {}


def exfat_card(work):
    """An 8 MiB exFAT card: files at the top, in a folder and a folder below it, one deleted.
    Answers the image and what The Sleuth Kit reads of it (path -> (deleted, size, data)). Made
    once a run: the groups that use it patch copies of it."""
    if work not in exfat_cards:
        exfat_cards[work] = new_exfat_card(work)
    return exfat_cards[work]


def new_exfat_card(work):
    image = make_exfat(work, "card.img", 8)
    rng = random.Random(67)
    with Mounted(image, work) as mount:
        os.makedirs(os.path.join(mount, "DCIM", "100CARD"))
        for i in range(5):
            with open(os.path.join(mount, "DCIM", "100CARD", f"IMG_{i:04d}.JPG"), "wb") as out:
                out.write(rng.randbytes(3000 + 4096 * i))
        for name, size in (("one.txt", 1), ("Ünïcödé naмe ☃.txt", 4097), ("video.mp4", 70000), ("gone.bin", 9000)):
            with open(os.path.join(mount, name), "wb") as out:
                out.write(rng.randbytes(size))
        os.remove(os.path.join(mount, "gone.bin"))
    files = tsk_files(image)
    check(len(files) == 9 and any(deleted for deleted, _, _ in files.values()), f"exFAT card: fls lists {sorted(files)}")
    return image, files


def exfat_checksum(data, region):
    """Writes the boot region's checksum sector (512-byte sectors) as mkfs.exfat does."""
    base = region * 12 * 512
    checksum = 0
    for i in range(11 * 512):
        if i not in (106, 107, 112):
            checksum = (((checksum >> 1) | (checksum << 31)) + data[base + i]) & 0xFFFFFFFF
    data[base + 11 * 512:base + 12 * 512] = struct.pack("<I", checksum) * 128


def exfat_recovered(label, image, files, mode, work):
    """Every file of `files` (in undelete mode the deleted ones) saved byte-equal under its
    folder, and nothing offered twice or beyond them."""
    folder = os.path.join(work, "exfat_out")
    code, lines, stderr = recover(image, folder, mode)
    check(code == 0, f"{label} {mode}: exit status {code}: {stderr[-300:]}")
    wanted = {path: value for path, value in files.items() if mode != "undelete" or value[0]}
    offered = saved_files(f"{label} {mode}", lines, folder, wanted)
    extra = {path: len(group) for path, group in offered.items()
             if len(group) != 1 or path not in {key(p) for p in wanted}}
    check(not extra, f"{label} {mode}: offered more than once or beyond what fls lists: {extra}")
    shutil.rmtree(folder)


def exfat_extended(work):
    """The extended scan reads exFAT volumes as the normal one does: a sound card, and one
    whose main boot region is lost (its backup 12 sectors on gives the geometry)."""
    image, files = exfat_card(work)
    sound = open(image, "rb").read()

    def main_region_zeroed(d):
        d[0:12 * 512] = bytes(12 * 512)
    for label, patch in (("exFAT card", None), ("exFAT card, main boot region zeroed", main_region_zeroed)):
        data = bytearray(sound)
        if patch:
            patch(data)
        patched = os.path.join(work, "extended.img")
        with open(patched, "wb") as out:
            out.write(data)
        for mode in ("fs", "extended"):
            exfat_recovered(label, patched, files, mode, work)
        os.remove(patched)


def exfat_length_past_device(work):
    """A volume length of 2^64 - 1 (the checksum sector made to match): the volume ends with the
    device, and its FAT and heap, which lie inside, give every file fls lists, in every mode; a
    table or heap said to lie past the device still makes the boot sector refused."""
    image, files = exfat_card(work)
    sound = open(image, "rb").read()

    def field(region, offset, fmt, value):
        def patch(d):
            struct.pack_into(fmt, d, region * 12 * 512 + offset, value)
            exfat_checksum(d, region)
        return patch
    longest = (1 << 64) - 1
    cases = (("main boot region", [field(0, 72, "<Q", longest)], True),
             ("both boot regions", [field(0, 72, "<Q", longest), field(1, 72, "<Q", longest)], True),
             ("both boot regions, the heap past the device",
              [field(r, 72, "<Q", longest) for r in (0, 1)] + [field(r, 88, "<I", len(sound) // 512) for r in (0, 1)],
              False),
             ("both boot regions, the table past the device",
              [field(r, 72, "<Q", longest) for r in (0, 1)] + [field(r, 80, "<I", len(sound) // 512 + 8) for r in (0, 1)],
              False))
    for where, patches, readable in cases:
        label = f"exFAT length of 2^64 - 1 in the {where}"
        data = bytearray(sound)
        for patch in patches:
            patch(data)
        patched = os.path.join(work, "length.img")
        with open(patched, "wb") as out:
            out.write(data)
        if readable:
            listed = {path for _, _, path, _ in fls_files(patched)}
            check(listed == set(files), f"{label}: fls lists {sorted(listed)}")
        for mode in ("fs", "undelete", "extended"):
            if readable:
                exfat_recovered(label, patched, files, mode, work)
                continue
            folder = os.path.join(work, "exfat_out")
            code, lines, stderr = recover(patched, folder, mode)
            wrong = [f[7] for f in lines if len(f) == 9 and f[3] == "completed" and f[5] == "ExFAT"]
            check(not wrong, f"{label} {mode}: read through the refused boot sector: {wrong}")
            shutil.rmtree(folder)
        os.remove(patched)


# ---- names and files the target refuses ----------------------------------------------------------

def exfat_sizes(work):
    """exFAT lengths beyond the chain and the volume (4 GiB - 1 on an 8 MB volume, in both
    length fields, which the entry's check wants equal): a file without a chain ends where the
    next entry's file begins, a chained file with its chain; both are "partial" and begin with
    their own bytes, an untouched neighbour is "completed"."""
    image = make_exfat(work, "sizesx.img", 8)
    rng = random.Random(66)
    sizes = {"HUGE.BIN": 5000, "CHAIN.BIN": 9000, "AFTER.BIN": 7000}
    with Mounted(image, work) as mount:
        for name, size in sizes.items():
            with open(os.path.join(mount, name), "wb") as out:
                out.write(rng.randbytes(size))
    before = tsk_files(image)
    data = bytearray(open(image, "rb").read())
    fat, heap, cluster = exfat_geometry(data)

    def stream_of(name):
        text = name.encode("utf-16-le")
        for at in range(heap, len(data), 32):
            if data[at] == 0xC1 and data[at + 2:at + 2 + len(text)] == text and data[at - 32] == 0xC0:
                return at - 32
        raise AssertionError(name)
    huge, chain = stream_of("HUGE.BIN"), stream_of("CHAIN.BIN")
    huge_first = struct.unpack_from("<I", data, huge + 20)[0]
    check(data[huge + 1] & 0x02, "exFAT sizes: exfat-fuse wrote HUGE.BIN with a chain")
    # The chained file: its clusters linked in the table, the contiguous flag cleared.
    first = struct.unpack_from("<I", data, chain + 20)[0]
    count = -(-sizes["CHAIN.BIN"] // cluster)
    for c in range(first, first + count):
        struct.pack_into("<I", data, fat + 4 * c, c + 1 if c + 1 < first + count else 0xFFFFFFFF)
    data[chain + 1] &= ~0x02
    for stream in (huge, chain):
        struct.pack_into("<Q", data, stream + 8, 0xFFFFFFFF)
        struct.pack_into("<Q", data, stream + 24, 0xFFFFFFFF)
    with open(image, "wb") as out:
        out.write(data)
    folder = os.path.join(work, "sizesx_out")
    code, lines, stderr = recover(image, folder)
    by_name = {f[7]: f for f in lines if len(f) == 9}
    for name, status, length in (("HUGE.BIN", "partial", (first - huge_first) * cluster),
                                 ("CHAIN.BIN", "partial", count * cluster),
                                 ("AFTER.BIN", "completed", sizes["AFTER.BIN"])):
        line = by_name.get(name)
        if not check(line is not None and line[3] == status and int(line[1]) == length,
                     f"exFAT sizes: {name} {line}, wanted {status} {length}"):
            continue
        saved = open(os.path.join(folder, unescape(line[8])), "rb").read()
        check(len(saved) == length and saved[:sizes[name]] == before[name][2][:sizes[name]],
              f"exFAT sizes: {name} saved {len(saved)} bytes, not its own")


def refused_names(work):
    """Long names holding : ? * " < > | (patched in, mtools refuses them) saved into an exFAT
    folder, which refuses them."""
    image = os.path.join(work, "names.img")
    run(["mkfs.fat", "-C", "-F", "12", "-s", "1", "-n", "CARD", image, "1024"])
    rng = random.Random(61)
    data_file = os.path.join(work, "data.bin")
    characters = ':?*"<>|'
    for i, c in enumerate(characters):
        with open(data_file, "wb") as out:
            out.write(rng.randbytes(300 + i))
        run(["mcopy", "-i", image, data_file, f"::name Q{i}.txt"], env=MTOOLS_ENV)
    before = tsk_files(image)
    data = bytearray(open(image, "rb").read())
    for i, c in enumerate(characters):
        # Characters 6 to 11 of the long-name entry lie side by side.
        at = data.find(f"Q{i}.txt".encode("utf-16-le"))
        assert at > 0
        struct.pack_into("<H", data, at, ord(c))
    with open(image, "wb") as out:
        out.write(data)
    target = make_exfat(work, "target.img", 8)
    with Mounted(target, work) as mount:
        code, lines, stderr = recover(image, mount)
        check(code == 0, f"refused names: exit status {code}: {stderr[-300:]}")
        for i, c in enumerate(characters):
            deleted, size, content = before[f"name Q{i}.txt"]
            line = [f for f in lines if len(f) == 9 and f[7] == f"name {c}{i}.txt"]
            if check(len(line) == 1 and line[0][3] == "completed", f"refused names: {c}: {line}"):
                saved = unescape(line[0][8])
                check(saved == f"name _{i}.txt" and sha(open(os.path.join(mount, saved), "rb").read()) == sha(content),
                      f"refused names: {c} saved as {saved}")


def long_twins(work):
    """Long names of 265 bytes that are equal after the cut to 255: two files, and a file and a
    folder. mtools writes them in ASCII; the letters become U+00E9 (two bytes each) in place."""
    image = os.path.join(work, "twins.img")
    run(["mkfs.fat", "-C", "-F", "12", "-s", "1", "-n", "CARD", image, "1024"])
    stem = "x" * 130
    rng = random.Random(62)
    data_file = os.path.join(work, "data.bin")
    for target in (stem + "A.txt", stem + "B.txt", stem + "C", stem + "D/in.txt"):
        if target.endswith("/in.txt"):
            run(["mmd", "-i", image, "::" + stem + "D"], env=MTOOLS_ENV)
        with open(data_file, "wb") as out:
            out.write(rng.randbytes(400))
        run(["mcopy", "-i", image, data_file, "::" + target], env=MTOOLS_ENV)
    data = bytearray(open(image, "rb").read())
    for at in range(0, len(data), 32):
        if data[at + 11] == 0x0F and data[at] != 0:
            for offset in (1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30):
                if data[at + offset:at + offset + 2] == b"x\0":
                    data[at + offset] = 0xE9
    with open(image, "wb") as out:
        out.write(data)
    files = tsk_files(image)
    check(len(files) == 4 and all(len(p.split("/")[0].encode()) > 255 for p in files),
          f"long twins: fls lists {sorted(len(p.encode()) for p in files)}")
    folder = os.path.join(work, "twins_out")
    code, lines, stderr = recover(image, folder)
    check(code == 0, f"long twins: exit status {code}: {stderr[-300:]}")
    saved = {}
    for fields in lines:
        if check(len(fields) == 9 and fields[3] == "completed", f"long twins: line {fields}"):
            path = unescape(fields[8])
            saved[sha(open(os.path.join(folder, path), "rb").read())] = path
    for path, (deleted, size, content) in files.items():
        where = saved.get(sha(content))
        if check(where is not None, f"long twins: {path[-12:]} not saved"):
            check(all(len(part.encode()) <= 255 for part in where.split("/"))
                  and where.split("/")[-1].lower().endswith(".txt") == path.endswith(".txt")
                  and where.count("/") == path.count("/"), f"long twins: {path[-12:]} saved as {where}")


def sizes_and_depth(work):
    """A size beyond the chain and the volume (4 GiB - 1 on a 2 MB volume): the chain's bytes,
    "partial". Folders 40 deep: saved under their whole path. Folders whose long names are "."
    and "..": folders of their own with safe names."""
    image = os.path.join(work, "depth.img")
    run(["mkfs.fat", "-C", "-F", "12", "-s", "1", "-n", "CARD", image, "2048"])
    rng = random.Random(63)
    data_file = os.path.join(work, "data.bin")

    def put(target, size):
        with open(data_file, "wb") as out:
            out.write(rng.randbytes(size))
        run(["mcopy", "-i", image, data_file, "::" + target], env=MTOOLS_ENV)
    put("HUGE.BIN", 1300)
    deep = "/".join(f"L{i}" for i in range(40))
    run(["mmd", "-i", image] + ["::" + "/".join(f"L{i}" for i in range(n + 1)) for n in range(40)], env=MTOOLS_ENV)
    put(deep + "/bottom.txt", 100)
    for name in ("Dot folder x", "Dot folder y"):
        run(["mmd", "-i", image, "::" + name], env=MTOOLS_ENV)
        put(name + "/inside.txt", 200)
    before = tsk_files(image)
    data = bytearray(open(image, "rb").read())
    struct.pack_into("<I", data, short_entry(data, "HUGE    BIN") + 28, 0xFFFFFFFF)
    for name, dots in (("Dot folder x", "."), ("Dot folder y", "..")):
        at = data.find(name[:5].encode("utf-16-le"))
        units = [ord(c) for c in dots] + [0] + [0xFFFF] * (12 - len(dots))
        for unit, offset in zip(units, (1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30)):
            struct.pack_into("<H", data, at - 1 + offset, unit)
    with open(image, "wb") as out:
        out.write(data)
    folder = os.path.join(work, "depth_out")
    code, lines, stderr = recover(image, folder)
    by_name = {}
    for fields in lines:
        if check(len(fields) == 9, f"depth: line {fields}"):
            by_name.setdefault(key(unescape(fields[6]) + unescape(fields[7])), []).append(fields)
    huge = by_name.get(key("HUGE.BIN"), [None])[0]
    if check(huge is not None and huge[3] == "partial", f"sizes: HUGE.BIN {huge}"):
        saved = open(os.path.join(folder, unescape(huge[8])), "rb").read()
        check(int(huge[1]) == len(saved) == 1536 and saved[:1300] == before["HUGE.BIN"][2],
              f"sizes: HUGE.BIN saved {len(saved)} bytes, said {huge[1]}")
    bottom = by_name.get(key(deep + "/bottom.txt"), [None])[0]
    check(bottom is not None and bottom[3] == "completed" and key(unescape(bottom[8])) == key(deep + "/bottom.txt")
          and open(os.path.join(folder, unescape(bottom[8])), "rb").read() == before[deep + "/bottom.txt"][2],
          f"depth: {bottom}")
    for dots, safe, original in ((".", "_", "Dot folder x"), ("..", "__", "Dot folder y")):
        line = by_name.get(key(dots + "/inside.txt"), [None])[0]
        check(line is not None and key(unescape(line[8])) == safe + "/inside.txt"
              and open(os.path.join(folder, unescape(line[8])), "rb").read() == before[original + "/inside.txt"][2],
              f"dot folders: {dots}: {line}")


def impossible_boot_sectors(work):
    """Boot sectors whose fields cannot be true: whatever is offered is the file's own data. A
    cluster size that is wrong but keeps the data area inside the volume (FAT12 of 512-byte
    clusters said to have 1 KiB or 4 KiB ones, FAT16 of 2 KiB clusters with a folder said to have
    512-byte ones; a FAT16 root said to hold 2048 entries): the cluster size the chains and the
    file sizes agree on, the data area where the root's folders are found, every file saved whole. exFAT clusters said twice or half their size: the heap would not fill the volume as
    its cluster count says. A boot sector zeroed: the volume is rebuilt from its tables and
    folders, each file once, in its folder; where the root holds only a folder in the first
    cluster, with the cluster size that folder, the chains and the table's length agree on."""
    cases = []
    fat = os.path.join(work, "boot.img")
    run(["mkfs.fat", "-C", "-F", "12", "-s", "1", "-n", "CARD", fat, "1024"])
    rng = random.Random(64)
    data_file = os.path.join(work, "data.bin")
    for i in range(6):
        with open(data_file, "wb") as out:
            out.write(rng.randbytes(1000 + 300 * i))
        run(["mcopy", "-i", fat, data_file, f"::F{i}.BIN"], env=MTOOLS_ENV)
    fat16 = os.path.join(work, "boot16.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "4", "-n", "CARD", fat16, "16384"])
    run(["mmd", "-i", fat16, "::SUB"], env=MTOOLS_ENV)
    for i in range(4):
        with open(data_file, "wb") as out:
            out.write(rng.randbytes(1000 + 3000 * i))
        run(["mcopy", "-i", fat16, data_file, f"::F{i}.BIN"], env=MTOOLS_ENV)
        run(["mcopy", "-i", fat16, data_file, f"::SUB/G{i}.BIN"], env=MTOOLS_ENV)
    # FAT12 with a folder, and FAT12 with more root entries than one sector holds and no folder.
    fat12 = os.path.join(work, "boot12.img")
    run(["mkfs.fat", "-C", "-F", "12", "-s", "2", "-n", "CARD", fat12, "2048"])
    run(["mmd", "-i", fat12, "::SUB"], env=MTOOLS_ENV)
    flat = os.path.join(work, "bootflat.img")
    run(["mkfs.fat", "-C", "-F", "12", "-s", "1", "-n", "CARD", flat, "2048"])
    sources = os.path.join(work, "many")
    os.makedirs(sources)
    for i in range(24):
        with open(os.path.join(sources, f"M{i:02d}.BIN"), "wb") as out:
            out.write(rng.randbytes(400 + 150 * i))
    names = sorted(os.path.join(sources, name) for name in os.listdir(sources))
    run(["mcopy", "-i", fat12] + names[:6] + ["::"], env=MTOOLS_ENV)
    run(["mcopy", "-i", fat12] + names[6:12] + ["::SUB"], env=MTOOLS_ENV)
    run(["mcopy", "-i", flat] + names + ["::"], env=MTOOLS_ENV)
    # FAT12 with a folder of 11 files beside two in the root: rebuilt, each once, in its folder.
    fat12sub = os.path.join(work, "boot12sub.img")
    run(["mkfs.fat", "-C", "-F", "12", "-s", "2", "-n", "CARD", fat12sub, "2048"])
    run(["mmd", "-i", fat12sub, "::SUB"], env=MTOOLS_ENV)
    run(["mcopy", "-i", fat12sub] + names[22:24] + ["::"], env=MTOOLS_ENV)
    run(["mcopy", "-i", fat12sub] + names[11:22] + ["::SUB"], env=MTOOLS_ENV)
    # FAT12 cards whose root holds only a folder of 11 files: its "." names cluster 2, which
    # places the data area but not the cluster size. One sector a cluster, the floppy format
    # of 1440 KiB (media byte 0xF0, a root of 224 entries), 1024 KiB (tables of two sectors),
    # and files of 1000 bytes, one cluster each on clusters of 1 and 2 KiB.
    only_sub = []
    for label, size, options, sizes in (("2 sectors a cluster", 2048, ["-s", "2"], None),
                                        ("1 sector a cluster", 2048, ["-s", "1"], None),
                                        ("1440 KiB", 1440, [], None),
                                        ("1024 KiB", 1024, [], None),
                                        ("1000-byte files, 1 KiB clusters", 2048, ["-s", "2"], 1000),
                                        ("1000-byte files, 2 KiB clusters", 2048, ["-s", "4"], 1000)):
        image = os.path.join(work, f"bootsub{len(only_sub)}.img")
        run(["mkfs.fat", "-C", "-F", "12", *options, "-n", "CARD", image, str(size)])
        run(["mmd", "-i", image, "::SUB"], env=MTOOLS_ENV)
        if sizes is None:
            run(["mcopy", "-i", image] + names[11:22] + ["::SUB"], env=MTOOLS_ENV)
        else:
            for i in range(11):
                with open(data_file, "wb") as out:
                    out.write(rng.randbytes(sizes))
                run(["mcopy", "-i", image, data_file, f"::SUB/G{i}.BIN"], env=MTOOLS_ENV)
        only_sub.append((label, image))
    # FAT16 of 4 KiB clusters and no folder, its files one cluster each: no chain tells the size.
    flat16 = os.path.join(work, "bootflat16.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "8", "-n", "CARD", flat16, "32768"])
    run(["mcopy", "-i", flat16] + names + ["::"], env=MTOOLS_ENV)

    def root_entries(count):
        return lambda d: d.__setitem__(slice(17, 19), struct.pack("<H", count))
    cases += [("no FAT", fat, lambda d: d.__setitem__(16, 0), False),
              ("root entries past the end", fat, lambda d: d.__setitem__(slice(17, 19), b"\xff\xff"), False),
              ("clusters said twice their size", fat, lambda d: d.__setitem__(13, 2), True),
              ("clusters said 8 times their size", fat, lambda d: d.__setitem__(13, 8), True),
              ("clusters said a quarter of their size", fat16, lambda d: d.__setitem__(13, 1), True),
              ("a root of 2048 entries", fat16, lambda d: d.__setitem__(slice(17, 19), b"\x00\x08"), True),
              ("a FAT12 root said to hold 1 entry", fat12, root_entries(1), True),
              ("a FAT12 root said to hold 32 entries", fat12, root_entries(32), True),
              ("a FAT16 root said to hold 1 entry", fat16, root_entries(1), True),
              ("a FAT16 root said to hold 16 entries", fat16, root_entries(16), True),
              ("a FAT16 root said to hold 256 entries", fat16, root_entries(256), True),
              ("a root of 25 entries and no folder said to hold 16", flat, root_entries(16), False)]
    if not loop_reason():
        exfat = make_exfat(work, "bootx.img", 8)
        with Mounted(exfat, work) as mount:
            for i in range(6):
                with open(os.path.join(mount, f"F{i}.BIN"), "wb") as out:
                    out.write(rng.randbytes(5000 + 900 * i))

        def both(offset, value):
            return lambda d: [struct.pack_into("<I", d, region * 512 * 12 + offset, value) for region in (0, 1)]
        def shift(step):
            return lambda d: [d.__setitem__(region * 512 * 12 + 109, d[109] + step) for region in (0, 1)]
        cases += [("exFAT heap at 0", exfat, both(88, 0), False),
                  ("exFAT table past the end", exfat, both(80, 0x7FFFFFF0), False),
                  ("exFAT clusters said twice their size", exfat, shift(1), False),
                  ("exFAT clusters said half their size", exfat, shift(-1), False)]
    # The extended scan also rebuilds volumes from their tables and folders: the boot sector's
    # volume and those rebuilt beside it are one volume, whose files are offered once.
    # A volume rebuilt without its boot sector guesses the data area and the cluster size: only
    # a folder found where its "." says it lies confirms them.
    def zeroed(d):
        d[0:512] = bytes(512)
    cases += [("a FAT16 boot sector zeroed", fat16, zeroed, "extended"),
              ("a FAT12 boot sector zeroed", fat12, zeroed, "extended"),
              ("a FAT12 boot sector zeroed, a folder of 11 files", fat12sub, zeroed, "extended"),
              *((f"a FAT12 boot sector zeroed, a root of only a folder of 11 files, {label}", image, zeroed, "extended")
                for label, image in only_sub),
              ("a FAT12 boot sector zeroed, no folder", flat, zeroed, False),
              ("a FAT16 boot sector zeroed, no folder, one cluster a file", flat16, zeroed, False)]
    # What each volume holds before its fields are patched.
    volumes = {}
    for _, image, _, _ in cases:
        if image not in volumes:
            volumes[image] = tsk_files(image)
    for n, (label, image, patch, whole) in enumerate(cases):
        before = volumes[image]
        data = bytearray(open(image, "rb").read())
        patch(data)
        patched = os.path.join(work, f"patched{n}.img")
        with open(patched, "wb") as out:
            out.write(data)
        for mode in ("fs", "extended"):
            folder = os.path.join(work, f"boot{n}_{mode}")
            code, lines, stderr = recover(patched, folder, mode)
            offered = {}
            for fields in lines:
                if len(fields) != 9:
                    continue
                path = unescape(fields[6]) + unescape(fields[7])
                offered[path] = offered.get(path, 0) + 1
                if fields[3] != "completed":
                    continue
                own = before.get(path)
                saved = open(os.path.join(folder, unescape(fields[8])), "rb").read()
                check(own is not None and saved == own[2],
                      f"boot sector, {label}, {mode}: {fields[7]} completed with bytes not its own")
            twice = sorted(path for path, count in offered.items() if count > 1)
            check(not twice, f"boot sector, {label}, {mode}: offered more than once: {twice[:5]}")
            if whole is True or whole == mode:
                saved_files(f"boot sector, {label}, {mode}", lines, folder, before)
            shutil.rmtree(folder)
        os.remove(patched)


def backup_boot_sectors(work, backups=True, layouts=True):
    """A FAT32 card (78 files in the root, five folders, three files deleted) whose main boot
    sector holds a field that is plausible but wrong (the table length doubled, the reserved
    sectors, the table count, the root cluster, the cluster size, the volume's length), its backup
    (sector 6) intact: the backup's layout, which the tables and folders confirm, is read, and
    standard error says so; every file fls lists is saved whole in --mode fs, undelete (the
    deleted ones) and extended, exit 0. The backup wrong and the main one sound: the main one is
    read. An exFAT card whose main boot region names another table offset (its checksum no
    longer holds) or another sector size (its backup then lies 12 sectors of 512 bytes on), the
    backup region intact: the same. A FAT16 root said to hold no entry: with a folder in the root,
    the folder places the data area and every file is whole; with 60 files and no folder, nothing
    does: each file has a line, none "completed" with bytes not its own, and the run says it is
    incomplete. The same where a FAT12 or FAT16 boot sector, which has no backup, gives a layout
    that its tables contradict (the sector size, the reserved sectors, the table length or count),
    or fields that cannot be true: none "completed" with bytes not its own, and every file has a
    line or the run says the volume's files are lost, exit 11."""
    rng = random.Random(92)
    fat32 = os.path.join(work, "backup32.img")
    run(["mkfs.fat", "-C", "-F", "32", "-s", "1", "-n", "CARD", fat32, "81920"])
    data_file = os.path.join(work, "data.bin")
    for folder in range(5):
        run(["mmd", "-i", fat32, f"::DIR{folder}"], env=MTOOLS_ENV)
        for i in range(4):
            with open(data_file, "wb") as out:
                out.write(rng.randbytes(rng.randint(800, 9000)))
            run(["mcopy", "-i", fat32, data_file, f"::DIR{folder}/G{i}.BIN"], env=MTOOLS_ENV)
    for i in range(78):
        with open(data_file, "wb") as out:
            out.write(rng.randbytes(rng.randint(500, 7000)))
        run(["mcopy", "-i", fat32, data_file, f"::F{i:02d}.BIN"], env=MTOOLS_ENV)
    for path in ("F10.BIN", "F40.BIN", "DIR2/G1.BIN"):
        run(["mdel", "-i", fat32, "::" + path], env=MTOOLS_ENV)

    def field(offset, form, change, sector=0):
        def patch(d):
            at = sector * 512 + offset
            struct.pack_into(form, d, at, change(struct.unpack_from(form, d, at)[0]))
        return patch
    # (label, image, patch, the words standard error must hold)
    backup = "confirm the backup's"
    cases = [("FAT32, the table length doubled", fat32, field(36, "<I", lambda v: 2 * v), backup),
             ("FAT32, 38 reserved sectors", fat32, field(14, "<H", lambda v: v + 6), backup),
             ("FAT32, one table", fat32, field(16, "<B", lambda v: 1), backup),
             ("FAT32, root cluster 5", fat32, field(44, "<I", lambda v: 5), backup),
             ("FAT32, two sectors a cluster", fat32, field(13, "<B", lambda v: 2), backup),
             ("FAT32, the volume's length doubled", fat32, field(32, "<I", lambda v: 2 * v), backup),
             ("FAT32, the backup's table length doubled", fat32, field(36, "<I", lambda v: 2 * v, 6),
              "confirm the boot sector's"),
             ("FAT32, 33 reserved sectors", fat32, field(14, "<H", lambda v: v + 1), backup),
             ("FAT32, 1024-byte sectors", fat32, field(11, "<H", lambda v: 2 * v), backup),
             ("FAT32, the backup's two sectors a cluster", fat32, field(13, "<B", lambda v: 2, 6),
              "confirm the boot sector's")]
    if not loop_reason():
        exfat = make_exfat(work, "backupx.img", 32)
        with Mounted(exfat, work) as mount:
            os.makedirs(os.path.join(mount, "DCIM"))
            for i in range(23):
                with open(os.path.join(mount, "DCIM", f"IMG_{i:04d}.JPG"), "wb") as out:
                    out.write(rng.randbytes(rng.randint(2000, 20000)))
            for i in range(4):
                with open(os.path.join(mount, f"top{i}.bin"), "wb") as out:
                    out.write(rng.randbytes(rng.randint(2000, 20000)))
            os.remove(os.path.join(mount, "top2.bin"))
        cases.append(("exFAT, the main region's table offset moved", exfat, field(80, "<I", lambda v: v + 8), backup))
        # The backup region lies 12 sectors of its own size on, not of the size the main one gives.
        cases.append(("exFAT, the main region's sectors said to be 1024 bytes", exfat, field(108, "<B", lambda v: v + 1),
                      backup))
    else:
        print("SKIPPED the exFAT backup boot region:", loop_reason())
    # The layouts' part makes these cards too, so that its own are made of the same random bytes.
    volumes = {}
    for label, image, patch, words in cases if backups else ():
        volumes.setdefault(image, (open(image, "rb").read(), tsk_files(image)))
    for n, (label, image, patch, words) in enumerate(cases if backups else ()):
        pristine, files = volumes[image]
        data = bytearray(pristine)
        patch(data)
        patched = os.path.join(work, f"backup{n}.img")
        with open(patched, "wb") as out:
            out.write(data)
        for mode in ("fs", "undelete", "extended"):
            folder = os.path.join(work, f"backup{n}_{mode}")
            code, lines, stderr = recover(patched, folder, mode)
            check(code == 0, f"{label} {mode}: exit status {code}: {stderr[-400:]}")
            check(words in stderr, f"{label} {mode}: standard error does not say which boot sector was read: {stderr[-400:]}")
            wanted = {path: value for path, value in files.items() if mode != "undelete" or value[0]}
            check(mode != "undelete" or len(wanted) >= (3 if image == fat32 else 1), f"{label}: fls lists {len(wanted)} deleted files")
            saved_files(f"{label} {mode}", lines, folder, wanted)
            shutil.rmtree(folder)
        os.remove(patched)
    if not layouts:
        return

    # FAT16 roots said to hold no entry.
    flat = os.path.join(work, "noroot16.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "1", "-n", "CARD", flat, "32768"])
    for i in range(60):
        with open(data_file, "wb") as out:
            out.write(rng.randbytes(20000))
        run(["mcopy", "-i", flat, data_file, f"::F{i:02d}.BIN"], env=MTOOLS_ENV)
    def card_with_folder(name, fat, cluster, kib, prefix, in_folder):
        image = os.path.join(work, name)
        run(["mkfs.fat", "-C", "-F", fat, "-s", cluster, "-n", "CARD", image, kib])
        run(["mmd", "-i", image, "::SUB"], env=MTOOLS_ENV)
        for i in range(12):
            with open(data_file, "wb") as out:
                out.write(rng.randbytes(rng.randint(1000, 20000)))
            run(["mcopy", "-i", image, data_file, f"::{'SUB/' if in_folder(i) else ''}{prefix}{i:02d}.BIN"],
                env=MTOOLS_ENV)
        return image

    foldered = card_with_folder("noroot16sub.img", "16", "1", "32768", "H", lambda i: i % 2)
    # FAT12 of 1 KiB clusters, with a folder.
    fat12 = card_with_folder("layout12.img", "12", "2", "2048", "L", lambda i: i % 3 == 0)
    # FAT12 and FAT16 have no backup: a layout the tables contradict (they do not begin where the
    # boot sector puts them, the root's place holds a table) is never read as trusted, and a boot
    # sector refused for fields that cannot be true loses its volume in words.
    contradicted = [(f"{label}, {what}", image, patch, False)
                    for label, image in (("FAT12", fat12), ("FAT16 of 60 files", flat))
                    for what, patch in (("1024-byte sectors", field(11, "<H", lambda v: 2 * v)),
                                        ("one more reserved sector", field(14, "<H", lambda v: v + 1)),
                                        ("the table length doubled", field(22, "<H", lambda v: 2 * v)),
                                        ("the table length halved", field(22, "<H", lambda v: v // 2)),
                                        ("one table", field(16, "<B", lambda v: 1)),
                                        ("three tables", field(16, "<B", lambda v: 3)),
                                        ("no table length", field(22, "<H", lambda v: 0)),
                                        ("no sector a cluster", field(13, "<B", lambda v: 0)))]
    for label, image, patch, whole in (("a FAT16 root of 60 files said to hold no entry", flat, field(17, "<H", lambda v: 0), False),
                                       ("a FAT16 root with a folder said to hold no entry", foldered, field(17, "<H", lambda v: 0), True),
                                       *contradicted):
        if image not in volumes:
            volumes[image] = (None, tsk_files(image))
        files = volumes[image][1]
        data = bytearray(open(image, "rb").read())
        patch(data)
        patched = os.path.join(work, "noroot.img")
        with open(patched, "wb") as out:
            out.write(data)
        for mode in ("fs", "extended"):
            folder = os.path.join(work, f"noroot_{mode}")
            code, lines, stderr = recover(patched, folder, mode)
            offered = {}
            for fields in lines:
                path = unescape(fields[6]) + unescape(fields[7])
                offered.setdefault(key(path), []).append(fields)
                own = next((v[2] for p, v in files.items() if key(p) == key(path)), None)
                if fields[3] == "completed":
                    saved = open(os.path.join(folder, unescape(fields[8])), "rb").read()
                    check(own is not None and saved == own, f"{label} {mode}: {path} completed with bytes not its own")
            if whole:
                check(code == 0, f"{label} {mode}: exit status {code}: {stderr[-400:]}")
                saved_files(f"{label} {mode}", lines, folder, files)
            else:
                missing = sorted(path for path in files if key(path) not in offered)
                said = "kn_recover: incomplete: the FAT1" in stderr
                check(not missing or said, f"{label} {mode}: no line for {missing[:5]}, and no loss said")
                # The extended scan may rebuild a refused volume from its tables and folders whole.
                wanted = 11 if missing or said or any(fields[3] != "completed" for fields in lines) else 0
                check(code == wanted, f"{label} {mode}: exit status {code}, wanted {wanted}: {stderr[-400:]}")
            shutil.rmtree(folder)
        os.remove(patched)


def cross_linked(work):
    """Ten entries patched to name one 500 KB file's chain and size on a 1 MB volume, under names
    of their own: nothing tells whose the chain is, so all eleven are partial, the file's bytes
    saved, and the copies only up to the volume's size in all."""
    image = os.path.join(work, "cross.img")
    run(["mkfs.fat", "-C", "-F", "12", "-s", "1", "-n", "CARD", image, "1024"])
    data_file = os.path.join(work, "data.bin")
    with open(data_file, "wb") as out:
        out.write(random.Random(65).randbytes(500 << 10))
    run(["mcopy", "-i", image, data_file, "::BIG.BIN"], env=MTOOLS_ENV)
    with open(data_file, "wb") as out:
        out.write(b"small")
    for i in range(10):
        run(["mcopy", "-i", image, data_file, f"::C{i}.BIN"], env=MTOOLS_ENV)
    before = tsk_files(image)
    data = bytearray(open(image, "rb").read())
    big = short_entry(data, "BIG     BIN")
    for i in range(10):
        at = short_entry(data, f"C{i}      BIN")
        data[at + 20:at + 22] = data[big + 20:big + 22]
        data[at + 26:at + 32] = data[big + 26:big + 32]
    with open(image, "wb") as out:
        out.write(data)
    folder = os.path.join(work, "cross_out")
    code, lines, stderr = recover(image, folder)
    check(code == 11, f"cross-linked: exit status {code}: {stderr[-300:]}")
    check(all(f[3] != "completed" for f in lines), f"cross-linked: completed lines {[f for f in lines if f[3] == 'completed']}")
    saved = [f for f in lines if len(f) == 9 and f[3] == "partial"]
    big = [f for f in saved if key(f[7]) == "big.bin"]
    check(len(big) == 1 and sha(open(os.path.join(folder, unescape(big[0][8])), "rb").read()) == sha(before["BIG.BIN"][2]),
          f"cross-linked: BIG.BIN not saved with its bytes: {big}")
    total = sum(int(f[1]) for f in saved)
    check(total <= (500 << 10) + (1 << 20), f"cross-linked: {total} bytes saved from a 1 MB volume")
    check(len(saved) >= 2, f"cross-linked: {len(lines)} lines")


def uncreatable(work):
    """A target that has no room for the files' names: each file has its "failed" line (no path
    in FOLDER), the summary counts them and the exit status says so."""
    image = os.path.join(work, "many.img")
    run(["mkfs.fat", "-C", "-F", "12", "-s", "1", "-n", "CARD", image, "1024"])
    data_file = os.path.join(work, "data.bin")
    with open(data_file, "wb") as out:
        out.write(b"x" * 100)
    for i in range(12):
        run(["mcopy", "-i", image, data_file, f"::F{i}.TXT"], env=MTOOLS_ENV)
    target = tempfile.mkdtemp(prefix="tmpfs-", dir=work)
    run(["mount", "-t", "tmpfs", "-o", "size=1m,nr_inodes=6", "none", target])
    try:
        code, lines, stderr = recover(image, target)
    finally:
        subprocess.run(["umount", target])
        os.rmdir(target)
    completed = [f for f in lines if f[3] == "completed"]
    failed = [f for f in lines if f[3] == "failed"]
    check(len(lines) == 12 and len(failed) >= 1 and len(completed) + len(failed) == 12,
          f"uncreatable: {len(completed)} completed, {len(failed)} failed of {len(lines)} lines")
    # Nothing is saved for them: no path; the reason is in the note and said once on standard error.
    check(all(len(f) == 9 and f[8] == "-" for f in failed) and "No space left" in stderr, f"uncreatable: {failed}")
    check(code != 0, "uncreatable: exit status 0")
    check(f" {len(failed)} failed," in stderr, f"uncreatable: summary {stderr[-300:]}")


def root_cluster_out_of_range(work):
    """A FAT32 boot sector whose root cluster (0x0FFFFFF0) names no cluster of the volume: fs mode
    finds the folders in the data area, and undelete finds every deleted file fs mode lists, in the
    root and in a folder, byte-equal to what was written."""
    image = os.path.join(work, "rootless.img")
    run(["mkfs.fat", "-C", "-F", "32", "-s", "1", "-n", "CARD", image, "40000"])
    run(["mmd", "-i", image, "::DCIM"], env=MTOOLS_ENV)
    rng = random.Random(86)
    written = {}
    for i, folder in enumerate(("", "", "DCIM", "DCIM", "", "DCIM")):
        name = f"R{i}.BIN"
        source = os.path.join(work, name)
        with open(source, "wb") as out:
            out.write(rng.randbytes(3000 + 7000 * i))
        written[(folder + "/" if folder else "") + name] = open(source, "rb").read()
        run(["mcopy", "-i", image, source, f"::{folder}/{name}"], env=MTOOLS_ENV)
    deleted = ["R1.BIN", "DCIM/R3.BIN"]
    for path in deleted:
        run(["mdel", "-i", image, f"::{path}"], env=MTOOLS_ENV)
    data = bytearray(open(image, "rb").read())
    for boot in (0, 6):
        struct.pack_into("<I", data, boot * 512 + 44, 0x0FFFFFF0)
    with open(image, "wb") as out:
        out.write(data)
    for mode, wanted in (("fs", list(written)), ("undelete", deleted)):
        folder = os.path.join(work, f"rootless_{mode}")
        code, lines, stderr = recover(image, folder, mode)
        found = {}
        for fields in lines:
            if fields[3] == "completed":
                found[key(unescape(fields[7]))] = open(os.path.join(folder, unescape(fields[8])), "rb").read()
        for path in wanted:
            # Deleted names lose their first character on FAT; the folder a lost root's entries
            # are listed under is the scan's to name.
            name = key(os.path.basename(path))
            match = [n for n, content in found.items() if n[1:] == name[1:] and content == written[path]]
            check(match, f"root cluster out of range, {mode}: {path} not saved byte-equal: {lines} {stderr[-300:]}")
        shutil.rmtree(folder)


def deleted_subtree(work):
    """A FAT16 folder TRIP holding DAY1 of eight photos, deleted whole (mdeltree), then a note
    written that takes TRIP's root entry and its cluster: nothing leads to DAY1 from the root any
    more. fs mode and undelete both save its eight photos byte-equal to what was written."""
    image = os.path.join(work, "subtree.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "4", "-n", "CARD", image, "20000"])
    rng = random.Random(87)
    source = os.path.join(work, "photo.bin")
    run(["mmd", "-i", image, "::KEEP"], env=MTOOLS_ENV)
    for i in range(3):
        with open(source, "wb") as out:
            out.write(rng.randbytes(5000 + 999 * i))
        run(["mcopy", "-i", image, source, f"::KEEP/K{i}.JPG"], env=MTOOLS_ENV)
    run(["mmd", "-i", image, "::TRIP"], env=MTOOLS_ENV)
    run(["mmd", "-i", image, "::TRIP/DAY1"], env=MTOOLS_ENV)
    written = {}
    for i in range(8):
        written[f"P{i}.JPG"] = jpeg_bytes(rng.randbytes(7000 + 313 * i), 7000 + 313 * i)
        with open(source, "wb") as out:
            out.write(written[f"P{i}.JPG"])
        run(["mcopy", "-i", image, source, f"::TRIP/DAY1/P{i}.JPG"], env=MTOOLS_ENV)
    run(["mdeltree", "-i", image, "::TRIP"], env=MTOOLS_ENV)
    with open(source, "wb") as out:
        out.write(rng.randbytes(1500))
    run(["mcopy", "-i", image, source, "::NOTE.TXT"], env=MTOOLS_ENV)
    data = open(image, "rb").read()
    check(data.find(b"TRIP       ") < 0, "deleted subtree: TRIP's entry was not reused")
    for mode in ("fs", "undelete"):
        folder = os.path.join(work, f"subtree_{mode}")
        code, lines, stderr = recover(image, folder, mode)
        for name, content in written.items():
            # A deleted name loses its first character.
            match = [f for f in lines if f[3] == "completed" and f[4] == "deleted" and unescape(f[7])[1:] == name[1:]
                     and open(os.path.join(folder, unescape(f[8])), "rb").read() == content]
            check(len(match) == 1, f"deleted subtree, {mode}: {name} not saved byte-equal once: {lines} {stderr[-300:]}")
        shutil.rmtree(folder)


# ---- FAT cards formatted again with another cluster size -----------------------------------------

def reformatted_fat(work):
    """A FAT16 camera card of 1 KiB clusters, photos shot and one erased before a later photo
    filled its clusters and went on after the next one, quick-formatted by mkfs.fat with 2 KiB
    clusters and shot again. The earlier format's folders are read in their own clusters by
    --mode extended, but its table is gone: no old photo is "completed" with bytes not its own,
    the one in two pieces is not "completed", the others are saved whole, and so are the new ones."""
    image = os.path.join(work, "reformatted_fat.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "2", "-n", "CARD", image, "16384"])
    run(["mmd", "-i", image, "::DCIM", "::DCIM/100CAM"], env=MTOOLS_ENV)
    rng = random.Random(109)
    data_file = os.path.join(work, "data.bin")

    def shoot(path, clusters, cluster):
        data = jpeg_bytes(rng.randbytes(clusters * cluster - 100), clusters * cluster - 96)
        with open(data_file, "wb") as out:
            out.write(data)
        run(["mcopy", "-i", image, data_file, "::" + path], env=MTOOLS_ENV)
        return data

    old = {f"DCIM/100CAM/IMG_{i:04d}.JPG": shoot(f"DCIM/100CAM/IMG_{i:04d}.JPG", clusters, 1024)
           for i, clusters in enumerate((3, 2, 4, 3))}
    run(["mdel", "-i", image, "::DCIM/100CAM/IMG_0001.JPG"], env=MTOOLS_ENV)
    del old["DCIM/100CAM/IMG_0001.JPG"]
    # Its first two clusters are the erased photo's, the rest follow the last photo.
    split = "DCIM/100CAM/IMG_0004.JPG"
    old[split] = shoot(split, 6, 1024)
    run(["mkfs.fat", "-F", "16", "-s", "4", "-n", "CARD", image])
    run(["mmd", "-i", image, "::DCIM", "::DCIM/101CAM"], env=MTOOLS_ENV)
    new = {f"DCIM/101CAM/IMG_{i:04d}.JPG": shoot(f"DCIM/101CAM/IMG_{i:04d}.JPG", i - 98, 2048) for i in (100, 101)}
    card = open(image, "rb").read()
    check(card.find(old[split]) < 0 and card.find(old[split][:2048]) >= 0,
          f"FAT formatted again: {split} is not in two pieces on the card")
    folder = os.path.join(work, "reformatted_fat_out")
    code, lines, stderr = recover(image, folder, "extended")
    # The earlier format's folders are a volume of their own, each volume's files below its own
    # folder: the photos are looked for by name.
    for path, data in {**old, **new}.items():
        name = os.path.basename(path)
        found = [f for f in lines if unescape(f[7]) == name]
        right = [f for f in found if f[3] == "completed"
                 and open(os.path.join(folder, unescape(f[8])), "rb").read() == data]
        check(len(right) == len([f for f in found if f[3] == "completed"]),
              f"FAT formatted again: {name} completed with bytes not its own: {found}")
        check(path == split or right, f"FAT formatted again: {name}, whole on the card, not saved whole: {found}")
    shutil.rmtree(folder)
    os.remove(image)


# ---- exFAT cards formatted again with another cluster size ---------------------------------------

def reformatted_exfat(work):
    """A camera card quick-formatted over its photos: mkfs.exfat with 4 KiB clusters, 24 photos in
    three DCIM folders through exfat-fuse, mkfs.exfat again with 32 KiB clusters (also 32 KiB
    then 4 KiB, 4 KiB twice, and 32 KiB on a heap aligned to 4 MiB then 4 KiB on one aligned to
    1 MiB), 3 new photos. fls lists the old photos at most as deleted orphans; each old photo
    whose entry and bytes the card still holds whole is saved "completed" with those bytes (read
    in the cluster size and on the heap its folder was written in), every other one is not
    "completed", and the new photos are saved whole under their folder, in every mode."""
    rng = random.Random(107)
    # (first format, second format, MiB): the last moves the cluster heap as well.
    for first, second, size in ((["-c", "4K"], ["-c", "32K"], 16), (["-c", "32K"], ["-c", "4K"], 16), (["-c", "4K"], ["-c", "4K"], 16),
                                (["-c", "32K", "-b", "4M"], ["-c", "4K", "-b", "1M"], 32)):
        label = f"exFAT {' '.join(first)} formatted again with {' '.join(second)}"
        image = make_exfat(work, "reformatted.img", size)
        run(["mkfs.exfat", *first, "-L", "CARD", image])
        old, new = {}, {}
        with Mounted(image, work) as mount:
            for folder in range(3):
                os.makedirs(os.path.join(mount, f"DCIM/{100 + folder}CANON"))
                for i in range(8):
                    path = f"DCIM/{100 + folder}CANON/IMG_{folder * 8 + i:04d}.JPG"
                    noise = rng.randbytes(rng.randrange(20000, 90000))
                    old[path] = jpeg_bytes(noise, len(noise) + 4)
                    with open(os.path.join(mount, path), "wb") as out:
                        out.write(old[path])
        run(["mkfs.exfat", *second, "-L", "CARD", image])
        with Mounted(image, work) as mount:
            os.makedirs(os.path.join(mount, "DCIM/100CANON"))
            for i in range(3):
                path = f"DCIM/100CANON/IMG_{100 + i:04d}.JPG"
                noise = rng.randbytes(rng.randrange(60000, 200000))
                new[path] = jpeg_bytes(noise, len(noise) + 4)
                with open(os.path.join(mount, path), "wb") as out:
                    out.write(new[path])
        listed = fls_entries(image)
        check(all(deleted for kind, deleted, _, path, _ in listed if kind == "r" and key(path) in map(key, old)),
              f"{label}: fls lists an old photo as present")
        card = open(image, "rb").read()
        whole = {os.path.basename(path): data for path, data in old.items()
                 if os.path.basename(path).encode("utf-16-le") in card and card.find(data) >= 0}
        check(len(whole) >= 8, f"{label}: only {len(whole)} old photos are whole and named")
        for mode in ("fs", "undelete", "extended"):
            folder = os.path.join(work, f"reformatted_{mode}")
            code, lines, stderr = recover(image, folder, mode)
            if mode != "undelete":
                saved_files(f"{label} {mode}", lines, folder, {p: (False, len(d), d) for p, d in new.items()})
            by_name = {}
            for fields in lines:
                by_name.setdefault(unescape(fields[7]), []).append(fields)
            for path, data in old.items():
                name = os.path.basename(path)
                for fields in by_name.get(name, []):
                    saved = os.path.join(folder, unescape(fields[8]))
                    right = os.path.isfile(saved) and open(saved, "rb").read() == data
                    check(fields[3] != "completed" or right, f"{label} {mode}: {name} completed with bytes not its own")
                if mode != "undelete" and name in whole:
                    check(any(f[3] == "completed" for f in by_name.get(name, [])),
                          f"{label} {mode}: {name}, whole on the card, not saved whole: {by_name.get(name)}")
            shutil.rmtree(folder)
        os.remove(image)


def main():
    missing = [t for t in ("mkfs.fat", "mcopy", "fls", "tsk_recover", "icat") if not shutil.which(t)]
    if missing:
        print("SKIPPED: needs", " ".join(missing))
        return
    # KN_DAMAGE_GROUPS (names, comma-separated) runs some groups only: CTest runs them side by side.
    chosen = [name for name in os.environ.get("KN_DAMAGE_GROUPS", "").split(",") if name]
    wanted = lambda group: not chosen or group in chosen
    unknown = set(chosen) - {"entries", "boot", "backup", "layouts", "exfat"}
    if unknown:
        # A misspelt group would run nothing and pass.
        sys.exit(f"KN_DAMAGE_GROUPS: no group {', '.join(sorted(unknown))}")
    with tempfile.TemporaryDirectory() as work:
        if wanted("entries"):
            one_bad_entry(work)
            long_twins(work)
            sizes_and_depth(work)
            cross_linked(work)
            root_cluster_out_of_range(work)
            deleted_subtree(work)
            reformatted_fat(work)
        if wanted("boot"):
            impossible_boot_sectors(work)
        if wanted("backup") or wanted("layouts"):
            backup_boot_sectors(work, backups=wanted("backup"), layouts=wanted("layouts"))
        reason = loop_reason()
        if not wanted("exfat"):
            pass
        elif reason:
            print("SKIPPED the exFAT groups:", reason)
        else:
            exfat_folder(work)
            exfat_sizes(work)
            exfat_extended(work)
            exfat_length_past_device(work)
            refused_names(work)
            reformatted_exfat(work)
        if not wanted("entries"):
            pass
        elif os.geteuid() == 0:
            uncreatable(work)
        else:
            print("SKIPPED the full target: needs root to mount a tmpfs")
    if failures:
        sys.exit(1)
    print("kn_recover damaged volumes: ok")


main()
