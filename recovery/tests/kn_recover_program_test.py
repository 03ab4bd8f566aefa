#!/usr/bin/env python3
"""kn_recover --program: the recovery program's own road (controller, tick, scan thread, save
queue) on an X server of the test's own. A FAT32 volume made with mkfs.fat and mtools (nested folders, deleted
files) is read as an image and, as root, through a read-only loop device: the files land in
"<FOLDER>/<YYYY-MM-DD HH.MM>[ (n)]/<category>" with the bytes of the originals (content scan)
or of icat (file-system scan), and the source keeps its sha256. A save folder on a tmpfs of its
own is filled by copies; on a small tmpfs the run ends with out of space (29) unless a retry
folder is given, which then takes the rest. A full or read-only save folder: every file has its line, and with a retry folder
every file reaches it. A volume whose names were patched to "../x" and the
like puts nothing outside FOLDER. Office documents placed in a plain image come back under their
own types' names and extensions (ODT, not the SXC or ZIP the scan alone would say). Deleted short
entries, their first character lost, are saved under one name on this road and the plain one.
Stopped while its read of the source is held (the bad-sector FUSE file's --hold-at), before any
file is found and after dozens: a stop is a stop (status 3), and the stop that ends the scan
leaves the save of what it found whole; a stop during the save ends it, each file not saved yet
"cancelled"; stopped at points of the save, or while a large copy waits for a held read (the
copy cut short), each file has one line with its type and the summary counts the lines. The
first line gives an image's own size and a loop device as the plain road names it; a failed line
names no saved path. Empty files, present and deleted, are saved empty, each with its line. Two
runs at once into one FOLDER each take a scan folder of their own. A card on a loop device
mounted through exfat-fuse gives its warning on all three roads, read as the device and as the
image file behind it.

usage: kn_recover_program_test.py KN_RECOVER REPOSITORY_ROOT [BAD_SECTOR_FS]
Exit status 77 (with the reason) when a tool or a work volume is missing.
"""
import hashlib
import os
import re
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

kn_recover, root = sys.argv[1], sys.argv[2]
bad_sector_fs = sys.argv[3] if len(sys.argv) > 3 else ""
SAMPLES = {
    "DCIM/100CANON/IMG_0001.JPG": "contentrecognition/tests/data/jfif_cjpeg_160x120.jpg",
    "DCIM/100CANON/IMG_0002.JPG": "contentrecognition/tests/data/jfif_im_gradient_200x150.jpg",
    "DCIM/100CANON/ANIM.GIF": "fileinf/tests/data/gif89_64x48.gif",
    "DOCS/OLD/DEEP/picture.png": "fileinf/tests/data/png_rgb8_64x48.png",
    "DOCS/palette.png": "fileinf/tests/data/png_pal_32x24.png",
    "DOCS/OLD/small.gif": "fileinf/tests/data/gif87_30x20.gif",
}
DELETED = ["DCIM/100CANON/IMG_0002.JPG", "DOCS/OLD/small.gif"]
# Documents the content scan finds as ZIP archives (recovery/tests/data/types), with the type
# identification gives them, by its description.
OFFICE = [("document.docx", "Microsoft Word Document (Open XML)"), ("workbook.xlsx", "Microsoft Excel Workbook (Open XML)"),
          ("slides.pptx", "Microsoft PowerPoint Presentation (Open XML)"), ("document.odt", "OpenDocument Text"),
          ("workbook.ods", "OpenDocument Spreadsheet"), ("slides.odp", "OpenDocument Presentation"),
          ("sheet.sxc", "OpenOffice Calc Spreadsheet")]
SCAN_FOLDER = re.compile(r"^\d{4}-\d\d-\d\d \d\d\.\d\d( \(\d+\))?$")
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")
failures = []
checks = 0


