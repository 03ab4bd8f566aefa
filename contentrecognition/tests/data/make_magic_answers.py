#!/usr/bin/env python3
"""Asks file (libmagic) and exiftool what the header of every signature-only content type is.

    make_magic_answers.py          writes magic_answers.tsv beside this script
    make_magic_answers.py --check  compares fresh answers with magic_answers.tsv; exit 1 on a
                                   difference, 77 (skipped) when file or exiftool is missing

Each sample is the row's header pattern at its offset, then, for some rows, the bytes that
real files of the format carry right after it (CONTEXT, so that the tools can tell the format
at all), then PADDED_SIZE zeros for the rows in PADDED (formats the tools judge by their
size). The rows come from content_types.tsv.

VERDICTS holds the reading of the answers: "agrees" with the word the answer must contain,
"other" where the tools name another format or find the pattern at another place in real
files, and "unknown" (the default) where they know the format not or only by generic text.
"""

import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "content_types.tsv")
ANSWERS = os.path.join(HERE, "magic_answers.tsv")
PADDED_SIZE = 2048
PADDED = {"LNK", "LWP", "MPD"}

# Bytes that follow the header pattern in real files of the format.
CONTEXT = {
    "CLASS": bytes.fromhex("00000034"),  # class file version 52
    "ADM": b"MACHINE\r\n",
    "URL": b"t]\r\nURL=http://example.com/\r\n",
    "REG": b"4\r\n\r\n",
    "PFB": b": NimbusMonoPS-Regular 1.0\r\n",
    "MPD": bytes.fromhex("88F0273341"),  # the rest of the SZDD signature, method A
}

# (verdict, word in file's or exiftool's answer, or the reason)
VERDICTS = {
    "68K": ("agrees", "Classic MacOS executable"),
    "ADM": ("agrees", "Policy Administrative Template"),
    "AFM": ("agrees", "font metrics"),
    "AU": ("agrees", "Sun/NeXT audio"),
    "BOO": ("agrees", "FrameMaker Book"),
    "CLASS": ("agrees", "compiled Java class"),
    "CNT": ("agrees", "help file Content"),
    "CPI": ("agrees", "code page font"),
    "FTS2": ("agrees", "Full Text Search"),
    "LNK": ("agrees", "shortcut"),
    "LWP": ("agrees", "WordPro"),
    "MPD": ("agrees", "MS Compress archive"),
    "NLM": ("agrees", "NetWare Loadable Module"),
    "PFB": ("agrees", "PostScript Type 1 font"),
    "PKR": ("agrees", "OpenPGP Public Key"),
    "PPC": ("agrees", "PowerPC PEF"),
    "PWD": ("agrees", "Pocket Word"),
    "REG": ("agrees", "Registry text"),
    "RegistryData": ("agrees", "registry file"),
    "SIT": ("agrees", "StuffIt"),
    "SKR": ("agrees", "OpenPGP Secret Key"),
    "URL": ("agrees", "Internet shortcut"),
    "VOC": ("agrees", "Creative Labs voice"),
    "FM": ("other", "FrameMaker document; the row's name says FileMaker Pro"),
    "MIF": ("other", "FrameMaker MIF; the row's name says Microsoft Management Info"),
    "IMG": ("other", "a DOS boot sector jump (EB 3C 90); the row's name says GEM raster"),
    "LIB": ("other", "InstallShield Z archive; the row's name says static library"),
    "HQX": ("other", "BinHex text starts '(This file must be converted with BinHex 4.0)'"),
    "MDB": ("other", "Access databases carry 'Standard Jet DB' at offset 4, not 0"),
    "ZOO": ("other", "Zoo archives carry DC A7 C4 FD at offset 20, not 0"),
}


def signature_rows():
    rows = []
    with open(TABLE, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            cells = line.rstrip("\n").split("\t")
            if cells[5] != "1":  # size method scmNextHeader
                continue
            offset, pattern = cells[10].split(":")
            rows.append((cells[1][len("ContentRecognizer"):], cells[2], int(offset), bytes.fromhex(pattern)))
    return rows


def sample(suffix, offset, pattern):
    data = bytes(offset) + pattern + CONTEXT.get(suffix, b"")
    if suffix in PADDED:
        data += bytes(PADDED_SIZE)
    return data


def ask(command, path):
    result = subprocess.run(command + [path], capture_output=True, text=True,
                            env=dict(os.environ, LC_ALL="C"))
    answer = (result.stdout.strip() or result.stderr.strip()).replace("\t", " ")
    # The sample's own name is no part of the answer.
    return answer.replace(path, "SAMPLE").replace("SAMPLE", "sample")


def answer_row(folder, suffix, name, offset, pattern):
    # Each sample in a folder of its own, named "sample", so that the answers do not depend
    # on the order the tools are asked in.
    path = os.path.join(folder, suffix, "sample")
    os.mkdir(os.path.dirname(path))
    with open(path, "wb") as f:
        f.write(sample(suffix, offset, pattern))
    verdict, note = VERDICTS.get(suffix, ("unknown", ""))
    by_file = ask(["file", "-b"], path)
    by_exiftool = ask(["exiftool", "-s", "-s", "-s", "-FileType"], path)
    if verdict == "agrees" and note not in by_file and note not in by_exiftool:
        raise SystemExit("%s: neither tool says %r (file: %r, exiftool: %r)"
                         % (suffix, note, by_file, by_exiftool))
    return "\t".join([suffix, name, verdict, note, by_file, by_exiftool])


def answers():
    lines = ["# Generated by make_magic_answers.py: what file and exiftool say of each signature-only"
             " header. class suffix, display name, verdict, note, file -b, exiftool FileType"]
    with tempfile.TemporaryDirectory() as folder:
        # The tools start once per sample; asking several at a time keeps the check short.
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            rows = [pool.submit(answer_row, folder, *row) for row in signature_rows()]
            lines.extend(row.result() for row in rows)
    return "\n".join(lines) + "\n"


def main(argv):
    check = "--check" in argv[1:]
    if not shutil.which("file") or not shutil.which("exiftool"):
        print("make_magic_answers: file or exiftool is not installed; skipped")
        return 77 if check else 1
    text = answers()
    if check:
        with open(ANSWERS, encoding="utf-8") as f:
            committed = f.read()
        if committed != text:
            for old, new in zip(committed.splitlines(), text.splitlines()):
                if old != new:
                    print("committed: %s\nnow:       %s" % (old, new))
            return 1
        print("%d signature-only headers answered as recorded" % (text.count("\n") - 1))
        return 0
    with open(ANSWERS, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
