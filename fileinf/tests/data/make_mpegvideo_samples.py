#!/usr/bin/env python3
"""Makes the MPEG and professional-video fixtures and records what the oracles say about them
in mpegvideo_expected.txt.

ffmpeg writes the program streams, transport streams, RealMedia and MXF files (ffprobe and
exiftool give the expected values); MIDI files are written here (`file` names the track
count); RealAudio, Redcode and Magic Lantern files, for which no free writer exists, are
built field by field from the formats' published layouts.

Run from this folder: python3 make_mpegvideo_samples.py
Every ffmpeg output is made in bit-exact mode, so a rerun with the same ffmpeg gives the
same bytes.
"""
import json
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
BITEXACT = ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
            "-map_metadata", "-1"]


def video(seconds):
    return ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=%s" % seconds]


def sine(rate, seconds):
    return ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=%d:duration=%s" % (rate, seconds)]


# name, ffmpeg arguments between the inputs and the output
FFMPEG_SAMPLES = [
    # MPEG-1 system stream: mpeg1video with a variable-rate sequence header, mp2 audio.
    ("ps_mpeg1_64x48.mpg", video(0.4) + sine(44100, 0.4) + ["-b:v", "200k", "-b:a", "64k", "-f", "mpeg"]),
    # MPEG-2 program stream (DVD layout).
    ("ps_mpeg2_64x48.vob", video(0.4) + sine(48000, 0.4) + ["-b:v", "200k", "-b:a", "64k", "-f", "vob"]),
    # Transport streams need 200 packets to be recognised: one second at a padded mux rate.
    ("ts_188.ts", video(1) + sine(44100, 1) + ["-b:v", "100k", "-b:a", "64k", "-muxrate", "320k",
                                               "-f", "mpegts"]),
    ("ts_192.m2ts", video(1) + sine(44100, 1) + ["-b:v", "100k", "-b:a", "64k", "-muxrate", "320k",
                                                 "-f", "mpegts", "-mpegts_m2ts_mode", "1"]),
    ("rm_rv10_ac3_64x48.rm", video(0.4) + sine(48000, 0.4) + ["-ac", "2", "-b:a", "96k", "-metadata",
                                                              "title=Tiny Clip", "-f", "rm"]),
    ("rm_ac3_stereo.rm", sine(44100, 0.4) + ["-ac", "2", "-b:a", "96k", "-f", "rm"]),
    ("mxf_mpeg2_pcm_64x48.mxf", video(0.2) + sine(48000, 0.2) + ["-f", "mxf"]),
]


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def probe(path):
    info = json.loads(run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format",
                           "-show_streams", path]))
    exif = json.loads(run(["exiftool", "-j", "-n", "-FileType", "-AvgBitrate", "-Duration", path]))[0]
    streams = info["streams"]
    vid = next((s for s in streams if s["codec_type"] == "video"), None)
    aud = next((s for s in streams if s["codec_type"] == "audio"), None)
    num, den = (vid["r_frame_rate"].split("/") if vid else ("0", "1"))
    return {
        "size": os.path.getsize(path),
        "format": info["format"]["format_name"],
        "width": vid["width"] if vid else 0,
        "height": vid["height"] if vid else 0,
        "fps": "%.3f" % (float(num) / float(den)),
        "video_streams": sum(1 for s in streams if s["codec_type"] == "video"),
        "audio_streams": sum(1 for s in streams if s["codec_type"] == "audio"),
        "rate": int(aud["sample_rate"]) if aud else 0,
        "channels": aud["channels"] if aud else 0,
        "audio_bitrate": int(aud.get("bit_rate", 0)) if aud else 0,
        "duration": "%.3f" % float(exif.get("Duration", info["format"].get("duration", 0))),
        "avg_bitrate": int(exif.get("AvgBitrate", 0)),
        "title": info["format"].get("tags", {}).get("title", "").replace(" ", "_"),
    }


def midi(name, tracks, announced=None):
    """A format-1 MIDI file: header chunk, then one track chunk per entry of events."""
    body = struct.pack(">4sIHHH", b"MThd", 6, 1, announced or len(tracks), 480)
    for events in tracks:
        data = bytes(events) + bytes([0x00, 0xFF, 0x2F, 0x00])  # end of track
        body += struct.pack(">4sI", b"MTrk", len(data)) + data
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(body)
    description = run(["file", "-b", os.path.join(HERE, name)]).strip()
    return {"size": len(body), "file": description}


def pstring(text):
    return bytes([len(text)]) + text


def ra_v3(name):
    # .ra version 3: header length at 6, data length at 18, texts from 22.
    texts = pstring(b"Sea Shanty") + pstring(b"A. Sailor") + pstring(b"(C) 1996")
    header_length = 22 + len(texts) + 2 - 8
    data = bytes(range(256)) * 2
    head = struct.pack(">4sHH10sI", b".ra\xfd", 3, header_length, b"\0" * 10, len(data))
    body = head + texts + b"\0\0" + data
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(body)
    return {"size": len(body)}


