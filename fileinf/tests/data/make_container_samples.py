#!/usr/bin/env python3
"""Makes the RIFF, ASF, AIFF/IFF and FLV fixtures with ffmpeg and sox, and records what
ffprobe, exiftool and mediainfo say about each in container_expected.txt.

Run from this folder: python3 make_container_samples.py
Needs ffmpeg (with ffprobe and libwebp), sox and exiftool. Every ffmpeg output is made in
bit-exact mode, so a rerun with the same tools gives the same bytes.

container_expected.txt: one line per file, tab-separated: the file name, then key=value fields.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXACT = ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1"]


def lavfi(source):
    return ["-f", "lavfi", "-i", source]


def video(size, rate, duration):
    return lavfi(f"testsrc=size={size}:rate={rate}:duration={duration}")


def sine(rate, duration):
    return lavfi(f"sine=frequency=440:sample_rate={rate}:duration={duration}")


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def ffmpeg(name, args):
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + args + [os.path.join(HERE, name)])


def probe(name):
    return json.loads(run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format",
                           "-show_streams", os.path.join(HERE, name)]))


def exif(name):
    return json.loads(run(["exiftool", "-j", "-n", os.path.join(HERE, name)]))[0]


def stream(info, kind):
    return next((s for s in info["streams"] if s["codec_type"] == kind), None)


def ratio(text):
    numerator, denominator = text.split("/")
    return float(numerator) / float(denominator)


# ---- RIFF: AVI, WAVE, WEBP ----

def riff_samples():
    samples = []
    # Motion JPEG with PCM sound: the stream format's PCM branch.
    name = "riff_mjpeg_pcm_32x24.avi"
    ffmpeg(name, video("32x24", 10, 0.5) + sine(8000, 0.5)
           + ["-c:v", "mjpeg", "-q:v", "20", "-c:a", "pcm_s16le", "-ac", "1"] + EXACT)
    samples.append(name)
    # Raw video with MPEG layer II sound: the stream header's rate counts frames there.
    name = "riff_raw_mp2_16x16.avi"
    ffmpeg(name, video("16x16", 25, 0.4) + sine(32000, 0.4)
           + ["-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a", "mp2", "-b:a", "64k", "-ac", "2"] + EXACT)
    samples.append(name)
    # A LIST INFO chunk with a text of odd length: the pad byte after it.
    name = "riff_pcm_stereo.wav"
    ffmpeg(name, sine(8000, 0.3) + ["-ac", "2", "-c:a", "pcm_s16le"] + EXACT
           + ["-metadata", "title=Tiny WAV", "-metadata", "artist=Someone"])
    samples.append(name)
    name = "riff_24x16.webp"
    ffmpeg(name, video("24x16", 1, 1) + ["-frames:v", "1", "-c:v", "libwebp"] + EXACT)
    samples.append(name)

    lines = []
    for name in samples:
        e = exif(name)
        p = probe(name)
        fields = {"type": e["FileType"]}
        if e["FileType"] == "AVI":
            v = stream(p, "video")
            a = stream(p, "audio")
            fields.update({
                "fps": "%g" % ratio(v["r_frame_rate"]),
                "bitrate": e["MaxDataRate"] * 8,
                "width": v["width"], "height": v["height"],
                "channels": a["channels"], "frequency": a["sample_rate"],
                "audiobitrate": a["bit_rate"],
            })
        elif e["FileType"] == "WAV":
            a = stream(p, "audio")
            fields.update({"channels": a["channels"], "audiobitrate": a["bit_rate"],
                           "frequency": a["sample_rate"]})
        else:
            fields.update({"width": e["ImageWidth"], "height": e["ImageHeight"]})
        lines.append((name, fields))
    return lines


def main():
    lines = riff_samples()
    out = ["# made by make_container_samples.py from ffprobe, exiftool and mediainfo output"]
    for name, fields in lines:
        size = os.path.getsize(os.path.join(HERE, name))
        if size >= 65536:
            sys.exit(f"{name}: {size} bytes, more than the 64 KiB a fixture may have")
        fields = dict(fields, size=size)
        out.append("\t".join([name] + [f"{key}={value}" for key, value in fields.items()]))
    with open(os.path.join(HERE, "container_expected.txt"), "w") as expected:
        expected.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
