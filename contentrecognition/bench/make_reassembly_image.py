#!/usr/bin/env python3
"""Writes an image of real photos and videos for `scan_bench --reassemble` (default
/tmp/kn_reassembly_bench/image.bin, about 1.1 GB): the JPEG photos and PNG pictures of
mate-backgrounds and the photos of the JPEG benchmark (defragmenter/bench/make_bench_photos.sh),
and three ffmpeg videos (MP4 with the moov in front and behind, MOV), repeated until the size is
reached. Files start at 4 KiB-aligned offsets; every fourth JPEG and every second video is cut
at 16 KiB multiples with 1 to 3 clusters of random data between the pieces. Prints how many files
of each kind it placed. Needs mate-backgrounds, ffmpeg and the photos of make_bench_photos.sh.

With --card (make_reassembly_image.py --card [OUT_DIR], default /tmp/kn_reassembly_card) it
writes a memory card of about 100 MB with 32 KiB clusters instead: about 90 real photos (the
photos of mate-backgrounds, crops of them encoded by cjpeg in 4:2:0, 4:2:2 and 4:4:4 with standard
and optimized tables, some with restart markers, a few with flat black or white areas), PNG
pictures and short ffmpeg videos (MP4 with the moov in front and behind, MOV); 35 of them in 2 or
3 pieces cut at cluster boundaries, the gaps between the pieces from one cluster to 1.2 MiB and
filled with other files of the card and with the clusters of deleted ones (another photo's or
video's data, random data, zeros), 4 photos with their later piece before their first.

Both write manifest.tsv beside the image: one line per file of the image (name, size, SHA-256,
pieces, "backward" when a later piece lies before the first, and the extents in file order as
offset+length), which scan_bench --truth compares with what it finds.
"""
import argparse
import os
import random
import subprocess
import sys

import hashlib

# A usage, so that "--help" or a misspelt option is answered, not taken for OUT_DIR.
arguments = argparse.ArgumentParser(
    description=__doc__.split("\n\n")[0].replace("\n", " "),
    usage="%(prog)s [OUT_DIR [SIZE_BYTES]]\n       %(prog)s --card [OUT_DIR]")
arguments.add_argument("--card", action="store_true",
                       help="a 100 MB memory card with 32 KiB clusters and fragmented files instead")
arguments.add_argument("out_dir", nargs="?", metavar="OUT_DIR",
                       help="where the image and manifest.tsv go (/tmp/kn_reassembly_bench, with --card "
                            "/tmp/kn_reassembly_card)")
arguments.add_argument("target", nargs="?", type=int, default=1100 * 1000 * 1000, metavar="SIZE_BYTES",
                       help="the image's size without --card (1100000000)")
options = arguments.parse_args()
CARD = options.card
if CARD and len(sys.argv) > 3:
    arguments.error("--card takes OUT_DIR only")
out_dir = options.out_dir or ("/tmp/kn_reassembly_card" if CARD else "/tmp/kn_reassembly_bench")
target = options.target
photos_dir = os.environ.get("KN_JPEG_BENCH_DIR", "/tmp/kn_jpeg_bench")
CLUSTER = 16384

manifest = []


def record(name, data, extents, backward=False):
    """A file of the image: its extents on the image in the order of its bytes."""
    assert sum(length for _, length in extents) == len(data)
    manifest.append("%s\t%d\t%s\t%d\t%s\t%s" % (
        name, len(data), hashlib.sha256(data).hexdigest(), len(extents), "backward" if backward else "forward",
        ",".join("%d+%d" % extent for extent in extents)))


def write_manifest():
    with open(os.path.join(out_dir, "manifest.tsv"), "w") as f:
        f.write("# name\tsize\tsha256\tpieces\torder\textents (offset+length, in file order)\n")
        f.write("\n".join(manifest) + "\n")


if CARD:
    # It makes OUT_DIR once it has what the card is drawn from: a refusal leaves nothing behind.
    import card_image
    card_image.write(out_dir, record)
    write_manifest()
    sys.exit(0)

os.makedirs(out_dir, exist_ok=True)

videos = []
for name, args in (
    ("faststart.mp4", ["-movflags", "+faststart"]),
    ("moovlast.mp4", []),
    ("camera.mov", ["-f", "mov"]),
):
    path = os.path.join(out_dir, name)
    if not os.path.exists(path):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
                        "-f", "lavfi", "-i", "sine=frequency=440", "-t", "20", "-c:v", "libx264", "-preset",
                        "ultrafast", "-b:v", "20M", "-g", "30", "-bsf:v", "filter_units=remove_types=6",
                        "-c:a", "aac", "-shortest"] + args + [path], check=True)
    videos.append(path)

pictures = []
for root, _, names in os.walk("/usr/share/backgrounds/mate"):
    pictures += [os.path.join(root, n) for n in names if n.lower().endswith((".jpg", ".jpeg", ".png"))]
if os.path.isdir(photos_dir):
    pictures += [os.path.join(photos_dir, n) for n in os.listdir(photos_dir) if n.endswith(".jpg")]
pictures.sort()
if not pictures:
    sys.exit("no photos: install mate-backgrounds")


def mdat_range(data):
    at = 0
    while at + 8 <= len(data):
        size = int.from_bytes(data[at:at + 4], "big")
        if size < 8:
            break
        if data[at + 4:at + 8] == b"mdat":
            return at + 8, at + size
        at += size
    return 0, 0


def sos_end(data):
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        code = data[at + 1]
        at += 2 + int.from_bytes(data[at + 2:at + 4], "big")
        if code == 0xDA:
            break
    return at


rng = random.Random(21)
image = os.path.join(out_dir, "image.bin")
counts = {"whole": 0, "fragmented": 0}
jpegs = 0
movies = 0
with open(image, "wb") as out:
    written = 0

    def pad(to):
        global written
        if written % to:
            out.write(bytes(to - written % to))
            written += to - written % to

    def put(data):
        global written
        out.write(data)
        written += len(data)

    files = pictures * 2 + videos
    while written < target:
        for path in files:
            if written >= target:
                break
            data = open(path, "rb").read()
            pad(CLUSTER)
            cut = 0
            if path in videos:
                movies += 1
                if movies % 2 == 0:
                    begin, end = mdat_range(data)
                    cut = ((begin + end) // 2) // CLUSTER * CLUSTER
            elif data[:3] == b"\xff\xd8\xff":
                jpegs += 1
                if jpegs % 4 == 0:
                    begin = sos_end(data) + 1024
                    cut = (begin + (len(data) - begin) // 2) // CLUSTER * CLUSTER
                    cut = cut if cut > begin and cut + 1024 < len(data) else 0
            name = os.path.basename(path)
            if cut:
                first = written
                put(data[:cut])
                put(rng.randbytes(CLUSTER * rng.randint(1, 3)))
                record(name, data, [(first, cut), (written, len(data) - cut)])
                put(data[cut:])
                counts["fragmented"] += 1
            else:
                record(name, data, [(written, len(data))])
                put(data)
                counts["whole"] += 1
    pad(CLUSTER)
write_manifest()
print(f"{image}: {written} bytes, {counts['whole']} whole files, {counts['fragmented']} fragmented")
