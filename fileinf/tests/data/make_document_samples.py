#!/usr/bin/env python3
"""Writes the document and executable samples of the fileinf tests and
document_samples.txt, what the oracles (pdfinfo, exiftool, objdump, cabextract,
ar) report for them. Run from this folder; needs the tools named in each section
(scripts/fixture-packages.txt, "documents and executables")."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = []


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, **kwargs).stdout


def record(name, **values):
    """One line of document_samples.txt: the file, then key=value pairs."""
    size = os.path.getsize(os.path.join(HERE, name))
    fields = " ".join(f"{k}={v}" for k, v in values.items())
    EXPECTED.append(f"{name} bytes={size} {fields}".rstrip())


def pdfinfo(name):
    out = run("pdfinfo", os.path.join(HERE, name)).decode()
    info = dict(line.split(":", 1) for line in out.splitlines() if ":" in line)
    return {k: v.strip() for k, v in info.items()}


def exiftool(name, *tags):
    out = run("exiftool", "-s", "-s", "-s", *[f"-{t}" for t in tags], os.path.join(HERE, name)).decode()
    return out.split("\n")[: len(tags)]


# --- PDF and PostScript: ghostscript, qpdf and poppler ---------------------------------------

def incremental_update(source, target, title):
    """Appends an update that replaces the document information, as an editor saves it."""
    data = open(source, "rb").read()
    prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    trailer = re.findall(rb"trailer\s*<<(.*?)>>\s*startxref", data, re.S)[-1]
    size = int(re.search(rb"/Size (\d+)", trailer).group(1))
    root = re.search(rb"/Root (\d+ \d+ R)", trailer).group(1)
    update = bytearray()
    obj_offset = len(data) + len(update)
    update += b"%d 0 obj\n<< /Title (%s) /Producer (incremental update) >>\nendobj\n" % (size, title)
    xref_offset = len(data) + len(update)
    update += b"xref\n0 1\n0000000000 65535 f \n%d 1\n%010d 00000 n \n" % (size, obj_offset)
    update += b"trailer\n<< /Size %d /Root %s /Info %d 0 R /Prev %d >>\n" % (size + 1, root, size, prev)
    update += b"startxref\n%d\n%%%%EOF\n" % xref_offset
    open(target, "wb").write(data + update)


def pdf_samples():
    text = "/Helvetica findfont 24 scalefont setfont 72 720 moveto (Recovered) show showpage"
    info = "[ /Title (Carved sample) /Author (fileinf tests) /DOCINFO pdfmark"
    run("gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-sOutputFile=doc_gs.pdf",
        "-c", info, text, text.replace("Recovered", "Page two"), cwd=HERE)
    run("qpdf", "--linearize", "doc_gs.pdf", "doc_qpdf_linearized.pdf", cwd=HERE)
    incremental_update(os.path.join(HERE, "doc_gs.pdf"), os.path.join(HERE, "doc_incremental.pdf"), b"Updated")
    for name in ("doc_gs.pdf", "doc_qpdf_linearized.pdf", "doc_incremental.pdf"):
        info = pdfinfo(name)
        record(name, type="PDF", size=info["File size"].split()[0], pages=info["Pages"],
               linearized=info["Optimized"], title=info.get("Title", "").replace(" ", "_"))
    with tempfile.TemporaryDirectory() as tmp:
        line = os.path.join(tmp, "line.pdf")
        run("gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-sOutputFile=" + line,
            "-c", "newpath 10 10 moveto 100 100 lineto stroke showpage")
        run("pdftops", "-eps", line, os.path.join(HERE, "doc_line.eps"))
        run("pdftops", line, os.path.join(HERE, "doc_line.ps"))
    # A PostScript file ends after its last "%%EOF" line.
    record("doc_line.eps", type="EPS", size=os.path.getsize(os.path.join(HERE, "doc_line.eps")))
    record("doc_line.ps", type="AI", size=os.path.getsize(os.path.join(HERE, "doc_line.ps")))


# --- Shockwave Flash: ffmpeg, compressed with zlib -------------------------------------------

def compress_swf(source, target, flush):
    data = open(source, "rb").read()
    if flush:
        # An encoder that flushes before it finishes leaves an empty stored block behind the
        # last output byte.
        packer = zlib.compressobj(9)
        body = packer.compress(data[8:]) + packer.flush(zlib.Z_SYNC_FLUSH) + packer.flush()
    else:
        body = zlib.compress(data[8:], 9)
    open(target, "wb").write(b"C" + data[1:8] + body)


def swf_samples():
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "1",
        "-c:v", "flv1", "swf_ffmpeg_64x48.swf", cwd=HERE)
    compress_swf(os.path.join(HERE, "swf_ffmpeg_64x48.swf"), os.path.join(HERE, "swf_zlib_64x48.swf"), False)
    compress_swf(os.path.join(HERE, "swf_ffmpeg_64x48.swf"), os.path.join(HERE, "swf_zlib_flushed_64x48.swf"), True)
    for name in ("swf_ffmpeg_64x48.swf", "swf_zlib_64x48.swf", "swf_zlib_flushed_64x48.swf"):
        compressed, width, height = exiftool(name, "Compressed", "ImageWidth", "ImageHeight")
        record(name, type="SWF", size=os.path.getsize(os.path.join(HERE, name)), compressed=compressed,
               width=width, height=height)


# --- Portable executables (mingw-w64) and ar archives (binutils, dpkg-deb) ------------------

def pe_samples():
    with tempfile.TemporaryDirectory() as tmp:
        program = os.path.join(tmp, "hello.c")
        library = os.path.join(tmp, "answer.c")
        open(program, "w").write('#include <stdio.h>\nint main(void) { puts("recovered"); return 0; }\n')
        open(library, "w").write("__declspec(dllexport) int answer(void) { return 42; }\n")
        # Stripped: the image then ends with its last section's raw data.
        run("x86_64-w64-mingw32-gcc", "-Os", "-s", "-o", os.path.join(HERE, "pe_mingw_hello.exe"), program)
        run("x86_64-w64-mingw32-gcc", "-Os", "-s", "-shared", "-o", os.path.join(HERE, "pe_mingw_answer.dll"), library)
    for name, kind in (("pe_mingw_hello.exe", "EXE"), ("pe_mingw_answer.dll", "DLL")):
        out = run("x86_64-w64-mingw32-objdump", "-p", "-h", os.path.join(HERE, name)).decode()
        characteristics = re.search(r"^Characteristics (0x[0-9a-f]+)", out, re.M).group(1)
        # The end of the last section with file contents: its file offset plus its raw size,
        # which the next section's offset or the file's end gives (objdump shows the virtual size).
        offsets = sorted(int(m.group(1), 16) for m in re.finditer(
            r"^\s*\d+ \S+\s+[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)", out, re.M) if int(m.group(1), 16))
        record(name, type=kind, size=os.path.getsize(os.path.join(HERE, name)), characteristics=characteristics,
               last_section_offset=hex(offsets[-1]))


def ar_samples():
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
    with tempfile.TemporaryDirectory() as tmp:
        for member, text in (("odd.txt", "five\n"), ("notes.txt", "recovered notes\n")):
            open(os.path.join(tmp, member), "w").write(text)
        target = os.path.join(HERE, "ar_two_members.a")
        if os.path.exists(target):
            os.remove(target)
        run("ar", "rcD", target, "odd.txt", "notes.txt", cwd=tmp)
        package = os.path.join(tmp, "pkg")
        os.makedirs(os.path.join(package, "DEBIAN"))
        open(os.path.join(package, "DEBIAN", "control"), "w").write(
            "Package: sample\nVersion: 1.0\nArchitecture: all\nMaintainer: Tests <tests@example.org>\n"
            "Description: sample package\n")
        run("dpkg-deb", "--root-owner-group", "-Zgzip", "--build", package,
            os.path.join(HERE, "ar_sample.deb"), env=env)
    for name, kind in (("ar_two_members.a", "AR"), ("ar_sample.deb", "DEB")):
        members = run("ar", "t", os.path.join(HERE, name)).decode().split()
        record(name, type=kind, size=os.path.getsize(os.path.join(HERE, name)), members=",".join(members))


# --- Cabinets (gcab, cabextract), compiled help (chmcmd) and rich text (pandoc) -------------

def cab_samples():
    with tempfile.TemporaryDirectory() as tmp:
        # Two files, the first longer than one 32 KiB data block.
        text = "".join(f"line {n:05d} of a recovered text file\n" for n in range(1000))
        open(os.path.join(tmp, "notes.txt"), "w").write(text)
        open(os.path.join(tmp, "small.txt"), "w").write("hello\n")
        for name, options in (("cab_gcab_stored.cab", []), ("cab_gcab_mszip.cab", ["-z"])):
            target = os.path.join(HERE, name)
            if os.path.exists(target):
                os.remove(target)
            run("gcab", "-c", "-n", *options, target, "notes.txt", "small.txt", cwd=tmp)
    for name in ("cab_gcab_stored.cab", "cab_gcab_mszip.cab"):
        listing = run("cabextract", "-l", os.path.join(HERE, name)).decode()
        sizes = [int(m.group(1)) for m in re.finditer(r"^\s*(\d+) \|", listing, re.M)]
        data = open(os.path.join(HERE, name), "rb").read()
        # One folder of 32 KiB blocks: what is neither header, folder and file table nor a block
        # header is compressed data.
        first_block = struct.unpack_from("<I", data, 36)[0]
        blocks = -(-sum(sizes) // 32768)
        record(name, type="CAB", size=len(data), files=len(sizes), folders=1, uncompressed=sum(sizes),
               compressed=len(data) - first_block - 8 * blocks)


def chm_samples():
    with tempfile.TemporaryDirectory() as tmp:
        open(os.path.join(tmp, "index.html"), "w").write(
            "<html><head><title>Index</title></head><body><p>Recovered help page.</p></body></html>\n")
        open(os.path.join(tmp, "sample.hhp"), "w").write(
            "[OPTIONS]\nCompatibility=1.1 or later\nCompiled file=sample.chm\nDefault topic=index.html\n"
            "Language=0x409 English (United States)\nTitle=Recovered help\n\n[FILES]\nindex.html\n")
        run("chmcmd", "sample.hhp", cwd=tmp)
        shutil.copy(os.path.join(tmp, "sample.chm"), os.path.join(HERE, "chm_chmcmd.chm"))
    kind = run("file", "-b", os.path.join(HERE, "chm_chmcmd.chm")).decode().strip()
    record("chm_chmcmd.chm", type="CHM", size=os.path.getsize(os.path.join(HERE, "chm_chmcmd.chm")),
           file=kind.replace(" ", "_"))


def rtf_samples():
    markdown = "# Recovered\n\nText with *emphasis*, braces { and } and a backslash \\\\ here.\n"
    run("pandoc", "-s", "-f", "markdown", "-t", "rtf", "-o", "rtf_pandoc.rtf", input=markdown.encode(), cwd=HERE)
    data = open(os.path.join(HERE, "rtf_pandoc.rtf"), "rb").read()
    # The document ends with its outermost group's closing brace; pandoc adds a line feed.
    size = data.rstrip(b"\r\n").rfind(b"}") + 1
    text = run("pandoc", "-f", "rtf", "-t", "plain", input=data[:size]).decode().split()
    record("rtf_pandoc.rtf", type="RTF", size=size, words=len(text))


# --- DWG drawings: built from the published header layouts (no free tool writes DWG) ---------

IMAGE_START = bytes.fromhex("1F256D07D43628289D57CA3F9D44102B")
IMAGE_END = bytes.fromhex("E0DA92F82BC9D7D762A835C062BBEFD4")
SECOND_START = bytes.fromhex("D47B21CE28939FBF53244009123CAA01")
SECOND_END = bytes.fromhex("2B84DE31D76C6040ACDBBFF6EDC355FE")


def dwg_r12():
    """R11/R12: the size is the value at 0x24 plus 186."""
    data = bytearray(b"AC1009" + bytes(0x40))
    struct.pack_into("<I", data, 0x24, 1000)
    data += bytes(1186 - len(data))
    return bytes(data), 1186


def dwg_r2000():
    """R2000: three section locators, the preview image after the sections, then the second
    header between its sentinels; the drawing ends with the second header's end sentinel."""
    sections = [(0, 0x100, 0x300), (1, 0x400, 0x180), (2, 0x580, 0x80)]
    image_at = 0x600
    image_data = bytes(range(48))
    data = bytearray(image_at)
    data[0:6] = b"AC1015"
    struct.pack_into("<I", data, 0x0D, image_at)
    struct.pack_into("<I", data, 0x15, len(sections))
    for index, (number, offset, size) in enumerate(sections):
        struct.pack_into("<BII", data, 0x19 + 9 * index, number, offset, size)
        data[offset:offset + size] = bytes([0x40 + number]) * size
    data += IMAGE_START + struct.pack("<I", len(image_data)) + image_data + IMAGE_END
    data += SECOND_START + struct.pack("<I", 0x40) + bytes(range(0x40)) + SECOND_END
    return bytes(data), len(data)


