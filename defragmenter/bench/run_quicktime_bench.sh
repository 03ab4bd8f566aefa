#!/usr/bin/env bash
# Makes a video of about 250 MB with ffmpeg in /tmp (kept for later runs) and runs the QuickTime
# assembly benchmark on it: BUILD_DIR is a build configured with -DKN_BUILD_BENCHMARKS=ON.
set -euo pipefail
build=${1:?usage: run_quicktime_bench.sh BUILD_DIR}
work=${KN_BENCH_DIR:-/tmp/kn_quicktime_bench}
mkdir -p "$work"
video="$work/video_faststart.mp4"
if [ ! -s "$video" ]; then
    # The moov in front, so that every frame is checked; x264's settings SEI removed as the
    # frame check accepts coded slices only. Video only: ffmpeg's AAC encoder may start with a
    # fill element, which the audio frame check rejects.
    ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -t 110 \
        -c:v libx264 -preset ultrafast -b:v 30M -maxrate 30M -bufsize 60M -g 30 \
        -bsf:v filter_units=remove_types=6 -an -movflags +faststart "$video"
fi
"$build/defragmenter/quicktime_assembly_bench" "$video" "$work"
