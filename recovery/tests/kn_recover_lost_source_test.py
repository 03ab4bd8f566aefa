#!/usr/bin/env python3
"""kn_recover when its source ends early or goes away, against The Sleuth Kit.

- Cards cut short with `head -c` (a FAT32 card made by mkfs.fat and mtools, an exFAT card
  written through exfat-fuse), cut at a sector boundary inside a file and inside a sector:
  every file fls lists on the whole card has its line; one whose data lies before the cut is
  "completed", byte-equal to what icat reads of the whole card; the one the cut runs through
  is saved as far as the cut image holds it, "partial", its note saying where the source ends;
  one wholly past the cut is "failed" with that reason; no "completed" line holds bytes that
  are not the file's; the exit status is 12 (files lost) and standard error says the run is
  incomplete. In --mode fs and extended, and on the program's road.
- Copies cut inside a folder's entry (photos moved into a folder made after them with mmove, or
  through exfat-fuse, so that the folder lies after their data; a FAT16 root): the entry the cut
  runs through is no empty file. A FAT entry, whose size is its last field, is "failed", its note
  saying where the source ends; an exFAT set whose stream entry is there is saved as far as it
  goes, "partial", its name as far as it is there, one cut before its stream is "failed"; the
  entries before the cut are saved whole, and the run exits 12. A present exFAT file whose
  lengths are 0 while the bitmap holds its first cluster in use is "partial", its size said to
  be maybe damaged, not an empty file saved whole with exit 0.
- A source that goes away during the scan, through the bad-sector FUSE file: its server ends
  (reads then fail with ENOTCONN), or it answers ENODEV, ENXIO or ENOMEDIUM, or EIO with its
  size dropped to 0. The scan ends there: few reads reach the source after it went, every file
  saved is byte-equal to icat's (no file of zeros), standard error says the source went away,
  and the exit status is 6 (resConnectionLost), in every mode and on the program's road; undelete,
  which reads little, where the source goes at a folder it reads.
- --mode content on a card cut in the middle of a photo: the photo is saved as far as it goes,
  "partial", where the source ends; cards cut inside their tables or their boot sector (a FAT12
  card of 511 bytes, its boot sector without the signature's last byte): every mode and the
  program's road say the source ends before its volume does, and how much of it is there, and
  exit 11; 511 bytes that begin no volume exit 0.

usage: kn_recover_lost_source_test.py KN_RECOVER [BAD_SECTOR_FS]
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kn_test_support import check, failures, sha, run, MTOOLS_ENV  # noqa: E402
from kn_test_support import BadSectors, Mounted, key, loop_reason, make_card, make_exfat_card, tsk_files, unescape, where  # noqa: E402

kn_recover = sys.argv[1]
bad_sector_fs = sys.argv[2] if len(sys.argv) > 2 else ""
RES_CONNECTION_LOST = 6
RES_IO_ERROR = 12
RES_INCOMPLETE = 11
# Large enough that the files run far past the read cache's reach ahead of the copy (5 MiB).
SIZES = [400000, 900000, 150000]


def recover(source, folder, *options):
    """(exit status, TSV lines as fields, standard error)."""
    os.makedirs(folder, exist_ok=True)
    result = subprocess.run([kn_recover, *options, source, folder], capture_output=True, timeout=600)
    lines = [line.split("\t") for line in result.stdout.decode("utf-8", "replace").splitlines()]
    return result.returncode, lines, result.stderr.decode("utf-8", "replace")


def program(source, folder):
    """The program's road under xvfb-run: (exit status, lines, standard error), None without it."""
    if not shutil.which("xvfb-run"):
        return None
    os.makedirs(folder, exist_ok=True)
    result = subprocess.run(["xvfb-run", "-a", kn_recover, "--program", "--mode", "fs", source, folder],
                            capture_output=True, timeout=600)
    stderr = result.stderr.decode("utf-8", "replace")
    if any(words in stderr for words in ("no work file can be made", "no work volume has room", "is not built here")):
        return None
    lines = [line.split("\t") for line in result.stdout.decode("utf-8", "replace").splitlines()]
    return result.returncode, lines, stderr


