#!/usr/bin/python3
"""Makes the audio stream fixtures (MPEG audio with ID3 tags of every version, ADTS AAC, AC-3,
Ogg) with lame, ffmpeg, mutagen and id3v2, hand-made AMR and DSS/DS2 recordings, and records in
audio_expected.txt what ffprobe, mediainfo and exiftool say about each.

Run from anywhere with the system python (mutagen is python3-mutagen):
    /usr/bin/python3 make_audio_samples.py
Needs ffmpeg/ffprobe, lame, id3v2, mediainfo and exiftool. ffmpeg runs bit-exact, so a rerun
with the same tools gives the same bytes.

audio_expected.txt holds one line per value: file name, key and value, separated by tabs.
"size" is the file's size; the other keys are the oracles' answers.
"""
import json
import os
import struct
import subprocess
import tempfile

from mutagen.id3 import ID3, TALB, TCON, TCOP, TDRC, TIT2, TLEN, TOFN, TPE1, TRCK

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "audio_expected.txt")
BITEXACT = ["-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1"]

# kbit/s by bit-rate index, for reading back frame bit rates from packet sizes
MPEG1_L3 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
MPEG2_L3 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
MPEG1_L2 = [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384]

lines = []


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, **kwargs).stdout


def path(name):
    return os.path.join(HERE, name)


def source(seconds, rate, channels, noisy=False):
    """A WAV of a tone, with pink noise in its second half when noisy (so VBR rates change)."""
    wav = tempfile.NamedTemporaryFile(suffix=".wav", delete=False).name
    half = seconds / 2
    if noisy:
        inputs = ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate={rate}:duration={half}",
                  "-f", "lavfi", "-i", f"anoisesrc=d={half}:c=pink:r={rate}:a=0.4:seed=1",
                  "-filter_complex", "[0][1]concat=n=2:v=0:a=1"]
    else:
        inputs = ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate={rate}:duration={seconds}"]
    run(["ffmpeg", "-v", "error", "-y"] + inputs + ["-ac", str(channels)] + BITEXACT + [wav])
    return wav


def ffmpeg(name, inputs, args):
    run(["ffmpeg", "-v", "error", "-y"] + inputs + BITEXACT + args + [path(name)])


def record(name, key, value):
    lines.append(f"{name}\t{key}\t{value}")


def probe(name):
    return json.loads(run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format",
                           "-show_streams", path(name)]))


def record_stream(name, constant_rate=True):
    info = probe(name)
    stream = info["streams"][0]
    record(name, "size", os.path.getsize(path(name)))
    record(name, "channels", stream["channels"])
    record(name, "sample_rate", stream["sample_rate"])
    record(name, "duration", info["format"]["duration"])
    if constant_rate:
        record(name, "bit_rate", stream["bit_rate"])
    return info


def record_tags(name, info):
    tags = {k.lower(): v for k, v in info["format"].get("tags", {}).items()}
    for key in ("title", "artist", "album", "genre", "track", "date", "copyright", "tlen", "tofn"):
        if key in tags:
            record(name, "tag_" + key, tags[key])


def record_exiftool(name, keys):
    data = json.loads(run(["exiftool", "-j", "-G1", "-charset", "UTF8"] + ["-" + k for k in keys]
                          + [path(name)]))[0]
    for key in keys:
        if key in data:
            record(name, "exif_" + key, data[key])


def max_frame_bit_rate(name, table, samples_per_frame):
    """The highest bit rate among the frames, from the packet sizes ffprobe lists."""
    packets = json.loads(run(["ffprobe", "-v", "error", "-print_format", "json", "-show_packets",
                              "-select_streams", "a:0", path(name)]))["packets"]
    rate = int(probe(name)["streams"][0]["sample_rate"])
    best = 0
    for packet in packets:
        size = int(packet["size"])
        for kbit in table[1:]:
            length = samples_per_frame // 8 * kbit * 1000 // rate
            if size in (length, length + 1):
                best = max(best, kbit * 1000)
    return best


def lame(name, wav, args):
    run(["lame", "--quiet", "--noreplaygain"] + args + [wav, path(name)])


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v22_tag(frames):
    body = b"".join(fid.encode() + struct.pack(">I", len(data))[1:] + data for fid, data in frames)
    body += b"\0" * 32  # padding
    return b"ID3\x02\x00\x00" + synchsafe(len(body)) + body


