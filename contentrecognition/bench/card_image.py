"""The memory card of make_reassembly_image.py --card: real photos, pictures and videos on 32 KiB
clusters, 35 of them fragmented as a camera's file system leaves them after deletions."""
import math
import os
import random
import shutil
import subprocess
import sys

CLUSTER = 32768
PHOTOS = "/usr/share/backgrounds/mate"
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
FRAGMENTED_PHOTOS = 30
FRAGMENTED_VIDEOS = 5
BACKWARD = 4
LONGEST_GAP = 1200 * 1024 // CLUSTER  # clusters


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, check=True).stdout


def sources():
    jpegs, pngs = [], []
    for root, _, names in os.walk(PHOTOS):
        for n in sorted(names):
            path = os.path.join(root, n)
            if n.lower().endswith(".png"):
                pngs.append(path)
            elif n.lower().endswith(".jpg") and os.path.getsize(path) < 4 * 1048576:
                jpegs.append(path)
    return sorted(jpegs), sorted(pngs)


def photos(rng, cache):
    """(name, bytes) of about 75 distinct photos."""
    jpegs, _ = sources()
    made = [(os.path.basename(p), open(p, "rb").read()) for p in jpegs]
    big = [p for p in jpegs if run(["identify", "-format", "%w", p]).strip() and
           int(run(["identify", "-format", "%w", p])) >= 2560] or jpegs
    samplings = ["2x2", "2x1", "1x1"]
    i = 0
    while len(made) < 72:
        source = big[i % len(big)]
        width, height = rng.choice([(1600, 1200), (2048, 1536), (2400, 1600), (2560, 1440), (2000, 1500)])
        x, y = rng.randint(0, 400), rng.randint(0, 300)
        options = ["-quality", str(rng.choice([85, 90, 92, 95])), "-sample", samplings[i % 3]]
        if i % 2:
            options.append("-optimize")
        if i % 7 == 3:
            options += ["-restart", "1"]
        name = "crop%02d_%s%s.jpg" % (i, samplings[i % 3].replace("x", ""), "_opt" if i % 2 else "")
        path = os.path.join(cache, name)
        if not os.path.exists(path):
            ppm = run([CONVERT, source, "-resize", "%dx%d^" % (width + 400, height + 300), "-crop",
                       "%dx%d+%d+%d" % (width, height, x, y), "+repage", "ppm:-"])
            with open(path, "wb") as f:
                f.write(run(["cjpeg", *options], stdin=ppm))
        made.append((name, open(path, "rb").read()))
        i += 1
    # flat black and white areas, as make_flat_photos.py makes them
    for n, (source, colour, options) in enumerate([
            (jpegs[0], "black", ["-quality", "90", "-sample", "1x1", "-optimize"]),
            (jpegs[1], "white", ["-quality", "88", "-sample", "2x1", "-optimize"]),
            (jpegs[2], "black", ["-quality", "90", "-sample", "2x2"])]):
        name = "flat%d_%s.jpg" % (n, colour)
        path = os.path.join(cache, name)
        if not os.path.exists(path):
            ppm = run([CONVERT, source, "-resize", "2400x", "-gravity", "south", "-crop", "2400x700+0+0", "+repage",
                       "-background", colour, "-extent", "2400x1800", "ppm:-"])
            with open(path, "wb") as f:
                f.write(run(["cjpeg", *options], stdin=ppm))
        made.append((name, open(path, "rb").read()))
    return made


def videos(cache):
    """(name, bytes) of 10 short videos made by ffmpeg from the photos, panning over them."""
    jpegs, _ = sources()
    made = []
    for i in range(10):
        container = ["mp4", "mp4", "mov"][i % 3]
        flags = ["-movflags", "+faststart"] if i % 3 == 0 else []
        name = "video%02d.%s" % (i, container)
        path = os.path.join(cache, name)
        if not os.path.exists(path):
            run(["ffmpeg", "-v", "error", "-y", "-loop", "1", "-i", jpegs[i % len(jpegs)], "-f", "lavfi", "-i",
                 "sine=frequency=%d" % (300 + 40 * i), "-t", str(3 + i % 4), "-vf",
                 "scale=1920:-2,crop=1280:720:x='t*40':y='t*20',format=yuv420p", "-r", "30", "-c:v", "libx264",
                 "-preset", "veryfast", "-b:v", "3M", "-g", "30", "-c:a", "aac", "-shortest", *flags, path])
        made.append((name, open(path, "rb").read()))
    return made


def clusters(length):
    return (length + CLUSTER - 1) // CLUSTER