def scramble_r2004(plain):
    out, seed = bytearray(), 1
    for byte in plain:
        seed = (seed * 0x343FD + 0x269EC3) & 0xFFFFFFFF
        out.append(byte ^ ((seed >> 16) & 0xFF))
    return bytes(out)


def dwg_r2004():
    """R2004: the scrambled header at 0x80 gives the second header's address; the copy of the
    0x6C-byte header there ends the drawing."""
    size = 0x1000
    plain = bytearray(0x6C)
    plain[0:12] = b"AcFssFcAJMB\0"
    struct.pack_into("<Q", plain, 0x34, size - 0x6C)
    data = bytearray(size)
    data[0:6] = b"AC1018"
    data[0x80:0x80 + 0x6C] = scramble_r2004(plain)
    data[size - 0x6C:] = scramble_r2004(plain)
    return bytes(data), size


def dwg_r2007():
    """R2007: the size as a 24-bit number from the bytes at 0x84, 0x87 and 0x8A."""
    size = 0x1234
    data = bytearray(size)
    data[0:6] = b"AC1021"
    data[0x84], data[0x87], data[0x8A] = size >> 16, (size >> 8) & 0xFF, size & 0xFF
    return bytes(data), size


def dwg_samples():
    for name, build in (("dwg_r12.dwg", dwg_r12), ("dwg_r2000.dwg", dwg_r2000), ("dwg_r2004.dwg", dwg_r2004),
                        ("dwg_r2007.dwg", dwg_r2007)):
        data, size = build()
        open(os.path.join(HERE, name), "wb").write(data)
        record(name, type="DWG", size=size, version=data[:6].decode())


SECTIONS = {"pdf": pdf_samples, "swf": swf_samples, "pe": pe_samples, "ar": ar_samples, "cab": cab_samples,
            "chm": chm_samples, "rtf": rtf_samples, "dwg": dwg_samples}

if __name__ == "__main__":
    # Sections named on the command line only (all by default); the other sections' lines are kept.
    chosen = sys.argv[1:] or list(SECTIONS)
    if sys.argv[1:] and os.path.exists(os.path.join(HERE, "document_samples.txt")):
        for line in open(os.path.join(HERE, "document_samples.txt")).read().splitlines()[1:]:
            EXPECTED.append(line)
    for name in chosen:
        produced = len(EXPECTED)
        SECTIONS[name]()
        names = {line.split()[0] for line in EXPECTED[produced:]}
        EXPECTED[:produced] = [line for line in EXPECTED[:produced] if line.split()[0] not in names]
    with open(os.path.join(HERE, "document_samples.txt"), "w") as out:
        out.write("# file bytes=<length> type=<type> size=<size the oracle reports>, then what else it reports\n")
        out.write("\n".join(EXPECTED) + "\n")