def check(condition, what):
    global checks
    checks += 1
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def sha(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


def tool(*arguments, **kwargs):
    return subprocess.run(list(arguments), check=True, capture_output=True, **kwargs).stdout


def make_volume(image, work):
    tool("mkfs.fat", "-C", "-F", "32", "--invariant", "-i", "1234ABCD", "-n", "CARD", image, str(48 * 1024))
    for folder in ("DCIM", "DCIM/100CANON", "DOCS", "DOCS/OLD", "DOCS/OLD/DEEP"):
        tool("mmd", "-i", image, "::" + folder, env=MTOOLS_ENV)
    for name, sample in SAMPLES.items():
        tool("mcopy", "-i", image, os.path.join(root, sample), "::" + name, env=MTOOLS_ENV)
    # Data no content type knows: only the file-system scan finds it.
    big = os.path.join(work, "big.bin")
    with open(big, "wb") as out:
        out.write(random.Random(7).randbytes(300 * 1024))
    tool("mcopy", "-i", image, big, "::DOCS/OLD/DEEP/big.bin", env=MTOOLS_ENV)
    for name in DELETED:
        tool("mdel", "-i", image, "::" + name, env=MTOOLS_ENV)


def office_image(path):
    """The office documents one after another at sector starts, zeros between them; returns
    sha256 -> (type name, extension) of each."""
    image = bytearray(8 * 512)
    expected = {}
    for name, type_name in OFFICE:
        with open(os.path.join(root, "recovery/tests/data/types", name), "rb") as data:
            document = data.read()
        expected[hashlib.sha256(document).hexdigest()] = (type_name, os.path.splitext(name)[1])
        image += document + bytes(-len(document) % 512) + bytes(4 * 512)
    image += bytes(64 * 512)
    with open(path, "wb") as out:
        out.write(image)
    return expected


def icat_hashes(image):
    """sha256 of every regular file fls lists (present and deleted), read with icat."""
    hashes = set()
    for line in tool("fls", "-r", "-p", image).decode("utf-8", "surrogateescape").splitlines():
        m = re.match(r"r/r (\* )?(\d+):\t", line)
        if m:
            data = tool("icat", image, m.group(2))
            if data:
                hashes.add(hashlib.sha256(data).hexdigest())
    return hashes


class Display:
    """An Xvfb server of this test's own on a free display (what xvfb-run gives a user, without
    its shared temporary files), stopped at the end."""

    def __enter__(self):
        self.server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        number = self.server.stdout.readline().decode().strip()
        if not number.isdigit():
            self.server.kill()
            print("Xvfb did not start")
            sys.exit(77)
        os.environ["DISPLAY"] = ":" + number
        return self

    def __exit__(self, *exception):
        self.server.terminate()
        self.server.wait()


def program(source, folder, *options, env=None, umask=None):
    result = subprocess.run([kn_recover, "--program", *options, source, folder], capture_output=True, timeout=600,
                            env=env, preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)
    stderr = result.stderr.decode("utf-8", "replace")
    if "no work file can be made" in stderr or "no work volume has room" in stderr:
        print("this machine has no fixed volume with room for work files:", stderr[-300:])
        sys.exit(77)
    lines = [line.split("\t") for line in result.stdout.decode("utf-8", "surrogateescape").splitlines()]
    return result.returncode, lines, stderr


def saved(lines, folder, what):
    """The saved targets, each checked to lie in a scan folder (and a category) below folder."""
    targets = []
    for fields in lines:
        check(len(fields) == 9, f"{what}: line {fields}")
        if len(fields) != 9 or fields[2] != "saved":
            continue
        target = fields[7]
        relative = os.path.relpath(os.path.realpath(target), os.path.realpath(folder))
        parts = relative.split(os.sep)
        check(not relative.startswith("..") and len(parts) == 3 and SCAN_FOLDER.match(parts[0]),
              f"{what}: {target} is not <FOLDER>/<scan folder>/<category>/<name>")
        check(os.path.isfile(target), f"{what}: {target} is missing")
        targets.append(target)
    return targets


def tmpfs(folder, size):
    os.makedirs(folder, exist_ok=True)
    return subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "kn_test", folder],
                          capture_output=True).returncode == 0


def exfat_card(image, work):
    """An 8 MiB exFAT card filled through exfat-fuse on a loop device; False when this machine
    has no exfat-fuse or FUSE."""
    if not shutil.which("mount.exfat-fuse") or not shutil.which("mkfs.exfat") or not os.path.exists("/dev/fuse"):
        return False
    with open(image, "wb") as out:
        out.truncate(8 << 20)
    tool("mkfs.exfat", "-c", "4K", "-L", "CARD", image)
    loop = tool("losetup", "-f", "--show", image).decode().strip()
    mount = tempfile.mkdtemp(prefix="exfat-", dir=work)
    try:
        tool("mount.exfat-fuse", loop, mount, timeout=60)
        try:
            rng = random.Random(8)
            os.makedirs(os.path.join(mount, "DCIM", "100CARD"))
            for i in range(4):
                with open(os.path.join(mount, "DCIM", "100CARD", f"IMG_{i:04d}.JPG"), "wb") as out:
                    out.write(rng.randbytes(3000 + 4096 * i))
            for name, size in (("one.txt", 1), ("notes.txt", 4097), ("gone.bin", 9000)):
                with open(os.path.join(mount, name), "wb") as out:
                    out.write(rng.randbytes(size))
            os.remove(os.path.join(mount, "gone.bin"))
        finally:
            subprocess.run(["umount", mount], timeout=60)
    finally:
        subprocess.run(["losetup", "-d", loop])
        os.rmdir(mount)
    return True


def exfat_files(image):
    """path -> sha256 of every regular file fls lists (present and deleted), read with icat."""
    files = {}
    for line in tool("fls", "-r", "-p", image).decode("utf-8", "surrogateescape").splitlines():
        m = re.match(r"r/r (\* )?(\d+):\t(.*)$", line)
        if m and not m.group(3).startswith("$") and "(Volume Label Entry)" not in m.group(3):
            files[m.group(3)] = hashlib.sha256(tool("icat", image, m.group(2))).hexdigest()
    return files


