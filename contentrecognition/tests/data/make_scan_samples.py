#!/usr/bin/env python3
"""Makes the real files that the scan tests place in their images, with independent tools:

    hello.class   javac (a JDK): a compiled Java class
    tone.au       ffmpeg: a quarter second of 440 Hz, Sun audio, 16-bit PCM
    tone.voc      ffmpeg: the same tone, Creative voice file, 8-bit PCM

Run it from anywhere; it writes beside itself. Both tools are asked for bit-exact output.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

JAVA = """public class Hello {
    public static void main(String[] args) {
        System.out.println("Hello");
    }
}
"""

TONE = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.25",
        "-fflags", "+bitexact", "-flags:a", "+bitexact"]


def main():
    for tool in ("javac", "ffmpeg"):
        if not shutil.which(tool):
            print("make_scan_samples: %s is not installed" % tool, file=sys.stderr)
            return 1
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "Hello.java"), "w") as f:
            f.write(JAVA)
        subprocess.run(["javac", "Hello.java"], cwd=folder, check=True)
        shutil.copyfile(os.path.join(folder, "Hello.class"), os.path.join(HERE, "hello.class"))
    for name, codec, container in (("tone.au", "pcm_s16be", "au"), ("tone.voc", "pcm_u8", "voc")):
        subprocess.run(["ffmpeg", "-v", "error", "-y"] + TONE + ["-c:a", codec, "-f", container,
                        os.path.join(HERE, name)], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