def entry_offset(data, path):
    """Where the file's entry lies on the image: its short name's (FAT), its name's (exFAT)."""
    stem, ext = os.path.splitext(os.path.basename(path))
    for pattern in (f"{stem.upper():<8}{ext[1:].upper():<3}".encode(), os.path.basename(path).encode("utf-16-le")[:30]):
        at = data.find(pattern)
        if at >= 0:
            return at
    raise AssertionError(path)


def placed(image):
    """Every file fls lists: path -> (byte offset of its data on the image, data as icat reads it,
    where its entry lies). The cards are written file after file on fresh volumes, so each lies in
    one piece."""
    data = open(image, "rb").read()
    files = tsk_files(image)
    where_is = {}
    for path, (_, size, content) in files.items():
        at = where(data, files, path)
        check(data[at:at + size] == content, f"{image}: {path} does not lie in one piece")
        where_is[path] = (at, content, entry_offset(data, path))
    return where_is


def saved_files(folder):
    """sha -> relative path of every file in the save folder."""
    found = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            found[sha(open(path, "rb").read())] = os.path.relpath(path, folder)
    return found


# ---- cards cut short ----------------------------------------------------------------------------

def cut_cards(work):
    """(label, whole card): a FAT32 card and, where exfat-fuse runs, an exFAT card."""
    cards = [("FAT32", make_card(work, "cut32.img", 32, 80000, 1, 30, SIZES))]
    exfat = make_exfat_card(work, "cutx.img", 32, SIZES * 8)
    if exfat:
        cards.append(("exFAT", exfat))
    return cards


def check_cut_lines(label, lines, folder, files, cut, fields_of):
    """Each file of the whole card has one line, as the cut says; answers the count of partial and
    failed lines. fields_of(line) gives (path, status, size, saved path, note)."""
    by_path = {}
    for line in lines:
        path, status, size, target, note = fields_of(line)
        by_path.setdefault(key(path), []).append((status, size, target, note))
        if status in ("completed", "saved"):
            saved = open(target if os.path.isabs(target) else os.path.join(folder, target), "rb").read()
            check(any(saved == content for _, content, _ in files.values()),
                  f"{label}: a {status} line whose bytes are no file's own: {line}")
    counts = {"partial": 0, "failed": 0, "entries lost": 0}
    for path, (at, content, entry) in files.items():
        found = by_path.get(key(path), [])
        if entry >= cut:
            # Its folder sector lies past the cut: the entry is lost with it, said in the summary.
            counts["entries lost"] += 1
            check(not found, f"{label}: {path}, whose entry lies past the cut: {found}")
            continue
        if not check(len(found) == 1, f"{label}: {path}: {len(found)} lines"):
            continue
        status, size, target, note = found[0]
        if at + len(content) <= cut:
            check(status in ("completed", "saved") and size == len(content), f"{label}: {path}: {found[0]}")
        elif at < cut:
            counts["partial"] += 1
            held = cut - at
            saved = None
            if status == "partial":
                with open(target if os.path.isabs(target) else os.path.join(folder, target), "rb") as f:
                    saved = f.read()
            check(status == "partial" and size == held and saved == content[:held]
                  and f"the source ends {held} bytes into it" in note,
                  f"{label}: {path}, cut {held} bytes in: {found[0]}")
        else:
            counts["failed"] += 1
            check(status == "failed" and "past the end of the source" in note, f"{label}: {path}: {found[0]}")
    return counts


