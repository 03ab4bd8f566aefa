#!/usr/bin/python3
"""make_session_card.py OUT_DIR: the card that session_memory_bench scans, a 300 MB FAT32 card of
338 files made with mkfs.fat and mcopy: 69 photos of 2400x1600, 15 MP4 videos, 120 PNG pictures,
12 PDF documents, two ZIP archives (one of 53 MB with 15,224 members, one of 200) and 120 gzip
files. Photos are drawn from mate-backgrounds with ImageMagick and cjpeg, videos made by ffmpeg,
documents by ps2pdf. Writes OUT_DIR/card.img; the files made are kept in OUT_DIR/files."""
import io
import os
import random
import shutil
import subprocess
import sys
import zipfile

PHOTOS = "/usr/share/backgrounds/mate"
CARD_MB = 300


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, check=True).stdout


def sources():
    found = []
    for root, _, names in os.walk(PHOTOS):
        found += [os.path.join(root, n) for n in sorted(names) if n.lower().endswith((".jpg", ".png"))]
    return sorted(found)


def made(cache, name, make):
    path = os.path.join(cache, name)
    if not os.path.exists(path):
        make(path + ".part")
        os.rename(path + ".part", path)
    return path


def photo(rng, source, path):
    x, y = rng.randint(0, 300), rng.randint(0, 200)
    ppm = run(["convert", source, "-resize", "2700x1800^", "-crop", "2400x1600+%d+%d" % (x, y), "+repage", "ppm:-"])
    with open(path, "wb") as f:
        f.write(run(["cjpeg", "-quality", str(rng.choice([85, 90, 92])), "-optimize"], stdin=ppm))


def picture(rng, source, path):
    width = rng.choice([320, 400, 480, 640])
    run(["convert", source, "-resize", "%dx" % width, path])


def video(index, source, path):
    run(["ffmpeg", "-v", "error", "-y", "-loop", "1", "-i", source, "-t", str(2 + index % 3), "-vf",
         "scale=1280:-2,crop=960:540:x='t*40':y='t*20',format=yuv420p", "-r", "25", "-c:v", "libx264",
         "-preset", "veryfast", "-b:v", "2M", "-f", "mp4", path])


def document(rng, index, path):
    lines = ["%!PS", "/Times-Roman findfont 14 scalefont setfont"]
    for page in range(1 + index % 4):
        for row in range(40):
            words = " ".join(rng.choice(["card", "photo", "file", "scan", "block", "sector", "folder"])
                             for _ in range(9))
            lines.append("72 %d moveto (%d.%d %s) show" % (760 - row * 17, page, row, words))
        lines.append("showpage")
    run(["ps2pdf", "-", path], stdin="\n".join(lines).encode())


def archive(rng, members, member_size, path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for n in range(members):
            folder = "data/part%03d/" % (n // 100)
            z.writestr(folder + "record%05d.bin" % n, rng.randbytes(member_size))


def text(rng, path):
    words = ["alpha", "beta", "gamma", "delta", "sector", "cluster", "entry", "volume", "block"]
    body = "\n".join(" ".join(rng.choice(words) for _ in range(12)) for _ in range(rng.randint(500, 4000)))
    with open(path, "wb") as f:
        f.write(run(["gzip", "-9", "-n"], stdin=body.encode()))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_session_card.py OUT_DIR")
    missing = [p for p in ("convert", "cjpeg", "ffmpeg", "ps2pdf", "mkfs.fat", "mcopy") if not shutil.which(p)]
    pictures = sources()
    if missing or not pictures:
        sys.exit("make_session_card.py needs %s" % " ".join(missing + ([] if pictures else ["mate-backgrounds"])))
    out = sys.argv[1]
    cache = os.path.join(out, "files")
    os.makedirs(cache, exist_ok=True)
    rng = random.Random(94)
    files = []
    for i in range(69):
        files.append(made(cache, "IMG_%04d.JPG" % i, lambda p, i=i: photo(rng, pictures[i % len(pictures)], p)))
    for i in range(15):
        files.append(made(cache, "MOV_%04d.MP4" % i, lambda p, i=i: video(i, pictures[(i * 7) % len(pictures)], p)))
    for i in range(120):
        files.append(made(cache, "PIC_%04d.PNG" % i, lambda p, i=i: picture(rng, pictures[(i * 3) % len(pictures)], p)))
    for i in range(12):
        files.append(made(cache, "DOC_%04d.PDF" % i, lambda p, i=i: document(rng, i, p)))
    files.append(made(cache, "BIG.ZIP", lambda p: archive(rng, 15224, 3500, p)))
    files.append(made(cache, "SMALL.ZIP", lambda p: archive(rng, 200, 2000, p)))
    for i in range(120):
        files.append(made(cache, "LOG_%04d.GZ" % i, lambda p: text(rng, p)))
    card = os.path.join(out, "card.img")
    if os.path.exists(card):
        os.remove(card)
    run(["mkfs.fat", "-F", "32", "-C", card, str(CARD_MB * 1024)])
    for start in range(0, len(files), 50):
        run(["mcopy", "-i", card, *files[start:start + 50], "::"])
    total = sum(os.path.getsize(f) for f in files)
    print("%s: %d files, %.1f MB of data on a %d MB FAT32 card" % (card, len(files), total / 1e6, CARD_MB))


if __name__ == "__main__":
    main()
