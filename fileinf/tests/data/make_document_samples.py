#!/usr/bin/env python3
"""Writes the document and executable samples of the fileinf tests and
document_samples.txt, what the oracles (pdfinfo, exiftool, objdump, cabextract,
ar) report for them. Run from this folder; needs the tools named in each section
(scripts/fixture-packages.txt, "documents and executables")."""

import os
import re
import shutil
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


SECTIONS = {"pdf": pdf_samples, "swf": swf_samples}

if __name__ == "__main__":
    for section in SECTIONS.values():
        section()
    with open(os.path.join(HERE, "document_samples.txt"), "w") as out:
        out.write("# file bytes=<length> type=<type> size=<size the oracle reports>, then what else it reports\n")
        out.write("\n".join(EXPECTED) + "\n")