def ra_v4(name):
    # .ra version 4: ".ra4" at 8, data length at 12, sample rate at 48, channels at 54.
    head = bytearray(56)
    struct.pack_into(">4sH2s4sI", head, 0, b".ra\xfd", 4, b"\0\0", b".ra4", 0)
    struct.pack_into(">H", head, 48, 22050)
    struct.pack_into(">H", head, 54, 1)
    tail = pstring(b"Int4") + pstring(b"28_8") + b"\x02\x00\x00" \
        + pstring(b"Harbour Bells") + pstring(b"B. Keeper") + pstring(b"(C) 1998") + b"\x00"
    data = bytes(range(200))
    header_rest = bytes(head) + tail
    # data length counts everything after the first 40 bytes
    struct.pack_into(">I", head, 12, len(header_rest) + len(data) - 40)
    body = bytes(head) + tail + data
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(body)
    return {"size": len(body)}


def r3d(name):
    # Redcode: atoms on 4096-byte boundaries; size (BE) at 0, type at 4, "R2" at 10.
    def atom(size, kind):
        header = struct.pack(">I4s2s2s", size, kind, b"\0\0", b"R2")
        return header + bytes(size - len(header)) + bytes(-size % 4096)
    body = atom(300, b"RED2") + atom(5000, b"REDV") + atom(1200, b"RDI\x01") + atom(100, b"REOB")
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(body)
    return {"size": len(body)}


def mlv(name):
    # Magic Lantern: little-endian blocks of type (4) and size (4).
    header = bytearray(52)
    struct.pack_into("<4sI", header, 0, b"MLVI", 52)
    struct.pack_into("<I", header, 36, 0)          # frame count: unknown while recording
    struct.pack_into("<II", header, 44, 24000, 1001)
    ident = bytearray(84)
    struct.pack_into("<4sI", ident, 0, b"IDNT", 84)
    ident[16:48] = b"  Canon EOS 5D Mark III".ljust(32, b"\0")
    frames = b""
    for number in range(48):
        frame = bytearray(32 + 64)
        struct.pack_into("<4sII", frame, 0, b"VIDF", len(frame), 0)
        struct.pack_into("<I", frame, 16, number)
        frames += bytes(frame)
    body = bytes(header) + bytes(ident) + frames
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(body)
    return {"size": len(body), "frames": 48, "fps": "%.3f" % (24000 / 1001), "camera": "Canon EOS 5D Mark III"}


def main():
    lines = ["# name key=value ...: oracle answers at generation time (ffprobe, exiftool, file)",
             "# made by make_mpegvideo_samples.py"]
    for name, arguments in FFMPEG_SAMPLES:
        path = os.path.join(HERE, name)
        inputs = []
        rest = list(arguments)
        while rest and rest[0] == "-f" and len(rest) > 3 and rest[2] == "-i":
            inputs += rest[:4]
            rest = rest[4:]
        subprocess.run(["ffmpeg", "-y", "-v", "error"] + inputs + BITEXACT + rest + [path], check=True)
        values = probe(path)
        lines.append(name + " " + " ".join("%s=%s" % item for item in values.items()))

    note = [0x00, 0x90, 0x3C, 0x40, 0x83, 0x60, 0x80, 0x3C, 0x40]
    for name, tracks, announced in [("midi_three_tracks.mid", [[0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20], note, note], None),
                                    ("midi_one_track.mid", [note * 3], None)]:
        values = midi(name, tracks, announced)
        lines.append(name + " tracks=%d " % len(tracks) + "size=%d" % values["size"]
                     + " file=" + values["file"].replace(" ", "_"))
    for name, maker in [("ra_v3.ra", ra_v3), ("ra_v4.ra", ra_v4), ("redcode_four_atoms.r3d", r3d),
                        ("mlv_48_frames.mlv", mlv)]:
        values = maker(name)
        if name.endswith(".ra"):
            # exiftool reads RealAudio headers on its own
            exif = json.loads(run(["exiftool", "-j", "-n", "-Title", "-Artist", "-Copyright",
                                   "-SampleRate", "-Channels", os.path.join(HERE, name)]))[0]
            values.update({"title": exif["Title"], "author": exif["Artist"],
                           "copyright": exif["Copyright"], "rate": exif.get("SampleRate", 0),
                           "channels": exif.get("Channels", 0)})
        lines.append(name + " " + " ".join("%s=%s" % (k, str(v).replace(" ", "_")) for k, v in values.items()))

    with open(os.path.join(HERE, "mpegvideo_expected.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