def mp3_samples():
    # CBR MPEG-1 Layer III at 48 kHz, mono, without tags.
    wav = source(2.5, 48000, 1)
    name = "mp3_lame_cbr32_48k_mono.mp3"
    lame(name, wav, ["-b", "32", "-m", "m", "--resample", "48"])
    record_stream(name)

    # VBR MPEG-2 Layer III at 22.05 kHz, joint stereo, with an ID3v2.4 tag written by mid3v2.
    wav = source(3, 22050, 2, noisy=True)
    name = "mp3_lame_vbr_22k_id3v24.mp3"
    lame(name, wav, ["-V", "6"])
    run(["mid3v2", "-t", "Tïtle v2.4", "-a", "Ärtist", "-A", "Album 24", "-g", "17", "-T", "3/12",
         "--TLEN", "3056", "--TDRC", "2009-05-17T08:30:00", "--TCOP", "2009 Copyright",
         "--TOFN", "original.wav", path(name)])
    info = record_stream(name, constant_rate=False)
    record(name, "max_bit_rate", max_frame_bit_rate(name, MPEG2_L3, 576))
    record_tags(name, info)

    # The same audio with an ID3v2.3 tag in UTF-16 whose title frame is longer than 127 bytes.
    name = "mp3_lame_vbr_22k_id3v23_utf16.mp3"
    lame(name, wav, ["-V", "6"])
    tags = ID3()
    tags.add(TIT2(encoding=1, text="Ŧitle " + "long " * 40 + "end"))
    tags.add(TPE1(encoding=1, text="Ärtist ŧwo"))
    tags.add(TALB(encoding=1, text="Album 23"))
    tags.add(TCON(encoding=1, text="(17)"))
    tags.add(TRCK(encoding=1, text="7"))
    tags.add(TLEN(encoding=1, text="3056"))
    tags.save(path(name), v2_version=3)
    info = record_stream(name, constant_rate=False)
    record_tags(name, info)

    # CBR with ID3v2.3 and an ID3v1 tag behind the frames, both written by id3v2.
    wav = source(2.5, 48000, 1)
    name = "mp3_lame_cbr32_id3v23_id3v1.mp3"
    lame(name, wav, ["-b", "32", "-m", "m", "--resample", "48"])
    run(["id3v2", "-t", "Title one", "-a", "Artist one", "-A", "Album one", "-g", "17", "-T", "5",
         "-y", "2011", path(name)])
    info = record_stream(name)
    record_tags(name, info)
    record_exiftool(name, ["ID3v1:Title", "ID3v1:Artist", "ID3v1:Album", "ID3v1:Genre"])

    # MPEG-2.5 Layer III at 8 kHz.
    wav = source(7.5, 8000, 1)
    name = "mp3_lame_cbr8_8k_mpeg25.mp3"
    lame(name, wav, ["-b", "8", "-m", "m", "--resample", "8"])
    record_stream(name)

    # Layer II by ffmpeg, behind a hand-made ID3v2.2 tag.
    name = "mp2_48k_mono_id3v22.mp3"
    ffmpeg("tmp.mp2", ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2.5"],
           ["-c:a", "mp2", "-b:a", "32k", "-ac", "1", "-f", "mp2"])
    tag = id3v22_tag([("TT2", b"\0Title 22"), ("TP1", b"\0Artist 22"), ("TAL", b"\0Album 22"),
                      ("TRK", b"\x009/10"), ("TCO", b"\0(17)Rock"), ("TLE", b"\x002500"),
                      ("TYE", b"\x002012")])
    with open(path(name), "wb") as out, open(path("tmp.mp2"), "rb") as audio:
        out.write(tag + audio.read())
    os.remove(path("tmp.mp2"))
    info = record_stream(name)
    record_tags(name, info)
    record_exiftool(name, ["ID3v2_2:Title", "ID3v2_2:Artist", "ID3v2_2:Album", "ID3v2_2:Track"])


def aac_samples():
    # ADTS at 96 kHz so that a second holds 100 frames; ffmpeg's ID3v2.4 tag in front.
    name = "aac_adts_96k_mono_id3.aac"
    ffmpeg(name, ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=96000:duration=1.2"],
           ["-c:a", "aac", "-b:a", "24k", "-ac", "1", "-f", "adts", "-write_id3v2", "1",
            "-metadata", "title=AAC title"])
    info = record_stream(name, constant_rate=False)
    record_tags(name, info)
    name = "aac_adts_88k_stereo.aac"
    ffmpeg(name, ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=88200:duration=1.3"],
           ["-c:a", "aac", "-b:a", "32k", "-ac", "2", "-f", "adts"])
    record_stream(name, constant_rate=False)


