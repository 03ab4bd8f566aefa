#!/usr/bin/env python3
"""Makes the RIFF, ASF, AIFF/IFF and FLV fixtures with ffmpeg and sox, and records what
ffprobe, exiftool, soxi and identify say about each in container_expected.txt.

Run from this folder: python3 make_container_samples.py
Needs ffmpeg (with ffprobe and libwebp), sox (with soxi) and exiftool. Every output is made in
a reproducible way, so a rerun with the same tools gives the same bytes.

container_expected.txt: one line per file, tab-separated: the file name, then key=value fields.
"""
import json
import os
import struct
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


# ---- RIFF: AVI, WAVE, WEBP, ANI ----

def riff_chunk(chunk_id, data):
    return chunk_id + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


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

    # An animated cursor of two icons that ImageMagick made; nothing here writes the RIFF around
    # them, so it is put together after the ANI layout.
    name = "riff_two_icons.ani"
    icons = []
    widths = []
    heights = []
    for size, colour in ((32, "red"), (48, "blue")):
        icon = os.path.join(HERE, f"icon_{size}.ico")
        run(["convert", "-size", f"{size}x{size}", f"xc:{colour}", icon])
        width, height = run(["identify", "-format", "%w %h", icon]).split()
        widths.append(int(width))
        heights.append(int(height))
        with open(icon, "rb") as data:
            icons.append(data.read())
        os.remove(icon)
    # anih: header size, frames, steps, four unused fields, display rate, flags (icons)
    header = struct.pack("<9I", 36, 2, 2, 0, 0, 0, 0, 10, 1)
    frames = b"fram" + b"".join(riff_chunk(b"icon", icon) for icon in icons)
    with open(os.path.join(HERE, name), "wb") as ani:
        ani.write(riff_chunk(b"RIFF", b"ACON" + riff_chunk(b"anih", header) + riff_chunk(b"LIST", frames)))
    icon_fields = {"type": "ANI", "width": max(widths), "height": max(heights)}

    lines = [("riff_two_icons.ani", icon_fields)]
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


# ---- IFF: AIFF, AIFF-C, 8SVX ----

def iff_samples():
    samples = []
    # Name, author and copyright chunks before the common chunk.
    name = "iff_s16_mono_11025.aiff"
    ffmpeg(name, sine(11025, 0.3) + ["-ac", "1", "-c:a", "pcm_s16be"] + EXACT
           + ["-metadata", "title=Odd", "-metadata", "author=Someone", "-metadata", "copyright=Free"])
    samples.append(name)
    # sox is given an empty comment (it would date its comment chunk) and -R (the same random
    # numbers for its dither on every run), so that a rerun gives the same bytes.
    name = "iff_sox_stereo_8000.aiff"
    run(["sox", "-R", "-n", "-r", "8000", "-c", "2", "-b", "16", "--comment", "", os.path.join(HERE, name),
         "synth", "0.25", "sine", "440"])
    samples.append(name)
    # AIFF-C with a version chunk and the compression fields in the common chunk.
    name = "iff_sox_8bit_8000.aifc"
    run(["sox", "-R", "-n", "-r", "8000", "-c", "1", "-b", "8", "--comment", "", os.path.join(HERE, name),
         "synth", "0.25", "sine", "440"])
    samples.append(name)
    # 8SVX with an odd-sized sound body and its pad byte.
    name = "iff_sox_11025.8svx"
    run(["sox", "-R", "-n", "-r", "11025", "-c", "1", "-b", "8", "--comment", "", os.path.join(HERE, name),
         "synth", "0.3", "sine", "440"])
    samples.append(name)

    lines = []
    for name in samples:
        fields = {}
        if name.endswith(".8svx"):
            # exiftool knows no 8SVX; soxi reads its voice header.
            fields["type"] = "8SVX"
            fields["channels"] = run(["soxi", "-c", os.path.join(HERE, name)]).strip()
            fields["frequency"] = run(["soxi", "-r", os.path.join(HERE, name)]).strip()
        else:
            e = exif(name)
            a = stream(probe(name), "audio")
            fields.update({"type": e["FileType"], "channels": e["NumChannels"], "frequency": e["SampleRate"],
                           "duration": "%.6f" % e["Duration"], "bits": e["SampleSize"],
                           "frames": e["NumSampleFrames"], "ffprobebitrate": a.get("bit_rate", "")})
            if "Author" in e:
                fields["author"] = e["Author"]
            if "Copyright" in e:
                fields["copyright"] = e["Copyright"]
        lines.append((name, fields))
    return lines


