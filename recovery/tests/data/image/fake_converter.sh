#!/bin/sh
# A stand-in for the raw converter: prints the bytes a test prepared beside the file it is
# given (the last argument): FILE.thumb for a run with -e, FILE.half for any other run. It
# appends its arguments to FILE.calls, waits while FILE.gate exists, and with FILE.hang present
# never ends.
for last; do :; done
printf '%s\n' "$*" >> "$last.calls"
while [ -f "$last.gate" ]; do sleep 0.01; done
if [ "$2" = "-e" ]; then out="$last.thumb"; else out="$last.half"; fi
[ -f "$out" ] && cat "$out"
[ -f "$out.err" ] && cat "$out.err" >&2
[ -f "$last.hang" ] && exec sleep 100000
exit 0
