#!/usr/bin/env python3
"""kn_recover --mode fs and --mode undelete against The Sleuth Kit.

FAT12, FAT16 and FAT32 volumes made by mkfs.fat and used as a card is used through mtools
(folders, rounds of copies and deletions that fragment later files, a deleted folder tree), one
FAT volume behind an MBR partition at 1 MiB (sfdisk), an exFAT volume filled through exfat-fuse
on a loop device, and the FAT32 image again through a read-only loop device; FAT12, FAT16 and
FAT32 cards formatted with bad blocks (mkfs.fat -l), one with clusters marked bad before a file was
written over them, and a deleted folder running over a marked cluster; FAT12 at its largest, 4,084
clusters, filled by one file. For each, every regular file that `fls -r -p` lists (present ones,
empty ones, and deleted ones whose `icat` output has their `istat` size) is saved under its path
below the folder, byte-equal to `icat`'s output, with its size and deleted flag; nothing else is
offered. (`tsk_recover` reads the present files
of a volume at once, through the walk icat takes.) Undelete mode offers the deleted ones
alone. The images never change.

Names the engine and TSK spell differently: a deleted entry's lost first character ('?' here,
'_' in TSK) and the case of short names (TSK applies the lower-case flags of the entry). Files of
a deleted folder whose own entry is gone are TSK's orphans and the engine's detached folders,
found at the top. A deleted file whose clusters are in use again is not recovered by icat; the
engine fails one whose first cluster now begins a present file, saying so, and may still offer
what it finds for the others. Deleted files that name one first cluster are saved whole at most
once.

A disk of two FAT32 partitions, each with a DCIM/IMG_0001.JPG of its own: each volume's files
go below a folder of their volume's, so that both keep their path and nothing but an offset is
needed to tell which is which; a single volume's files (all the cases above) stay as they were.

A phone's camera folder deleted whole, its clusters in pieces far apart: every photo comes back
under its name in the folder, as The Sleuth Kit reads it.

Names on the medium are data: a volume whose long names were patched to "../x", "a\\b", "..",
control bytes and 300 bytes, and a link planted in the folder, never make a file outside it.

usage: kn_recover_fs_test.py KN_RECOVER
"""
import functools
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kn_test_support import check, failures, sha, run, fls_entries, tsk_read, MTOOLS_ENV  # noqa: E402
from kn_test_support import jpeg_bytes, key  # noqa: E402
import fat_name_images  # noqa: E402

kn_recover = sys.argv[1]


def mtools(image, command, *args):
    run(["m" + command, "-i", image] + list(args), env=MTOOLS_ENV)


class Filler:
    """Files of deterministic content, written through a callback (mtools or a mounted folder)."""

    def __init__(self, work, seed):
        self.work = work
        self.rng = random.Random(seed)
        self.count = 0

    def data(self, size, text=False, photo=False):
        """Random bytes, for a note random text and for a photo a picture of random data: a
        deleted note's bytes must be text, a deleted photo's a picture's."""
        self.count += 1
        path = os.path.join(self.work, f"data{self.count}.bin")
        with open(path, "wb") as out:
            if text:
                out.write(bytes(self.rng.choice(b"abcdefgh \n") for _ in range(size)))
            else:
                noise = self.rng.randbytes(size)
                out.write(jpeg_bytes(noise, size) if photo and size >= 64 else noise)
        return path


