#!/usr/bin/env python3
"""kn_recover as a user new to it meets it. What cannot work is refused at once with its reason,
before the source is read and before anything is made: an existing save folder this user may not
write (setpriv to nobody) or one on a read-only file system (5), a source that is no file or disk
(a pipe without a writer or with one, /dev/zero: 15), --program without an X display (15). The
options keep the usage's promises: --list-only needs no FOLDER, even one named that is not there,
and --work DIR is made as FOLDER is. The first line names the source as the user gave it and what
it is, never by the device list's ids. The summary's rate is over the bytes read, also after a
stop part way. In content mode a file whose end lies past the source's end (a real tool's file of
each kind, cut) has its line, is partial with the reason fs mode gives, and is saved as far as the
source holds it, while a head whose next length throws the walk far past the end makes no file. A
mounted source is read with a warning on standard error.

usage: kn_recover_user_test.py KN_RECOVER
"""
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kn_test_support import check, failures  # noqa: E402

kn_recover = sys.argv[1]
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DATA = os.path.join(ROOT, "fileinf", "tests", "data")
# The least a pipe holds: far fewer lines than the image's files.
PIPE_PAGE = 4096


def kn(args, env=None, prefix=(), timeout=300):
    """Exit status, standard output and error; a run that does not end in time is killed and
    answers None (a pipe without a writer blocked the old road for ever)."""
    try:
        done = subprocess.run([*prefix, kn_recover] + args, capture_output=True, text=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired as expired:
        return None, expired.stdout or "", f"did not end in {timeout} s"
    return done.returncode, done.stdout, done.stderr


def lines_of(out):
    return [line.split("\t") for line in out.splitlines()]


def make_card(work):
    """A small FAT volume (mkfs.vfat, mtools) with a text and a photo."""
    image = os.path.join(work, "card.img")
    subprocess.run(["mkfs.vfat", "-C", image, "4096"], check=True, capture_output=True)
    note = os.path.join(work, "NOTE.TXT")
    with open(note, "w") as out:
        out.write("a note kept on the card\n" * 100)
    subprocess.run(["mcopy", "-i", image, note, os.path.join(DATA, "cjpeg_rgb_64x48.jpg"), "::"], check=True,
                   env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    return image


def unmount(folder):
    """Beside other tests a mount may be held for a moment by another process ("target is
    busy"): a lazy unmount detaches it from the tree at once all the same."""
    if subprocess.run(["umount", folder], capture_output=True).returncode != 0:
        subprocess.run(["umount", "-l", folder], check=True)


def refusals(work, image):
    """Each refusal: its status, a word of its reason, nothing read (no line, no "reading") and
    nothing made."""
    root_folder = os.path.join(work, "made-by-root")
    os.mkdir(root_folder, 0o755)
    nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    fifo = os.path.join(work, "pipe")
    os.mkfifo(fifo)
    cases = [
        # label, arguments, prefix, environment, status, reason, the folder that must stay as it was
        ("a folder of root's as nobody", [image, root_folder], nobody, None, 5, "Permission denied", root_folder),
        ("a folder below it as nobody", [image, os.path.join(root_folder, "sub")], nobody, None, 5,
         "Permission denied", root_folder),
        ("a pipe without a writer", [fifo, os.path.join(work, "out-pipe")], (), None, 15, "pipe", None),
        ("/dev/zero", ["/dev/zero", os.path.join(work, "out-zero")], (), None, 15, "character device", None),
        ("--program without a display", ["--program", image, os.path.join(work, "out-program")], (),
         {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}, 15, "X display", None),
    ]
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        print("skipped the cases as nobody: they need root and setpriv")
        cases = cases[2:]
    else:
        # nobody must reach the image and the program.
        os.chmod(work, 0o755)
        os.chmod(image, 0o644)
    for label, args, prefix, env, status, reason, kept in cases:
        # A refusal comes at once: a minute is ample on a busy machine.
        code, out, err = kn(args, env=env, prefix=prefix, timeout=60)
        check(code == status and reason in err, f"{label}: exit status {code}, not {status} with {reason!r}: {err[-300:]}")
        check(out == "" and "reading " not in err, f"{label}: the source was read first: {out[:200]!r} {err[-300:]}")
        target = args[-1]
        if kept:
            check(os.listdir(kept) == [], f"{label}: {os.listdir(kept)} made in {kept}")
        else:
            check(not os.path.exists(target), f"{label}: {target} was made before the refusal")

    # A pipe with a writer and bytes in it: refused as well, not read as an image.
    holder = os.open(fifo, os.O_RDWR)
    try:
        os.write(holder, open(image, "rb").read(PIPE_PAGE))
        code, out, err = kn([fifo, os.path.join(work, "out-fed")], timeout=60)
    finally:
        os.close(holder)
    check(code == 15 and "pipe" in err and out == "" and not os.path.exists(os.path.join(work, "out-fed")),
          f"a pipe with data: exit status {code}: {err[-300:]}")

    # A read-only file system as FOLDER, refused before the scan as a folder without rights is.
    readonly = os.path.join(work, "readonly")
    os.mkdir(readonly)
    mounted = os.geteuid() == 0 and subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=1m", "tmpfs", readonly],
                                                   capture_output=True).returncode == 0
    if not mounted:
        print("skipped the read-only folder: no tmpfs mount here (needs root)")
        return
    try:
        code, out, err = kn([image, readonly])
        check(code == 5 and "Read-only file system" in err and out == "" and "reading " not in err,
              f"a read-only FOLDER: exit status {code}: {err[-300:]}")
    finally:
        unmount(readonly)


def options(work, image):
    """--list-only needs no FOLDER, not even one named that is not there; --work DIR is made."""
    missing = os.path.join(work, "not-there")
    code, out, err = kn(["--list-only", "--mode", "fs", image, missing])
    check(code == 0 and any(line[3] == "listed" and line[7] == "NOTE.TXT" for line in lines_of(out))
          and not os.path.exists(missing), f"--list-only with a FOLDER not there: exit status {code}: {err[-300:]}")
    scratch = os.path.join(work, "work", "deeper")
    code, out, err = kn(["--work", scratch, "--mode", "fs", image])
    check(code == 0 and "NOTE.TXT" in out and os.path.isdir(scratch),
          f"--work with a DIR not there: exit status {code}: {err[-300:]}")


def naming(work, image):
    """The first line: the path as given, what it is and its own size; the device list's ids
    never. An image that ends inside a block (the card cut at an odd byte, a file of 100 bytes)
    is its own length on every road, also in the bytes a whole content scan read of it."""
    code, _, err = kn(["--list-only", image])
    first = err.splitlines()[0] if err else ""
    check(code == 0 and first == f"kn_recover: reading {image}, an image file of {os.path.getsize(image)} bytes",
          f"an image: {first!r}")
    odd = os.path.join(work, "odd.img")
    with open(image, "rb") as card, open(odd, "wb") as out:
        out.write(card.read(os.path.getsize(image) // 2 + 333))
    tiny = os.path.join(work, "tiny.img")
    with open(tiny, "wb") as out:
        out.write(bytes(range(100)))
    for source in (odd, tiny):
        size = os.path.getsize(source)
        for road in (["--list-only"], ["--work", os.path.join(work, "work-odd")]):
            code, _, err = kn(road + [source])
            first = err.splitlines()[0] if err else ""
            read = re.search(r" (\d+) bytes read from the source \(([\d.]+) times its size\)", err)
            check(first == f"kn_recover: reading {source}, an image file of {size} bytes"
                  and read and read.groups() == (str(size), "1.00"),
                  f"{road[0]}, {size} bytes: exit status {code}: {err[-400:]!r}")
    if os.geteuid() != 0 or not os.path.exists("/dev/loop-control"):
        print("skipped the loop device: needs root and loop devices")
        return
    loop = subprocess.run(["losetup", "-r", "-f", "--show", image], capture_output=True, text=True)
    if loop.returncode != 0:
        print("skipped the loop device:", loop.stderr.strip())
        return
    device = loop.stdout.strip()
    try:
        code, _, err = kn(["--list-only", device])
        # The card has no partition table: the device list shows it as a volume.
        check(code == 0 and f"kn_recover: reading {device}, a volume of {os.path.getsize(image)} bytes" in err
              and not re.search(r"\b[PLV]D:", err), f"a loop device: {err[:300]!r}")
    finally:
        subprocess.run(["losetup", "-d", device])


def mounted_source(work):
    """An exFAT card mounted through exfat-fuse is read, with a warning naming where."""
    if os.geteuid() != 0 or not shutil.which("mount.exfat-fuse") or not shutil.which("mkfs.exfat") \
            or not os.path.exists("/dev/fuse"):
        print("skipped the mounted source: needs root, exfat-fuse, mkfs.exfat and /dev/fuse")
        return
    image = os.path.join(work, "exfat.img")
    with open(image, "wb") as out:
        out.truncate(8 << 20)
    subprocess.run(["mkfs.exfat", image], check=True, capture_output=True)
    device = subprocess.run(["losetup", "-f", "--show", image], capture_output=True, text=True, check=True).stdout.strip()
    folder = tempfile.mkdtemp(prefix="mount-", dir=work)
    try:
        subprocess.run(["mount.exfat-fuse", device, folder], check=True, capture_output=True, timeout=60)
        try:
            code, _, err = kn(["--list-only", device])
            check(code == 0 and f"kn_recover: warning: {device} is mounted on {folder}" in err,
                  f"a mounted source: exit status {code}: {err[-300:]}")
        finally:
            unmount(folder)
        code, _, err = kn(["--list-only", device])
        check(code == 0 and "is mounted on" not in err, f"the same unmounted: exit status {code}: {err[-300:]}")
    finally:
        subprocess.run(["losetup", "-d", device])
        os.rmdir(folder)


def rate_after_a_stop(work):
    """A content scan of many small pictures stopped part way: the rate is the bytes read over the
    seconds, not the source's size. Its list comes through a pipe of one page that is not read
    after the first lines, so the run waits there, far from the source's end, until the signal."""
    image = os.path.join(work, "pictures.img")
    picture = open(os.path.join(DATA, "gif89_64x48.gif"), "rb").read()
    with open(image, "wb") as out:
        for n in range(400):
            out.seek(n * 4096)
            out.write(picture)
        out.truncate(64 << 20)
    reader, writer = os.pipe()
    fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, PIPE_PAGE)
    with tempfile.TemporaryFile("w+") as errors:
        try:
            process = subprocess.Popen([kn_recover, "--cache-mb", "1", image, os.path.join(work, "stopped")],
                                       stdout=writer, stderr=errors)
        finally:
            os.close(writer)
        lines = 0
        signalled = False
        while chunk := os.read(reader, 1 << 16):
            lines += chunk.count(b"\n")
            if not signalled and lines >= 5:
                process.send_signal(signal.SIGINT)
                signalled = True
        os.close(reader)
        process.wait()
        errors.seek(0)
        err = errors.read()
    summary = re.search(r"result (\d+) after ([\d.]+) s \(([\d.]+) MB/s[^)]*\).* (\d+) bytes read from the source", err)
    if not check(process.returncode == 3 and summary, f"stopped: exit status {process.returncode}: {err[-400:]}"):
        return
    seconds, rate, read = float(summary[2]), float(summary[3]), int(summary[4])
    check(0 < read < (32 << 20), f"stopped: {read} bytes read, not a part of the source")
    expected = read / 1e6 / max(seconds, 1e-3)
    # The figures are printed rounded: 0.1 MB/s and a millisecond.
    check(abs(rate - expected) <= 0.06 + expected * (0.0006 / max(seconds, 1e-3) + 0.01),
          f"stopped: {rate} MB/s printed, {read} bytes read in {seconds} s are {expected:.1f} MB/s")


# Real tools' files that content mode finds whole, each to be cut by the source's end: the JPEG
# walk kept such a picture before; types whose size is in their header were cut by it; the others
# needed a walk that ends for want of the source's bytes to count.
CUT_SAMPLES = [
    "fileinf/tests/data/cjpeg_rgb_64x48.jpg", "defragmenter/tests/data/other_type.png",
    "fileinf/tests/data/gif89_64x48.gif", "fileinf/tests/data/bmp5_rgb_64x48.bmp",
    "fileinf/tests/data/riff_mjpeg_pcm_32x24.avi", "fileinf/tests/data/riff_pcm_stereo.wav",
    "fileinf/tests/data/office_docx_zip.docx", "fileinf/tests/data/iff_sox_stereo_8000.aiff",
    "fileinf/tests/data/flv_flv1_adpcm_32x24.flv", "fileinf/tests/data/asf_wmv2_wmav2_32x24.wmv",
    "fileinf/tests/data/rm_rv10_ac3_64x48.rm", "fileinf/tests/data/psd_raw_40x30.psd",
    "fileinf/tests/data/cab_gcab_stored.cab", "fileinf/tests/data/ole_libreoffice.doc",
]


def cut_in_content_mode(work):
    """Each sample at 8 KiB into an image that ends part way through it: one line for it, partial
    because the source ends inside it, and the bytes the source holds saved."""
    for sample in CUT_SAMPLES:
        name = os.path.basename(sample)
        data = open(os.path.join(ROOT, sample), "rb").read()
        whole = os.path.join(work, "whole.img")
        with open(whole, "wb") as out:
            out.write(bytes(8192) + data)
        code, out, err = kn(["--list-only", whole])
        found = [line for line in lines_of(out) if line[0] == "8192"]
        if not check(code == 0 and len(found) == 1 and found[0][1] == str(len(data)),
                     f"{name} whole: not found whole: exit status {code}: {out!r}"):
            continue
        # A quarter short of its end, on a block boundary.
        cut = max(512, (len(data) * 3 // 4) // 512 * 512)
        image = os.path.join(work, "cut.img")
        with open(image, "wb") as out:
            out.write(bytes(8192) + data[:cut])
        folder = os.path.join(work, "cut-" + name)
        code, out, err = kn([image, folder])
        found = [line for line in lines_of(out) if line[0] == "8192"]
        reason = f"the source ends {cut} bytes into it"
        if not check(len(found) == 1 and found[0][1:2] + found[0][3:4] + found[0][9:10] == [str(cut), "partial", reason],
                     f"{name} cut at {cut}: lines {found}: {err[-300:]}"):
            continue
        check(code == 11, f"{name} cut: exit status {code}")
        saved = os.path.join(folder, found[0][8])
        check(os.path.isfile(saved) and open(saved, "rb").read() == data[:cut], f"{name} cut: {saved} is not its first {cut} bytes")


def no_file_from_a_wild_length(work):
    """A PNG head whose next chunk says it runs 16 MiB on, a kilobyte before the source's end: a
    length that overshoots the end by far more than the source holds of the file is no file."""
    head = open(os.path.join(ROOT, "defragmenter", "tests", "data", "other_type.png"), "rb").read()[:33]
    image = os.path.join(work, "wild.img")
    with open(image, "wb") as out:
        out.write(bytes(8192) + head + (16 << 20).to_bytes(4, "big") + b"IDAT" + bytes(range(256)) * 4)
        out.truncate(8192 + 1536)
    code, out, err = kn(["--list-only", image])
    check(code == 0 and out == "", f"a wild chunk length: exit status {code}, lines {out!r}: {err[-300:]}")


with tempfile.TemporaryDirectory() as work:
    card = make_card(work)
    refusals(work, card)
    options(work, card)
    naming(work, card)
    mounted_source(work)
    rate_after_a_stop(work)
    cut_in_content_mode(work)
    no_file_from_a_wild_length(work)

if failures:
    sys.exit(1)
print("kn_recover as a user meets it: ok")
