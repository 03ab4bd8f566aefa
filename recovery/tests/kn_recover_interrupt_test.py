#!/usr/bin/env python3
"""kn_recover stopped in the middle of saving: a FAT32 volume of a few hundred files (mtools),
saved in fs mode while the run is killed at a table of moments (after so many files). Whatever
the moment: every file under its final name equals its original and has its TSV line, every
line is whole and names a file that is there, and a rerun into the same folder completes and
leaves no temporary file. The same into an exFAT folder (exfat-fuse), where files are written
under temporary names: the killed run leaves only its own, the rerun deletes them and no other.
SIGTERM and SIGHUP end the run as Ctrl-C does: exit status 3 (cancelled), whole lines, whole files.

usage: kn_recover_interrupt_test.py KN_RECOVER
"""
import fcntl
import hashlib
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
# The least a pipe holds: a few dozen of the list's lines, far fewer than the volume's files.
PIPE_PAGE = 4096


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
    """Every file below folder: its path there -> (sha256, size), each file read once."""
    found = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as data:
                found[os.path.relpath(path, folder)] = (hashlib.file_digest(data, "sha256").hexdigest(),
                                                        os.fstat(data.fileno()).st_size)
    return found


def start(image, folder, tsv):
    out = open(tsv, "ab")
    process = subprocess.Popen([kn_recover, "--mode", "fs", image, folder], stdout=out, stderr=subprocess.PIPE,
                               text=True)
    out.close()
    return process


def held_run(image, folder, tsv, listed, signal_number):
    """Runs kn_recover and sends the signal once it has listed so many files. The list comes
    through a pipe of one page, kept in tsv byte for byte, and is not read between the last of
    those lines and the signal: a run whose list is longer than the pipe holds waits there for
    the test, so the signal always lands while it runs, however fast it saves. Answers the exit
    status, the standard error, whether the signal went, and the process id."""
    reader, writer = os.pipe()
    fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, PIPE_PAGE)
    with tempfile.TemporaryFile("w+") as errors, open(tsv, "ab") as out:
        try:
            process = subprocess.Popen([kn_recover, "--mode", "fs", image, folder], stdout=writer, stderr=errors)
        finally:
            os.close(writer)
        lines = 0
        reached = False
        # Read to its end after the signal too: every line the run wrote is kept.
        while chunk := os.read(reader, 1 << 16):
            out.write(chunk)
            lines += chunk.count(b"\n")
            if not reached and lines >= listed:
                process.send_signal(signal_number)
                reached = True
        os.close(reader)
        process.wait()
        errors.seek(0)
        return process.returncode, errors.read(), reached, process.pid


def saved_lines(tsv):
    """How many files the list says were saved whole."""
    with open(tsv, "rb") as text:
        return sum(line.split(b"\t")[3:4] == [b"completed"] for line in text)


def temporary_owner(name):
    """The process id in a temporary name of kn_recover's (".kn_recover-PID-N.part"), else None."""
    middle = name[len(".kn_recover-"):-len(".part")].split("-") if name.startswith(".kn_recover-") \
        and name.endswith(".part") else []
    return int(middle[0]) if len(middle) == 2 and all(p.isdigit() for p in middle) else None


def check_folder(folder, tsv, contents, label, complete=False, killed=None):
    text = open(tsv, "rb").read().decode()
    check(text == "" or text.endswith("\n"), f"{label}: the TSV ends in half a line: {text[-80:]!r}")
    lines = [line.split("\t") for line in text.splitlines()]
    check(all(len(fields) == 10 for fields in lines), f"{label}: a TSV line is cut")
    files = saved_files(folder)
    for path, (digest, size) in list(files.items()):
        if os.path.basename(path).startswith(".kn_recover-"):
            # Only a killed run's own temporaries may stay, until the next run into the folder.
            check(killed is not None and temporary_owner(os.path.basename(path)) == killed,
                  f"{label}: temporary file {path} left")
            del files[path]
            continue
        check(digest in contents, f"{label}: {path} is no original file whole ({size} bytes)")
    listed = {fields[8] for fields in lines if len(fields) == 10 and fields[3] == "completed"}
    for path in listed:
        check(path in files, f"{label}: {path} has a line but no file")
    # A writer writes a file's line right after the file takes its name, the next call on its
    # thread: a kill can fall between the two for the file each of the 3 writers is publishing,
    # never for a file done before (up to 5 were missing while the line waited for the engine).
    unlisted = set(files) - listed
    check(len(unlisted) <= 3, f"{label}: {len(unlisted)} saved files without a line: {sorted(unlisted)[:5]}")
    if complete:
        digests = {digest for digest, _ in files.values()}
        check(digests >= set(contents), f"{label}: {len(set(contents) - digests)} files missing after the rerun")
    return files


if not shutil.which("mkfs.vfat") or not shutil.which("mcopy"):
    print("SKIPPED: needs mkfs.vfat and mtools (Debian packages dosfstools and mtools)")
    sys.exit(0)