def fill_fat(image, work, cluster, seed):
    """A card's life: photos in folders, some deleted, new ones filling the gaps (fragmented),
    a folder tree deleted at once."""
    f = Filler(work, seed)
    copy = lambda size, target: mtools(image, "copy", f.data(size, target.lower().endswith(".txt")), "::" + target)
    for folder in ("DCIM", "DCIM/100CANON", "DCIM/Long folder name", "MISC", "MISC/SUB", "MISC/SUB/DEEP"):
        mtools(image, "md", "::" + folder)
    # Files of a type whose bytes are not weighed: those written into the gaps take the deleted
    # ones' clusters, and a deleted photo whose bytes begin as another's would be no whole photo.
    for i in range(8):
        copy(cluster * (i + 1) + 37 * i, f"DCIM/100CANON/IMG_{i:04d}.DAT")
    for size, name in ((1, "one.txt"), (511, "Short.Txt"), (512, "exact.bin"), (513, "over.bin"),
                       (0, "empty.txt"), (3 * cluster + 1, "A rather long file name.jpeg"),
                       (cluster + 5, "Ünïcödé naмe ☃.txt")):
        copy(size, name)
    for i in (1, 3, 5):
        mtools(image, "del", f"::DCIM/100CANON/IMG_{i:04d}.DAT")
    # Files written into the gaps: fragmented, and over some deleted clusters.
    copy(5 * cluster + 100, "DCIM/Long folder name/Fragmented clip.mp4")
    copy(2 * cluster, "DCIM/Long folder name/small.jpg")
    copy(cluster // 2, "MISC/SUB/DEEP/deep.txt")
    copy(2 * cluster + 3, "MISC/SUB/sub.bin")
    copy(700, "MISC/misc.doc")
    mtools(image, "deltree", "::MISC")
    mtools(image, "del", "::over.bin")
    copy(cluster + 1, "after.bin")


def make_fat(work, name, size_mb, fat_bits, cluster_sectors):
    image = os.path.join(work, name)
    run(["mkfs.fat", "-C", "-F", str(fat_bits), "-s", str(cluster_sectors), "-n", "CARD", image,
         str(size_mb * 1024)])
    fill_fat(image, work, cluster_sectors * 512, fat_bits)
    return image, 0


def make_mbr_fat(work):
    """A FAT16 volume in the first partition of an MBR disk, starting at 1 MiB."""
    image = os.path.join(work, "mbr_fat16.img")
    with open(image, "wb") as out:
        out.truncate(24 << 20)
    run(["sfdisk", "-q", image], input=b"start=2048, type=6\n")
    run(["mkfs.fat", "-F", "16", "-s", "2", "-n", "PART", "--offset", "2048", image, str(23 * 1024)])
    fill_fat(image + "@@1M", work, 1024, 99)
    return image, 2048


def loop_reason():
    if os.geteuid() != 0:
        return "needs root for loop devices"
    if not os.path.exists("/dev/loop-control"):
        return "no /dev/loop-control"
    return None


def fill_exfat(mount, work):
    f = Filler(work, 5)
    put = lambda size, target: shutil.copy(f.data(size, target.lower().endswith(".txt")), os.path.join(mount, target))
    for folder in ("DCIM", "DCIM/100CANON", "Folder with a long name", "Old", "Old/Sub"):
        os.mkdir(os.path.join(mount, folder))
    for i in range(6):
        put(4096 * (i + 1) + 11 * i, f"DCIM/100CANON/IMG_{i:04d}.JPG")
    for size, target in ((1, "one.txt"), (4097, "Folder with a long name/Ünïcödé naмe ☃.txt"),
                         (30000, "Old/Sub/clip.mp4"), (5000, "Old/note.txt"), (0, "empty.txt")):
        put(size, target)
    for i in (1, 4):
        os.remove(os.path.join(mount, f"DCIM/100CANON/IMG_{i:04d}.JPG"))
    shutil.rmtree(os.path.join(mount, "Old"))
    put(9000, "DCIM/100CANON/IMG_0100.JPG")
    # An empty file deleted: its entry set has its line like any other.
    put(0, "DCIM/100CANON/gone.txt")
    os.remove(os.path.join(mount, "DCIM/100CANON/gone.txt"))


# Entries that 32 KiB of a card's random file data held at these places, far apart: a File entry,
# a stream entry naming a cluster far beyond the volume, and three name entries. The folder walk
# of fs mode, which reads every cluster as a folder might lie there, once read them as one set.
SCATTERED = {
    117: "8506e3411fbf9508d630aabb86663ef8239dff08f08d8d080d1fe74269f705d4",
    499: "4064142acb6c3f7de4563a3cecf8bb10c8efefc10bc0b5dc7c1b85a10fe03f87",
    526: "c156bd84bcbe55ccea5e1387ddc8ba6e57acd5948efe89e7b65d9688d696d059",
    645: "417e2feaaff61d2c6a9e7d6efc5edc24aea4449efb660feaad2969b8cb44d206",
    685: "41432571ddcb9a3799a7a8a87c60f4cc3ec7a2ec5bac524c4a7fe5a579c5cfc1",
}


def fill_exfat_32k(mount, work):
    """Laid out as the damage sweep's cards: random files of one to several clusters in the root
    and in folders, some deleted; one file's data holds what looks like entries, apart."""
    rng = random.Random(32)
    os.makedirs(os.path.join(mount, "DCIM", "100TEST"))
    deleted = []
    for i in range(12):
        folder = ("", "DCIM", "DCIM/100TEST")[i % 3]
        path = os.path.join(mount, folder, f"file number {i:03d} of the card.bin")
        with open(path, "wb") as out:
            out.write(rng.randbytes(rng.choice((300, 2000, 9000, 40000, 130000))))
        if i % 7 == 3:
            deleted.append(path)
    # Among random bytes that look like no entry (each slot's type byte one that none has).
    cluster = bytearray(rng.randbytes(32768))
    for slot in range(1024):
        cluster[slot * 32] = rng.randrange(0x06, 0x20)
    for slot, entry in SCATTERED.items():
        cluster[slot * 32:slot * 32 + 32] = bytes.fromhex(entry)
    with open(os.path.join(mount, "DCIM", "data with entries apart.bin"), "wb") as out:
        out.write(rng.randbytes(32768) + cluster + rng.randbytes(5000))
    for path in deleted:
        os.remove(path)


def make_exfat(work, label="exfat", cluster="4K", megabytes=16, fill=fill_exfat):
    reason = loop_reason()
    if not reason and not shutil.which("mount.exfat-fuse"):
        reason = "mount.exfat-fuse (exfat-fuse) is not installed"
    if not reason and not os.path.exists("/dev/fuse"):
        reason = "no /dev/fuse"
    if reason:
        return None, reason
    image = os.path.join(work, label + ".img")
    with open(image, "wb") as out:
        out.truncate(megabytes << 20)
    run(["mkfs.exfat", "-c", cluster, "-L", "CARD", image])
    device = run(["losetup", "-f", "--show", image], text=True).strip()
    mount = tempfile.mkdtemp(prefix="exfat-", dir=work)
    try:
        run(["mount.exfat-fuse", device, mount], timeout=60)
        try:
            fill(mount, work)
        finally:
            subprocess.run(["umount", mount], timeout=60)
    finally:
        subprocess.run(["losetup", "-d", device])
        os.rmdir(mount)
    return image, None


@functools.cache
def tsk_files(image, sectors):
    """Every regular file fls lists: (path, deleted, size, data as The Sleuth Kit reads it,
    orphan). The images never change: the read-only loop device's check takes its image's list
    again."""
    offset = ["-o", str(sectors)] if sectors else []
    listed = []
    for kind, deleted, inode, path, size in fls_entries(image, offset):
        if kind != "r" or "(Volume Label Entry)" in path:
            continue
        # Files of deleted folders whose entry is gone: TSK's orphans, the engine's detached
        # folders, found at the top.
        shown = path.removeprefix("$OrphanFiles/")
        if shown.startswith("$") or "/$" in shown:
            continue
        listed.append((deleted, inode, path, size))
    contents = tsk_read(image, listed, offset)
    return [(path.removeprefix("$OrphanFiles/"), deleted, size, data, path.startswith("$OrphanFiles/"))
            for (deleted, _, path, size), data in zip(listed, contents)]


def shared_starts(image, sectors):
    """The paths of deleted files whose first sector, as istat gives it, is another deleted file's
    too, in groups."""
    offset = ["-o", str(sectors)] if sectors else []
    starts = {}
    for kind, deleted, inode, path, size in fls_entries(image, offset):
        if kind != "r" or not deleted or size == 0:
            continue
        shown = run(["istat", *offset, image, inode], text=True, errors="replace").split("Sectors:")
        first = shown[1].split() if len(shown) > 1 else []
        if first:
            starts.setdefault(first[0], []).append(path.removeprefix("$OrphanFiles/"))
    return [paths for paths in starts.values() if len(paths) > 1]


def recover(source, folder, mode):
    os.mkdir(folder)
    result = subprocess.run([kn_recover, "--mode", mode, source, folder], capture_output=True)
    lines = [line.split("\t") for line in result.stdout.decode("utf-8", "replace").splitlines()]
    # The tenth field, the note, says why a file is partial, failed or skipped
    # (kn_recover_save_test.py); the names and contents are in the first nine.
    check(all(len(fields) == 10 for fields in lines), f"{source} {mode}: a line without its note")
    return result.returncode, [fields[:9] for fields in lines], result.stderr.decode("utf-8", "replace")


def unescape(field):
    return re.sub(r"\\x([0-9A-F]{2})", lambda m: chr(int(m.group(1), 16)), field).replace("\\\\", "\\")


def compare(label, source, image, sectors, work, modes=("fs", "undelete")):
    expected = tsk_files(image, sectors)
    # Deleted files that name one first cluster cannot all be right: at most one is saved whole
    # (the one written last, or whose type the data is of), none where nothing tells.
    shared = shared_starts(image, sectors)
    alike = {key(path) for paths in shared for path in paths}
    with_data = [e for e in expected if (not e[1] or len(e[3]) == e[2]) and key(e[0]) not in alike]
    check(any(e[1] for e in with_data) and any(not e[1] for e in with_data),
          f"{label}: the volume holds no present or no deleted file with data: {expected}")
    before = sha(open(image, "rb").read())
    for mode in modes:
        folder = os.path.join(work, f"{label}_{mode}")
        code, lines, stderr = recover(source, folder, mode)
        # 12 says that a file is lost (a deleted file whose first cluster now begins a present
        # file), else 11 that one is partial (a deleted file whose clusters are in use again).
        partial = any(len(fields) > 3 and fields[3] == "partial" for fields in lines)
        failed = any(len(fields) > 3 and fields[3] == "failed" for fields in lines)
        check(code == (12 if failed else 11 if partial else 0), f"{label} {mode}: exit status {code}: {stderr[-400:]}")
        # Undelete mode walks the data area as fs mode does: the orphans too.
        wanted = [e for e in with_data if mode != "undelete" or e[1]]
        # The engine's lines by path, each used once.
        offered = {}
        for fields in lines:
            if check(len(fields) == 9, f"{label} {mode}: line {fields}"):
                offered.setdefault(key(unescape(fields[6]) + unescape(fields[7])), []).append(fields)
        for path, deleted, size, data, _ in wanted:
            candidates = offered.get(key(path), [])
            match = None
            for fields in candidates:
                saved = os.path.join(folder, unescape(fields[8]))
                if (fields[3] == "completed" and int(fields[1]) == size
                        and (fields[4] == "deleted") == deleted and os.path.isfile(saved)
                        and sha(open(saved, "rb").read()) == sha(data)):
                    match = fields
                    break
            if not check(match is not None, f"{label} {mode}: {path} ({size} bytes, deleted {deleted}) "
                                            f"not saved byte-equal to icat's: {candidates}"):
                continue
            candidates.remove(match)
            # Saved under the folders it was found in.
            saved = unescape(match[8])
            check(os.path.dirname(saved) == unescape(match[6]).rstrip("/"),
                  f"{label} {mode}: {path} saved as {saved}")
        for paths in shared:
            whole = [f for path in paths for f in offered.get(key(path), []) if f[3] == "completed" and f[4] == "deleted"]
            check(len(whole) <= 1, f"{label} {mode}: deleted files naming one first cluster all completed: {whole}")
        # Beyond those, only deleted files TSK lists but does not recover (their clusters are
        # in use again, or another deleted file's): the engine offers what it finds there.
        unrecovered = {key(e[0]) for e in expected if e[1] and e[2] > 0 and len(e[3]) != e[2]} | alike
        rest = [f for k, group in offered.items() for f in group
                if k not in unrecovered or f[4] != "deleted"]
        check(not rest, f"{label} {mode}: offered beyond what TSK lists: {rest}")
        for base, _, names in os.walk(folder):
            for name in names:
                check(not os.path.islink(os.path.join(base, name)), f"{label} {mode}: a link {name}")
    check(sha(open(image, "rb").read()) == before, f"{label}: the image changed")


def set_fat_entry(image, bits, cluster, value):
    """Writes a cluster's entry in every copy of a FAT12, FAT16 or FAT32 table."""
    with open(image, "r+b") as card:
        boot = card.read(512)
        sector, _, reserved, copies = struct.unpack_from("<HBHB", boot, 11)
        per_copy = (struct.unpack_from("<H", boot, 22)[0] or struct.unpack_from("<I", boot, 36)[0]) * sector
        for copy in range(copies):
            at = reserved * sector + copy * per_copy + cluster * bits // 8
            card.seek(at)
            if bits == 12:
                old = struct.unpack("<H", card.read(2))[0]
                value12 = (old & 0x000F) | (value << 4) if cluster & 1 else (old & 0xF000) | value
                card.seek(at)
                card.write(struct.pack("<H", value12))
            else:
                card.write(struct.pack("<I" if bits == 32 else "<H", value))


def marked_card(work, bits, kib, cluster_sectors, bad_blocks, seed):
    """A card formatted with a surface check (mkfs.fat -l marks blocks bad) and a few files: a
    photo written over one mark, another over clusters a camera marked bad before writing it (the
    table patched), one more over a mark, then deleted (its run passes over the mark), and empty
    files, present and deleted. Clusters marked bad are many against the chains, as on a fresh
    card with a failing area."""
    image = os.path.join(work, f"marked{bits}.img")
    listing = os.path.join(work, f"marked{bits}.txt")
    with open(listing, "w") as out:
        out.write("".join(f"{block}\n" for block in bad_blocks))
    run(["mkfs.fat", "-C", "-F", str(bits), "-s", str(cluster_sectors), "-l", listing, "-n", "CARD", image, str(kib)])
    f = Filler(work, seed)
    copy = lambda size, target: mtools(image, "copy", f.data(size, target.lower().endswith(".txt"), target.lower().endswith(".jpg")), "::" + target)
    mtools(image, "md", "::DCIM")
    copy(700, "A.TXT")
    copy(0, "EMPTY.TXT")
    # The clusters the next file would take, four and five on, marked bad first.
    first = 4 if bits == 32 else 3
    mark = {12: 0xFF7, 16: 0xFFF7, 32: 0x0FFFFFF7}[bits]
    for cluster in (first + 4, first + 5):
        set_fat_entry(image, bits, cluster, mark)
    copy(20000, "DCIM/CAMERA.JPG")
    copy(300000, "DCIM/R.BIN")
    copy(0, "DCIM/GONE.TXT")
    copy(80000, "DCIM/D.JPG")
    copy(3000, "Z.TXT")
    for target in ("DCIM/D.JPG", "DCIM/GONE.TXT"):
        mtools(image, "del", "::" + target)
    return image


def deleted_folder_over_mark(work):
    """A folder whose entries run from its first cluster over one marked bad into the next (the
    table patched before they were written), then deleted with its files: the folder's run passes
    over the mark, so that every file of it comes back under it, the empty ones empty and the last
    one, whose entry lies past the mark, with its bytes, in --mode fs, undelete and extended.
    (The Sleuth Kit stops the folder at the mark and lists the rest as orphans.)"""
    image = os.path.join(work, "folder_over_mark.img")
    run(["mkfs.fat", "-C", "-F", "12", "-s", "1", "-n", "CARD", image, "1024"])
    f = Filler(work, 5)
    mtools(image, "copy", f.data(600), "::A.TXT")
    mtools(image, "md", "::OLD")
    set_fat_entry(image, 12, 5, 0xFF7)  # OLD takes cluster 4, A.TXT 2 and 3
    empty = f.data(0)
    for i in range(20):
        mtools(image, "copy", empty, f"::OLD/E{i:02d}.TXT")
    last = f.data(700, True)
    mtools(image, "copy", last, "::OLD/LAST.TXT")
    mtools(image, "copy", f.data(600), "::B.TXT")
    mtools(image, "deltree", "::OLD")
    wanted = {f"?{i:02d}.TXT": b"" for i in range(20)}
    wanted["?AST.TXT"] = open(last, "rb").read()
    for mode in ("fs", "undelete", "extended"):
        folder = os.path.join(work, f"folder_over_mark_{mode}")
        code, lines, stderr = recover(image, folder, mode)
        found = {fields[7]: open(os.path.join(folder, unescape(fields[8])), "rb").read() for fields in lines
                 if fields[6] == "?LD/" and fields[4] == "deleted" and fields[3] == "completed"
                 and os.path.isfile(os.path.join(folder, unescape(fields[8])))}
        check(code == 0 and found == wanted, f"folder over a mark {mode}: exit status {code}, saved {sorted(found)}: {lines}")


def camera_photos(work, count):
    """`count` small JPEG photos as a phone names them (IMG_20240612_15NNNN.jpg, a long name of
    three entries), each its own bytes (a comment of its own in one picture ImageMagick made)."""
    picture = os.path.join(work, "camera.jpg")
    if not os.path.exists(picture):
        run(["convert", "-seed", "7", "-size", "64x48", "plasma:fractal", "-quality", "80", picture])
    jpeg = open(picture, "rb").read()
    folder = os.path.join(work, f"camera{count}")
    os.makedirs(folder, exist_ok=True)
    photos = {}
    for i in range(count):
        comment = f"photo {i} ".encode() * (1 + i % 7)
        name = f"IMG_20240612_15{i:04d}.jpg"
        photos[name] = jpeg[:2] + b"\xff\xfe" + struct.pack(">H", len(comment) + 2) + comment + jpeg[2:]
        write_path = os.path.join(folder, name)
        with open(write_path, "wb") as out:
            out.write(photos[name])
    return folder, photos


def folder_in_pieces(work):
    """A phone's DCIM/Camera on FAT32 deleted whole (mdeltree): its chain is freed, and its later
    clusters were made after photos' data, far from its first one (32 KiB clusters: after 341
    photos, a long name split across the boundary; 2 KiB: after 20; 512 bytes: a piece every few
    photos, some splits between two photos' entries). Every photo The Sleuth Kit reads (those past
    the first cluster it lists as orphans, tsk_recover -e saves) comes back whole under its own name in the folder, in
    --mode fs, undelete and extended. A card whose folder's first cluster a later file took (the
    table's next-free hint unknown, so the driver starts at the heap's start): the photos of the
    folder's second cluster, which nothing ties to a folder, are listed at the top in --mode fs
    and extended (undelete mode lists no orphans)."""
    if not shutil.which("convert"):
        print("SKIPPED the folder in pieces: needs ImageMagick's convert")
        return
    for label, cluster_sectors, count, kib, reused in (("pieces32k", 64, 345, 2200000, False),
                                                      ("pieces2k", 4, 30, 140000, False),
                                                      ("pieces512", 1, 20, 40000, False),
                                                      ("pieces_found", 4, 30, 140000, True)):
        # FAT32 as mtools reads it needs 65,525 clusters: the images are sparse.
        image = os.path.join(work, label + ".img")
        run(["mkfs.fat", "-C", "-F", "32", "-s", str(cluster_sectors), "-n", "PHONE", image, str(kib)])
        folder, photos = camera_photos(work, count)
        mtools(image, "md", "::DCIM")
        mtools(image, "md", "::DCIM/Camera")
        mtools(image, "copy", *[os.path.join(folder, name) for name in sorted(photos)], "::DCIM/Camera/")
        mtools(image, "deltree", "::DCIM/Camera")
        if reused:
            with open(image, "r+b") as card:
                card.seek(512 + 492)
                card.write(struct.pack("<I", 0xFFFFFFFF))
            mtools(image, "copy", Filler(work, 3).data(5000), "::DCIM/NEW.BIN")
        # One tsk_recover run reads every file fls lists, orphans too, as icat does.
        tsk = os.path.join(work, label + "_tsk")
        run(["tsk_recover", "-e", image, tsk])
        read = {sha(open(os.path.join(base, name), "rb").read()) for base, _, names in os.walk(tsk) for name in names}
        wanted = {name: data for name, data in photos.items() if sha(data) in read}
        check(len(wanted) >= (count if not reused else 10), f"{label}: The Sleuth Kit reads {len(wanted)} of {count} photos")
        for mode in ("fs", "undelete", "extended"):
            out = os.path.join(work, f"{label}_{mode}")
            code, lines, stderr = recover(image, out, mode)
            saved = []
            for fields in lines:
                path = os.path.join(out, unescape(fields[8]))
                if fields[3] == "completed" and fields[4] == "deleted" and os.path.isfile(path):
                    saved.append((unescape(fields[7]), unescape(fields[6]), open(path, "rb").read()))
            # The photo whose long name the lost first cluster held keeps its short name alone.
            found = {sha(data): (name if not reused else "", where) for name, where, data in saved}
            expected = {} if reused and mode == "undelete" else {
                sha(data): (name if not reused else "", "" if reused else "DCIM/Camera/") for name, data in wanted.items()}
            missing = sorted(name for name, data in wanted.items() if found.get(sha(data)) != expected.get(sha(data)))
            check(code == 0 and all(found.get(digest) == place for digest, place in expected.items()),
                  f"{label} {mode}: exit status {code}, {len(wanted) - len(missing)} of {len(expected)} photos saved "
                  f"as they were, not {missing[:5]}: {stderr[-300:]}")


def largest_fat12(work):
    """FAT12 at its largest: 4,123 sectors give 4,084 clusters, whose links 0xFF0 to 0xFF5 are
    cluster numbers. One file filling the volume comes back whole, present and then deleted, in
    every mode, exit 0; also where the first table copy's link to 0xFF0 has a bit flipped (0xFF1,
    a cluster another link names): the second copy's entries hold together there and are read."""
    image = os.path.join(work, "fat12max.img")
    with open(image, "wb") as out:
        out.truncate(4123 * 512)
    run(["mkfs.fat", "-a", "-F", "12", "-s", "1", "-r", "224", "-n", "CARD", image])
    f = Filler(work, 4084)
    mtools(image, "copy", f.data(4084 * 512), "::FULL.BIN")
    deleted = os.path.join(work, "fat12max_deleted.img")
    shutil.copy(image, deleted)
    mtools(deleted, "del", "::FULL.BIN")
    flipped = os.path.join(work, "fat12max_flipped.img")
    data = bytearray(open(image, "rb").read())
    table = struct.unpack_from("<H", data, 14)[0] * 512
    entry = lambda n: struct.unpack_from("<H", data, table + n * 3 // 2)[0] >> (4 * (n & 1)) & 0xFFF
    linking = next(n for n in range(2, 4086) if entry(n) == 0xFF0)
    struct.pack_into("<H", data, table + linking * 3 // 2, struct.unpack_from("<H", data, table + linking * 3 // 2)[0]
                     ^ (1 << (4 * (linking & 1))))
    with open(flipped, "wb") as out:
        out.write(data)
    whole = tsk_files(image, 0)
    for label, card, gone in (("fat12max", image, False), ("fat12max_deleted", deleted, True),
                              ("fat12max_flipped", flipped, False)):
        expected = whole if card == flipped else tsk_files(card, 0)
        check([(e[0].upper(), e[1], e[2], len(e[3])) for e in expected]
              == [(("_" if gone else "F") + "ULL.BIN", gone, 4084 * 512, 4084 * 512)],
              f"{label}: fls and icat give {[(e[0], e[1], e[2], len(e[3])) for e in expected]}")
        for mode in ("fs", "undelete", "extended"):
            folder = os.path.join(work, f"{label}_{mode}")
            code, lines, stderr = recover(card, folder, mode)
            wanted = [e for e in expected if mode != "undelete" or e[1]]
            check(code == 0 and len(lines) == len(wanted), f"{label} {mode}: exit status {code}, {lines}: {stderr[-300:]}")
            for (path, _, size, data, _), fields in zip(wanted, lines):
                saved = os.path.join(folder, unescape(fields[8]))
                check(fields[3] == "completed" and int(fields[1]) == size and os.path.isfile(saved)
                      and sha(open(saved, "rb").read()) == sha(data), f"{label} {mode}: {path}: {fields}")


def patched_names(work):
    """Long names that no tool writes, patched into a FAT16 volume (fat_name_images.py). Every
    saved file stays inside the folder, also past a link planted in it."""
    image = os.path.join(work, "patched.img")
    fat_name_images.make_patched(image, work)
    folder = os.path.join(work, "patched_out")
    os.mkdir(folder)
    outside = os.path.join(work, "outside")
    os.mkdir(outside)
    os.symlink(outside, os.path.join(folder, "DCIM"))
    before = set(os.listdir(work))
    result = subprocess.run([kn_recover, "--mode", "fs", image, folder], capture_output=True)
    check(result.returncode == 0, f"patched names: exit status {result.returncode}")
    check(set(os.listdir(work)) == before and not os.listdir(outside),
          f"patched names: a file left the folder: {set(os.listdir(work)) - before}, {os.listdir(outside)}")
    saved = []
    real_folder = os.path.realpath(folder)
    for base, dirs, names in os.walk(folder):
        for name in names + dirs:
            full = os.path.join(base, name)
            if full == os.path.join(folder, "DCIM"):
                continue
            check(not os.path.islink(full) and os.path.realpath(full).startswith(real_folder + os.sep),
                  f"patched names: {full} leaves the folder")
            check(len(name.encode()) <= 255 and not any(ord(c) < 32 for c in name),
                  f"patched names: unsafe name {name!r}")
        saved += [os.path.relpath(os.path.join(base, n), folder) for n in names]
    lines = result.stdout.decode("utf-8", "replace").splitlines()
    check(len(saved) == 7 and len(lines) == 7, f"patched names: {len(lines)} lines, saved {sorted(saved)}")
    check(any(s.startswith("DCIM (1)/") for s in saved), f"patched names: DCIM past the link: {sorted(saved)}")


def two_volumes(work):
    """Two FAT32 volumes (sfdisk, mkfs.fat, mtools) with the same paths and other contents."""
    image = os.path.join(work, "two_fat32.img")
    with open(image, "wb") as out:
        out.truncate(72 << 20)
    starts = (2048, 2048 + 71680)
    run(["sfdisk", "-q", image], input=b"start=2048, size=71680, type=c\nstart=73728, type=c\n")
    contents = {}
    for n, start in enumerate(starts):
        run(["mkfs.fat", "-F", "32", "-s", "1", "-n", f"PART{n}", "--offset", str(start), image, str(34 * 1024)])
        photo = os.path.join(work, f"photo{n}.jpg")
        with open(photo, "wb") as out:
            out.write(random.Random(n).randbytes(5000 + 1000 * n))
        contents[start * 512] = open(photo, "rb").read()
        mtools(f"{image}@@{start * 512}", "md", "::DCIM")
        mtools(f"{image}@@{start * 512}", "copy", photo, "::DCIM/IMG_0001.JPG")
    folder = os.path.join(work, "two_out")
    code, lines, stderr = recover(image, folder, "fs")
    saved = {fields[8]: open(os.path.join(folder, fields[8]), "rb").read() for fields in lines
             if fields[3] == "completed"}
    wanted = {f"Volume at byte {offset}/DCIM/IMG_0001.JPG": data for offset, data in contents.items()}
    check(code == 0 and saved == wanted, f"two volumes: exit status {code}, saved {sorted(saved)}: {stderr[-300:]}")


def main():
    missing = [t for t in ("mkfs.fat", "mcopy", "sfdisk", "fls", "tsk_recover", "icat") if not shutil.which(t)]
    if missing:
        print("SKIPPED: needs", " ".join(missing))
        return
    with tempfile.TemporaryDirectory() as work:
        volumes = [("fat12", *make_fat(work, "fat12.img", 3, 12, 2)),
                   ("fat16", *make_fat(work, "fat16.img", 16, 16, 4)),
                   ("fat32", *make_fat(work, "fat32.img", 40, 32, 1)),
                   # FAT12 with 16 KiB clusters, as cards of 8 to 64 MB are formatted
                   ("fat12_16k", *make_fat(work, "fat12_16k.img", 16, 12, 32)),
                   ("mbr_fat16", *make_mbr_fat(work))]
        for label, image, sectors in volumes:
            compare(label, image, image, sectors, work)
        # Chains over bad-cluster marks, a deleted run passing over them, empty files.
        for bits, kib, cluster_sectors, bad_blocks in ((12, 2048, 2, (60, 300, 360, 1500)),
                                                       (16, 16384, 2, (200, 260, 430, 9000)),
                                                       (32, 34000, 1, (700, 800, 801, 900, 1000))):
            image = marked_card(work, bits, kib, cluster_sectors, bad_blocks, bits)
            compare(f"marked{bits}", image, image, 0, work, ("fs", "undelete", "extended"))
        deleted_folder_over_mark(work)
        folder_in_pieces(work)
        largest_fat12(work)
        exfat, reason = make_exfat(work)
        if exfat:
            compare("exfat", exfat, exfat, 0, work)
            # Clusters of 32 KiB: a file's data read as a folder might lie there has many more
            # entries that look sound by chance.
            exfat, _ = make_exfat(work, "exfat32k", "32K", 8, fill_exfat_32k)
            compare("exfat32k", exfat, exfat, 0, work, ("fs", "undelete", "extended"))
        else:
            print("SKIPPED exFAT:", reason)
        reason = loop_reason()
        attach = None if reason else subprocess.run(["losetup", "-r", "-f", "--show", volumes[2][1]],
                                                   capture_output=True, text=True)
        if attach and attach.returncode == 0:
            loop = attach.stdout.strip()
            try:
                compare("fat32_loop", loop, volumes[2][1], 0, work)
            finally:
                subprocess.run(["losetup", "-d", loop])
        else:
            print("SKIPPED the read-only loop device:", reason or attach.stderr.strip())
        patched_names(work)
        two_volumes(work)
    if failures:
        sys.exit(1)
    print("kn_recover file systems: ok")


main()