# What the card is drawn from, by the Debian package that gives it (scripts/kn fixtures installs
# them all).
NEEDED = [("identify", "imagemagick"), ("cjpeg", "libjpeg-turbo-progs"), ("ffmpeg", "ffmpeg")]


def missing_packages():
    missing = [package for program, package in NEEDED if not shutil.which(program)]
    if not sources()[0]:
        missing.insert(0, "mate-backgrounds")
    return missing


def write(out_dir, record):
    missing = missing_packages()
    if missing:
        sys.exit("make_reassembly_image.py --card: the card is drawn from photos in %s and made with "
                 "ImageMagick, cjpeg and ffmpeg; install %s (scripts/kn fixtures installs them)"
                 % (PHOTOS, " ".join(missing)))
    rng = random.Random(61)
    cache = os.path.join(out_dir, "files")
    os.makedirs(cache, exist_ok=True)
    _, pngs = sources()
    files = photos(rng, cache) + [(os.path.basename(p), open(p, "rb").read()) for p in pngs[:6]] + videos(cache)
    rng.shuffle(files)
    # what gets fragmented: photos and videos of at least three clusters
    photo_indexes = [i for i, (n, d) in enumerate(files) if n.endswith(".jpg") and clusters(len(d)) >= 3]
    video_indexes = [i for i, (n, d) in enumerate(files) if n.endswith((".mp4", ".mov"))]
    fragmented = set(rng.sample(photo_indexes, FRAGMENTED_PHOTOS)) | set(rng.sample(video_indexes, FRAGMENTED_VIDEOS))
    backward = set(rng.sample(sorted(i for i in fragmented if i in photo_indexes), BACKWARD))
    # deleted files' data for the clusters between pieces
    deleted = [d for n, d in files if n.endswith((".jpg", ".mp4", ".mov"))]

    image = bytearray(CLUSTER)  # the first cluster: the file system's
    queue = list(range(len(files)))
    counts = {"whole": 0, "fragmented": 0, "backward": 0}

    def pad():
        image.extend(bytes((-len(image)) % CLUSTER))

    def place_whole(index):
        name, data = files[index]
        record(name, data, [(len(image), len(data))])
        image.extend(data)
        pad()
        counts["whole"] += 1

    def fill_gap(count):
        """count clusters: whole files of the queue that fit, the rest deleted data."""
        end = len(image) + count * CLUSTER
        for index in list(queue):
            left = (end - len(image)) // CLUSTER
            if left == 0:
                break
            if index not in fragmented and clusters(len(files[index][1])) <= left and rng.random() < 0.5:
                queue.remove(index)
                place_whole(index)
        while len(image) < end:
            left = end - len(image)
            kind = rng.random()
            if kind < 0.55:
                source = rng.choice(deleted)
                at = rng.randrange(0, max(1, len(source) - CLUSTER)) // CLUSTER * CLUSTER
                piece = source[at:at + min(left, CLUSTER * rng.randint(1, 8))]
                image.extend(piece)
                pad()
            elif kind < 0.85:
                image.extend(rng.randbytes(min(left, CLUSTER * rng.randint(1, 4))))
            else:
                image.extend(bytes(min(left, CLUSTER * rng.randint(1, 4))))
        del image[end:]

    def gap_length():
        return max(1, min(LONGEST_GAP, int(math.exp(rng.uniform(0, math.log(LONGEST_GAP + 1))))))

    while queue:
        index = queue.pop(0)
        name, data = files[index]
        if index not in fragmented:
            place_whole(index)
            continue
        count = clusters(len(data))
        pieces = 2 if index in backward or count < 5 or rng.random() < 0.6 else 3
        cuts = sorted(rng.sample(range(1, count), pieces - 1))
        bounds = [0] + [c * CLUSTER for c in cuts] + [len(data)]
        parts = [(bounds[k], bounds[k + 1]) for k in range(pieces)]
        extents = {}
        order = [1, 0] if index in backward else list(range(pieces))
        for n, k in enumerate(order):
            if n:
                fill_gap(gap_length())
            begin, end = parts[k]
            extents[k] = (len(image), end - begin)
            image.extend(data[begin:end])
            pad()
        record(name, data, [extents[k] for k in range(pieces)], index in backward)
        counts["fragmented"] += 1
        counts["backward"] += index in backward
    image.extend(rng.randbytes(CLUSTER))
    path = os.path.join(out_dir, "image.bin")
    with open(path, "wb") as f:
        f.write(image)
    print(f"{path}: {len(image)} bytes, {counts['whole']} whole files, {counts['fragmented']} fragmented "
          f"({counts['backward']} with a later piece first)")
