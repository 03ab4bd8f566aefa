"""What the kn_recover test scripts share: the sanitizer reports of every program they start, the
list of failed checks, checking, hashing, running a tool whose output is wanted, what The Sleuth Kit lists and reads of a volume, the escapes of a
line's fields, exFAT volumes mounted through exfat-fuse, and small FAT and exFAT cards of random
files."""

import atexit
import collections
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

failures = []
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def memory_folder(base="/dev/shm", room=2 << 30):
    """A memory file system with room for the scripts' cards and what they save, or None. Every
    saved file is synced: on a disk that a build beside keeps busy the scripts took four times as
    long as on a quiet one."""
    try:
        with open("/proc/self/mounts") as mounts:
            kind = {fields[1]: fields[2] for fields in (line.split() for line in mounts) if len(fields) > 2}
        space = os.statvfs(base)
    except OSError:
        return None
    if kind.get(base) != "tmpfs" or space.f_flag & (os.ST_RDONLY | os.ST_NOEXEC):
        return None
    if space.f_bavail * space.f_frsize < room or not os.access(base, os.W_OK | os.X_OK):
        return None
    return base


# A temporary folder the caller chose stays theirs.
if not os.environ.get("TMPDIR"):
    tempfile.tempdir = memory_folder()


SANITIZER_FRAME = re.compile(r"#[0-9]+ 0x[0-9a-f]+ +\((/[^+()]+)\+(0x[0-9a-f]+)\)")


def symbolised(report):
    """The report's frames "#3 0x... (/path/program+0x1f2e)" with their function and source line,
    as llvm-symbolizer reads them from the program; a frame it cannot read stays as it was."""
    places = SANITIZER_FRAME.findall(report)
    if not places:
        return report
    try:
        answer = subprocess.run(["llvm-symbolizer", "--no-inlines"], capture_output=True, text=True,
                                input="".join(f'"{module}" {offset}\n' for module, offset in places)).stdout
    except OSError:
        return report
    names = [f" in {block[0]} {block[1]}" if len(block) > 1 and block[0] != "??" else ""
             for block in (part.splitlines() for part in answer.split("\n\n"))]
    names = iter(names + [""] * len(places))
    return SANITIZER_FRAME.sub(lambda m: m.group(0) + next(names), report)


def sanitizer_reports():
    """Each report a started program (or its child) wrote since the last call, whole, naming the
    program and its process: (program, pid, text). Notes without an error are no reports."""
    folder = os.environ.get("KN_SANITIZER_REPORTS")
    if not folder or not os.path.isdir(folder):
        return []
    reports = []
    for name in sorted(os.listdir(folder)):
        if not name.startswith("report."):
            continue
        with open(os.path.join(folder, name), errors="replace") as report:
            report.seek(_seen.get(name, 0))
            text = report.read()
            _seen[name] = report.tell()
        if "ERROR: " in text or "runtime error" in text or "WARNING: ThreadSanitizer" in text:
            program, _, pid = name[len("report."):].rpartition(".")
            reports.append((program, pid, symbolised(text)))
    return reports


def _fail_on_sanitizer_reports():
    reports = sanitizer_reports()
    for program, pid, text in reports:
        print(f"FAILED: a sanitizer report of {program} (process {pid}):\n{text}")
    if _own_folder:
        shutil.rmtree(_own_folder, ignore_errors=True)
    if reports:
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(1)


# Every program the script starts, and every child of one, writes its sanitizer reports into a
# file of its own, unsymbolised (which takes no time: a process that ends while one of its threads
# reports still leaves the whole report), in one folder; a report fails the script at its end,
# whatever the exit statuses it checked. Under a test program that set this up already, the
# reports are that program's to check.
_seen = {}
_own_folder = None
if not os.environ.get("KN_SANITIZER_REPORTS"):
    _own_folder = tempfile.mkdtemp(prefix="kn_sanitizer_", dir=os.environ.get("TMPDIR") or "/tmp")
    # Open to all, as /tmp is: a child run as an ordinary user must still write its reports.
    os.chmod(_own_folder, 0o1777)
    os.environ["KN_SANITIZER_REPORTS"] = _own_folder
    _added = f"log_path={_own_folder}/report:log_exe_name=1:symbolize=0"
    for _name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
        os.environ[_name] = f"{os.environ[_name]}:{_added}" if os.environ.get(_name) else _added
    atexit.register(_fail_on_sanitizer_reports)


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)
    return condition


def sha(data):
    return hashlib.sha256(data).hexdigest()


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, **kwargs).stdout


