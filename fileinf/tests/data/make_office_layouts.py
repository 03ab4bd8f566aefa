#!/usr/bin/env python3
"""Lays the members of the real office documents among the ZIP samples (LibreOffice's ODT, ODS
and ODP, pandoc's DOCX and PPTX, openpyxl's XLSX) out again as other writers do: the OpenDocument
media type compressed, late, or streamed with a data descriptor, the Office Open XML content
types last, every member streamed, and the whole document packed again by zip from its unpacked
folder. Writes office_layouts_expected.txt in the form of zip_expected.txt, from python's
zipfile and from zipinfo.
Needs: python3, zip and unzip (zipinfo)."""
import io
import os
import struct
import subprocess
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
os.chdir(HERE)
STAMP = (2024, 3, 5, 10, 20, 30)

SOURCES = [
    ("zip_libreoffice.odt", "odt", "ODT"),
    ("zip_libreoffice.ods", "ods", "ODS"),
    ("zip_libreoffice.odp", "odp", "ODP"),
    ("zip_pandoc.docx", "docx", "DOCX"),
    ("zip_pandoc.pptx", "pptx", "PPTX"),
    ("zip_openpyxl.xlsx", "xlsx", "XLSX"),
]


class Unseekable(io.RawIOBase):
    """A pipe as zipfile sees it: every member then has its sizes in a descriptor after it."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def members(path):
    with zipfile.ZipFile(path) as z:
        return [(info.filename, z.read(info)) for info in z.infolist()]


def write(path, entries, streamed=False):
    """entries: (name, data, compression) in archive order."""
    out = Unseekable() if streamed else open(path, "wb")
    with zipfile.ZipFile(out, "w") as z:
        for name, data, compression in entries:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = compression
            z.writestr(info, data)
    if streamed:
        with open(path, "wb") as f:
            f.write(bytes(out.data))
    else:
        out.close()


def repack(path, source, descriptors):
    """zip's own order and methods, from the unpacked document."""
    with tempfile.TemporaryDirectory() as work:
        with zipfile.ZipFile(source) as z:
            z.extractall(work)
        for root, dirs, files in os.walk(work):
            for name in dirs + files:
                os.utime(os.path.join(root, name), (1700000000, 1700000000))
        target = os.path.abspath(path)
        if os.path.exists(target):
            os.remove(target)
        subprocess.run(["zip", "-q", "-X", "-r", "-D"] + (["-fd"] if descriptors else []) + [target, "."],
                       cwd=work, check=True)


def layouts(source, ext):
    entries = members(source)
    stored, deflated = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
    # Folders stay stored, as every writer keeps them.
    files = [(n, d) for n, d in entries if not n.endswith("/")]
    if ext.startswith("od"):
        mediatype = [(n, d) for n, d in files if n == "mimetype"]
        rest = [(n, d) for n, d in files if n != "mimetype"]
        yield "mimetype_deflated", [(n, d, deflated) for n, d in mediatype + rest], False
        yield "mimetype_late", [(n, d, deflated) for n, d in rest] + [(n, d, stored) for n, d in mediatype], False
        yield "mimetype_late_deflated", [(n, d, deflated) for n, d in rest + mediatype], False
        yield "streamed", [(n, d, stored) for n, d in mediatype] + [(n, d, deflated) for n, d in rest], True
        yield "streamed_deflated", [(n, d, deflated) for n, d in mediatype + rest], True
    else:
        types = [(n, d) for n, d in files if n == "[Content_Types].xml"]
        rest = [(n, d) for n, d in files if n != "[Content_Types].xml"]
        yield "content_types_last", [(n, d, deflated) for n, d in rest + types], False
        yield "streamed", [(n, d, deflated) for n, d in files], True
    yield "zip", None, False
    yield "zip_descriptors", None, True


def local_totals(data):
    """The totals of the local headers, as the walk takes them (see make_zip_samples.sh)."""
    o = c = u = enc = 0
    while data[o:o + 4] == b"PK\x03\x04":
        fl, = struct.unpack("<H", data[o + 6:o + 8])
        cs, us, nl, el = struct.unpack("<IIHH", data[o + 18:o + 30])
        if fl & 8 and cs == 0xFFFFFFFF:
            cs = us = 0
        enc |= fl & 1
        c += cs
        u += us
        if fl & 8 and cs == 0:
            o = min(x for x in (data.find(b"PK\x03\x04", o + 30), data.find(b"PK\x01\x02", o + 30)) if x >= 0)
        else:
            o += 30 + nl + el + cs
            if fl & 8:
                o += 16 if data[o:o + 4] == b"PK\x07\x08" else 12
    return c, u, enc


def main():
    for old in os.listdir("."):
        if old.startswith("office_") and not old.endswith(".txt"):
            os.remove(old)
    lines = ["# name type size files directories compressed uncompressed encrypted"]
    for source, ext, kind in SOURCES:
        for layout, entries, flag in layouts(source, ext):
            name = "office_%s_%s.%s" % (ext, layout, ext)
            if entries is None:
                repack(name, source, flag)
            else:
                write(name, entries, flag)
            data = open(name, "rb").read()
            listed = subprocess.run(["zipinfo", "-1", name], check=True, capture_output=True, text=True).stdout.split()
            dirs = sum(1 for n in listed if n.endswith("/"))
            with zipfile.ZipFile(name) as z:
                assert z.testzip() is None
                assert len(z.namelist()) == len(listed)
            # The folders the paths name, with or without entries of their own, and the
            # central directory's totals.
            with zipfile.ZipFile(name) as z:
                members = z.infolist()
            folders = {m.filename[:k] for m in members for k in range(1, len(m.filename)) if m.filename[k] == "/"}
            c = sum(m.compress_size for m in members)
            u = sum(m.file_size for m in members)
            enc = local_totals(data)[2]
            summary = subprocess.run(["zipinfo", "-t", name], check=True, capture_output=True, text=True).stdout.strip()
            lines.append("%s %s %d %d %d %d %d %d  # zipinfo: %s" % (
                name, kind, len(data), len(listed) - dirs, len(folders), c, u, enc, summary))
    with open("office_layouts_expected.txt", "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