# ---- ASF: WMV, WMA ----

def asf_samples():
    samples = []
    # Video and sound, a content description with title, author and copyright (ffmpeg writes a
    # comment into the extended content description, which exiftool reads as well), a simple
    # index at the end.
    name = "asf_wmv2_wmav2_32x24.wmv"
    ffmpeg(name, video("32x24", 10, 0.5) + sine(22050, 0.5)
           + ["-c:v", "wmv2", "-b:v", "50k", "-c:a", "wmav2", "-b:a", "32k", "-ac", "1"] + EXACT
           + ["-metadata", "title=Tiny WMV", "-metadata", "author=Someone Else", "-metadata",
              "copyright=(c) 2024"])
    samples.append(name)
    # Sound only, with a creation date; no index after the data.
    name = "asf_wmav2_stereo.wma"
    ffmpeg(name, sine(22050, 0.5) + ["-c:a", "wmav2", "-b:a", "32k", "-ac", "2"] + EXACT
           + ["-metadata", "title=Tiny WMA", "-metadata", "creation_time=2021-03-04T05:06:07Z"])
    samples.append(name)

    lines = []
    for name in samples:
        e = exif(name)
        p = probe(name)
        a = stream(p, "audio")
        v = stream(p, "video")
        fields = {"type": e["FileType"], "maxbitrate": e["MaxBitrate"],
                  # exiftool's duration is the file's play duration, preroll included.
                  "playduration": e["Duration"], "preroll": e["Preroll"],
                  "channels": a["channels"], "audiobitrate": a["bit_rate"]}
        if v:
            fields.update({"width": v["width"], "height": v["height"]})
        # "YYYY:MM:DD hh:mm:ssZ"; all zeros when the file has no date.
        created = e.get("CreationDate", "")
        if created and not created.startswith("0000"):
            fields["created"] = created
        for key, tag in (("title", "Title"), ("author", "Author"), ("copyright", "Copyright"),
                         ("description", "Description")):
            if tag in e:
                fields[key] = e[tag]
        lines.append((name, fields))
    return lines


# ---- FLV ----

def flv_samples():
    samples = []
    name = "flv_flv1_adpcm_32x24.flv"
    ffmpeg(name, video("32x24", 10, 0.5) + sine(22050, 0.5)
           + ["-c:v", "flv1", "-b:v", "50k", "-c:a", "adpcm_swf", "-ac", "1"] + EXACT)
    samples.append(name)
    # Sound only; the metadata array carries a creation date and a title as strings.
    name = "flv_mp3_stereo.flv"
    ffmpeg(name, sine(44100, 0.5) + ["-c:a", "libmp3lame", "-b:a", "32k", "-ac", "2"] + EXACT
           + ["-metadata", "creationdate=Thu Mar  4 05:06:07 2021", "-metadata", "title=Tiny FLV"])
    samples.append(name)

    lines = []
    for name in samples:
        e = exif(name)
        fields = {"type": e["FileType"], "duration": e["Duration"], "channels": e["AudioChannels"],
                  "frequency": e["AudioSampleRate"], "audiobitrate": e["AudioBitrate"]}
        if "ImageWidth" in e:
            fields.update({"width": e["ImageWidth"], "height": e["ImageHeight"], "fps": e["FrameRate"],
                           "videobitrate": e["VideoBitrate"]})
        if "CreateDate" in e:
            fields["created"] = e["CreateDate"]
        lines.append((name, fields))
    return lines


def main():
    lines = riff_samples() + iff_samples() + asf_samples() + flv_samples()
    out = ["# made by make_container_samples.py from ffprobe, exiftool, soxi and identify output"]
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
