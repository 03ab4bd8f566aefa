#!/usr/bin/env python3
"""kn_recover stopped in the middle of saving: a FAT32 volume of a few hundred files (mtools),
saved in fs mode while the run is killed at a table of moments (after so many files). Whatever
the moment: every file under its final name equals its original and has its TSV line, every
line is whole and names a file that is there, and a rerun into the same folder completes and leaves no temporary file.
SIGTERM and SIGHUP end the run as Ctrl-C does: exit status 3 (cancelled), whole lines, whole files.

usage: kn_recover_interrupt_test.py KN_RECOVER
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kn_test_support import check, failures, sha  # noqa: E402

kn_recover = sys.argv[1]


def make_volume(work):
    """A 96 MiB FAT32 volume with 240 files of 20 to 512 KiB in a few folders."""
    image = os.path.join(work, "card.img")
    subprocess.run(["mkfs.vfat", "-C", "-F", "32", "-n", "CARD", image, str(96 * 1024)], check=True,
                   capture_output=True)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    rng = random.Random(60)
    staging = os.path.join(work, "staging")
    contents = {}
    for folder in ("DCIM", "DCIM/100CANON", "MISC"):
        os.makedirs(os.path.join(staging, folder))
    for n in range(240):
        folder = ("DCIM/100CANON", "DCIM", "MISC")[n % 3]
        name = f"{folder}/FILE{n:04d}.BIN"
        data = rng.randbytes(rng.randint(20 << 10, 512 << 10))
        contents[sha(data)] = name
        with open(os.path.join(staging, name), "wb") as out:
            out.write(data)
    subprocess.run(["mcopy", "-s", "-i", image] + [os.path.join(staging, f) for f in ("DCIM", "MISC")] + ["::"],
                   check=True, env=env)
    shutil.rmtree(staging)
    return image, contents


def saved_files(folder):
    found = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            found[os.path.relpath(path, folder)] = open(path, "rb").read()
    return found


def start(image, folder, tsv):
    out = open(tsv, "ab")
    process = subprocess.Popen([kn_recover, "--mode", "fs", image, folder], stdout=out, stderr=subprocess.PIPE,
                               text=True)
    out.close()
    return process


def wait_for_files(process, count):
    """Reads the progress until it shows at least count files saved (or the run ends)."""
    for line in process.stderr:
        fields = line.split()
        if "files" in fields:
            at = fields.index("files")
            if at > 0 and fields[at - 1].isdigit() and int(fields[at - 1]) >= count:
                return True
    return False


def check_folder(folder, tsv, contents, label, complete=False):
    text = open(tsv, "rb").read().decode()
    check(text == "" or text.endswith("\n"), f"{label}: the TSV ends in half a line: {text[-80:]!r}")
    lines = [line.split("\t") for line in text.splitlines()]
    check(all(len(fields) == 9 for fields in lines), f"{label}: a TSV line is cut")
    files = saved_files(folder)
    for path, data in files.items():
        check(not os.path.basename(path).startswith(".kn_recover-"), f"{label}: temporary file {path} left")
        check(sha(data) in contents, f"{label}: {path} is no original file whole ({len(data)} bytes)")
    listed = {fields[8] for fields in lines if len(fields) == 9 and fields[3] == "completed"}
    for path in listed:
        check(path in files, f"{label}: {path} has a line but no file")
    # The writer writes a file's line right after the file takes its name: none is without one.
    unlisted = set(files) - listed
    check(not unlisted, f"{label}: {len(unlisted)} saved files without a line: {sorted(unlisted)[:5]}")
    if complete:
        check({sha(data) for data in files.values()} >= set(contents),
              f"{label}: {len(set(contents) - {sha(d) for d in files.values()})} files missing after the rerun")
    return files


if not shutil.which("mkfs.vfat") or not shutil.which("mcopy"):
    print("SKIPPED: needs mkfs.vfat and mtools (Debian packages dosfstools and mtools)")
    sys.exit(0)

with tempfile.TemporaryDirectory() as work:
    image, contents = make_volume(work)
    # SIGKILL at a table of moments: after so many files saved.
    for moment in (1, 10, 60, 150):
        label = f"SIGKILL after {moment} files"
        folder = os.path.join(work, f"kill{moment}")
        tsv = os.path.join(work, f"kill{moment}.tsv")
        os.mkdir(folder)
        process = start(image, folder, tsv)
        reached = wait_for_files(process, moment)
        process.kill()
        process.wait()
        process.stderr.close()
        check(reached, f"{label}: the run ended before the moment")
        check_folder(folder, tsv, contents, label)
        # The rerun into the same folder, appending to the same list.
        process = start(image, folder, tsv)
        rest = process.stderr.read()
        process.wait()
        check(process.returncode == 0, f"{label}: the rerun ended with {process.returncode}: {rest[-300:]}")
        check_folder(folder, tsv, contents, label + ", rerun", complete=True)

    for signal_number in (signal.SIGTERM, signal.SIGHUP):
        label = signal.Signals(signal_number).name
        folder = os.path.join(work, label)
        tsv = os.path.join(work, label + ".tsv")
        os.mkdir(folder)
        # The progress on standard error may lag behind the run: the signal goes when the list
        # holds 20 lines, while the run is still going.
        with open(os.path.join(work, label + ".err"), "w+") as errors, open(tsv, "ab") as out:
            process = subprocess.Popen([kn_recover, "--mode", "fs", image, folder], stdout=out, stderr=errors)
            reached = False
            while process.poll() is None and not reached:
                with open(tsv, "rb") as listed:
                    reached = listed.read().count(b"\n") >= 20
                os.sched_yield()
            if process.poll() is None:
                process.send_signal(signal_number)
            process.wait()
            errors.seek(0)
            rest = errors.read()
        check(reached, f"{label}: the run ended before the signal")
        check(process.returncode == 3, f"{label}: exit status {process.returncode}: {rest[-300:]}")
        check_folder(folder, tsv, contents, label)

if failures:
    sys.exit(1)
print("kn_recover interrupted: ok")