FLS_LINE = re.compile(r"(\S)/(\S) (\* )?(\d+):\t(.*)$")


def fls_entries(image, offset=()):
    """Every entry `fls -r -p -l` lists, as (name type, deleted, inode, path, size). The long
    listing gives the size istat gives (the entry's metadata) for the whole volume in one run; a
    name never holds a tab (fls prints control characters as ^), so the seven fields after it
    (four times, size, group, owner) are split off from the right."""
    entries = []
    listing = run(["fls", "-r", "-p", "-l", *offset, image], text=True, errors="surrogateescape")
    for line in listing.splitlines():
        m = FLS_LINE.match(line)
        if m:
            path, *fields = m.group(5).rsplit("\t", 7)
            entries.append((m.group(2), m.group(3) is not None, m.group(4), path, int(fields[4])))
    return entries


def tsk_read(image, entries, offset=()):
    """The bytes The Sleuth Kit reads of each (deleted, inode, path, size) in entries, in their
    order. One tsk_recover run writes every present file through the walk of its data that icat
    takes; icat reads a deleted file, a path listed twice, and a file tsk_recover did not write
    whole (a name it cannot make, a chain that ends early). A path with a "." or ".." part would
    lead tsk_recover out of its folder: then icat reads every file."""
    listed = collections.Counter(path for _, _, path, _ in entries)
    bulk = any(not deleted for deleted, _, _, _ in entries) and not any(
        part in (".", "..") for path in listed for part in path.split("/"))
    with tempfile.TemporaryDirectory() as written:
        if bulk:
            subprocess.run(["tsk_recover", "-a", *offset, image, written], capture_output=True)
        contents = []
        for deleted, inode, path, size in entries:
            copy = os.path.join(written, path)
            if bulk and not deleted and listed[path] == 1 and os.path.isfile(copy) and os.path.getsize(copy) == size:
                with open(copy, "rb") as saved:
                    contents.append(saved.read())
            else:
                contents.append(subprocess.run(["icat", *offset, image, inode], capture_output=True).stdout)
        return contents


def unescape(field):
    return re.sub(r"\\x([0-9A-F]{2})", lambda m: chr(int(m.group(1), 16)), field).replace("\\\\", "\\")



def fls_files(image):
    """Every regular file fls lists, as (deleted, inode, path, size)."""
    return [(deleted, inode, path, size) for kind, deleted, inode, path, size in fls_entries(image)
            if kind == "r" and "(Volume Label Entry)" not in path and not path.startswith("$")]



def tsk_files(image):
    """Every regular file fls lists: path -> (deleted, size, data as The Sleuth Kit reads it)."""
    files = fls_files(image)
    return {path: (deleted, size, data) for (deleted, _, path, size), data in zip(files, tsk_read(image, files))}


# A JFIF header and a scan header: what a JPEG marker walk needs before entropy-coded data.
JPEG_HEAD = (b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
             b"\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00")


def jpeg_bytes(noise, size):
    """A photo of `size` bytes that a JPEG marker walk follows to its end: JPEG_HEAD, the noise
    (cut or padded) with no 0xFF as its entropy-coded data, and the end marker. A deleted photo's
    bytes are weighed by that walk, so a photo of bare noise would not be whole."""
    body = noise.translate(bytes.maketrans(b"\xff", b"\xfe"))[:size - len(JPEG_HEAD) - 2]
    return JPEG_HEAD + body.ljust(size - len(JPEG_HEAD) - 2, b"\x55") + b"\xff\xd9"


def key(path):
    """A path as both spell it: case folded, a deleted entry's lost first character alike."""
    return path.lower().replace("?", "_")


