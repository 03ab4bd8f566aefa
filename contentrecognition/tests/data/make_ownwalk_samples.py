#!/usr/bin/env python3
"""Makes the sample files of the content types that are sized by their own format walk, and
ownwalk_samples.tsv with what independent tools said of them at generation time.

Made by real tools:
    tone.wav           sox: 8 kHz 16-bit mono sine, RIFF WAVE
    tone_rifx.wav      sox -B: the same tone big-endian, RIFX WAVE
    tone.avi           ffmpeg: audio-only AVI, 8-bit PCM
    tone.ts            ffmpeg: MPEG-2 transport stream, MP2 audio, 188-byte packets
    tone.m2ts          ffmpeg -mpegts_m2ts_mode 1: the same with 192-byte packets (4-byte prefix)
    song.mid           python3: a format-1 standard MIDI file of a tempo track and a note track
    notes.tar          GNU tar --format=ustar: two members, padded to its 10240-byte record
    notes.cab          gcab: two members, stored
    notes.rtf          pandoc -s -t rtf; its last line end dropped, since a document ends at the
                       brace that balances it
Made by hand, since no free tool writes them (the layouts as the content scan reads them):
    movie.dcr          Adobe Director compressed resource ("XFIR")
    song.sng           Korg song: header, song data, two 484-byte records
    tone.mmf           SMAF ("MMMD")
    help.chm           compiled HTML help header with header section 0
    project.sb         Scratch 1.x project: info section, object stream of nested fields

Run it from anywhere; it writes beside itself. Every tool is asked for reproducible output.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TONE = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=%s",
        "-fflags", "+bitexact", "-flags:a", "+bitexact"]
EPOCH = "2020-01-01 00:00:00"

MARKDOWN = """# Recovered notes

A short *document* for the carving tests, with braces {like these}, a back\\\\slash
and enough text that the file is longer than one sector of the device it was on.

- first item of a list
- second item, **bold**
- third item, `code`

Another paragraph closes it, with a [link](http://example.com/) and a footnote.[^1]

[^1]: The footnote text.
"""


def run(args, **kwargs):
    subprocess.run(args, check=True, **kwargs)


def ffmpeg(out, duration, *args):
    tone = [a % duration if "%s" in a else a for a in TONE]
    run(["ffmpeg", "-v", "error", "-y"] + tone + list(args) + [out])


def midi():
    def track(events):
        return b"MTrk" + struct.pack(">I", len(events)) + events
    tempo = track(bytes.fromhex("00FF510307A120") + b"\x00\xFF\x03\x05Tempo" + bytes.fromhex("00FF2F00"))
    notes = bytearray(b"\x00\xFF\x03\x05Notes\x00\xC0\x00")
    for note in (60, 62, 64, 65, 67, 69, 71, 72):
        notes += bytes([0x00, 0x90, note, 0x60, 0x60, 0x80, note, 0x40])
    notes += bytes.fromhex("00FF2F00")
    return b"MThd" + struct.pack(">IHHH", 6, 1, 2, 96) + tempo + track(bytes(notes))


def director():
    body = b"MDGF" + b"Fver" + struct.pack("<I", 4) + b"\x01\x02\x03\x04"
    body += bytes((i * 37 + 11) & 0xFF for i in range(1536 - 8 - len(body)))
    # The length field as the content scan takes it: the whole resource.
    return b"XFIR" + struct.pack("<I", 8 + len(body)) + body


def korg():
    lower, upper = 0x100, 0x300
    p4, p5 = 1064, 400
    p1, p2, p3 = 0, 0, p4 + p5
    expected = p3 + upper - lower
    header = bytearray(1064)
    header[0:6] = b"KORGP\x01"
    header[6:20] = b"SONG-SAMPLE\x00\x00\x00"
    struct.pack_into(">I", header, 20, expected)
    struct.pack_into(">II", header, 32, lower, upper)
    songs = [0x100, 0x180, 0x200]
    for i, value in enumerate(songs):
        struct.pack_into(">I", header, 40 + 4 * i, value)
    header[843] = len(songs)
    header[844:1044] = bytes([0, 2, 1] + [0xFF] * 197)
    struct.pack_into(">IIIII", header, 1044, p1, p2, p3, p4, p5)
    data = bytes((i * 13 + 5) & 0x7F | 0x80 for i in range(expected - len(header)))
    records = b""
    for r in range(2):
        words = [0] + [0 if i % 5 == 0 else (i * 3 + r) % 200 + 1 for i in range(95)]
        records += struct.pack("<96I", *words) + bytes(100)
    return bytes(header) + data + records


def smaf():
    cnti = b"CNTI" + struct.pack(">I", 5) + bytes([0x00, 0x01, 0x00, 0x00, 0x00])
    opda = b"OPDA" + struct.pack(">I", 16) + b"Dch\x00" + struct.pack(">I", 8) + b"ST\x00\x04Tone"
    track = bytes((i * 29 + 3) & 0xFF for i in range(900))
    mtr = b"MTR\x00" + struct.pack(">I", len(track)) + track
    body = cnti + opda + mtr
    crc = b"\x12\x34"
    return b"MMMD" + struct.pack(">I", len(body) + len(crc)) + body + crc


def chm():
    total = 2048
    header = bytearray(0x60)
    header[0:4] = b"ITSF"
    struct.pack_into("<III", header, 4, 3, 0x60, 1)
    struct.pack_into("<II", header, 16, 0x12345678, 0x409)
    header[24:56] = bytes.fromhex("10FDFC7C7B01D011A36D00A0C9220366" "11FDFC7C7B01D011A36D00A0C9220366")
    struct.pack_into("<QQQQ", header, 56, 0x60, 0x18, 0x78, total - 0x78)
    section0 = struct.pack("<IIQII", 0x1FE, 0, total, 0, 0)
    directory = b"ITSP" + bytes((i * 7) & 0xFF for i in range(total - 0x78 - 4))
    return bytes(header) + section0 + directory


def scratch():
    info = b"ObjS\x01Stch\x01" + struct.pack(">I", 1) + bytes([24]) + struct.pack(">I", 1)
    info += bytes([9]) + struct.pack(">I", 6) + b"author" + bytes([9]) + struct.pack(">I", 4) + b"test"
    fields = bytearray()
    fields += bytes([9]) + struct.pack(">I", 5) + b"Stage"  # string
    fields += bytes([20]) + struct.pack(">I", 3)  # array of three
    fields += bytes([4]) + struct.pack(">i", 480)
    fields += bytes([99, 0, 0, 2])  # object reference
    fields += bytes([32]) + bytes([4]) + struct.pack(">i", 10) + bytes([4]) + struct.pack(">i", 20)  # point
    fields += bytes([124, 1, 3])  # user object of three fields
    fields += bytes([1]) + bytes([8]) + struct.pack(">d", 1.5) + bytes([13]) + struct.pack(">I", 2) + bytes(8)
    fields += bytes([100, 1, 0])  # user object without fields
    body = b"ScratchV02" + struct.pack(">I", len(info)) + info + b"ObjS\x01Stch\x01" + struct.pack(">I", 3) + fields
    # A project is taken in whole sectors.
    return body + bytes(-len(body) % 512)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def describe(path):
    """What `file` says, and for the transport streams ffprobe's packet count."""
    text = subprocess.run(["file", "-b", path], capture_output=True, text=True).stdout.strip()
    if path.endswith("ts"):
        packets = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=format_name,size",
                                  "-of", "compact=p=0", path], capture_output=True, text=True).stdout.strip()
        text += "; ffprobe " + packets
    return text


