#!/usr/bin/env python3
"""Makes the QuickTime / ISO media fixtures with ffmpeg from its test sources and records
what ffprobe and exiftool say about each in quicktime_expected.txt.

Run from this folder: python3 make_quicktime_samples.py
Needs ffmpeg (with ffprobe) and exiftool. Every output is bit-exact mode, so a rerun with
the same ffmpeg gives the same bytes.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CREATION = "2021-03-04T05:06:07Z"
VIDEO = ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1"]
SMALL_VIDEO = ["-f", "lavfi", "-i", "testsrc=size=128x96:rate=10:duration=1"]
AUDIO = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=1"]
PHONE_AUDIO = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=1"]
H264 = ["-c:v", "libx264", "-preset", "ultrafast", "-crf", "45", "-pix_fmt", "yuv420p"]
H263 = ["-c:v", "h263", "-q:v", "20"]
COMMON = ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
          "-map_metadata", "-1", "-metadata", "creation_time=" + CREATION]


def aac(channels, rate="24k"):
    return ["-c:a", "aac", "-b:a", rate, "-ac", str(channels)]


# name, ffmpeg arguments between the inputs and the output
SAMPLES = [
    # MOV keeps the true channel count in its sound description; moov first.
    ("qt_h264_aac_160x120.mov", VIDEO + AUDIO + H264 + aac(1) + ["-movflags", "faststart"]),
    # ffmpeg's default: moov after mdat.
    ("qt_h264_aac_160x120.mp4", VIDEO + AUDIO + H264 + aac(2)),
    ("qt_h264_aac_160x120_faststart.mp4", VIDEO + AUDIO + H264 + aac(2) + ["-movflags", "faststart"]),
    ("qt_h263_aac_128x96.3gp", SMALL_VIDEO + PHONE_AUDIO + H263 + aac(2, "12k") + ["-f", "3gp"]),
    ("qt_h263_aac_128x96.3g2", SMALL_VIDEO + PHONE_AUDIO + H263 + aac(2, "12k") + ["-f", "3g2"]),
    ("qt_aac_stereo.m4a", AUDIO + aac(2) + ["-f", "ipod"]),
    ("qt_h264_160x120.m4v", VIDEO + H264 + ["-f", "ipod", "-movflags", "faststart"]),
]


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def expected(path):
    probe = json.loads(run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format",
                            "-show_streams", path]))
    exif = json.loads(run(["exiftool", "-j", "-n", "-FileType", "-MajorBrand", "-AudioChannels",
                           "-AudioSampleRate", path]))[0]
    video = next((s for s in probe["streams"] if s["codec_type"] == "video"), None)
    fmt = probe["format"]
    return {
        "type": exif["FileType"],
        "brand": exif["MajorBrand"].strip(),
        "duration": float(fmt["duration"]),
        "width": video["width"] if video else 0,
        "height": video["height"] if video else 0,
        "fps": video["r_frame_rate"] if video else "0/0",
        # The sound sample description's own fields (exiftool reads them; ffprobe takes the
        # channel count from the codec configuration instead).
        "channels": exif.get("AudioChannels", 0),
        "rate": exif.get("AudioSampleRate", 0),
        "created": fmt.get("tags", {}).get("creation_time", ""),
    }


def main():
    lines = ["# file type brand duration width height fps channels rate created",
             "# made by make_quicktime_samples.py from ffprobe and exiftool output"]
    for name, args in SAMPLES:
        path = os.path.join(HERE, name)
        run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + args + COMMON + [path])
        size = os.path.getsize(path)
        if size >= 65536:
            sys.exit(f"{name}: {size} bytes, more than the 64 KiB a fixture may have")
        e = expected(path)
        lines.append(" ".join([name, e["type"], e["brand"], "%.6f" % e["duration"], str(e["width"]),
                               str(e["height"]), e["fps"], str(e["channels"]), str(e["rate"]),
                               e["created"]]))
    with open(os.path.join(HERE, "quicktime_expected.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