def cut_images(work):
    for name, card in cut_cards(work):
        files = placed(card)
        # A file in the middle of the card's data: the cut runs through it, files lie on both sides.
        ordered = sorted(files.items(), key=lambda item: item[1][0])
        through, (at, content, _) = ordered[len(ordered) // 2]
        for where_cut, cut in (("at a sector inside", at + 20480), ("inside a sector of", at + 20480 + 100)):
            label = f"{name} cut {where_cut} {through}"
            image = os.path.join(work, "cut.img")
            with open(image, "wb") as out:
                out.write(run(["head", "-c", str(cut), card]))
            for mode in ("fs", "extended"):
                folder = os.path.join(work, f"cut_{mode}")
                code, lines, stderr = recover(image, folder, "--mode", mode)
                counts = check_cut_lines(
                    f"{label} {mode}", lines, folder, files, cut,
                    lambda f: (unescape(f[6]) + unescape(f[7]), f[3], int(f[1]), unescape(f[8]), f[9]))
                check(counts["partial"] == 1 and counts["failed"] > 0, f"{label} {mode}: {counts}")
                check(code == RES_IO_ERROR, f"{label} {mode}: exit status {code}: {stderr[-300:]}")
                check("incomplete:" in stderr, f"{label} {mode}: standard error: {stderr[-300:]}")
                check(not counts["entries lost"] or "folder sector" in stderr,
                      f"{label} {mode}: {counts['entries lost']} entries lost unsaid: {stderr[-300:]}")
                shutil.rmtree(folder)
            if name == "FAT32" and where_cut.startswith("inside"):
                folder = os.path.join(work, "cut_program")
                ran = program(image, folder)
                if ran is None:
                    print("SKIPPED the program's road on a cut card: no xvfb-run, no room for work files or not built")
                else:
                    code, lines, stderr = ran
                    counts = check_cut_lines(
                        f"{label} program", lines, folder, files, cut,
                        lambda f: (unescape(f[5]) + unescape(f[6]), f[2], int(f[0]), unescape(f[7]), f[8]))
                    check(counts["partial"] == 1 and counts["failed"] > 0, f"{label} program: {counts}")
                    check(code == RES_IO_ERROR, f"{label} program: exit status {code}: {stderr[-300:]}")
                    shutil.rmtree(folder)
            os.remove(image)


def cut_copy(card, cut, work):
    image = os.path.join(work, "cut.img")
    with open(image, "wb") as out:
        out.write(open(card, "rb").read(cut))
    return image


def cut_fat_entries(work):
    """FAT32: eight photos written to the root and moved into SORTED, made after them, the copy
    cut 16 bytes into the sixth one's entry; FAT16: 25 photos in the root, cut 20 bytes into the
    21st one's entry."""
    rng = random.Random(112)
    sorted32 = os.path.join(work, "sorted32.img")
    run(["mkfs.fat", "-C", "-F", "32", "-n", "CARD", sorted32, "40000"])
    photos = {}
    for i in range(1, 9):
        name = f"IMG_{i:04d}.JPG"
        photos[name] = rng.randbytes(50000 + 937 * i)
        with open(os.path.join(work, name), "wb") as out:
            out.write(photos[name])
        run(["mcopy", "-i", sorted32, os.path.join(work, name), "::"], env=MTOOLS_ENV)
    run(["mmd", "-i", sorted32, "::SORTED"], env=MTOOLS_ENV)
    for name in photos:
        run(["mmove", "-i", sorted32, "::" + name, "::SORTED/"], env=MTOOLS_ENV)
    root16 = os.path.join(work, "root16.img")
    run(["mkfs.fat", "-C", "-F", "16", "-n", "CARD", root16, "16384"])
    for i in range(1, 26):
        with open(os.path.join(work, "pic.bin"), "wb") as out:
            out.write(rng.randbytes(3000 + 311 * i))
        run(["mcopy", "-i", root16, os.path.join(work, "pic.bin"), f"::PIC{i:05d}.JPG"], env=MTOOLS_ENV)
    cases = [("FAT32", sorted32, "SORTED/", "IMG_0006.JPG", 16, ("fs", "extended")),
             ("FAT16", root16, "", "PIC00021.JPG", 20, ("fs",))]
    for name, card, folder_path, cut_name, into, modes in cases:
        data = open(card, "rb").read()
        stem, ext = cut_name.split(".")
        # The present entry: a moved photo's deleted one in the root lies before it.
        entry = data.rfind(f"{stem:<8}{ext:<3}".encode())
        image = cut_copy(card, entry + into, work)
        for mode in modes:
            label = f"{name} cut {into} bytes into {cut_name}'s entry, {mode}"
            folder = os.path.join(work, "cut_entry")
            code, lines, stderr = recover(image, folder, "--mode", mode)
            by_name = {}
            for f in lines:
                by_name.setdefault((unescape(f[6]), unescape(f[7])), []).append(f)
            found = by_name.get((folder_path, cut_name), [])
            check(len(found) == 1 and found[0][3] == "failed"
                  and f"the source ends {into} bytes into its entry" in found[0][9],
                  f"{label}: {found}")
            if name == "FAT32":
                for photo in ("IMG_0001.JPG", "IMG_0005.JPG"):
                    whole = [f for f in by_name.get((folder_path, photo), []) if f[3] == "completed"
                             and open(os.path.join(folder, unescape(f[8])), "rb").read() == photos[photo]]
                    check(len(whole) == 1, f"{label}: {photo}: {by_name.get((folder_path, photo))}")
            check(code == RES_IO_ERROR and "incomplete:" in stderr, f"{label}: exit status {code}: {stderr[-300:]}")
            shutil.rmtree(folder)
        os.remove(image)


def cut_exfat_sets(work):
    """exFAT through exfat-fuse: twelve photos with long names written to the root, then moved into
    DCIM, made after them; a clip in the root whose lengths are then set to 0 (its set's checksum
    made to match). The whole card, then copies cut 104 bytes into the eighth photo's set (8 bytes
    into its second name entry) and 20 bytes into its File entry."""
    image = os.path.join(work, "setcut.img")
    with open(image, "wb") as out:
        out.truncate(8 << 20)
    run(["mkfs.exfat", "-c", "4K", "-L", "CARD", image])
    rng = random.Random(113)
    photos = {f"Holiday photo number {i:02d}.jpg": rng.randbytes(20000 + 1000 * i) for i in range(12)}
    with Mounted(image, work) as mount:
        for name, content in photos.items():
            with open(os.path.join(mount, name), "wb") as out:
                out.write(content)
        with open(os.path.join(mount, "clip.mp4"), "wb") as out:
            out.write(rng.randbytes(214 * 4096 - 500))
        os.mkdir(os.path.join(mount, "DCIM"))
        for name in photos:
            os.rename(os.path.join(mount, name), os.path.join(mount, "DCIM", name))
    data = bytearray(open(image, "rb").read())
    clip = data.find("clip.mp4".encode("utf-16-le")) - 2 - 64
    struct.pack_into("<Q", data, clip + 32 + 8, 0)
    struct.pack_into("<Q", data, clip + 32 + 24, 0)
    count = data[clip + 1] + 1
    checksum = 0
    for i in range(count * 32):
        if i not in (2, 3):
            checksum = (((checksum << 15) | (checksum >> 1)) + data[clip + i]) & 0xFFFF
    struct.pack_into("<H", data, clip + 2, checksum)
    with open(image, "wb") as out:
        out.write(data)
    cut_name = "Holiday photo number 07.jpg"
    # DCIM's set, after the deleted one the move left in the root, found by its second name entry.
    file_entry = data.rfind(cut_name[15:].encode("utf-16-le")) - 2 - 3 * 32
    for into in (None, 104, 20):
        label = "exFAT whole" if into is None else f"exFAT cut {into} bytes into a set"
        source = image if into is None else cut_copy(image, file_entry + into, work)
        folder = os.path.join(work, "cut_set")
        code, lines, stderr = recover(source, folder, "--mode", "fs")
        by_path = {}
        for f in lines:
            by_path.setdefault(unescape(f[6]) + unescape(f[7]), []).append(f)
        found = by_path.get("clip.mp4", [])
        check(len(found) == 1 and found[0][3] == "partial" and int(found[0][1]) == 0
              and "its size may be damaged" in found[0][9], f"{label}: clip.mp4 of lengths 0: {found}")
        for name in ("Holiday photo number 00.jpg", "Holiday photo number 06.jpg"):
            whole = [f for f in by_path.get("DCIM/" + name, []) if f[3] == "completed"
                     and open(os.path.join(folder, unescape(f[8])), "rb").read() == photos[name]]
            check(len(whole) == 1, f"{label}: {name}: {by_path.get('DCIM/' + name)}")
        if into is None:
            # The moves' deleted sets in the root have lines of their own.
            check(code in (RES_INCOMPLETE, RES_IO_ERROR), f"{label}: exit status {code}: {stderr[-300:]}")
        elif into > 64:
            # The stream entry is there, and 18 characters of the name: 15, and 3 of the next entry.
            found = by_path.get("DCIM/" + cut_name[:18], [])
            saved = open(os.path.join(folder, unescape(found[0][8])), "rb").read() if len(found) == 1 else None
            check(len(found) == 1 and found[0][3] == "partial" and saved == photos[cut_name]
                  and "the source ends inside its entry set" in found[0][9], f"{label}: {found or lines}")
        else:
            found = [f for f in lines if "the source ends 20 bytes into its entry set" in f[9]]
            check(len(found) == 1 and found[0][3] == "failed" and unescape(found[0][6]) == "DCIM/", f"{label}: {found or lines}")
        if into is not None:
            check(code == RES_IO_ERROR and "incomplete:" in stderr, f"{label}: exit status {code}: {stderr[-300:]}")
            os.remove(source)
        shutil.rmtree(folder)


def content_cut(work):
    """--mode content on a FAT16 card cut in the middle of a photo, at a sector boundary and inside
    a sector: the photo is saved as far as the image holds it, "partial", its note saying where the
    source ends; the run says the source ends before its volume does and exits 11."""
    card = make_card(work, "content16.img", 16, 131072, 4, 6, SIZES)
    photo_file = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              "../../defragmenter/tests/data/photo_444_standard.jpg")
    run(["mcopy", "-i", card, photo_file, "::PHOTO.JPG"], env=MTOOLS_ENV)
    photo = open(photo_file, "rb").read()
    at = open(card, "rb").read().find(photo[:4096])
    check(at > 0 and at % 512 == 0, f"content cut: the photo lies at {at}")
    for cut in (at + 65536, at + 65536 + 100):
        label = f"content, cut {cut - at} bytes into the photo"
        image = os.path.join(work, "cut.img")
        with open(image, "wb") as out:
            out.write(run(["head", "-c", str(cut), card]))
        folder = os.path.join(work, "cut_content")
        code, lines, stderr = recover(image, folder, "--mode", "content")
        found = [line for line in lines if len(line) == 10 and int(line[0]) == at]
        saved = None
        if len(found) == 1 and found[0][3] == "partial":
            saved = open(os.path.join(folder, unescape(found[0][8])), "rb").read()
        held = cut - at
        check(len(found) == 1 and found[0][3] == "partial" and int(found[0][1]) == held
              and saved == photo[:held] and f"the source ends {held} bytes into it" in found[0][9],
              f"{label}: {found or lines[:3]}")
        check(code == RES_INCOMPLETE, f"{label}: exit status {code}: {stderr[-300:]}")
        check("the source ends before its volume does" in stderr, f"{label}: standard error: {stderr[-300:]}")
        shutil.rmtree(folder)
        os.remove(image)


