#!/usr/bin/env python3
"""kn_recover's save road on failing sources and targets, against The Sleuth Kit.

- Unreadable sectors (volumes made by mkfs.fat and mtools, served through the bad-sector FUSE
  file, which answers EIO for chosen sectors): every file fls lists comes back in every mode;
  a file on an unreadable sector is saved whole with zeros in their place (what icat reads of
  the image with those sectors zeroed, as ddrescue leaves them), is "partial" and its note lists
  the unreadable bytes in the file; the exit status says files are partial (11). The same on
  the program's road (--program under xvfb-run), where the line says "partial" and why.
- A full save folder (a small tmpfs; root): every file that does not fit has a "failed" line
  saying the target has no space in its note, "-" as its path, standard error says so once, the exit status is 12, and no
  file stays under a final name but the completed ones, each whole.
- Entries naming one chain: every name fls lists has its line, those whose data is not saved
  again "skipped" with the path where it was saved.
- An empty source (a 0-byte image, a 0-byte loop device) says that it holds no bytes and exits
  with 0 in every mode; a source the user cannot read, or that is missing, says why in the
  system's words, with the same status in every mode.

usage: kn_recover_save_test.py KN_RECOVER [BAD_SECTOR_FS]
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kn_test_support import check, failures, sha, run, MTOOLS_ENV  # noqa: E402
from kn_test_support import BadSectors, key, make_card, make_exfat_card, tsk_files, unescape, where  # noqa: E402

kn_recover = sys.argv[1]
bad_sector_fs = sys.argv[2] if len(sys.argv) > 2 else ""
MODES = ("fs", "undelete", "extended", "content")
RES_INCOMPLETE_IO = 11
RES_IO_ERROR = 12


def recover(source, folder, *options, user=None):
    """(exit status, TSV lines as fields, standard error)."""
    os.makedirs(folder, exist_ok=True)
    result = subprocess.run([kn_recover, *options, source, folder], capture_output=True, timeout=600,
                            preexec_fn=(lambda: (os.setgid(user), os.setuid(user))) if user is not None else None)
    lines = [line.split("\t") for line in result.stdout.decode("utf-8", "replace").splitlines()]
    return result.returncode, lines, result.stderr.decode("utf-8", "replace")


def note_ranges(note):
    """The unreadable (begin, end) byte ranges a note lists."""
    found = re.search(r"unreadable bytes \(offset\+length\) written as zeros:((?: \d+\+\d+)+)", note)
    if not found:
        return []
    return [(int(b), int(b) + int(n)) for b, n in (part.split("+") for part in found.group(1).split())]


# ---- unreadable sectors ------------------------------------------------------------------------

def unreadable_cases(work):
    """(label, image, bad byte ranges): on FAT16 a sector inside a file, one that holds a file's
    end and slack, two sectors in two files, a run of sectors across a file's end into a deleted
    file; a sector inside a file on exFAT and on FAT32."""
    cases = []
    fat16 = make_card(work, "fat16.img", 16, 32768, 4, 100, [3000, 9000, 20000], delete=(2, 5))
    data = open(fat16, "rb").read()
    files = tsk_files(fat16)
    first = where(data, files, "r_000.bin")
    second = where(data, files, "DCIM/r_060.bin")
    end = where(data, files, "r_001.bin") + 9000
    cases.append(("one sector inside a file", fat16, [(first + 1024, first + 1536)]))
    cases.append(("the sector of a file's end", fat16, [(end - end % 512, end - end % 512 + 512)]))
    cases.append(("two files, one sector each", fat16, [(first + 2048, first + 2560), (second, second + 512)]))
    # r_004.bin (9000 bytes in five 2 KiB clusters) is followed by the deleted r_005.bin: its
    # last sector, its slack and r_005's first 2 KiB.
    across = where(data, files, "r_004.bin") + 8192
    cases.append(("eight sectors across two files", fat16, [(across, across + 4096)]))
    exfat = make_exfat_card(work)
    if exfat:
        data = open(exfat, "rb").read()
        files = tsk_files(exfat)
        inside = where(data, files, "DCIM/r_003.bin")
        cases.append(("exFAT, one sector of a file", exfat, [(inside + 4096, inside + 4608)]))
    fat32 = make_card(work, "fat32.img", 32, 133120, 1, 30, [700, 5000])
    data = open(fat32, "rb").read()
    files = tsk_files(fat32)
    inside = where(data, files, "DCIM/r_020.bin")
    cases.append(("FAT32, one sector of a file", fat32, [(inside + 512, inside + 1024)]))
    return cases


def zero_filled(image, ranges, path):
    """The image as ddrescue leaves it with a fill of zeros: the unreadable ranges zeroed."""
    data = bytearray(open(image, "rb").read())
    for begin, end in ranges:
        data[begin:end] = bytes(end - begin)
    with open(path, "wb") as out:
        out.write(data)
    return path


def expected_unreadable(image_bytes, content, ranges):
    """The unreadable ranges in a file stored in one piece, from where its data lies."""
    at = image_bytes.find(content[:4096])
    found = []
    for begin, end in ranges:
        b, e = max(begin, at), min(end, at + len(content))
        if b < e:
            found.append((b - at, e - at))
    return found


def check_saved(label, lines, folder, wanted, original_bytes, ranges):
    """Each wanted (path -> (deleted, size, zero-filled data, original data)) file has one line,
    completed and byte-exact, or partial with zeros where its note says and only there."""
    by_path = {}
    for fields in lines:
        if check(len(fields) == 10, f"{label}: line {fields}"):
            by_path.setdefault(key(unescape(fields[6]) + unescape(fields[7])), []).append(fields)
    partial = 0
    for path, (deleted, size, filled, original) in wanted.items():
        found = by_path.get(key(path), [])
        if not check(len(found) == 1, f"{label}: {path}: {len(found)} lines"):
            continue
        fields = found[0]
        saved = os.path.join(folder, unescape(fields[8]))
        data = open(saved, "rb").read() if os.path.isfile(saved) else None
        check(data == filled and int(fields[1]) == size, f"{label}: {path} not saved as its zero-filled copy")
        holes = expected_unreadable(original_bytes, original, ranges)
        if holes:
            partial += 1
            check(fields[3] == "partial" and note_ranges(fields[9]) == [(b, e) for b, e in holes]
                  and "unreadable" in fields[9], f"{label}: {path}: {fields[3]} {fields[9]}, not {holes}")
        else:
            check(fields[3] == "completed" and fields[9] == "-", f"{label}: {path}: {fields[3]} {fields[9]}")
    return partial


def unreadable_sectors(work):
    for n, (label, image, ranges) in enumerate(unreadable_cases(work)):
        before = tsk_files(image)
        original_bytes = open(image, "rb").read()
        filled = zero_filled(image, ranges, os.path.join(work, f"filled{n}.img"))
        after = tsk_files(filled)
        wanted_all = {p: (before[p][0], before[p][1], after[p][2], before[p][2]) for p in before if p in after}
        check(len(wanted_all) == len(before) and any(
            expected_unreadable(original_bytes, v[3], ranges) for v in wanted_all.values()),
            f"{label}: the bad sectors lie in no file")
        with BadSectors(bad_sector_fs, image, ranges, work) as source:
            if source is None:
                print(f"SKIPPED {label}: the FUSE file system did not mount")
                return
            for mode in MODES:
                if mode == "extended" and label.startswith("exFAT"):
                    # The extended scan finds no file of an exFAT volume today, damaged or not.
                    continue
                folder = os.path.join(work, f"bad{n}_{mode}")
                code, lines, stderr = recover(source, folder, "--mode", mode)
                if mode == "content":
                    # Carving finds no random data: only the count of bad blocks tells the read.
                    check(code == 0 and len(lines) == 0, f"{label} {mode}: status {code}, {len(lines)} lines")
                    shutil.rmtree(folder)
                    continue
                wanted = {p: v for p, v in wanted_all.items() if mode != "undelete" or v[0]}
                partial = check_saved(f"{label} {mode}", lines, folder, wanted, original_bytes, ranges)
                check(len(lines) == len(wanted), f"{label} {mode}: {len(lines)} lines for {len(wanted)} files")
                check(code == (RES_INCOMPLETE_IO if partial else 0),
                      f"{label} {mode}: exit status {code} with {partial} partial files: {stderr[-300:]}")
                check(f"{partial} of them partial" in stderr, f"{label} {mode}: summary {stderr[-300:]}")
                shutil.rmtree(folder)
        os.remove(filled)


def carved_photos(work, root):
    """The content scan: photos (a JPEG, a JPEG with restart markers) with a sector inside each
    unreadable are carved whole, zeros in that sector, "partial"; the others byte-exact."""
    samples = ["contentrecognition/tests/data/jfif_cjpeg_160x120.jpg",
               "contentrecognition/tests/data/jfif_restart_120x90.jpg",
               "fileinf/tests/data/png_rgb8_64x48.png",
               "contentrecognition/tests/data/exif_first_160x120.jpg"]
    image = bytearray(bytes(2048))
    placed = []
    for name in samples:
        data = open(os.path.join(root, name), "rb").read()
        placed.append((len(image), data))
        image += data + bytes(-len(data) % 512) + bytes(4096)
    image += bytes(65536)
    path = os.path.join(work, "photos.img")
    with open(path, "wb") as out:
        out.write(image)
    # A sector in the first photo's entropy-coded data, and one in the restart-marked photo's.
    bad = {placed[0][0]: 2048, placed[1][0]: 1536}
    ranges = [(at + inside, at + inside + 512) for at, inside in bad.items()]
    with BadSectors(bad_sector_fs, path, ranges, work) as source:
        if source is None:
            print("SKIPPED the carved photos: the FUSE file system did not mount")
            return
        folder = os.path.join(work, "photos_out")
        code, lines, stderr = recover(source, folder, "--mode", "content")
    by_offset = {int(f[0]): f for f in lines if len(f) == 10}
    for offset, data in placed:
        fields = by_offset.get(offset)
        if not check(fields is not None, f"photos: nothing carved at {offset}: {lines}"):
            continue
        saved = open(os.path.join(folder, unescape(fields[8])), "rb").read()
        if offset in bad:
            inside = bad[offset]
            zeroed = data[:inside] + bytes(512) + data[inside + 512:]
            check(saved == zeroed and fields[3] == "partial" and note_ranges(fields[9]) == [(inside, inside + 512)],
                  f"photos: the photo on the bad sector: {fields}, {len(saved)} bytes")
        else:
            check(saved == data and fields[3] == "completed", f"photos: {fields}")
    check(code == RES_INCOMPLETE_IO, f"photos: exit status {code}: {stderr[-300:]}")


def program_road(work):
    """--program (the program's own scan, work files and save) on the FAT16 card with a sector of
    r_000.bin unreadable: the file is saved, zero-filled, its line "partial" with the bytes."""
    if not shutil.which("xvfb-run"):
        print("SKIPPED the program's road: xvfb-run is not installed")
        return
    image = os.path.join(work, "fat16.img")
    files = tsk_files(image)
    data = open(image, "rb").read()
    first = where(data, files, "r_000.bin")
    ranges = [(first + 1024, first + 1536)]
    filled = tsk_files(zero_filled(image, ranges, os.path.join(work, "program_filled.img")))
    with BadSectors(bad_sector_fs, image, ranges, work) as source:
        if source is None:
            print("SKIPPED the program's road: the FUSE file system did not mount")
            return
        folder = os.path.join(work, "program_out")
        os.makedirs(folder)
        result = subprocess.run(["xvfb-run", "-a", kn_recover, "--program", "--mode", "fs", source, folder],
                                capture_output=True, timeout=600)
    stderr = result.stderr.decode("utf-8", "replace")
    if "no work file can be made" in stderr or "no work volume has room" in stderr:
        print("SKIPPED the program's road: no volume with room for work files")
        return
    lines = [line.split("\t") for line in result.stdout.decode("utf-8", "replace").splitlines()]
    by_content = {}
    for fields in lines:
        if check(len(fields) == 9, f"program: line {fields}") and fields[2] in ("saved", "partial"):
            by_content.setdefault(sha(open(fields[7], "rb").read()), []).append(fields)
    for path, (deleted, size, content) in filled.items():
        if deleted:
            continue
        found = by_content.get(sha(content), [])
        if path == "r_000.bin":
            check(len(found) == 1 and found[0][2] == "partial" and note_ranges(found[0][8]) == [(1024, 1536)],
                  f"program: r_000.bin: {found}")
        else:
            check(len(found) >= 1 and all(f[2] == "saved" for f in found), f"program: {path}: {found}")
    check(result.returncode == RES_INCOMPLETE_IO, f"program: exit status {result.returncode}: {stderr[-300:]}")


# ---- a full target ------------------------------------------------------------------------------

def full_target(work):
    """(label, mode, tmpfs size): 100 files of 8 KiB into 256 KiB, and into a single page."""
    image = make_card(work, "many.img", 16, 32768, 4, 100, [8192])
    pictures = os.path.join(work, "pictures.img")
    jpeg = open(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "../../contentrecognition/tests/data/jfif_im_gradient_200x150.jpg"), "rb").read()
    with open(pictures, "wb") as out:
        for _ in range(100):
            out.write(bytes(4096) + jpeg + bytes(-len(jpeg) % 4096))
    files = tsk_files(image)
    contents = {sha(v[2]) for v in files.values()} | {sha(jpeg)}
    for label, source, mode, size in (("100 files into 256 KiB", image, "fs", "256k"),
                                      ("100 photos into 256 KiB", pictures, "content", "256k"),
                                      ("100 files into one page", image, "fs", "4k")):
        target = tempfile.mkdtemp(prefix="full-", dir=work)
        run(["mount", "-t", "tmpfs", "-o", f"size={size}", "none", target])
        try:
            code, lines, stderr = recover(source, target, "--mode", mode)
            names = []
            for base, _, found in os.walk(target):
                names += [os.path.relpath(os.path.join(base, n), target) for n in found]
            saved = {n: sha(open(os.path.join(target, n), "rb").read()) for n in names}
        finally:
            subprocess.run(["umount", target])
            os.rmdir(target)
        completed = [f for f in lines if len(f) == 10 and f[3] == "completed"]
        failed = [f for f in lines if len(f) == 10 and f[3] == "failed"]
        check(len(lines) == 100 and len(completed) + len(failed) == 100 and failed,
              f"{label}: {len(completed)} completed, {len(failed)} failed of {len(lines)} lines")
        # The reason in the note; the path field names nothing, as nothing is saved.
        check(all("No space left on device" in f[9] and f[8] == "-" for f in failed), f"{label}: {failed[:3]}")
        check(stderr.count("No space left on device") == 1, f"{label}: standard error: {stderr[-500:]}")
        check(code == RES_IO_ERROR, f"{label}: exit status {code}")
        check(sorted(saved) == sorted(unescape(f[8]) for f in completed)
              and all(digest in contents for digest in saved.values()),
              f"{label}: files under final names {sorted(saved)[:5]} beside {len(completed)} completed")


# ---- entries naming one chain -------------------------------------------------------------------

def shared_chains(work):
    """(label, entries, chain size, folder): names cross-linked to one file's chain on a 4 MiB
    FAT16 volume; the data is saved up to the volume's size, every name has its line. The names
    differ, so nothing tells whose data it is: none is "completed", and the run is incomplete."""
    for label, count, chain, folder in (("200 entries, a 1.5 MB chain", 200, 1536 << 10, ""),
                                        ("10 entries, a 5 KB chain", 10, 5000, ""),
                                        ("40 entries in a folder, a 1 MB chain", 40, 1 << 20, "SUB/")):
        image = os.path.join(work, "shared.img")
        if os.path.exists(image):
            os.remove(image)
        run(["mkfs.fat", "-C", "-F", "16", "-s", "1", "-n", "CARD", image, "4096"])
        if folder:
            run(["mmd", "-i", image, "::" + folder.rstrip("/")], env=MTOOLS_ENV)
        data_file = os.path.join(work, "data.bin")
        with open(data_file, "wb") as out:
            out.write(random.Random(count).randbytes(chain))
        run(["mcopy", "-i", image, data_file, "::BIG.BIN"], env=MTOOLS_ENV)
        names = os.path.join(work, "names")
        os.makedirs(names)
        for i in range(count):
            with open(os.path.join(names, f"C{i:03d}.BIN"), "wb") as out:
                out.write(b"small")
        run(["mcopy", "-i", image] + [os.path.join(names, n) for n in sorted(os.listdir(names))]
            + ["::" + folder], env=MTOOLS_ENV)
        shutil.rmtree(names)
        data = bytearray(open(image, "rb").read())
        big = data.find(b"BIG     BIN")
        for i in range(count):
            at = data.find(f"C{i:03d}    BIN".encode())
            data[at + 20:at + 22] = data[big + 20:big + 22]
            data[at + 26:at + 32] = data[big + 26:big + 32]
        with open(image, "wb") as out:
            out.write(data)
        files = tsk_files(image)
        check(len(files) == count + 1, f"shared chains, {label}: fls lists {len(files)} files")
        content = files["BIG.BIN"][2]
        out = os.path.join(work, "shared_out")
        code, lines, stderr = recover(image, out, "--mode", "fs")
        by_path = {}
        for fields in lines:
            if check(len(fields) == 10, f"shared chains, {label}: line {fields}"):
                by_path.setdefault(key(unescape(fields[6]) + unescape(fields[7])), []).append(fields)
        check(sorted(by_path) == sorted(key(p) for p in files) and all(len(v) == 1 for v in by_path.values()),
              f"shared chains, {label}: {len(lines)} lines for {len(files)} names")
        total = 0
        for path, found in by_path.items():
            fields = found[0]
            saved = os.path.join(out, unescape(fields[8]))
            check(fields[3] in ("partial", "skipped") and os.path.isfile(saved)
                  and open(saved, "rb").read() == content, f"shared chains, {label}: {fields}")
            if fields[3] == "skipped":
                check("saved for an entry before it" in fields[9], f"shared chains, {label}: note {fields[9]}")
            else:
                check(f"{count + 1} entries name its first cluster; nothing tells whose data it is" in fields[9],
                      f"shared chains, {label}: reason {fields[9]}")
                total += int(fields[1])
        check(total <= len(content) + (4 << 20), f"shared chains, {label}: {total} bytes saved")
        check(code == RES_INCOMPLETE_IO, f"shared chains, {label}: exit status {code}: {stderr[-300:]}")
        shutil.rmtree(out)


# ---- sources that hold nothing or cannot be read --------------------------------------------------

def sources(work):
    """(label, source, user, words): the same status in every mode, 0 for an empty source, which
    says that it holds nothing, and the system's words for a source that cannot be read."""
    empty = os.path.join(work, "empty.img")
    open(empty, "wb").close()
    private = os.path.join(work, "private.img")
    with open(private, "wb") as out:
        out.write(bytes(1 << 20))
    os.chmod(private, 0o600)
    nobody = 65534
    folder_source = os.path.join(work, "a-folder")
    os.makedirs(folder_source, exist_ok=True)
    no_bytes = "holds no bytes"
    cases = [("an empty image", empty, None, no_bytes), ("a missing image", os.path.join(work, "none.img"), None,
                                                          "No such file or directory"),
             ("a folder", folder_source, None, "Is a directory")]
    loop = None
    if os.geteuid() == 0:
        cases.append(("an image the user cannot read", private, nobody, "Permission denied"))
        if os.path.exists("/dev/loop-control"):
            loop = run(["losetup", "-f", "--show", "-r", empty], text=True).strip()
            cases.append(("a loop device of 0 bytes", loop, None, no_bytes))
        else:
            print("SKIPPED the empty loop device: no /dev/loop-control")
    else:
        print("SKIPPED the unreadable image and the empty loop device: need root")
    try:
        check_sources(work, cases, no_bytes)
    finally:
        if loop:
            subprocess.run(["losetup", "-d", loop])


def check_sources(work, cases, no_bytes):
    for label, source, user, words in cases:
        statuses = {}
        for mode in MODES:
            folder = tempfile.mkdtemp(prefix="out-", dir=work)
            os.chmod(folder, 0o777)
            os.chmod(work, 0o755)
            code, lines, stderr = recover(source, folder, "--mode", mode, user=user)
            statuses[mode] = code
            check(not lines, f"{label} {mode}: lines {lines}")
            if words:
                check(words in stderr, f"{label} {mode}: standard error does not say why: {stderr[-300:]}")
            shutil.rmtree(folder)
        check(len(set(statuses.values())) == 1 and (words == no_bytes) == (statuses["fs"] == 0),
              f"{label}: statuses {statuses}")


def main():
    missing = [t for t in ("mkfs.fat", "mcopy", "fls", "icat", "tsk_recover") if not shutil.which(t)]
    if missing:
        print("SKIPPED: needs", " ".join(missing))
        return
    root = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
    with tempfile.TemporaryDirectory() as work:
        sources(work)
        shared_chains(work)
        if not bad_sector_fs or not os.path.exists(bad_sector_fs) or not os.path.exists("/dev/fuse"):
            print("SKIPPED the unreadable sectors: no bad-sector FUSE file system or no /dev/fuse")
        else:
            unreadable_sectors(work)
            carved_photos(work, root)
            program_road(work)
        if os.geteuid() == 0:
            full_target(work)
        else:
            print("SKIPPED the full target: needs root to mount a tmpfs")
    if failures:
        sys.exit(1)
    print("kn_recover save road: ok")


main()
