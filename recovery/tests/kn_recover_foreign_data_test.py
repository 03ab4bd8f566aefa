#!/usr/bin/env python3
"""kn_recover on used cards whose deleted files' clusters hold data that is not theirs, made with
mkfs.fat and mtools (exFAT with mkfs.exfat and exfat-fuse on a loop device):
- a write that power cut short: a camera writes a photo's chain (FAT) or bitmap and chain (exFAT)
  before its entry, and the entry never comes. On FAT16 the photo takes a deleted photo's
  clusters from its first on; on FAT32 from the middle of its run, where the FSInfo hint points;
  on exFAT a clip takes a deleted clip's. The deleted file is failed or saved only up to there,
  "partial", its note saying that a chain no entry names holds the clusters; a deleted photo whose
  chain the table still holds (a deletion that left the table) stays whole, as does every present
  file;
- deleted photos whose clusters a host discarded (they read zeros) are failed; a deleted note
  whose clusters a photo since filled is failed, none of its bytes being text, and one whose first
  cluster a photo's piece took is "partial", saying that its first bytes are not a note's;
  deleted files whose bytes are their own stay "completed";
- deleted photos and a clip made by ImageMagick and ffmpeg: one whose first bytes are noise, and
  one of each whose run from its first cluster goes on over another photo's data, are "partial",
  the note saying where their structure breaks off; a photo with a trailer or a second picture
  after its end, a clip with a trailing "free" box, a PNG, a GIF and a note in UTF-8 stay
  "completed";
- a present photo beside deleted entries of its name in its folder: on FAT16 (long names patched)
  a deleted photo whose data lies before the present one's and an empty leftover of an entry, on
  exFAT the empty leftover that exfat-fuse leaves where a file of the name was made and deleted
  and the name was written again into an earlier free slot. The present photo is saved under its
  own name, each deleted entry under a " (n)" name, with one writer (which finishes the empty
  leftover first) and with several; the exFAT card also on the recovery program's road
  (--program, under xvfb-run), which finds the leftover first.
Each in --mode fs, undelete and extended.

usage: kn_recover_foreign_data_test.py KN_RECOVER
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kn_test_support import check, failures, fls_files, jpeg_bytes, run, tsk_files, MTOOLS_ENV, Mounted, loop_reason, unescape  # noqa: E402

kn_recover = sys.argv[1]
MODES = ("fs", "undelete", "extended")
UNNAMED = "in use by"


def recover(source, folder, mode, *options):
    os.makedirs(folder, exist_ok=True)
    result = subprocess.run([kn_recover, "--mode", mode, *options, source, folder], capture_output=True)
    lines = [line.split("\t") for line in result.stdout.decode("utf-8", "replace").splitlines()]
    check(all(len(fields) == 10 for fields in lines), f"{source} {mode}: a line without its note")
    return lines


def lines_of(lines, name):
    """The lines of the file (its deleted entry's first character either way)."""
    return [f for f in lines if len(f) == 10 and unescape(f[7])[1:].lower() == name[1:].lower()]


def saved(folder, fields):
    path = os.path.join(folder, unescape(fields[8]))
    return open(path, "rb").read() if os.path.isfile(path) else None


def check_whole(label, lines, folder, name, data):
    mine = lines_of(lines, name)
    check(any(f[3] == "completed" and saved(folder, f) == data for f in mine),
          f"{label}: {name} not completed with its own bytes: {[f[:4] + f[9:] for f in mine]}")


def check_cut(label, lines, folder, name, data, kept, note):
    """No line of the file is completed; it is failed (kept 0) or partial with its first `kept`
    bytes, its note saying `note`."""
    mine = lines_of(lines, name)
    check(mine, f"{label}: {name} has no line")
    for fields in mine:
        check(fields[3] == ("failed" if kept == 0 else "partial") and note in fields[9],
              f"{label}: {name} {fields[3]}, not cut at {kept} bytes for '{note}': {fields[9]}")
        if fields[3] == "partial":
            check(saved(folder, fields) == data[:kept], f"{label}: {name} saved with bytes not its own")


def put(work, image, path, data):
    source = os.path.join(work, "copied")
    with open(source, "wb") as out:
        out.write(data)
    run(["mcopy", "-i", image, source, "::" + path], env=MTOOLS_ENV)


def photo(rng, size):
    return jpeg_bytes(rng.randbytes(size - 6), size)


def short_entry(data, name11):
    at = data.find(name11)
    while at > 0 and at % 32:
        at = data.find(name11, at + 1)
    return at


def fat_layout(data):
    """(bytes per cluster, first FAT byte, FAT entry width, first data byte, FAT32)."""
    per_cluster, reserved, copies, root_entries = struct.unpack_from("<BHBH", data, 13)
    fat16 = struct.unpack_from("<H", data, 22)[0]
    fat_sectors = fat16 or struct.unpack_from("<I", data, 36)[0]
    data_start = (reserved + copies * fat_sectors) * 512 + root_entries * 32
    return per_cluster * 512, reserved * 512, 2 if fat16 else 4, data_start, not fat16


def first_cluster(data, at, fat32):
    return struct.unpack_from("<H", data, at + 26)[0] | (struct.unpack_from("<H", data, at + 20)[0] << 16 if fat32 else 0)


def power_cut_fat(work, rng):
    """Ten photos in DCIM/100NIKON, DSC_0003 deleted, a larger DSC_0011 written into DCIM/101NIKON
    whose entry is then zeroed (its chain stays); DSC_0007's entry marked deleted with its chain
    left in the table. FAT32: the FSInfo hint set into the middle of DSC_0003's run first."""
    for fat, sectors in ((16, 16384), (32, 40000)):
        image = os.path.join(work, f"power_cut{fat}.img")
        run(["mkfs.fat", "-C", "-F", str(fat), "-s", "4" if fat == 16 else "1", "-n", "CARD", image, str(sectors)])
        run(["mmd", "-i", image, "::DCIM", "::DCIM/100NIKON", "::DCIM/101NIKON"], env=MTOOLS_ENV)
        written = {}
        for i in range(1, 11):
            written[f"DSC_{i:04d}.JPG"] = photo(rng, rng.randrange(60000, 110000))
            put(work, image, f"DCIM/100NIKON/DSC_{i:04d}.JPG", written[f"DSC_{i:04d}.JPG"])
        run(["mdel", "-i", image, "::DCIM/100NIKON/DSC_0003.JPG"], env=MTOOLS_ENV)
        data = bytearray(open(image, "rb").read())
        cluster, fat_at, width, data_at, fat32 = fat_layout(data)
        first = first_cluster(data, short_entry(data, b"\xe5SC_0003JPG"), fat32)
        kept = 0
        if fat32:
            # Where the FSInfo sector's next-free hint points, the camera's next write begins.
            # The hint names the last cluster given: the next write begins after it.
            kept = 40
            struct.pack_into("<I", data, struct.unpack_from("<H", data, 48)[0] * 512 + 0x1EC, first + kept - 1)
            open(image, "wb").write(data)
        put(work, image, "DCIM/101NIKON/DSC_0011.JPG", photo(rng, 150000))
        data = bytearray(open(image, "rb").read())
        at = short_entry(data, b"DSC_0011JPG")
        data[at:at + 32] = bytes(32)
        data[short_entry(data, b"DSC_0007JPG")] = 0xE5
        open(image, "wb").write(data)
        check(struct.unpack_from("<H" if width == 2 else "<I", data, fat_at + (first + kept) * width)[0] != 0,
              f"FAT{fat}: the lost write did not take the deleted photo's clusters")
        for mode in MODES:
            label = f"FAT{fat} power cut {mode}"
            folder = os.path.join(work, label.replace(" ", "_"))
            lines = recover(image, folder, mode)
            check_cut(label, lines, folder, "DSC_0003.JPG", written["DSC_0003.JPG"], kept * cluster, UNNAMED)
            for name, data in written.items():
                if name != "DSC_0003.JPG" and (mode != "undelete" or name == "DSC_0007.JPG"):
                    check_whole(label, lines, folder, name, data)
            shutil.rmtree(folder)


def power_cut_exfat(work, rng):
    """C0001.MP4 deleted, C0002.MP4 recorded over its clusters in DCIM/101MEDIA, its entry set
    then zeroed: the bitmap and chain stay."""
    def clip(size):
        head = struct.pack(">I", 24) + b"ftypisom" + bytes(4) + b"isomavc1"
        return head + struct.pack(">I", size - 24) + b"mdat" + rng.randbytes(size - 32)

    image = os.path.join(work, "power_cut_exfat.img")
    with open(image, "wb") as out:
        out.truncate(32 << 20)
    run(["mkfs.exfat", "-c", "32K", "-L", "CARD", image])
    written = {"C0001.MP4": clip(4000000), "C0003.MP4": clip(1000000)}
    with Mounted(image, work) as mount:
        os.makedirs(os.path.join(mount, "DCIM/100MEDIA"))
        os.makedirs(os.path.join(mount, "DCIM/101MEDIA"))
        for name in ("C0001.MP4", "C0003.MP4"):
            with open(os.path.join(mount, "DCIM/100MEDIA", name), "wb") as out:
                out.write(written[name])
    with Mounted(image, work) as mount:
        os.remove(os.path.join(mount, "DCIM/100MEDIA/C0001.MP4"))
    with Mounted(image, work) as mount:
        with open(os.path.join(mount, "DCIM/101MEDIA/C0002.MP4"), "wb") as out:
            out.write(clip(6000000))
    data = bytearray(open(image, "rb").read())
    start = data.find("C0002.MP4".encode("utf-16-le")) - 2 - 64
    check(data[start] == 0x85, "exFAT: the clip's entry set not found")
    data[start:start + 32 * (data[start + 1] + 1)] = bytes(32 * (data[start + 1] + 1))
    open(image, "wb").write(data)
    check(data.find(written["C0001.MP4"][:4096]) < 0, "exFAT: the lost clip did not take the deleted clip's clusters")
    for mode in MODES:
        label = f"exFAT power cut {mode}"
        folder = os.path.join(work, label.replace(" ", "_"))
        lines = recover(image, folder, mode)
        check_cut(label, lines, folder, "C0001.MP4", written["C0001.MP4"], 0, UNNAMED)
        if mode != "undelete":
            check_whole(label, lines, folder, "C0003.MP4", written["C0003.MP4"])
        shutil.rmtree(folder)


def foreign_types(work, rng):
    """FAT16: photos and notes; NOTE02.TXT deleted, a photo copied over its clusters into MISC and
    deleted, its entry slot then taken by an empty INDEX.DAT; DSC_0002 and DSC_0004 deleted and
    their clusters zeroed as a host that discards freed blocks leaves them; NOTE05.TXT deleted
    and its first cluster overwritten by a piece of a photo; DSC_0006 and NOTE04.TXT deleted and
    left as they lie."""
    image = os.path.join(work, "types.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "4", "-n", "CARD", image, "16384"])
    run(["mmd", "-i", image, "::DCIM", "::NOTES", "::MISC"], env=MTOOLS_ENV)
    written = {}
    for i in range(1, 7):
        written[f"DSC_{i:04d}.JPG"] = photo(rng, rng.randrange(20000, 60000))
        put(work, image, f"DCIM/DSC_{i:04d}.JPG", written[f"DSC_{i:04d}.JPG"])
    for i in range(1, 6):
        written[f"NOTE{i:02d}.TXT"] = bytes(rng.choice(b"abcdefgh \n") for _ in range(rng.randrange(3000, 9000)))
        put(work, image, f"NOTES/NOTE{i:02d}.TXT", written[f"NOTE{i:02d}.TXT"])
    run(["mdel", "-i", image, "::NOTES/NOTE02.TXT"], env=MTOOLS_ENV)
    put(work, image, "MISC/IMG_0100.JPG", photo(rng, 12000))
    run(["mdel", "-i", image, "::MISC/IMG_0100.JPG"], env=MTOOLS_ENV)
    put(work, image, "MISC/INDEX.DAT", b"")
    for path in ("DCIM/DSC_0002.JPG", "DCIM/DSC_0004.JPG", "DCIM/DSC_0006.JPG", "NOTES/NOTE04.TXT",
                 "NOTES/NOTE05.TXT"):
        run(["mdel", "-i", image, "::" + path], env=MTOOLS_ENV)
    data = bytearray(open(image, "rb").read())
    cluster, _, _, data_at, _ = fat_layout(data)
    # NOTE05's first cluster taken by a piece of a photo, the rest of it still the note's.
    at = data_at + (first_cluster(data, short_entry(data, b"\xe5OTE05  TXT"), False) - 2) * cluster
    data[at:at + cluster] = photo(rng, cluster)
    for name11, name in ((b"\xe5SC_0002JPG", "DSC_0002.JPG"), (b"\xe5SC_0004JPG", "DSC_0004.JPG")):
        at = data_at + (first_cluster(data, short_entry(data, name11), False) - 2) * cluster
        length = (len(written[name]) + cluster - 1) // cluster * cluster
        data[at:at + length] = bytes(length)
    open(image, "wb").write(data)
    check(short_entry(data, b"\xe5MG_0100JPG") < 0, "types: the photo's entry slot was not taken")
    note = data_at + (first_cluster(data, short_entry(data, b"\xe5OTE02  TXT"), False) - 2) * cluster
    check(data[note:note + 3] == b"\xff\xd8\xff", "types: the photo did not take the note's clusters")
    for mode in MODES:
        label = f"types {mode}"
        folder = os.path.join(work, label.replace(" ", "_"))
        lines = recover(image, folder, mode)
        for name in ("DSC_0002.JPG", "DSC_0004.JPG"):
            check_cut(label, lines, folder, name, written[name], 0, "zeros")
        check_cut(label, lines, folder, "NOTE02.TXT", written["NOTE02.TXT"], 0, "none of its bytes read as text")
        check(lines_of(lines, "NOTE05.TXT"), f"{label}: NOTE05.TXT has no line")
        for fields in lines_of(lines, "NOTE05.TXT"):
            check(fields[3] == "partial" and "first bytes are not text" in fields[9],
                  f"{label}: NOTE05.TXT {fields[3]}: {fields[9]}")
        for name in ("DSC_0006.JPG", "NOTE04.TXT"):
            check_whole(label, lines, folder, name, written[name])
        shutil.rmtree(folder)


def made(work, name, *command):
    """The bytes of a file that ImageMagick or ffmpeg makes."""
    path = os.path.join(work, name)
    run([*command, path])
    return open(path, "rb").read()


def walked_ends(work):
    """FAT16, pictures made by ImageMagick and clips by ffmpeg. DSC_0001.JPG and CLIP0001.MP4 each
    filled a deleted file's hole first and went on past the photo in MISC written after the hole; that photo deleted and
    its entry slot taken, then they are deleted: each one's run from its first cluster holds its
    own start, then the other photo's data. DSC_0006.JPG deleted, a file of noise written over it
    and deleted likewise. Deleted files whose bytes are their own stay completed: a photo with a
    maker's trailer after its end, one with a second picture after it, a clip with a trailing
    "free" box, a PNG, a GIF and a note in UTF-8."""
    cluster = 2048
    image = os.path.join(work, "walks.img")
    run(["mkfs.fat", "-C", "-F", "16", "-s", "4", "-n", "CARD", image, "16384"])
    run(["mmd", "-i", image, "::DCIM", "::MISC"], env=MTOOLS_ENV)
    plasma = ["convert", "-seed", "1", "-size", "400x300", "plasma:fractal", "-quality", "92"]
    big = made(work, "big.jpg", *plasma)
    small = made(work, "small.jpg", "convert", "-seed", "2", "-size", "160x120", "plasma:fractal", "-quality", "90")
    other = made(work, "other.jpg", "convert", "-seed", "3", "-size", "300x200", "plasma:fractal")
    clip = made(work, "clip.mp4", "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=10",
                "-c:v", "mpeg4", "-q:v", "2")
    check(len(other) > 5 * cluster, "walks: the photo after the holes is too small to hold the clip's run")
    written = {
        "DSC_0001.JPG": big,
        "CLIP0001.MP4": clip,
        "DSC_0002.JPG": small + b"\0" * 7 + b"MAKER TRAILER" + bytes(range(256)) * 8,
        "DSC_0003.JPG": big + small,
        "CLIP0002.MP4": clip + struct.pack(">I", 3000) + b"free" + bytes(2992),
        "IMG_0004.PNG": made(work, "plasma.png", "convert", "-seed", "4", "-size", "64x48", "plasma:fractal"),
        "IMG_0005.GIF": made(work, "plasma.gif", "convert", "-seed", "5", "-size", "64x48", "plasma:fractal"),
        "NOTE.TXT": "Grüße aus Zürich: café, naïve, 東京, ½ € — ✓\n".encode() * 60,
        "DSC_0006.JPG": small,
    }
    # Holes of 2 and 5 clusters, a photo after each, then the clip and the photo that fill them.
    put(work, image, "DCIM/HOLE2.JPG", small[:2 * cluster])
    put(work, image, "MISC/OTHER2.JPG", other)
    put(work, image, "DCIM/HOLE1.JPG", small[:5 * cluster])
    put(work, image, "MISC/OTHER1.JPG", other)
    run(["mdel", "-i", image, "::DCIM/HOLE1.JPG"], env=MTOOLS_ENV)
    put(work, image, "DCIM/DSC_0001.JPG", big)
    run(["mdel", "-i", image, "::DCIM/HOLE2.JPG"], env=MTOOLS_ENV)
    put(work, image, "DCIM/CLIP0001.MP4", clip)
    for name in ("DSC_0002.JPG", "DSC_0003.JPG", "CLIP0002.MP4", "IMG_0004.PNG", "IMG_0005.GIF", "NOTE.TXT"):
        put(work, image, "DCIM/" + name, written[name])
    put(work, image, "DCIM/DSC_0006.JPG", small)
    run(["mdel", "-i", image, "::DCIM/DSC_0006.JPG"], env=MTOOLS_ENV)
    put(work, image, "MISC/NOISE.BIN", random.Random(6).randbytes(len(small)))
    run(["mdel", "-i", image, "::MISC/OTHER1.JPG", "::MISC/OTHER2.JPG", "::MISC/NOISE.BIN"], env=MTOOLS_ENV)
    for i in range(3):
        put(work, image, f"MISC/INDEX{i}.DAT", b"")
    run(["mdel", "-i", image] + ["::DCIM/" + name for name in written if name != "DSC_0006.JPG"], env=MTOOLS_ENV)
    # The Sleuth Kit reads each deleted file as one run too: the two taken over reads another's data.
    tsk = {name.lower()[1:]: data for path, (deleted, _, data) in tsk_files(image).items()
           for name in [path.rsplit("/", 1)[-1]] if deleted}
    check(not any(p.startswith("MISC/") and p.endswith((".JPG", ".BIN")) for p in tsk_files(image)),
          "walks: the photos' and the noise's entries were not taken")
    for name, data in written.items():
        own = {"DSC_0001.JPG": 5 * cluster, "CLIP0001.MP4": 2 * cluster, "DSC_0006.JPG": 0}.get(name)
        read = tsk.get(name.lower()[1:])
        check(read == data if own is None else read is not None and read != data and read[:own] == data[:own],
              f"walks: The Sleuth Kit does not read {name} as the card was made to hold it")
    # The clip's top-level boxes as ffmpeg wrote them: the first that does not follow its media data.
    boxes = 0
    while boxes < len(clip) and clip[boxes + 4:boxes + 8] != b"moov":
        boxes += struct.unpack_from(">I", clip, boxes)[0]
    for mode in MODES:
        label = f"walks {mode}"
        folder = os.path.join(work, label.replace(" ", "_"))
        lines = recover(image, folder, mode)
        for name, note in (("DSC_0001.JPG", f"its data ends at byte {5 * cluster} "),
                           ("CLIP0001.MP4", f"its data ends at byte {boxes} "),
                           ("DSC_0006.JPG", "its first bytes are not those of a JPG file")):
            mine = lines_of(lines, name)
            check(mine, f"{label}: {name} has no line")
            for fields in mine:
                check(fields[3] == "partial" and note in fields[9], f"{label}: {name} {fields[3]}, not partial for '{note}': {fields[9]}")
        for name in ("DSC_0002.JPG", "DSC_0003.JPG", "CLIP0002.MP4", "IMG_0004.PNG", "IMG_0005.GIF", "NOTE.TXT"):
            check_whole(label, lines, folder, name, written[name])
        shutil.rmtree(folder)


def namesakes_card_fat(work, rng):
    """FAT16: DCIM/Photo 1.jpg written, Photo 3.jpg after it and an empty Photo 9.jpg; Photo 1
    and Photo 9 deleted, then the long names of Photo 3 and Photo 9 patched to "Photo 1.jpg"
    (the short names, and so the checksums, stay)."""
    image = os.path.join(work, "namesakes_fat.img")
    run(["mkfs.fat", "-C", "-F", "16", image, "16384"])
    run(["mmd", "-i", image, "::DCIM"], env=MTOOLS_ENV)
    old, new = photo(rng, 30000), photo(rng, 25000)
    put(work, image, "DCIM/Photo 1.jpg", old)
    put(work, image, "DCIM/Photo 3.jpg", new)
    put(work, image, "DCIM/Photo 9.jpg", b"")
    run(["mdel", "-i", image, "::DCIM/Photo 1.jpg", "::DCIM/Photo 9.jpg"], env=MTOOLS_ENV)
    with open(image, "r+b") as card:
        data = bytearray(card.read())
        for digit in ("3", "9"):
            at = data.find(f"{digit}.jpg".encode("utf-16-le"))
            check(at > 0, f"namesakes: no long name of Photo {digit}.jpg")
            data[at:at + 2] = "1".encode("utf-16-le")
        card.seek(0)
        card.write(data)
    return image, "DCIM/Photo 1.jpg", new, [old, b""]


def namesakes_card_exfat(work, rng):
    """exFAT through exfat-fuse: an empty DCIM/IMG_0100.JPG, three photos, an empty IMG_0104.JPG;
    IMG_0100 and IMG_0104 deleted, then IMG_0104.JPG written: it takes IMG_0100's entry slot,
    before the leftover of its earlier entry, and its data lies after the photos'."""
    image = os.path.join(work, "namesakes_exfat.img")
    with open(image, "wb") as out:
        out.truncate(4 << 20)
    run(["mkfs.exfat", "-c", "4K", image])
    new = photo(rng, 60000)
    with Mounted(image, work) as mount:
        folder = os.path.join(mount, "DCIM")
        os.makedirs(folder)
        open(os.path.join(folder, "IMG_0100.JPG"), "wb").close()
        for i in range(1, 4):
            with open(os.path.join(folder, f"IMG_010{i}.JPG"), "wb") as out:
                out.write(photo(rng, 15000))
        open(os.path.join(folder, "IMG_0104.JPG"), "wb").close()
        os.remove(os.path.join(folder, "IMG_0100.JPG"))
        os.remove(os.path.join(folder, "IMG_0104.JPG"))
        with open(os.path.join(folder, "IMG_0104.JPG"), "wb") as out:
            out.write(new)
    listed = [entry for entry in fls_files(image) if entry[2].endswith("IMG_0104.JPG")]
    check(len(listed) == 2, f"namesakes exFAT: the card does not hold the leftover beside the photo: {listed}")
    return image, "DCIM/IMG_0104.JPG", new, [b""]


def namesakes_program(work, image, path, new, deleted):
    """The recovery program's road in fs mode: its lines name the saved files by whole paths."""
    if not shutil.which("xvfb-run"):
        print("SKIPPED namesakes on the program's road: no xvfb-run")
        return
    label = f"namesakes {os.path.basename(image)} --program"
    folder = os.path.join(work, "namesakes_program")
    os.makedirs(folder)
    result = subprocess.run(["xvfb-run", "-a", kn_recover, "--program", "--mode", "fs", image, folder],
                            capture_output=True, timeout=600)
    stderr = result.stderr.decode("utf-8", "replace")
    if any(words in stderr for words in ("no work file can be made", "no work volume has room", "is not built here")):
        print("SKIPPED namesakes on the program's road: no room for work files or not built")
        return
    lines = [line.split("\t") for line in result.stdout.decode("utf-8", "replace").splitlines()]
    mine = [f for f in lines if len(f) == 9 and unescape(f[5]) + unescape(f[6]) == path]
    shown = [f[2:5] + [os.path.basename(f[7])] for f in mine]

    def content(fields):
        target = unescape(fields[7])
        return open(target, "rb").read() if os.path.isfile(target) else None

    stem, extension = os.path.splitext(os.path.basename(path))
    present = [f for f in mine if f[4] == "present"]
    check(len(present) == 1 and os.path.basename(unescape(present[0][7])) == os.path.basename(path)
          and content(present[0]) == new, f"{label}: the present photo saved as {shown}")
    check(sorted(os.path.basename(unescape(f[7])) for f in mine if f[4] == "deleted")
          == [f"{stem} ({n}){extension}" for n in range(1, len(deleted) + 1)]
          and sorted((content(f) for f in mine if f[4] == "deleted"), key=repr) == sorted(deleted, key=repr),
          f"{label}: the deleted entries saved as {shown}")
    shutil.rmtree(folder)


def namesakes(work, rng):
    cards = [namesakes_card_fat(work, rng)]
    if loop_reason():
        print("SKIPPED the exFAT card of namesakes:", loop_reason())
    else:
        cards.append(namesakes_card_exfat(work, rng))
        namesakes_program(work, *cards[-1])
    for image, path, new, deleted in cards:
        stem, extension = os.path.splitext(path)
        for mode, options in (("fs", ["--writers", "1"]), ("undelete", []), ("extended", [])):
            label = f"namesakes {os.path.basename(image)} {mode} {' '.join(options)}"
            folder = os.path.join(work, label.replace(" ", "_"))
            lines = recover(image, folder, mode, *options)
            mine = [f for f in lines if unescape(f[6]) + unescape(f[7]) == path]
            shown = [f[3:5] + f[8:9] for f in mine]
            present = [f for f in mine if f[4] == "present"]
            # What each deleted entry saved (None where nothing), in one order for both.
            saved_deleted = sorted((saved(folder, f) for f in mine if f[4] == "deleted"), key=repr)
            check(len(present) == (0 if mode == "undelete" else 1) and saved_deleted == sorted(deleted, key=repr),
                  f"{label}: lines {shown}")
            for fields in present:
                check(unescape(fields[8]) == path and saved(folder, fields) == new,
                      f"{label}: the present photo saved as {fields[8]}: {shown}")
            # The deleted ones take the numbered names, the first free in undelete mode.
            names = [path] if not present else []
            names += [f"{stem} ({n}){extension}" for n in range(1, len(deleted) + 1)]
            check(sorted(unescape(f[8]) for f in mine if f[4] == "deleted") == sorted(names[:len(deleted)]),
                  f"{label}: the deleted entries saved as {shown}")
            shutil.rmtree(folder)


def main():
    missing = [t for t in ("mkfs.fat", "mcopy") if not shutil.which(t)]
    if missing:
        print("SKIPPED: needs", " ".join(missing))
        return
    rng = random.Random(112)
    with tempfile.TemporaryDirectory() as work:
        power_cut_fat(work, rng)
        foreign_types(work, rng)
        namesakes(work, rng)
        if shutil.which("convert") and shutil.which("ffmpeg"):
            walked_ends(work)
        else:
            print("SKIPPED the card of made pictures: needs ImageMagick's convert and ffmpeg")
        if loop_reason():
            print("SKIPPED the exFAT card:", loop_reason())
        else:
            power_cut_exfat(work, rng)
    if failures:
        sys.exit(1)
    print("kn_recover foreign data: ok")


main()
