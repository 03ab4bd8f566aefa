#!/usr/bin/env python3
"""Generates the QuickTime/MP4 samples of the reassembly tests with ffmpeg, and records beside
them what ffprobe and ffmpeg say of each: every packet's position and size (qt_packets.tsv) and
the SHA-256 of each file with ffmpeg's decoding verdict (qt_oracles.tsv).

Run from anywhere: python3 make_quicktime_samples.py (needs ffmpeg and ffprobe)."""
import hashlib
import json
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=25",
           "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"]
# x264 writes its settings as an SEI unit into the first frame; most samples leave it out, so
# that every frame holds coded slices only, as many cameras write them.
X264 = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "25"]
H264 = X264 + ["-bsf:v", "filter_units=remove_types=6"]
AAC = ["-c:a", "aac", "-b:a", "48k"]
# Without bitexact, ffmpeg's AAC encoder writes its name into a fill element every 256 frames.
AS_FFMPEG_WRITES = ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-map_metadata", "-1"]
COMMON = AS_FFMPEG_WRITES + ["-flags:a", "+bitexact"]

SAMPLES = {
    "qt_h264_aac_moovlast.mp4": SOURCES + ["-t", "8"] + H264 + AAC + ["-shortest"],
    "qt_h264_aac_faststart.mp4": SOURCES + ["-t", "8"] + H264 + AAC + ["-shortest", "-movflags", "+faststart"],
    "qt_mjpeg.mov": SOURCES + ["-t", "3", "-c:v", "mjpeg", "-q:v", "20"] + AAC + ["-shortest", "-f", "mov"],
    "qt_h264_aac.3gp": SOURCES + ["-t", "8"] + H264 + AAC + ["-ac", "1", "-shortest", "-f", "3gp"],
    # Access-unit delimiters in front of every frame, as action cameras write them.
    "qt_h264_aud.mp4": SOURCES + ["-t", "8", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                  "-g", "25", "-bsf:v", "h264_metadata=aud=insert"] + AAC
                       + ["-shortest", "-movflags", "+faststart"],
}


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True)


# The x264 SEI in the first frame and ffmpeg's fill elements in the audio, as ffmpeg writes them
# by default.
DEFAULT_WRITTEN = {
    "qt_ffmpeg_faststart.mp4": SOURCES + ["-t", "8"] + X264 + AAC + ["-shortest", "-movflags", "+faststart"],
}


def generate():
    for name, args in SAMPLES.items():
        run(["ffmpeg", "-v", "error", "-y"] + args + COMMON + [os.path.join(HERE, name)])
    for name, args in DEFAULT_WRITTEN.items():
        run(["ffmpeg", "-v", "error", "-y"] + args + AS_FFMPEG_WRITES + [os.path.join(HERE, name)])
    # A timecode track first: written last by the muxer, then moved in front by a remux.
    with_timecode = os.path.join(HERE, "tmp_timecode.mov")
    run(["ffmpeg", "-v", "error", "-y"] + SOURCES + ["-t", "8"] + H264 + AAC
        + ["-timecode", "01:00:00:00", "-shortest", "-f", "mov"] + COMMON + [with_timecode])
    run(["ffmpeg", "-v", "error", "-y", "-i", with_timecode, "-map", "0:d", "-map", "0:v", "-map", "0:a",
         "-c", "copy", "-f", "mov"] + COMMON + [os.path.join(HERE, "qt_timecode_first.mov")])
    os.remove(with_timecode)


def record():
    names = sorted(list(SAMPLES) + list(DEFAULT_WRITTEN) + ["qt_timecode_first.mov"])
    with open(os.path.join(HERE, "qt_packets.tsv"), "w") as out:
        out.write("# file\tstream\tcodec_type\tpos\tsize (ffprobe -show_packets)\n")
        for name in names:
            probe = json.loads(run(["ffprobe", "-v", "error", "-show_packets", "-show_streams", "-of", "json",
                                    os.path.join(HERE, name)]).stdout)
            types = {s["index"]: s["codec_type"] for s in probe["streams"]}
            for packet in probe["packets"]:
                index = packet["stream_index"]
                out.write(f"{name}\t{index}\t{types[index]}\t{packet['pos']}\t{packet['size']}\n")
    with open(os.path.join(HERE, "qt_oracles.tsv"), "w") as out:
        out.write("# file\tsha256\tffmpeg -v error -i FILE -f null - (ok: no message)\n")
        for name in names:
            path = os.path.join(HERE, name)
            digest = hashlib.sha256(open(path, "rb").read()).hexdigest()
            messages = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"],
                                      capture_output=True, text=True).stderr.strip()
            out.write(f"{name}\t{digest}\t{'ok' if not messages else messages.splitlines()[0]}\n")


if __name__ == "__main__":
    generate()
    record()