def main():
    for tool in ("sox", "ffmpeg", "ffprobe", "tar", "gcab", "pandoc", "file"):
        if not shutil.which(tool):
            print("make_ownwalk_samples: %s is not installed" % tool, file=sys.stderr)
            return 1
    run(["sox", "-R", "-D", "-n", "-r", "8000", "-b", "16", "-c", "1", os.path.join(HERE, "tone.wav"),
         "synth", "0.2", "sine", "440"])
    run(["sox", "-R", "-D", "-n", "-B", "-r", "8000", "-b", "16", "-c", "1", os.path.join(HERE, "tone_rifx.wav"),
         "synth", "0.2", "sine", "440"])
    ffmpeg(os.path.join(HERE, "tone.avi"), "0.25", "-c:a", "pcm_u8", "-f", "avi")
    ffmpeg(os.path.join(HERE, "tone.ts"), "2", "-c:a", "mp2", "-b:a", "160k", "-f", "mpegts")
    ffmpeg(os.path.join(HERE, "tone.m2ts"), "2", "-c:a", "mp2", "-b:a", "160k", "-f", "mpegts",
           "-mpegts_m2ts_mode", "1")
    write("song.mid", midi())
    with tempfile.TemporaryDirectory() as folder:
        notes = os.path.join(folder, "notes")
        os.mkdir(notes)
        for name, text in (("a.txt", "first member\n" * 20), ("b.txt", "second member\n" * 50)):
            with open(os.path.join(notes, name), "w") as f:
                f.write(text)
            run(["touch", "-d", EPOCH, os.path.join(notes, name)])
        run(["touch", "-d", EPOCH, notes])
        run(["tar", "--format=ustar", "--sort=name", "--owner=0", "--group=0", "--numeric-owner",
             "--mtime=" + EPOCH, "-cf", os.path.join(HERE, "notes.tar"), "notes"], cwd=folder)
        run(["gcab", "-c", "-n", os.path.join(HERE, "notes.cab"),
             os.path.join(notes, "a.txt"), os.path.join(notes, "b.txt")])
        markdown = os.path.join(folder, "notes.md")
        with open(markdown, "w") as f:
            f.write(MARKDOWN)
        rtf = os.path.join(folder, "notes.rtf")
        run(["pandoc", "-s", "-f", "markdown", "-t", "rtf", "-o", rtf, markdown])
        with open(rtf, "rb") as f:
            document = f.read()
        write("notes.rtf", document.rstrip(b"\r\n"))
    write("movie.dcr", director())
    write("song.sng", korg())
    write("tone.mmf", smaf())
    write("help.chm", chm())
    write("project.sb", scratch())

    rows = [("tone.wav", "ftWAV"), ("tone_rifx.wav", "ftWAV"), ("tone.avi", "ftAVI"), ("tone.ts", "ftMTS"),
            ("tone.m2ts", "ftMTS"), ("song.mid", "ftMID"), ("notes.tar", "ftTAR"), ("notes.cab", "ftCAB"),
            ("notes.rtf", "ftRTF"), ("movie.dcr", "ftAdobeDCR"), ("song.sng", "ftSNG"), ("tone.mmf", "ftSMAF"),
            ("help.chm", "ftCHM"), ("project.sb", "ftSB")]
    with open(os.path.join(HERE, "ownwalk_samples.tsv"), "w") as f:
        f.write("# Generated by make_ownwalk_samples.py: file, size in bytes, file type, what the tools said\n")
        for name, file_type in rows:
            path = os.path.join(HERE, name)
            f.write("%s\t%d\t%s\t%s\n" % (name, os.path.getsize(path), file_type, describe(path)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
