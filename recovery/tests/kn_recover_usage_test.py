#!/usr/bin/env python3
"""kn_recover's command line as command-line tools answer it: --help prints the usage on standard
output and exits with 0; a command line it does not understand prints what is wrong (naming the
option; a value that is no number is said to be none, a number out of range to be out of range) and the usage on standard error, exits with
2 and writes nothing; an option of a road or option not taken is refused, as is --list-only
with a road that saves every file. Every option keeps its
meaning: a run with all of them on a small FAT volume saves its file; a FOLDER not there yet is
made, --list-only needs none, and a file-system file's line gives its type as a carved one's does.

usage: kn_recover_usage_test.py KN_RECOVER
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kn_test_support import check, failures  # noqa: E402

kn_recover = sys.argv[1]


def kn(args):
    done = subprocess.run([kn_recover] + args, capture_output=True, text=True, timeout=300)
    return done.returncode, done.stdout, done.stderr


with tempfile.TemporaryDirectory() as work:
    image = os.path.join(work, "card.img")
    subprocess.run(["mkfs.vfat", "-C", image, "4096"], check=True, capture_output=True)
    with open(os.path.join(work, "NOTE.TXT"), "w") as note:
        note.write("a note kept on the card\n" * 100)
    photo = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fileinf", "tests", "data",
                         "cjpeg_rgb_64x48.jpg")
    subprocess.run(["mcopy", "-i", image, os.path.join(work, "NOTE.TXT"), photo, "::"], check=True,
                   env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    folder = os.path.join(work, "out")
    os.mkdir(folder)

    for args in (["--help"], ["-h"], ["--mode", "fs", "--help", image, folder]):
        code, out, err = kn(args)
        check(code == 0, f"{args}: exit status {code}")
        check(out.startswith("usage: kn_recover") and "--work DIR" in out and "--retry-folder" in out
              and "--cache-mb" in out, f"{args}: the usage and the options on standard output: {out!r}")
        check(err == "", f"{args}: nothing on standard error: {err!r}")
        # What a user must know without a README: the modes, the columns, the statuses, where a
        # disk's path is found; none of the program's inner words.
        check(all(word in out for word in ("Modes:", "undelete  ", "extended  ", "9 path in FOLDER", "Exit status:",
                                           "15 SOURCE cannot be read", "lsblk", "root"))
              and "road" not in out and "scan thread" not in out, f"{args}: the help leaves out what a user needs: {out}")

    # Each command line wrong, and a word that its error message must hold.
    wrong = [
        ([], "SOURCE"),
        (["--bogus", image, folder], "--bogus"),
        (["--mode", "quick", image, folder], "quick"),
        (["--mode"], "--mode"),
        (["--cache-mb", "0", image, folder], "--cache-mb"),
        (["--cache-mb", "12x", image, folder], "--cache-mb: 12x is not a number"),
        (["--writers", "abc", image, folder], "--writers: abc is not a number"),
        (["--reassembly", "--reassembly-threads", "-1", image, folder], "-1 is out of range (0 to 16)"),
        (["--cache-mb", "-5", image, folder], "--cache-mb: -5 is out of range (1 to 4095)"),
        (["--writers", "0", image, folder], "--writers: 0 is out of range (1 to 16)"),
        (["--reassembly-threads", "2", image, folder], "--reassembly-threads requires --reassembly"),
        (["--keep-work", image, folder], "--keep-work requires --work"),
        (["--retry-folder", work, image, folder], "--retry-folder requires --program"),
        (["--writers", "17", image, folder], "--writers"),
        (["--reassembly", "--reassembly-threads", "many", image, folder], "--reassembly-threads"),
        (["--work", "", image], "--work"),
        (["--work", work, image, folder], "FOLDER"),
        (["--work", work, "--program", image], "--program"),
        # Both roads save every file: a list of them would be a promise not kept.
        (["--list-only", "--program", image, folder], "--list-only"),
        (["--list-only", "--work", folder, image], "--list-only"),
        (["--program", "--retry-folder", "", image, folder], "--retry-folder"),
        ([image], "FOLDER"),
        ([image, folder, "third"], "third"),
    ]
    for args, named in wrong:
        code, out, err = kn(args)
        check(code == 2, f"{args}: exit status {code}: {err[-300:]}")
        check(out == "", f"{args}: nothing on standard output: {out!r}")
        first = err.splitlines()[0] if err else ""
        check(first.startswith("kn_recover: ") and named in first, f"{args}: the error names {named}: {err!r}")
        check("usage: kn_recover" in err, f"{args}: the usage on standard error: {err!r}")
        check(not os.listdir(folder), f"{args}: something was written: {os.listdir(folder)}")

    # Every option of the plain road, each with its old meaning; a later --mode counts.
    code, out, err = kn(["--mode", "content", "--mode", "fs", "--reassembly", "--reassembly-threads", "1",
                         "--cache-mb", "16", "--writers", "2", image, folder])
    check(code == 0, f"all options: exit status {code}: {err[-300:]}")
    check(all(line.startswith("kn_recover: ") for line in err.splitlines()),
          f"all options: standard error holds the engine's log: {err[-300:]}")
    lines = [line.split("\t") for line in out.splitlines()]
    check(any("NOTE.TXT" in "\t".join(line) for line in lines), f"all options: NOTE.TXT not listed: {out!r}")
    saved = [os.path.join(base, name) for base, _, names in os.walk(folder) for name in names]
    check(any(os.path.basename(path) == "NOTE.TXT" and open(path).read() == "a note kept on the card\n" * 100
              for path in saved), f"all options: NOTE.TXT not saved whole: {saved}")
    listed = os.path.join(work, "listed")
    os.mkdir(listed)
    code, out, err = kn(["--list-only", "--mode", "fs", image, listed])
    check(code == 0 and "NOTE.TXT" in out and not os.listdir(listed),
          f"--list-only: exit status {code}, {os.listdir(listed)} written: {err[-300:]}")
    code, out, err = kn(["--list-only", "--mode", "fs", image])
    check(code == 0 and "NOTE.TXT" in out, f"--list-only without FOLDER: exit status {code}: {err[-300:]}")

    # A FOLDER not there yet is made, its parents too, as the program's save makes its own.
    made = os.path.join(work, "new", "deeper")
    code, out, err = kn(["--mode", "fs", image, made])
    check(code == 0 and os.path.isfile(os.path.join(made, "NOTE.TXT")),
          f"a new FOLDER: exit status {code}, {os.listdir(work)}: {err[-300:]}")
    # The photo's line gives its type as content mode gives it; the text has none to give.
    types = {line.split("\t")[7]: line.split("\t")[2] for line in out.splitlines()}
    code, out, err = kn(["--mode", "content", image, os.path.join(work, "carved")])
    carved = [line.split("\t")[2] for line in out.splitlines() if line.split("\t")[1] == str(os.path.getsize(photo))]
    check(carved == ["JFIF JPEG"] and types.get("CJPEG_~1.JPG", types.get("cjpeg_rgb_64x48.jpg")) == carved[0]
          and types.get("NOTE.TXT") == "-", f"types in fs mode {types}, in content mode {carved}")

if failures:
    sys.exit(1)
print("kn_recover usage: ok")