def cut_in_tables(work):
    """Cards cut inside their tables (FAT16 at 20480 bytes, FAT32 at 256000, exFAT at 1075200),
    and a FAT12 card cut inside its boot sector (511 bytes: all but the signature's last byte;
    300 bytes), where no file can be listed: every mode, and the program's road, says that the
    source ends before its volume does and how much of it is there, and exits with the
    incomplete status, not 0. 511 bytes that begin no volume are a source with no volume: 0."""
    cards = [("FAT16", make_card(work, "tables16.img", 16, 131072, 4, 6, SIZES), 20480),
             ("FAT32", make_card(work, "tables32.img", 32, 80000, 1, 6, SIZES), 256000)]
    fat12 = make_card(work, "tables12.img", 12, 6144, 2, 3, [20000, 9000])
    cards += [("FAT12", fat12, 511), ("FAT12", fat12, 300)]
    exfat = make_exfat_card(work, "tablesx.img", 32, SIZES)
    if exfat:
        cards.append(("exFAT", exfat, 1075200))
    for name, card, cut in cards:
        image = os.path.join(work, "cut.img")
        with open(image, "wb") as out:
            out.write(run(["head", "-c", str(cut), card]))
        whole = os.path.getsize(card)
        for mode in ("content", "fs", "undelete", "extended", "program"):
            label = f"{name} cut at {cut} {mode}"
            folder = os.path.join(work, "cut_tables")
            if mode == "program":
                ran = program(image, folder)
                if ran is None:
                    print(f"SKIPPED {label}: no xvfb-run, no room for work files or not built")
                    continue
                code, lines, stderr = ran
                check(code in (RES_INCOMPLETE, RES_IO_ERROR), f"{label}: exit status {code}: {stderr[-300:]}")
            else:
                code, lines, stderr = recover(image, folder, "--mode", mode)
                check(code in (RES_INCOMPLETE, RES_IO_ERROR) and f"result {code} " in stderr,
                      f"{label}: exit status {code}: {stderr[-300:]}")
            check(f"the source ends before its volume does: it holds {cut} bytes, its volume runs to byte {whole}"
                  in stderr, f"{label}: standard error: {stderr[-300:]}")
            shutil.rmtree(folder)
        os.remove(image)
    # The same 511 bytes with the boot sector's file-system type and geometry gone begin no volume.
    image = os.path.join(work, "cut.img")
    boot = bytearray(open(fat12, "rb").read(511))
    boot[11:62] = bytes(51)
    with open(image, "wb") as out:
        out.write(boot)
    for mode in ("content", "fs"):
        folder = os.path.join(work, "cut_tables")
        code, lines, stderr = recover(image, folder, "--mode", mode)
        check(code == 0 and "source ends" not in stderr and not lines,
              f"511 bytes of no volume {mode}: exit status {code}, lines {lines}: {stderr[-300:]}")
        shutil.rmtree(folder)
    os.remove(image)