with tempfile.TemporaryDirectory() as work:
    image, contents = make_volume(work)
    # SIGKILL at a table of moments: after so many files listed (each saved before its line).
    for moment in (1, 10, 60, 150):
        label = f"SIGKILL after {moment} files"
        folder = os.path.join(work, f"kill{moment}")
        tsv = os.path.join(work, f"kill{moment}.tsv")
        os.mkdir(folder)
        code, rest, reached, _ = held_run(image, folder, tsv, moment, signal.SIGKILL)
        check(reached, f"{label}: the run ended before the moment")
        check(code == -signal.SIGKILL, f"{label}: exit status {code}: {rest[-300:]}")
        check(saved_lines(tsv) < len(contents), f"{label}: every file was saved before the kill")
        check_folder(folder, tsv, contents, label)
        # The rerun into the same folder, appending to the same list.
        process = start(image, folder, tsv)
        rest = process.stderr.read()
        process.wait()
        check(process.returncode == 0, f"{label}: the rerun ended with {process.returncode}: {rest[-300:]}")
        check_folder(folder, tsv, contents, label + ", rerun", complete=True)

    # A save folder on exFAT through exfat-fuse, where the system has no unnamed files: the files
    # are written under temporary names. A killed run leaves only its own; the rerun deletes
    # them, leaves none of its own, and keeps every other file, also one named like ours whose
    # process still runs.
    target = os.path.join(work, "exfat")
    os.mkdir(target)
    loop = None
    mounted = False
    if shutil.which("mkfs.exfat") and shutil.which("mount.exfat-fuse") and os.geteuid() == 0:
        exfat_image = os.path.join(work, "target.img")
        with open(exfat_image, "wb") as out:
            out.truncate(256 << 20)
        subprocess.run(["mkfs.exfat", exfat_image], check=True, capture_output=True)
        attach = subprocess.run(["losetup", "-f", "--show", exfat_image], capture_output=True, text=True)
        if attach.returncode == 0:
            loop = attach.stdout.strip()
            mounted = subprocess.run(["mount.exfat-fuse", loop, target], capture_output=True).returncode == 0
    if not mounted:
        print("skipped the exFAT save folder: needs root, a loop device, exfatprogs and exfat-fuse")
        if loop:
            subprocess.run(["losetup", "-d", loop])
    else:
        try:
            label = "SIGKILL into an exFAT folder"
            folder = os.path.join(target, "out")
            tsv = os.path.join(work, "fat.tsv")
            os.mkdir(folder)
            code, rest, reached, killed = held_run(image, folder, tsv, 30, signal.SIGKILL)
            check(reached, f"{label}: the run ended before the moment")
            check(code == -signal.SIGKILL, f"{label}: exit status {code}: {rest[-300:]}")
            check(saved_lines(tsv) < len(contents), f"{label}: every file was saved before the kill")
            check_folder(folder, tsv, contents, label, killed=killed)
            left = sum(name.startswith(".kn_recover-") for _, _, names in os.walk(folder) for name in names)
            print(f"{label}: {left} temporary files of the killed run")
            others = [".kn_recover-notes.part", f".kn_recover-{os.getpid()}-0.part", "FILE.part"]
            os.makedirs(os.path.join(folder, "DCIM"), exist_ok=True)
            for name in others:
                with open(os.path.join(folder, "DCIM", name), "wb") as out:
                    out.write(b"not kn_recover's")
            process = start(image, folder, tsv)
            rest = process.stderr.read()
            process.wait()
            check(process.returncode == 0, f"{label}: the rerun ended with {process.returncode}: {rest[-300:]}")
            for name in others:
                path = os.path.join(folder, "DCIM", name)
                check(os.path.isfile(path), f"{label}: the rerun deleted {name}, which is not its own")
                if os.path.exists(path):
                    os.remove(path)
            check_folder(folder, tsv, contents, label + ", rerun", complete=True)
            # Stopped by SIGTERM, a run deletes its temporaries before it ends.
            label = "SIGTERM into an exFAT folder"
            folder = os.path.join(target, "stopped")
            os.mkdir(folder)
            code, rest, reached, _ = held_run(image, folder, os.path.join(work, "stopped.tsv"), 20, signal.SIGTERM)
            check(reached, f"{label}: the run ended before the signal")
            check(saved_lines(os.path.join(work, "stopped.tsv")) < len(contents),
                  f"{label}: every file was saved before the signal")
            check(code == 3, f"{label}: exit status {code}: {rest[-300:]}")
            check_folder(folder, os.path.join(work, "stopped.tsv"), contents, label)
        finally:
            # A program starting beside the test (KN5 looks for what earlier runs left on every
            # mounted volume) may hold the volume's root open for a moment: then it goes lazily.
            if subprocess.run(["umount", target]).returncode != 0:
                subprocess.run(["umount", "-l", target])
            subprocess.run(["losetup", "-d", loop])

    for signal_number in (signal.SIGTERM, signal.SIGHUP):
        label = signal.Signals(signal_number).name
        folder = os.path.join(work, label)
        tsv = os.path.join(work, label + ".tsv")
        os.mkdir(folder)
        code, rest, reached, _ = held_run(image, folder, tsv, 20, signal_number)
        check(reached, f"{label}: the run ended before the signal")
        check(saved_lines(tsv) < len(contents), f"{label}: every file was saved before the signal")
        check(code == 3, f"{label}: exit status {code}: {rest[-300:]}")
        check_folder(folder, tsv, contents, label)

if failures:
    sys.exit(1)
print("kn_recover interrupted: ok")