class BadSectors:
    """The image served through the FUSE file (the program bad_sector_fs) with the [begin, end)
    byte ranges unreadable, and its further options (--gone-at, --read-log); the served file's
    path, or None when it could not be mounted."""

    def __init__(self, program, image, ranges, work, options=()):
        self.mount = tempfile.mkdtemp(prefix="fuse-", dir=work)
        unreadable = ",".join(f"{b}-{e}" for b, e in ranges)
        mounted = subprocess.run([program, *options, image, unreadable, self.mount], capture_output=True, text=True)
        self.ok = mounted.returncode == 0
        self.why = mounted.stderr.strip()

    def __enter__(self):
        return os.path.join(self.mount, "disk") if self.ok else None

    def __exit__(self, *exception):
        if self.ok and subprocess.run(["fusermount3", "-u", self.mount], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", self.mount])
        os.rmdir(self.mount)


def loop_reason():
    if os.geteuid() != 0:
        return "needs root for loop devices"
    if not os.path.exists("/dev/loop-control") or not os.path.exists("/dev/fuse"):
        return "no /dev/loop-control or /dev/fuse"
    if not shutil.which("mount.exfat-fuse") or not shutil.which("mkfs.exfat"):
        return "exfat-fuse or mkfs.exfat is not installed"
    return None



class Mounted:
    """An exFAT image mounted through exfat-fuse on a loop device."""

    def __init__(self, image, work):
        self.device = run(["losetup", "-f", "--show", image], text=True).strip()
        self.folder = tempfile.mkdtemp(prefix="mount-", dir=work)
        try:
            run(["mount.exfat-fuse", self.device, self.folder], timeout=60)
        except Exception:
            subprocess.run(["losetup", "-d", self.device])
            raise

    def __enter__(self):
        return self.folder

    def __exit__(self, *exception):
        # On a busy machine the server may still be writing back when the first umount comes
        # ("target is busy"): the files must be whole in the image, so try again, bounded,
        # before detaching it lazily.
        deadline = time.monotonic() + 120
        while subprocess.run(["umount", self.folder], capture_output=True, timeout=60).returncode != 0:
            if not os.path.ismount(self.folder):
                break
            if time.monotonic() > deadline:
                subprocess.run(["umount", "-l", self.folder])
                break
            time.sleep(0.2)
        subprocess.run(["losetup", "-d", self.device])
        os.rmdir(self.folder)


def make_card(work, name, fat, sectors, cluster, count, sizes, delete=()):
    """A FAT volume with count random files r_NNN.bin of the given sizes (in turn), some deleted."""
    image = os.path.join(work, name)
    run(["mkfs.fat", "-C", "-F", str(fat), "-s", str(cluster), "-n", "CARD", image, str(sectors // 2)])
    rng = random.Random(name)
    folder = os.path.join(work, name + ".files")
    os.makedirs(folder)
    paths = []
    for i in range(count):
        path = os.path.join(folder, f"r_{i:03d}.bin")
        with open(path, "wb") as out:
            out.write(rng.randbytes(sizes[i % len(sizes)]))
        paths.append(path)
    run(["mmd", "-i", image, "::DCIM"], env=MTOOLS_ENV)
    run(["mcopy", "-i", image] + paths[: count // 2] + ["::"], env=MTOOLS_ENV)
    run(["mcopy", "-i", image] + paths[count // 2:] + ["::DCIM"], env=MTOOLS_ENV)
    for i in delete:
        run(["mdel", "-i", image, f"::r_{i:03d}.bin"], env=MTOOLS_ENV)
    return image


def make_exfat_card(work, name="exfat.img", megabytes=16, sizes=tuple(6000 + 4000 * i for i in range(8))):
    """An exFAT volume made by mkfs.exfat, random files r_NNN.bin of the given sizes written
    through exfat-fuse on a loop device (root), every second one in DCIM; None, saying why,
    where the machine cannot."""
    if os.geteuid() != 0 or not os.path.exists("/dev/loop-control"):
        print("SKIPPED the exFAT card: needs root and loop devices")
        return None
    if not shutil.which("mount.exfat-fuse") or not shutil.which("mkfs.exfat"):
        print("SKIPPED the exFAT card: exfat-fuse or mkfs.exfat is not installed")
        return None
    image = os.path.join(work, name)
    with open(image, "wb") as out:
        out.truncate(megabytes << 20)
    run(["mkfs.exfat", "-c", "4K", "-L", "CARD", image])
    device = run(["losetup", "-f", "--show", image], text=True).strip()
    mount = tempfile.mkdtemp(prefix="mount-", dir=work)
    try:
        run(["mount.exfat-fuse", device, mount], timeout=60)
        try:
            rng = random.Random(70)
            os.mkdir(os.path.join(mount, "DCIM"))
            for i, size in enumerate(sizes):
                with open(os.path.join(mount, "DCIM" if i % 2 else "", f"r_{i:03d}.bin"), "wb") as out:
                    out.write(rng.randbytes(size))
        finally:
            subprocess.run(["umount", mount], timeout=60)
    finally:
        subprocess.run(["losetup", "-d", device])
        os.rmdir(mount)
    return image


def where(image_bytes, files, path):
    """The byte offset of a file's data (stored in one piece) on the image."""
    at = image_bytes.find(files[path][2][:4096])
    assert at >= 0 and at % 512 == 0, path
    return at
