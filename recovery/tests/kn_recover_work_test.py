#!/usr/bin/env python3
"""kn_recover --work: the recovery program's road. Real JPEG, PNG and GIF files placed in an
image come back in private work files (folder 700, files 600) whose sha256 equal the folder
road's output, with identified types that agree with `file --mime-type`; each line names the
type and the state as the folder road's line for the same file does (the type's description, an
empty deleted field for a file found by its content, which no scan can know); the work files are
removed at exit unless --keep-work; the work folder's name is the scratch folder's with 16
hexadecimal digits of its own run (two runs never share one), and a link or (as root) another
user's folder planted at the scratch folder's name or at one of that form is neither written
through nor cleaned. A FAT card cut inside a file at an odd byte (mkfs.fat, mtools) gives the
plain road's lines (statuses and notes: the cut file partial, those past the end failed, never
cancelled), its first line, its losses and its exit status, with a rate over the bytes read. A
DIR on a volume with less free space than the work files keep is refused before anything is read
or made.

usage: kn_recover_work_test.py KN_RECOVER REPOSITORY_ROOT
"""
import hashlib
import os
import random
import re
import stat
import subprocess
import sys
import tempfile

kn_recover, root = sys.argv[1], sys.argv[2]
SAMPLES = [
    "contentrecognition/tests/data/jfif_cjpeg_160x120.jpg",
    "contentrecognition/tests/data/exif_first_160x120.jpg",
    "contentrecognition/tests/data/generic_im_cmyk_96x64.jpg",
    "fileinf/tests/data/png_rgb8_64x48.png",
    "fileinf/tests/data/png_pal_32x24.png",
    "fileinf/tests/data/gif89_64x48.gif",
    "fileinf/tests/data/gif87_30x20.gif",
    "contentrecognition/tests/data/jfif_im_gradient_200x150.jpg",
]
# Types by their descriptions, as the lines name them.
MIME = {"JFIF JPEG": "image/jpeg", "Exif JPEG": "image/jpeg", "Generic JPEG": "image/jpeg",
        "Portable Network Graphics": "image/png", "Graphics Interchange Format": "image/gif"}
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def sha(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


def make_image(path):
    rng = random.Random(3)
    image = bytearray(bytes(4 * 512))
    for name in SAMPLES:
        image += open(os.path.join(root, name), "rb").read()
        image += bytes(-len(image) % 512)
        for _ in range(rng.randint(3, 9)):
            image += b"Z" + bytes(rng.getrandbits(8) for _ in range(511))
    image += bytes(64 * 512)
    with open(path, "wb") as out:
        out.write(image)


def run(*arguments):
    result = subprocess.run([kn_recover, *arguments], capture_output=True)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def cut_card(work):
    """Twelve files of random data on a FAT16 card, which ends 333 bytes past the middle of the
    eighth: both roads in fs mode, line by line (the work file in place of the saved path, the
    identified type after the note), and the same status, first line and losses."""
    image = os.path.join(work, "cut.img")
    subprocess.run(["mkfs.fat", "-C", "-F", "16", "-s", "1", "-n", "CARD", image, "8192"], check=True, capture_output=True)
    rng = random.Random(12)
    contents = []
    for n in range(12):
        contents.append(rng.randbytes(40000 + 1000 * n))
        with open(os.path.join(work, f"F{n:02d}.BIN"), "wb") as out:
            out.write(contents[-1])
    subprocess.run(["mcopy", "-i", image] + [os.path.join(work, f"F{n:02d}.BIN") for n in range(12)] + ["::"],
                   check=True, env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    data = open(image, "rb").read()
    at = data.find(contents[7][:4096])
    with open(image, "wb") as out:
        out.write(data[:at + len(contents[7]) // 2 + 333])
    runs = {}
    for road, arguments in (("plain", ["--mode", "fs", image, os.path.join(work, "cut-out")]),
                            ("work", ["--mode", "fs", "--work", os.path.join(work, "cut-work"), image])):
        code, stdout, stderr = run(*arguments)
        lines = {}
        for fields in (line.split("\t") for line in stdout.splitlines()):
            # Every column but the saved path (and the work road's identified type).
            lines[fields[6] + fields[7]] = fields[:8] + fields[9:10]
        runs[road] = (code, lines, [line for line in stderr.splitlines()
                                    if line.startswith("kn_recover: incomplete:") or "reading" in line], stderr)
    plain, own = runs["plain"], runs["work"]
    statuses = sorted(fields[3] for fields in plain[1].values())
    check(plain[0] == 12 and statuses.count("failed") >= 4 and "partial" in statuses,
          f"the cut card, plain road: exit {plain[0]}, statuses {statuses}")
    check(own[:3] == plain[:3], f"the cut card: the work road's exit {own[0]}, lines and losses differ from the "
          f"plain road's: {sorted(own[1].values())} {own[2]} against {sorted(plain[1].values())} {plain[2]}")
    summary = re.search(r"result (\d+) after ([\d.]+) s \(([\d.]+) MB/s[^)]*\).* (\d+) bytes read from the source",
                        own[3])
    if check(summary, f"the cut card, work road: its summary: {own[3][-400:]}"):
        seconds, rate, read = float(summary[2]), float(summary[3]), int(summary[4])
        expected = read / 1e6 / max(seconds, 1e-3)
        check(0 < read <= os.path.getsize(image) * 2 and summary[1] == str(own[0])
              and abs(rate - expected) <= 0.06 + expected * (0.0006 / max(seconds, 1e-3) + 0.01),
              f"the cut card, work road: {rate} MB/s printed for {read} bytes in {seconds} s")


def short_of_space(work, image):
    """DIR on a 40 MiB tmpfs, short of the 1 GiB the work files keep free: refused with 29 before
    the source is read (its access time stays), saying what it needs and has, with no line and
    nothing made, also not DIR where it was missing."""
    if os.geteuid() != 0:
        print("skipped a DIR short of space: mounting a tmpfs needs root")
        return
    small = os.path.join(work, "small")
    os.mkdir(small)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=40M", "kn_test", small], capture_output=True).returncode:
        print("skipped a DIR short of space: no tmpfs can be mounted here")
        return
    try:
        for label, folder in (("DIR there", small), ("DIR to be made", os.path.join(small, "w", "x"))):
            status = os.stat(image)
            os.utime(image, ns=(status.st_mtime_ns - 10 ** 12, status.st_mtime_ns))
            code, stdout, stderr = run("--work", folder, image)
            read = os.stat(image).st_atime_ns != status.st_mtime_ns - 10 ** 12
            check(code == 29 and stdout == "" and not read and "reading" not in stderr
                  and re.search(r"has \d+ bytes .* free, and the work files need 1073741824 bytes", stderr),
                  f"{label}, short of space: exit {code}, source read: {read}, {stdout[:200]!r} {stderr[-400:]!r}")
            check(os.listdir(small) == [], f"{label}, short of space: made {os.listdir(small)}")
    finally:
        subprocess.run(["umount", "-l", small])


with tempfile.TemporaryDirectory() as work:
    cut_card(work)

    image = os.path.join(work, "pictures.img")
    make_image(image)
    short_of_space(work, image)
    before = sha(image)

    # The folder road, for comparison.
    folder = os.path.join(work, "out")
    os.mkdir(folder)
    code, stdout, stderr = run(image, folder)
    check(code == 0, f"folder road: exit {code}: {stderr[-300:]}")
    folder_lines = {int(line.split("\t")[0]): line.split("\t") for line in stdout.splitlines()}
    by_offset = {offset: os.path.join(folder, fields[8]) for offset, fields in folder_lines.items()}
    check(len(by_offset) == len(SAMPLES), f"folder road: {len(by_offset)} files")

    # The program's road, work files kept.
    kept = os.path.join(work, "kept")
    os.mkdir(kept, 0o755)
    code, stdout, stderr = run("--work", kept, "--keep-work", image)
    check(code == 0, f"work road: exit {code}: {stderr[-300:]}")
    lines = [line.split("\t") for line in stdout.splitlines()]
    check(len(lines) == len(SAMPLES), f"work road: {len(lines)} lines for {len(SAMPLES)} files")
    folders = [name for name in os.listdir(kept) if re.fullmatch(r"\.KNWork\.[0-9A-F]{16}", name)]
    check(len(folders) == 1 and folders == os.listdir(kept), f"one work folder of the run: {os.listdir(kept)}")
    scratch = os.path.join(kept, folders[0] if folders else ".KNWork")
    check(os.path.isdir(scratch) and mode(scratch) == 0o700, "the scratch folder is 0700")
    check(subprocess.run(["stat", "-c", "%a", scratch], capture_output=True, text=True).stdout.strip() == "700",
          "stat -c %a of the scratch folder")
    for fields in lines:
        check(len(fields) == 11 and fields[3] == "completed", f"work road line {fields}")
        if len(fields) != 11:
            continue
        offset, path, identified = int(fields[0]), fields[8], fields[10]
        check(os.path.dirname(path) == scratch, f"{path} lies in the scratch folder")
        check(os.path.basename(path).startswith("KN") and len(os.path.basename(path)) == 18, f"name of {path}")
        check(subprocess.run(["stat", "-c", "%a", path], capture_output=True, text=True).stdout.strip() == "600",
              f"{path} is 0600")
        check(offset in by_offset and sha(path) == sha(by_offset[offset]),
              f"the work file at {offset} equals the folder road's output")
        # Offset, size, type, status, deleted and file system as the folder road says them.
        check(fields[:6] == folder_lines.get(offset, [])[:6],
              f"work road line {fields[:6]}, folder road line {folder_lines.get(offset, [])[:6]}")
        mime = subprocess.run(["file", "--mime-type", "-b", path], capture_output=True, text=True).stdout.strip()
        check(MIME.get(identified) == mime, f"{path}: identified {identified}, file says {mime}")
    check(sha(image) == before, "the image changed")

    # Without --keep-work nothing stays.
    clean = os.path.join(work, "clean")
    os.mkdir(clean, 0o755)
    code, stdout, stderr = run("--work", clean, image)
    check(code == 0 and len(stdout.splitlines()) == len(SAMPLES), f"work road without --keep-work: exit {code}")
    check(os.listdir(clean) == [], f"left behind: {os.listdir(clean)}")

    # Links at the scratch folder's name and at a work folder's: never written through or
    # cleaned; the run takes a folder of its own.
    linked = os.path.join(work, "linked")
    target = os.path.join(work, "target")
    os.mkdir(linked, 0o755)
    os.mkdir(target)
    with open(os.path.join(target, "KN0123456789ABCDEF"), "w") as planted_file:
        planted_file.write("not ours")
    for name in (".KNWork", ".KNWork.0123456789ABCDEF"):
        os.symlink(target, os.path.join(linked, name))
    code, stdout, stderr = run("--work", linked, image)
    check(code == 0 and len(stdout.splitlines()) == len(SAMPLES), f"links planted: exit {code}, {stderr[-300:]}")
    check(os.listdir(target) == ["KN0123456789ABCDEF"], f"written through the link: {os.listdir(target)}")
    check(sorted(os.listdir(linked)) == [".KNWork", ".KNWork.0123456789ABCDEF"],
          f"the links stay, nothing else: {os.listdir(linked)}")

    # Another user's folders at those names (needs root to plant): left as they were.
    if os.geteuid() == 0:
        foreign = os.path.join(work, "foreign")
        os.mkdir(foreign, 0o755)
        planted = [os.path.join(foreign, name) for name in (".KNWork", ".KNWork.0123456789ABCDEF")]
        for folder in planted:
            os.mkdir(folder, 0o777)
            os.chmod(folder, 0o777)
            with open(os.path.join(folder, "KN0123456789ABCDEF"), "w") as planted_file:
                planted_file.write("not ours")
            os.chown(folder, 65534, 65534)
        code, stdout, stderr = run("--work", foreign, image)
        check(code == 0, f"foreign folders planted: exit {code}, {stderr[-300:]}")
        check(all(os.listdir(folder) == ["KN0123456789ABCDEF"] and mode(folder) == 0o777 for folder in planted),
              "the foreign folders are left as they were")
    else:
        print("skipped the foreign folder: planting it needs root")

print("FAILED" if failures else "passed")
sys.exit(1 if failures else 0)