def full_tmpfs(folder):
    """A small tmpfs filled to the last byte; False when none can be mounted."""
    if not tmpfs(folder, "256k"):
        return False
    filler = os.open(os.path.join(folder, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        while os.write(filler, bytes(4096)) > 0:
            pass
    except OSError:
        pass
    finally:
        os.close(filler)
    return True


def read_only_tmpfs(folder):
    os.makedirs(folder, exist_ok=True)
    return subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=1m", "kn_test", folder],
                          capture_output=True).returncode == 0


def save_folder_faults(image, work, on_volume):
    """A save folder that is full, or read-only: every file gets exactly one line; answered no
    (no other folder given), the run stops with out of space (29) or access denied (5) and
    every file not saved says so; with another folder, every file reaches it, also those
    queued behind the first failure, and the run ends with 0."""
    cases = [("a full folder", full_tmpfs, False, 29), ("a full folder, another folder given", full_tmpfs, True, 0),
             ("a read-only folder", read_only_tmpfs, False, 5),
             ("a read-only folder, another folder given", read_only_tmpfs, True, 0)]
    for label, make, retry, status in cases:
        folder = os.path.join(work, "faulty")
        other = os.path.join(work, "other-" + label.replace(" ", "-").replace(",", ""))
        if not make(folder):
            print(f"skipped {label}: no tmpfs can be mounted here")
            return
        try:
            options = ["--mode", "fs"] + (["--retry-folder", other] if retry else [])
            if retry:
                os.mkdir(other)
            code, lines, stderr = program(image, folder, *options)
            check(code == status, f"{label}: exit {code}, not {status}: {stderr[-400:]}")
            check(all(len(f) == 9 for f in lines), f"{label}: lines {lines}")
            named = [f[5] + f[6] for f in lines if len(f) == 9]
            check(len(named) == len(set(named)) == len(on_volume),
                  f"{label}: {len(named)} lines for {len(on_volume)} files: {sorted(named)}")
            if retry:
                targets = saved(lines, other, label)
                check({sha(t) for t in targets} == on_volume and len(targets) == len(on_volume),
                      f"{label}: {len(targets)} of {len(on_volume)} files reached the other folder")
            else:
                check(all(f[2] == "failed" and f[3] == str(status) for f in lines if len(f) == 9),
                      f"{label}: lines {[f[2:4] for f in lines]}")
                check(all(f[8] != "-" for f in lines if len(f) == 9), f"{label}: a failed line without its reason")
                check(all(f[7] == "-" for f in lines if len(f) == 9), f"{label}: a failed line names a saved path")
        finally:
            subprocess.run(["umount", "-l", folder])


# A deleted short entry's name as it shows ("?" for the lost first character) -> the name both
# roads save it under: "_", or the camera's letter back where the rest is plain.
DELETED_SAVED = {"?MG_0001.JPG": "IMG_0001.JPG", "?SC01234.JPG": "DSC01234.JPG", "?VI_0002.AVI": "AVI_0002.AVI",
                 "?ONG.MP3": "_ONG.MP3", "?AM_0001.JPG": "_AM_0001.JPG"}


def deleted_names(work):
    """Deleted entries of a card (fat_name_images.py) are saved under one name on the plain road
    and on the program's, where the program's may only take a number against a name taken."""
    image = os.path.join(work, "deleted.img")
    made = subprocess.run([sys.executable, os.path.join(root, "recovery/tests/fat_name_images.py"), "deleted",
                           image, os.path.join(root, SAMPLES["DCIM/100CANON/IMG_0001.JPG"])], capture_output=True)
    if not check(made.returncode == 0, f"the deleted image: {made.stdout[-300:]} {made.stderr[-300:]}"):
        return
    plain_out = os.path.join(work, "deleted-plain")
    result = subprocess.run([kn_recover, "--mode", "fs", image, plain_out], capture_output=True, timeout=600)
    check(result.returncode == 0, f"deleted, plain road: exit {result.returncode}: {result.stderr[-400:]}")
    plain = {}
    for fields in result.stdout.decode("utf-8", "surrogateescape").splitlines():
        fields = fields.split("\t")
        if len(fields) == 10 and fields[4] == "deleted":
            plain[fields[7]] = os.path.basename(fields[8])
    out = os.path.join(work, "deleted-program")
    os.mkdir(out)
    code, lines, stderr = program(image, out, "--mode", "fs")
    check(code == 0, f"deleted, program's road: exit {code}: {stderr[-400:]}")
    saved(lines, out, "deleted")
    own = {f[6]: re.sub(r" \(\d+\)(?=\.[^.]*$)", "", os.path.basename(f[7]))
           for f in lines if len(f) == 9 and f[4] == "deleted" and f[2] == "saved"}
    check(plain == DELETED_SAVED, f"deleted, plain road: saved {plain}, not {DELETED_SAVED}")
    check(own == DELETED_SAVED, f"deleted, program's road: saved {own}, not {DELETED_SAVED}")
    for name in DELETED_SAVED.values():
        check(os.path.isfile(os.path.join(plain_out, "DCIM", name)), f"deleted, plain road: DCIM/{name} is missing")


def empty_files(work):
    """Empty files, present and deleted, in the root and in a folder, have their lines on this road
    as on the plain one: saved as empty files, exit 0, in --mode fs and undelete."""
    image = os.path.join(work, "empty.img")
    tool("mkfs.fat", "-C", "-F", "12", "-n", "CARD", image, "2048")
    tool("mmd", "-i", image, "::DOCS", env=MTOOLS_ENV)
    empty = os.path.join(work, "empty.txt")
    open(empty, "wb").close()
    for name in ("EMPTY.TXT", "DOCS/Empty note.txt", "GONE.TXT", "DOCS/GONE.TXT"):
        tool("mcopy", "-i", image, empty, "::" + name, env=MTOOLS_ENV)
    tool("mcopy", "-i", image, os.path.join(root, SAMPLES["DOCS/palette.png"]), "::DOCS/palette.png", env=MTOOLS_ENV)
    for name in ("GONE.TXT", "DOCS/GONE.TXT"):
        tool("mdel", "-i", image, "::" + name, env=MTOOLS_ENV)
    wanted = {("", "EMPTY.TXT", "present"), ("DOCS/", "Empty note.txt", "present"), ("", "?ONE.TXT", "deleted"),
              ("DOCS/", "?ONE.TXT", "deleted")}
    for mode in ("fs", "undelete"):
        out = os.path.join(work, "empty-" + mode)
        os.mkdir(out)
        code, lines, stderr = program(image, out, "--mode", mode)
        check(code == 0, f"empty files, {mode}: exit {code}: {stderr[-400:]}")
        saved(lines, out, "empty files")
        found = {(f[5], f[6], f[4]) for f in lines if len(f) == 9 and f[0] == "0" and f[2] == "saved"
                 and os.path.isfile(f[7]) and os.path.getsize(f[7]) == 0}
        check(found == {w for w in wanted if mode == "fs" or w[2] == "deleted"},
              f"empty files, {mode}: saved empty {sorted(found)}: {lines}")


class HeldSource:
    """The image served as <folder>/disk through the bad-sector FUSE file, its first read of one
    byte held until release; held() waits (without a timer) until that read comes, or the run
    ends first, and answers whether it came."""

    def __init__(self, image, held_at, folder):
        self.folder, self.fifo, self.release_fd, self.ended = folder, folder + ".hold", None, None
        os.mkdir(folder)
        os.mkfifo(self.fifo)
        self.ok = subprocess.run([bad_sector_fs, "--hold-at", f"{held_at}:{self.fifo}", image, "0-0", folder],
                                 capture_output=True).returncode == 0

    def held(self, process):
        # A run that ends first opens the FIFO for reading itself, so that the wait ends.
        def unblock():
            process.wait()
            if self.release_fd is None:
                self.ended = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        threading.Thread(target=unblock, daemon=True).start()
        self.release_fd = os.open(self.fifo, os.O_WRONLY)
        return process.poll() is None and self.ended is None

    def release(self):
        for descriptor in (self.release_fd, self.ended):
            if descriptor is not None:
                os.close(descriptor)
        self.release_fd = self.ended = None

    def __enter__(self):
        return os.path.join(self.folder, "disk") if self.ok else None

    def __exit__(self, *exception):
        self.release()
        if self.ok and subprocess.run(["fusermount3", "-u", self.folder], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", self.folder])


def stopped_runs(work):
    """Stopped while the scan's read of byte 24 MiB is held (far past the read-ahead, so that
    what lies before was scanned and copied): before any file, the run still ends as stopped (3);
    after 200 pictures (their save outlasts a tick of the program), every picture the scan kept
    is saved, as the message says, and none is "not saved". The images end inside a block: the
    first line gives their own size."""
    if not bad_sector_fs or not os.path.exists(bad_sector_fs) or not os.path.exists("/dev/fuse") \
            or os.geteuid() != 0:
        print("skipped the stopped runs: they need root, /dev/fuse and the bad-sector FUSE file system")
        return
    pictures = [open(os.path.join(root, SAMPLES[name]), "rb").read() for name in sorted(SAMPLES)]
    held_at, size = 24 << 20, (32 << 20) + 333
    cases = [("SIGINT before the first file", signal.SIGINT, 0), ("SIGTERM before the first file", signal.SIGTERM, 0),
             ("SIGINT after 200 pictures", signal.SIGINT, 200)]
    for n, (label, signal_number, count) in enumerate(cases):
        image = os.path.join(work, f"stopped{n}.img")
        with open(image, "wb") as out:
            for i in range(count):
                out.seek(4096 + i * 32768)
                out.write(pictures[i % len(pictures)])
            # A picture past the held read, which the stopped scan never reaches.
            out.seek(held_at + (4 << 20))
            out.write(pictures[0])
            out.truncate(size)
        out_folder = os.path.join(work, f"stopped{n}-out")
        os.mkdir(out_folder)
        held = HeldSource(image, held_at, os.path.join(work, f"held{n}"))
        with held as source:
            if source is None:
                print(f"skipped {label}: the FUSE file system did not mount")
                return
            process = subprocess.Popen([kn_recover, "--program", source, out_folder], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True)
            errors = []
            reached = held.held(process)
            check(reached, f"{label}: the scan never reached the held read")
            if reached:
                process.send_signal(signal_number)
                # The read goes on once the run has heard the stop: the scan ends there.
                for line in process.stderr:
                    errors.append(line)
                    if "interrupted" in line:
                        break
            held.release()
            out, rest = process.communicate(timeout=600)
        err = "".join(errors) + rest
        lines = [line.split("\t") for line in out.splitlines()]
        check(process.returncode == 3, f"{label}: exit status {process.returncode}: {err[-400:]}")
        check(f"an image file of {size} bytes" in err, f"{label}: the first line: {err[:300]!r}")
        saved_lines = [f for f in lines if len(f) == 9 and f[2] == "saved"]
        check(all(len(f) == 9 and (f[2] == "saved" or f[8] == "its copy was cut short by the stop") for f in lines)
              and "not saved" not in out, f"{label}: lines {[f[2:4] + f[8:] for f in lines if f[2] != 'saved']}")
        summary = re.search(r"save result (\d+) .*: (\d+) saved, (\d+) failed or not saved, (\d+) cancelled of (\d+) kept",
                            err)
        # A copy the stop cut short is cancelled, and counted so.
        check(summary and summary[1] == "0" and summary[2] == str(len(saved_lines)) and summary[3] == "0"
              and summary[4] == str(len(lines) - len(saved_lines)) and summary[5] == str(len(lines)),
              f"{label}: {summary and summary[0]}: {err[-400:]}")
        if count:
            check(len(saved_lines) >= count - 3 and all(os.path.isfile(f[7]) for f in saved_lines),
                  f"{label}: {len(saved_lines)} of {count} pictures saved")


def pictures_card(work, file, count):
    """An 8 MiB image of `count` sample pictures, one every 32 KiB from 4 KiB on; answers its path."""
    pictures = [open(os.path.join(root, SAMPLES[name]), "rb").read() for name in sorted(SAMPLES)]
    image = os.path.join(work, file)
    with open(image, "wb") as out:
        for i in range(count):
            out.seek(4096 + i * 32768)
            out.write(pictures[i % len(pictures)])
        out.truncate(8 << 20)
    return image


def stopped_save(work):
    """SIGINT once the save of 200 pictures has begun (its first line read): the save stops, every
    picture has one line, saved (and there) or cancelled as not saved, none failed, the counts
    agree, and the run ends as stopped (3)."""
    image = pictures_card(work, "save-stopped.img", 200)
    out_folder = os.path.join(work, "save-stopped")
    os.mkdir(out_folder)
    with tempfile.TemporaryFile("w+") as errors:
        process = subprocess.Popen([kn_recover, "--program", image, out_folder], stdout=subprocess.PIPE,
                                   stderr=errors, text=True)
        first = process.stdout.readline()
        process.send_signal(signal.SIGINT)
        out = first + process.stdout.read()
        process.wait()
        errors.seek(0)
        err = errors.read()
    lines = [line.split("\t") for line in out.splitlines()]
    saved_lines = [f for f in lines if len(f) == 9 and f[2] == "saved" and os.path.isfile(f[7])]
    cancelled = [f for f in lines if len(f) == 9 and f[2:4] == ["cancelled", "3"] and f[7] == "-"
                 and f[8] == "not saved: saving was stopped"]
    check(process.returncode == 3 and len(lines) == 200 and len(saved_lines) + len(cancelled) == 200,
          f"a stopped save: exit status {process.returncode}, {len(saved_lines)} saved, {len(cancelled)} cancelled "
          f"of {len(lines)} lines: {[f[2:4] + f[8:] for f in lines if f not in saved_lines][:3]}: {err[-300:]}")
    check(re.search(rf"{len(saved_lines)} saved, 0 failed or not saved, {len(cancelled)} cancelled of 200 kept", err),
          f"a stopped save: the summary: {err[-300:]}")


def bitmap(width, height, rng):
    """A 24-bit Windows bitmap of random pixels."""
    row = (width * 3 + 3) // 4 * 4
    pixels = rng.randbytes(row * height)
    size = 54 + len(pixels)
    return (b"BM" + size.to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little") + (40).to_bytes(4, "little")
            + width.to_bytes(4, "little") + height.to_bytes(4, "little") + (1).to_bytes(2, "little")
            + (24).to_bytes(2, "little") + bytes(4) + len(pixels).to_bytes(4, "little") + bytes(16) + pixels)


def stops_at_points(work):
    """Stops at points of the save, counted by the lines it has printed, and one while a 10 MB
    bitmap's copy waits for a held read of the source (the copy is cut short): each file the scan
    found has exactly one line, with its type, and the summary's counts are the lines'."""
    if not bad_sector_fs or not os.path.exists(bad_sector_fs) or not os.path.exists("/dev/fuse") \
            or os.geteuid() != 0:
        print("skipped the stops at points: they need root, /dev/fuse and the bad-sector FUSE file system")
        return
    rng = random.Random(9)
    pictures = [open(os.path.join(root, SAMPLES[name]), "rb").read() for name in sorted(SAMPLES)]
    placed = [pictures[i % len(pictures)] for i in range(200)]
    large = bitmap(2048, 1700, rng)
    image = os.path.join(work, "points.img")
    at = 8 << 20
    with open(image, "wb") as out:
        for i, picture in enumerate(placed):
            out.seek(4096 + i * 32768)
            out.write(picture)
        out.seek(at)
        out.write(large)
        out.truncate(20 << 20)
    sizes = sorted([len(p) for p in placed] + [len(large)])
    for n, point in enumerate(("the copy held", 1, 60, 140)):
        out_folder = os.path.join(work, f"points{n}")
        os.mkdir(out_folder)
        held = HeldSource(image, at + (6 << 20) if point == "the copy held" else 1 << 60,
                          os.path.join(work, f"held-points{n}"))
        with held as source, tempfile.TemporaryFile("w+") as errors:
            if source is None:
                print("skipped the stops at points: the FUSE file system did not mount")
                return
            process = subprocess.Popen([kn_recover, "--program", source, out_folder], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE if point == "the copy held" else errors, text=True)
            out = ""
            if point == "the copy held":
                reached = held.held(process)
                check(reached, "stops at points: the copy never reached the held read")
                if reached:
                    process.send_signal(signal.SIGINT)
                    # The read goes on once the run has heard the stop.
                    for line in process.stderr:
                        errors.write(line)
                        if "interrupted" in line:
                            break
                held.release()
                errors.write(process.stderr.read())
            else:
                while len(out.splitlines()) < point and (line := process.stdout.readline()):
                    out += line
                process.send_signal(signal.SIGINT)
            out += process.stdout.read()
            process.wait()
            errors.seek(0)
            err = errors.read()
        lines = [line.split("\t") for line in out.splitlines()]
        label = f"stopped at {point}"
        # A stop after the save's last line stops nothing.
        check(process.returncode in ((3,) if point == "the copy held" else (0, 3)) and all(len(f) == 9 for f in lines),
              f"{label}: exit status {process.returncode}, lines {lines[:2]}: {err[-300:]}")
        lines = [f for f in lines if len(f) == 9]
        # Each file once: a line for each picture and the bitmap the scan reached, none twice.
        found = sorted(int(f[0]) for f in lines)
        check(found == sizes, f"{label}: lines for {len(found)} files of sizes {found[-3:]}, not {len(sizes)}")
        check(all(f[1] != "Unknown File" for f in lines),
              f"{label}: untyped lines {[f for f in lines if f[1] == 'Unknown File'][:2]}")
        counts = {status: sum(f[2] == status for f in lines) for status in ("saved", "failed", "cancelled")}
        summary = re.search(r"save result \d+ .*: (\d+) saved, (\d+) failed or not saved, (\d+) cancelled of (\d+) kept;", err)
        check(summary and [int(n) for n in summary.groups()] == [counts["saved"], counts["failed"], counts["cancelled"],
                                                                  len(lines)],
              f"{label}: the summary {summary and summary[0]} against lines {counts}")
        check(sum(len(names) for _, _, names in os.walk(out_folder)) == counts["saved"],
              f"{label}: the files saved are not the saved lines")


def two_at_once(work):
    """Two runs into one FOLDER at once, their scans in one minute (the first held at a read of its
    source until the second has ended): each saves every picture into a scan folder of its own,
    none failed as "there already"."""
    if not bad_sector_fs or not os.path.exists(bad_sector_fs) or not os.path.exists("/dev/fuse") \
            or os.geteuid() != 0:
        print("skipped two runs at once: they need root, /dev/fuse and the bad-sector FUSE file system")
        return
    image = pictures_card(work, "together.img", 12)
    held_at = 6 << 20
    out_folder = os.path.join(work, "together")
    os.mkdir(out_folder)
    held = HeldSource(image, held_at, os.path.join(work, "held-together"))
    with held as source:
        if source is None:
            print("skipped two runs at once: the FUSE file system did not mount")
            return
        first = subprocess.Popen([kn_recover, "--program", source, out_folder], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        reached = held.held(first)
        check(reached, "two at once: the first scan never reached the held read")
        runs = [program(image, out_folder)]
        held.release()
        out, err = first.communicate(timeout=600)
        runs.insert(0, (first.returncode, [line.split("\t") for line in out.decode("utf-8", "surrogateescape").splitlines()],
                        err.decode("utf-8", "replace")))
    folders = []
    for n, (code, lines, stderr) in enumerate(runs):
        targets = saved(lines, out_folder, f"two at once, run {n + 1}")
        check(code == 0 and len(targets) == len(lines) == 12,
              f"two at once, run {n + 1}: exit {code}, {len(targets)} of 12 saved: "
              f"{[f[2:4] + f[8:] for f in lines if f[2] != 'saved'][:3]} {stderr[-300:]}")
        folders.append({os.path.relpath(t, out_folder).split(os.sep)[0] for t in targets})
    check(len(folders[0]) == len(folders[1]) == 1 and folders[0] != folders[1],
          f"two at once: scan folders {folders}")


def mount_warnings(work):
    """An exFAT card on a loop device, mounted through exfat-fuse: the device, and the image file
    behind it under another name (a hard link), are read with a warning naming the mounted
    device and where, on the plain road, --work and --program; the image unmounted, none."""
    if os.geteuid() != 0 or not shutil.which("mount.exfat-fuse") or not shutil.which("mkfs.exfat") \
            or not os.path.exists("/dev/fuse"):
        print("skipped the mount warnings: they need root, exfat-fuse, mkfs.exfat and /dev/fuse")
        return
    image = os.path.join(work, "mounted.img")
    with open(image, "wb") as out:
        out.truncate(8 << 20)
    tool("mkfs.exfat", image)
    link = os.path.join(work, "same-card.img")
    os.link(image, link)
    loop = tool("losetup", "-f", "--show", image).decode().strip()
    mount = tempfile.mkdtemp(prefix="mounted-", dir=work)
    try:
        tool("mount.exfat-fuse", loop, mount, timeout=60)
        try:
            for source, warning in ((loop, f"kn_recover: warning: {loop} is mounted on {mount}; "),
                                    (link, f"kn_recover: warning: {loop} is mounted on {mount}, and {loop} maps {link}; ")):
                for road, arguments in (("plain", ["--list-only", source]),
                                        ("--work", ["--work", os.path.join(work, "mounted-work"), source]),
                                        ("--program", ["--program", source, os.path.join(work, "mounted-out")])):
                    result = subprocess.run([kn_recover, *arguments], capture_output=True, text=True, timeout=600)
                    check(result.returncode == 0 and result.stderr.count(warning) == 1,
                          f"mounted {source}, {road}: exit {result.returncode}, no warning {warning!r}: "
                          f"{result.stderr[-400:]!r}")
        finally:
            if subprocess.run(["umount", mount], capture_output=True).returncode != 0:
                subprocess.run(["umount", "-l", mount])
        result = subprocess.run([kn_recover, "--list-only", link], capture_output=True, text=True, timeout=600)
        check(result.returncode == 0 and "warning" not in result.stderr,
              f"the image unmounted: exit {result.returncode}: {result.stderr[-300:]!r}")
    finally:
        subprocess.run(["losetup", "-d", loop])
        os.rmdir(mount)


def main():
    missing = [t for t in ("Xvfb", "mkfs.fat", "mcopy", "mmd", "mdel", "fls", "icat") if not shutil.which(t)]
    if missing:
        print("needs", " ".join(missing))
        sys.exit(77)
    as_root = os.geteuid() == 0 and os.path.exists("/dev/loop-control")
    with Display(), tempfile.TemporaryDirectory(dir="/var/tmp") as work:
        image = os.path.join(work, "card.img")
        make_volume(image, work)
        before = sha(image)
        originals = {sha(os.path.join(root, sample)) for sample in SAMPLES.values()}
        on_volume = icat_hashes(image)

        # The content scan: every picture, deleted ones too, with the originals' bytes, sorted
        # into the category folder; a second run in the same minute takes " (2)".
        out = os.path.join(work, "content")
        os.mkdir(out)
        code, lines, stderr = program(image, out)
        check(code == 0, f"content: exit {code}: {stderr[-400:]}")
        targets = saved(lines, out, "content")
        check(sorted(sha(t) for t in targets) == sorted(originals),
              f"content: {len(targets)} files, not the {len(originals)} originals")
        check({os.path.basename(os.path.dirname(t)) for t in targets} == {"Pictures"}, "content: category folders")
        code, lines, stderr = program(image, out)
        check(code == 0, f"content again: exit {code}")
        folders = sorted(os.listdir(out))
        if len(folders) == 2 and folders[0][:16] == folders[1][:16]:
            check(folders[1] == folders[0] + " (2)", f"a second scan in one minute: {folders}")
        check(sha(image) == before, "the image changed")

        # Office documents carved from an image: each saved byte-exact under its own type's name
        # and extension, not as the ZIP archive the scan found.
        office = os.path.join(work, "office.img")
        expected = office_image(office)
        out = os.path.join(work, "office")
        os.mkdir(out)
        code, lines, stderr = program(office, out)
        check(code == 0, f"office: exit {code}: {stderr[-400:]}")
        saved(lines, out, "office")
        found = {sha(f[7]): (f[1], os.path.splitext(f[7])[1]) for f in lines if len(f) == 9 and f[2] == "saved"}
        check(found == expected, f"office: saved {sorted(found.values())}, not {sorted(expected.values())}")

        # The file-system scan: every file fls lists, with icat's bytes.
        out = os.path.join(work, "fs")
        os.mkdir(out)
        code, lines, stderr = program(image, out, "--mode", "fs")
        check(code == 0, f"fs: exit {code}: {stderr[-400:]}")
        targets = saved(lines, out, "fs")
        check({sha(t) for t in targets} == on_volume and len(targets) == len(on_volume),
              f"fs: {len(targets)} files against {len(on_volume)} of icat")
        check(sha(image) == before, "the image changed")

        if not as_root:
            print("skipped the loop device and tmpfs parts: they need root")
        else:
            # Through a read-only loop device.
            loop = tool("losetup", "-r", "-f", "--show", image).decode().strip()
            try:
                out = os.path.join(work, "loop")
                os.mkdir(out)
                code, lines, stderr = program(loop, out, "--mode", "fs")
                check(code == 0, f"loop: exit {code}: {stderr[-400:]}")
                # A card without a partition table, as the plain road names it.
                check(f"kn_recover: reading {loop}, a volume of {os.path.getsize(image)} bytes\n" in stderr,
                      f"loop: the first line: {stderr[:300]!r}")
                targets = saved(lines, out, "loop")
                check({sha(t) for t in targets} == on_volume, "loop: the files differ from icat's")
            finally:
                subprocess.run(["losetup", "-d", loop])
            check(sha(image) == before, "the image changed through the loop device")

            # Started through pkexec (PKEXEC_UID names an unprivileged user): the saved files and
            # the folders the program made belong to that user, with the ordinary modes.
            out = os.path.join(work, "owned")
            os.mkdir(out)
            code, lines, stderr = program(image, out, "--mode", "fs", env=dict(os.environ, PKEXEC_UID="65534"),
                                          umask=0o022)
            check(code == 0, f"owned: exit {code}: {stderr[-400:]}")
            targets = saved(lines, out, "owned")
            check(len(targets) == len(on_volume), f"owned: {len(targets)} files saved")
            for base, folders, names in os.walk(out):
                for name, mode in [(n, 0o755) for n in folders] + [(n, 0o644) for n in names]:
                    status = os.lstat(os.path.join(base, name))
                    check(status.st_uid == 65534 and status.st_mode & 0o7777 == mode,
                          f"owned: {name} is {status.st_uid}, {status.st_mode & 0o7777:04o}, not 65534, {mode:04o}")

            # A save folder on another file system: every file is a copy, the work files go.
            copies = os.path.join(work, "copies")
            if tmpfs(copies, "64m"):
                try:
                    code, lines, stderr = program(image, copies, "--mode", "fs")
                    check(code == 0, f"copies: exit {code}: {stderr[-400:]}")
                    targets = saved(lines, copies, "copies")
                    check({sha(t) for t in targets} == on_volume, "copies: the files differ from icat's")
                finally:
                    subprocess.run(["umount", "-l", copies])
            else:
                print("skipped the copies: no tmpfs can be mounted here")

            # A small save folder: the 300 KiB file does not fit.
            small = os.path.join(work, "small")
            if tmpfs(small, "256k"):
                try:
                    code, lines, stderr = program(image, small, "--mode", "fs")
                    check(code == 29, f"out of space answered no: exit {code}: {stderr[-400:]}")
                    check(any(f[2:4] == ["failed", "29"] for f in lines), "out of space: the failed file")
                    subprocess.run(["umount", "-l", small])
                    tmpfs(small, "256k")
                    other = os.path.join(work, "other")
                    os.mkdir(other)
                    code, lines, stderr = program(image, small, "--mode", "fs", "--retry-folder", other)
                    check(code == 0, f"out of space answered yes: exit {code}: {stderr[-400:]}")
                    targets = [f[7] for f in lines if f[2] == "saved"]
                    check({sha(t) for t in targets} == on_volume, "yes: every file saved")
                    check(any(t.startswith(other + "/") for t in targets)
                          and any(t.startswith(small + "/") for t in targets), "yes: the rest went to the new folder")
                finally:
                    subprocess.run(["umount", "-l", small])
            else:
                print("skipped out of space: no tmpfs can be mounted here")

            save_folder_faults(image, work, on_volume)

            # The extended scan of an exFAT card, also one whose main boot region is lost: every
            # file fls lists, once, with icat's bytes.
            card = os.path.join(work, "exfat.img")
            if exfat_card(card, work):
                files = exfat_files(card)
                check(len(files) == 7, f"exFAT: fls lists {sorted(files)}")
                lost = os.path.join(work, "exfat-lost.img")
                with open(card, "rb") as sound, open(lost, "wb") as out:
                    out.write(bytes(12 * 512) + sound.read()[12 * 512:])
                for label, source in (("exFAT extended", card), ("exFAT extended, main boot region lost", lost)):
                    out = os.path.join(work, label.replace(" ", "_").replace(",", ""))
                    os.mkdir(out)
                    code, lines, stderr = program(source, out, "--mode", "extended")
                    check(code == 0, f"{label}: exit {code}: {stderr[-400:]}")
                    targets = saved(lines, out, label)
                    paths = sorted(f[5] + f[6] for f in lines if len(f) == 9 and f[2] == "saved")
                    check(sorted(p.lower() for p in paths) == sorted(p.lower() for p in files),
                          f"{label}: saved {paths}, fls lists {sorted(files)}")
                    check(sorted(sha(t) for t in targets) == sorted(files.values()),
                          f"{label}: the files differ from icat's")
            else:
                print("skipped the exFAT card: exfat-fuse, mkfs.exfat or /dev/fuse is missing")

        # Names patched to "../x" and the like: nothing outside FOLDER.
        patched = os.path.join(work, "patched.img")
        made = subprocess.run([sys.executable, os.path.join(root, "recovery/tests/fat_name_images.py"), "patched",
                               patched], capture_output=True)
        check(made.returncode == 0, f"the patched image: {made.stdout[-300:]} {made.stderr[-300:]}")
        sandbox = os.path.join(work, "sandbox")
        out = os.path.join(sandbox, "out")
        os.makedirs(out)
        code, lines, stderr = program(patched, out, "--mode", "fs")
        check(code == 0, f"patched: exit {code}: {stderr[-400:]}")
        targets = saved(lines, out, "patched")
        check(len(targets) >= 7, f"patched: {len(targets)} files saved")
        check(os.listdir(sandbox) == ["out"], f"patched: beside FOLDER: {os.listdir(sandbox)}")
        inside = sum(len(files) for _, _, files in os.walk(out))
        check(inside == len(targets), f"patched: {inside} files below FOLDER, {len(targets)} saved")

        deleted_names(work)
        empty_files(work)
        stopped_runs(work)
        stopped_save(work)
        two_at_once(work)
        stops_at_points(work)
        mount_warnings(work)

    print("checked", checks, "conditions")
    print("FAILED" if failures else "passed")
    sys.exit(1 if failures else 0)


main()