# ---- sources that go away -----------------------------------------------------------------------

def undelete_gone(work):
    """--mode undelete on a FAT16 card whose source goes away at the first sector of a folder the
    scan reads (its FUSE server ends, or answers that the device is gone): the scan ends with 6
    and says so, as the other modes do."""
    card = make_card(work, "gone_undelete.img", 16, 80000, 8, 12, SIZES, delete=(1, 3))
    data = open(card, "rb").read()
    # The folder's "." entry: the first sector of DCIM, which lies before every file's data.
    dot = data.find(b".          \x10")
    check(dot > 0, "undelete gone: no folder")
    for how in ("exit", "ENODEV", "EIO0"):
        name = f"undelete, source gone ({how}) at its folder"
        folder = os.path.join(work, "gone_out")
        with BadSectors(bad_sector_fs, card, [], work, ["--gone-at", f"{dot // 512 * 512}:{how}"]) as served:
            if served is None:
                print(f"SKIPPED {name}: the FUSE file system did not mount")
                return
            code, lines, stderr = recover(served, folder, "--mode", "undelete")
        check(code == RES_CONNECTION_LOST, f"{name}: exit status {code}: {stderr[-400:]}")
        check("source went away" in stderr, f"{name}: standard error: {stderr[-400:]}")
        shutil.rmtree(folder)


