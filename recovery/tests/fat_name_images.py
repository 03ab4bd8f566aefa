#!/usr/bin/env python3
"""FAT volumes whose file names test how names from a medium are handled, made with mkfs.fat
and mtools and confirmed with The Sleuth Kit's fls.

deleted: a FAT12 volume with photos and clips deleted from DCIM, so that their short entries
  begin with 0xE5 ("?MG_0001.JPG", "?SC01234.JPG", "?VI_0002.AVI", ...), beside a present
  IMG_0001.JPG in the root. The pictures hold the JPEG given on the command line.
patched: a FAT16 volume whose long names were patched to names no tool writes: "../x", "a\\b",
  "..", control bytes, "a/bc" and a name of 300 bytes (the UTF-16 name of a placeholder long
  entry replaced by one of the same length; the checksum covers the short name only).

usage: fat_name_images.py deleted IMAGE JPEG
       fat_name_images.py patched IMAGE
Exit status 77 (with the reason) when a tool is missing.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")

# placeholder long name -> the name patched over it
PATCHED = {"Qa.B": "../x", "QcQ": "a\\b", "Qd": "..", "Qe.f": "\x01\x1f\x7f.", "Qg.h": "a/bc"}
LONG_NAME = "é" * 150  # 300 bytes of UTF-8

# deleted short names in DCIM, as the directory keeps them (first byte lost), and their bytes
DELETED = {"IMG_0001.JPG": "jpeg", "DSC01234.JPG": "jpeg", "MVI_0002.AVI": 3000, "SONG.MP3": 2000,
           "SAM_0001.JPG": "jpeg"}


def missing_tools():
    return [t for t in ("mkfs.fat", "mcopy", "mmd", "mdel", "fls") if not shutil.which(t)]


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, **kwargs).stdout


def mtools(image, command, *args):
    run(["m" + command, "-i", image] + list(args), env=MTOOLS_ENV)


def data_file(work, rng, size):
    path = os.path.join(work, f"data{rng.random()}.bin")
    with open(path, "wb") as out:
        out.write(rng.randbytes(size))
    return path


def fls(image, deleted_only=False):
    """fls -r -p: the listed paths, names as fls prints them."""
    listing = run(["fls", "-r", "-p"] + (["-d"] if deleted_only else []) + [image])
    paths = []
    for line in listing.decode("utf-8", "surrogateescape").splitlines():
        m = re.match(r"(\S)/(\S) (\* )?(\d+):\t(.*)$", line)
        if m:
            paths.append(m.group(5))
    return paths


def make_deleted(image, jpeg):
    run(["mkfs.fat", "-C", "-F", "12", "--invariant", "-i", "1234ABCD", "-n", "NAMES", image, "1024"])
    with tempfile.TemporaryDirectory() as work:
        rng = random.Random(34)
        mtools(image, "copy", jpeg, "::IMG_0001.JPG")
        mtools(image, "md", "::DCIM")
        for name, content in DELETED.items():
            mtools(image, "copy", jpeg if content == "jpeg" else data_file(work, rng, content), "::DCIM/" + name)
        for name in DELETED:
            mtools(image, "del", "::DCIM/" + name)
    listed = set(fls(image, deleted_only=True))
    # TSK shows the lost first character as "_".
    expected = {"DCIM/_" + name[1:] for name in DELETED}
    if not expected <= listed:
        sys.exit(f"fls does not list the deleted names {sorted(expected - listed)}: {sorted(listed)}")


def make_patched(image, work):
    """The patched volume; folder DCIM holds photo.jpg, the folder patched to ".." holds
    inside.txt. Returns nothing; fails when a placeholder is not unique."""
    run(["mkfs.fat", "-C", "-F", "16", "-s", "1", "--invariant", "-i", "1234ABCD", "-n", "EVIL", image,
         str(16 * 1024)])
    rng = random.Random(77)
    mtools(image, "md", "::DCIM")
    mtools(image, "md", "::Qd")
    for placeholder in PATCHED:
        if placeholder != "Qd":
            mtools(image, "copy", data_file(work, rng, 700), "::" + placeholder)
    mtools(image, "copy", data_file(work, rng, 900), "::Qd/inside.txt")
    mtools(image, "copy", data_file(work, rng, 800), "::DCIM/photo.jpg")
    mtools(image, "copy", data_file(work, rng, 600), "::" + LONG_NAME)
    raw = bytearray(open(image, "rb").read())
    for placeholder, name in PATCHED.items():
        old = placeholder.encode("utf-16-le") + b"\0\0"
        new = name.encode("utf-16-le")
        new += b"\0\0" if len(new) < len(old) else b""
        at = raw.find(old)
        if at <= 0 or raw.find(old, at + 1) >= 0 or len(new) != len(old):
            sys.exit(f"patched names: the placeholder {placeholder} is not unique")
        raw[at:at + len(new)] = new
    open(image, "wb").write(bytes(raw))


def confirm_patched(image):
    """fls lists the patched names as they are on the volume (control bytes below 32 shown as
    "^", the long name cut short) and none of the placeholders; it hides the folder named
    "..", as it hides every dot folder."""
    listed = fls(image)
    expected = ["../x", "a\\b", "a/bc", "^^\x7f."]
    if (any(name not in listed for name in expected) or any(p.startswith("Q") for p in listed)
            or not any(len(p) >= 100 and LONG_NAME.startswith(p) for p in listed)):
        sys.exit(f"fls does not list the patched names {expected}: {listed}")


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("deleted", "patched"):
        sys.exit(__doc__)
    missing = missing_tools()
    if missing:
        print("needs", " ".join(missing))
        sys.exit(77)
    if sys.argv[1] == "deleted":
        make_deleted(sys.argv[2], sys.argv[3])
    else:
        with tempfile.TemporaryDirectory() as work:
            make_patched(sys.argv[2], work)
        confirm_patched(sys.argv[2])


if __name__ == "__main__":
    main()