def ac3_samples():
    for name, rate, seconds in (("ac3_48k_mono_32k.ac3", 48000, 3.3), ("ac3_44k_mono_32k.ac3", 44100, 3.6)):
        ffmpeg(name, ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate={rate}:duration={seconds}"],
               ["-c:a", "ac3", "-b:a", "32k", "-ac", "1", "-f", "ac3"])
        record_stream(name)


def ogg_samples():
    tone = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.5"]
    for name, codec in (("ogg_vorbis_8k_mono.ogg", ["-c:a", "libvorbis", "-q:a", "0"]),
                        ("ogg_opus_mono.opus", ["-c:a", "libopus", "-b:a", "6k", "-f", "ogg"]),
                        ("ogg_flac_8k_mono.oga", ["-c:a", "flac", "-f", "ogg"])):
        ffmpeg(name, tone, codec + ["-ac", "1"])
        record_stream(name, constant_rate=False)
        record(name, "streams", len(probe(name)["streams"]))
    # Two logical streams interleaved in one physical stream.
    name = "ogg_vorbis_opus_two_streams.ogg"
    ffmpeg(name, tone + ["-f", "lavfi", "-i", "sine=frequency=880:sample_rate=8000:duration=0.7"],
           ["-map", "0", "-map", "1", "-c:a:0", "libvorbis", "-q:a", "0", "-c:a:1", "libopus", "-b:a:1", "6k",
            "-ac", "1", "-f", "ogg"])
    record(name, "size", os.path.getsize(path(name)))
    record(name, "streams", len(probe(name)["streams"]))


AMR_PAYLOAD = [12, 13, 15, 17, 19, 20, 26, 31, 5]


def amr_frames(types):
    """AMR narrow-band frames of the types, each with its header byte (Q set) and payload."""
    out = b""
    state = 7
    for frame_type in types:
        payload = bytearray()
        for _ in range(AMR_PAYLOAD[frame_type]):
            state = (state * 1103515245 + 12345) & 0xFFFFFFFF
            payload.append((state >> 16) & 0xFF)
        out += bytes([frame_type << 3 | 0x04]) + bytes(payload)
    return out


def amr_samples():
    # No free AMR encoder in Debian's ffmpeg: frames made from the frame table, read back by
    # ffprobe's demuxer.
    for name, types in (("amr_122_150frames.amr", [7] * 150),
                        ("amr_mixed_modes.amr", [7] * 60 + [4] * 40 + [8] * 10 + [0] * 20)):
        with open(path(name), "wb") as out:
            out.write(b"#!AMR\n" + amr_frames(types))
        packets = json.loads(run(["ffprobe", "-v", "error", "-print_format", "json", "-show_packets",
                                  path(name)]))["packets"]
        record(name, "size", os.path.getsize(path(name)))
        record(name, "packets", len(packets))
        record(name, "packet_duration", "%.6f" % sum(float(p["duration_time"]) for p in packets))
        record(name, "packet_bytes", sum(int(p["size"]) for p in packets))


def dss_file(version, extension, format_number, stamp, length_ms, header_blocks, audio_blocks):
    """A DSS/DS2 recording made from the layout: header blocks, then audio blocks that begin
    with 0x0F and repeat their bytes 3 to 5."""
    first = bytearray(512)
    first[0] = version
    first[1:4] = extension
    first[4:6] = struct.pack("<H", format_number)
    first[38:50] = stamp.encode()
    second = bytearray(512)
    second[0:4] = struct.pack("<I", length_ms)
    blocks = bytes(first) + bytes(second) + bytes(512) * (header_blocks - 2)
    for index in range(audio_blocks):
        block = bytearray((index * 7 + i) & 0xFF for i in range(512))
        block[0] = 0x0F
        block[1:3] = struct.pack("<H", index)
        block[3:6] = b"\x5A\x01\x9C"
        blocks += bytes(block)
    return blocks


def dss_samples():
    for name, args in (("dss_two_headers.dss", (2, b"dss", 1, "090517103000", 10000, 2, 10)),
                       ("ds2_three_headers.ds2", (3, b"ds2", 2, "231231235959", 2500, 3, 7))):
        with open(path(name), "wb") as out:
            out.write(dss_file(*args))
        record(name, "size", os.path.getsize(path(name)))
        record_exiftool(name, ["Olympus:StartTime"])


def main():
    mp3_samples()
    aac_samples()
    ac3_samples()
    ogg_samples()
    amr_samples()
    dss_samples()
    with open(EXPECTED, "w") as out:
        out.write("# file\tkey\tvalue: made by make_audio_samples.py from ffprobe, mediainfo and exiftool\n")
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