def gone_sources(work):
    """(label, source, modes): a FAT16 card (every entry before the point the source goes, which
    the listing reaches before any file is copied), and photos one after another, carved as the
    scan goes, so that those well before that point are saved before it goes."""
    card = make_card(work, "gone16.img", 16, 80000, 8, 36, SIZES)
    files = placed(card)
    contents = {sha(content) for _, content, _ in files.values()}
    first_data = min(at for at, _, _ in files.values())
    gone_card = next(at for at, _, _ in sorted(files.values(), key=lambda item: item[0])
                     if at >= first_data + (12 << 20)) + 8192
    check(all(entry < gone_card for _, _, entry in files.values()), "gone: an entry lies past the point the source goes")
    jpeg = open(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "../../contentrecognition/tests/data/jfif_im_gradient_200x150.jpg"), "rb").read()
    photos = os.path.join(work, "photos.img")
    step = 65536
    with open(photos, "wb") as out:
        for _ in range(320):
            out.write(jpeg + bytes(step - len(jpeg)))
    gone_photos = 12 << 20
    for label, source, gone, modes in (("FAT16 card", card, gone_card, ("fs", "extended", "program")),
                                       ("photos", photos, gone_photos, ("content",))):
        wanted = {sha(jpeg)} if label == "photos" else contents
        for how in ("exit", "ENODEV", "ENXIO", "ENOMEDIUM", "EIO0"):
            for mode in modes:
                name = f"{label} gone ({how}) {mode}"
                log = os.path.join(work, "reads.log")
                if os.path.exists(log):
                    os.remove(log)
                options = ["--gone-at", f"{gone}:{how}", "--read-log", log]
                folder = os.path.join(work, "gone_out")
                with BadSectors(bad_sector_fs, source, [], work, options) as served:
                    if served is None:
                        print(f"SKIPPED {name}: the FUSE file system did not mount")
                        return
                    if mode == "program":
                        ran = program(served, folder)
                        if ran is None:
                            print(f"SKIPPED {name}: no xvfb-run, no room for work files or not built")
                            continue
                        code, lines, stderr = ran
                    else:
                        code, lines, stderr = recover(served, folder, "--mode", mode)
                check(code == RES_CONNECTION_LOST, f"{name}: exit status {code}: {stderr[-400:]}")
                check("source went away" in stderr, f"{name}: standard error: {stderr[-400:]}")
                saved = saved_files(folder)
                check(all(digest in wanted for digest in saved),
                      f"{name}: saved files that are no file's own: {[p for d, p in saved.items() if d not in wanted]}")
                check(not any("unreadable" in field for line in lines for field in line),
                      f"{name}: a file with zeros for the source gone: {lines[:3]}")
                if label == "photos":
                    # How far the copies trail the scan is the machine's to decide (a loaded one
                    # lets them fall megabytes behind), so only that some were saved, whole, and
                    # none from past the point the source went.
                    completed = [line for line in lines if len(line) == 10 and line[3] == "completed"]
                    check(1 <= len(completed) <= gone_photos // step and len(saved) == 1,
                          f"{name}: {len(completed)} photos saved before the source went, wanted 1 to {gone_photos // step}")
                if how != "exit" and os.path.exists(log):
                    # Each read after the source went is answered at once: the scan stops asking.
                    reads = len(open(log).read().splitlines())
                    check(reads <= 100, f"{name}: {reads} reads after the source went")
                shutil.rmtree(folder)


def main():
    missing = [t for t in ("mkfs.fat", "mcopy", "fls", "icat", "tsk_recover") if not shutil.which(t)]
    if missing:
        print("SKIPPED: needs", " ".join(missing))
        return
    with tempfile.TemporaryDirectory() as work:
        cut_images(work)
        cut_fat_entries(work)
        reason = loop_reason()
        if reason:
            print("SKIPPED the exFAT sets cut by the end:", reason)
        else:
            cut_exfat_sets(work)
        content_cut(work)
        cut_in_tables(work)
        if not bad_sector_fs or not os.path.exists(bad_sector_fs) or not os.path.exists("/dev/fuse"):
            print("SKIPPED the sources that go away: no bad-sector FUSE file system or no /dev/fuse")
        elif os.geteuid() != 0:
            print("SKIPPED the sources that go away: needs root to mount the FUSE file")
        else:
            gone_sources(work)
            undelete_gone(work)
    if failures:
        sys.exit(1)
    print("kn_recover lost source: ok")


main()
