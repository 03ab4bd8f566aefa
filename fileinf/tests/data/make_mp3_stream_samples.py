#!/usr/bin/python3
"""Makes the MPEG audio streams that real encoders write with the frame headers they switch:
ffmpeg's libmp3lame (CBR and VBR, each with its Xing/Info frame written in another channel mode
than the audio, one with an ID3v2 tag holding a cover picture), ffmpeg's libshine, lame in
joint stereo at 22.05 and 44.1 kHz (mid/side switched per frame), ffmpeg's libtwolame in joint
stereo at 22.05 kHz (MPEG-2 Layer II whose intensity-stereo bound changes between frames), and
short sound effects below 100 frames, and records in mp3_stream_expected.txt what ffprobe says
about each and whether ffmpeg decodes it without an error.

Run from anywhere: /usr/bin/python3 make_mp3_stream_samples.py
Needs ffmpeg/ffprobe (with libmp3lame, libshine and libtwolame, as Debian's has) and lame.
ffmpeg runs bit-exact, so a rerun with the same tools gives the same bytes.

mp3_stream_expected.txt: file name, key and value, separated by tabs. "size" is the file's size,
"decodes" is "yes" when `ffmpeg -v error -i FILE -f null -` prints nothing; "header_bytes3" lists
the distinct fourth header bytes of the frames (mode, mode extension, copyright, original,
emphasis), so the test sees what the encoder switched.
"""
import json
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "mp3_stream_expected.txt")
BITEXACT = ["-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1"]

lines = []


def run(args):
    return subprocess.run(args, check=True, capture_output=True).stdout


def path(name):
    return os.path.join(HERE, name)


def record(name, key, value):
    lines.append(f"{name}\t{key}\t{value}")


def wav(seconds, rate, channels, stereo_noise=False):
    """A tone; with stereo_noise a second half of uncorrelated noise in each channel, so that a
    joint-stereo encoder switches between mid/side (or intensity) and left/right."""
    out = tempfile.NamedTemporaryFile(suffix=".wav", delete=False).name
    if stereo_noise:
        half = seconds / 2
        inputs = ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate={rate}:duration={half}",
                  "-f", "lavfi", "-i", f"anoisesrc=d={half}:c=pink:r={rate}:a=0.4:seed=3",
                  "-f", "lavfi", "-i", f"anoisesrc=d={half}:c=white:r={rate}:a=0.3:seed=5",
                  "-filter_complex",
                  "[1][2]amerge=inputs=2[n];[0]aformat=channel_layouts=stereo[s];[s][n]concat=n=2:v=0:a=1"]
    else:
        inputs = ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate={rate}:duration={seconds}"]
    run(["ffmpeg", "-v", "error", "-y"] + inputs + ["-ac", str(channels)] + BITEXACT + [out])
    return out


def cover():
    out = tempfile.NamedTemporaryFile(suffix=".png", delete=False).name
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=24x24:rate=1", "-frames:v", "1",
         "-fflags", "+bitexact", "-flags:v", "+bitexact", out])
    return out


def header_bytes3(name):
    """The distinct fourth bytes of the frame headers ffprobe's packets start at."""
    packets = json.loads(run(["ffprobe", "-v", "error", "-print_format", "json", "-show_packets",
                              "-select_streams", "a:0", path(name)]))["packets"]
    data = open(path(name), "rb").read()
    seen = sorted({data[int(p["pos"]) + 3] for p in packets})
    return " ".join("%02X" % b for b in seen), len(packets)


def record_file(name):
    info = json.loads(run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format",
                           "-show_streams", path(name)]))
    stream = info["streams"][0]
    record(name, "size", os.path.getsize(path(name)))
    record(name, "channels", stream["channels"])
    record(name, "sample_rate", stream["sample_rate"])
    tags = info["format"].get("tags", {})
    for key in ("title", "artist", "album"):
        if key in tags:
            record(name, "tag_" + key, tags[key])
    pictures = [s for s in info["streams"] if s.get("disposition", {}).get("attached_pic")]
    record(name, "pictures", len(pictures))
    errors = subprocess.run(["ffmpeg", "-v", "error", "-i", path(name), "-f", "null", "-"],
                            capture_output=True).stderr
    record(name, "decodes", "no" if errors.strip() else "yes")
    seen, packets = header_bytes3(name)
    record(name, "audio_frames", packets)
    record(name, "header_bytes3", seen)


def ffmpeg(name, inputs, args):
    run(["ffmpeg", "-v", "error", "-y"] + inputs + BITEXACT + args + [path(name)])
    record_file(name)


def lame(name, source, args):
    run(["lame", "--quiet", "--noreplaygain"] + args + [source, path(name)])
    record_file(name)


def main():
    stereo44 = wav(2.0, 44100, 2, stereo_noise=True)
    picture = cover()
    ffmpeg("mp3_ffmpeg_cbr64_cover.mp3", ["-i", stereo44, "-i", picture],
           ["-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-b:a", "64k", "-c:v", "png",
            "-id3v2_version", "3", "-metadata", "title=Cover song", "-metadata", "artist=Some Band",
            "-metadata", "album=First Album", "-metadata:s:v", "title=Album cover",
            "-metadata:s:v", "comment=Cover (front)"])
    ffmpeg("mp3_ffmpeg_vbr_q6.mp3", ["-i", stereo44],
           ["-c:a", "libmp3lame", "-q:a", "6", "-metadata", "title=Variable"])
    ffmpeg("mp3_ffmpeg_shine64.mp3", ["-i", stereo44], ["-c:a", "libshine", "-b:a", "64k"])

    stereo22 = wav(3.0, 22050, 2, stereo_noise=True)
    lame("mp3_lame_joint_22k.mp3", stereo22, ["-m", "j", "-b", "48"])
    stereo44long = wav(3.0, 44100, 2, stereo_noise=True)
    lame("mp3_lame_joint_44k.mp3", stereo44long, ["-m", "j", "-b", "80", "--resample", "44.1"])
    # 115 frames, so that the scan takes it without a tag.
    stereo22long = wav(6.0, 22050, 2, stereo_noise=True)
    ffmpeg("mp2_twolame_joint_22k.mp2", ["-i", stereo22long],
           ["-c:a", "libtwolame", "-mode", "joint_stereo", "-b:a", "16k", "-f", "mp2"])

    # Sound effects: ffmpeg's with its ID3v2 tag (which the scan trusts for 10 frames), lame's
    # without any tag (identified as a whole file only).
    click = wav(0.3, 44100, 1)
    ffmpeg("mp3_ffmpeg_effect_mono.mp3", ["-i", click],
           ["-c:a", "libmp3lame", "-b:a", "48k", "-metadata", "title=Click"])
    lame("mp3_lame_effect_notag.mp3", click, ["-b", "48", "-m", "m"])

    for temporary in (stereo44, picture, stereo22, stereo44long, stereo22long, click):
        os.remove(temporary)
    with open(EXPECTED, "w", encoding="utf-8") as out:
        out.write("# file\tkey\tvalue: made by make_mp3_stream_samples.py from ffprobe and ffmpeg\n")
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
