#!/usr/bin/env bash
# run_operation_bench.sh BUILD_DIR [SIZE_MB] [ROUNDS]: TSL's operations beside dd on a loop device
# with direct I/O over a file in /var/tmp, measured alike on both sides:
# - the same wall clock around each command, in alternating rounds (at least 5), reported as
#   median and range;
# - the device read and written directly on both sides (dd iflag/oflag=direct, TSL's O_DIRECT),
#   every device write made durable per request on both sides (dd dsync, TSL's fdatasync), image
#   files buffered with one final sync on both sides (dd conv=fsync, TSL's fsync);
# - TSL at dd's request size (512 KiB) and at the wizard's default (64 blocks of 512 bytes);
# - every run checked before its time counts: TSL's result code and byte count, dd's exit code
#   and byte count, and cmp of every image and every device that dd, a backup, a restore or a
#   wipe wrote against what it must hold (TSL's write test: its result and count only, its
#   generated data is not known here).
# Needs root.
set -eu
build=$1
size=${2:-512}
rounds=${3:-5}
((rounds >= 5)) || rounds=5
bench=$build/tsl/tsl_operation_bench
wizard_blocks=64 # Settings/OperationDefaults/BlocksPerOperation of the product file
work=$(mktemp -d /var/tmp/tslbench.XXXXXX)
loop=
trap '[ -n "$loop" ] && losetup -d "$loop" 2>/dev/null; rm -rf "$work"' EXIT
bytes=$((size * 1048576))
head -c "$bytes" /dev/urandom > "$work/data.img" # data, not holes: reads must reach the medium
cp "$work/data.img" "$work/disk.img"
loop=$(losetup -f --show --direct-io=on "$work/disk.img")
echo "loop $loop over $work/disk.img (${size} MiB, direct I/O), $rounds rounds"

declare -A results
order=()
fail() { echo "CHECK FAILED: $*" >&2; exit 1; }
drop() { sync; echo 3 > /proc/sys/vm/drop_caches; }
# timed NAME EXPECTED_BYTES CMD...: runs CMD, checks its exit code and the byte count it printed
# (dd's "N bytes" or the bench's "N bytes"), and keeps the rate for NAME.
timed() {
  local name=$1 expected=$2
  shift 2
  drop
  local t0 t1 out
  t0=$(date +%s.%N)
  out=$("$@" 2>&1) || fail "$name: exit code $? - $out"
  t1=$(date +%s.%N)
  local got
  got=$(printf '%s\n' "$out" | grep -oE '[0-9]+ bytes' | tail -1 | cut -d' ' -f1)
  [ "$got" = "$expected" ] || fail "$name: $got bytes, expected $expected - $out"
  [[ " ${order[*]} " == *" $name "* ]] || order+=("$name")
  results[$name]="${results[$name]:-} $(awk -v b="$expected" -v a="$t0" -v z="$t1" 'BEGIN { printf "%.1f", b / (z - a) / 1e6 }')"
}
same() { cmp -s "$1" "$2" || fail "$3: $1 differs from $2"; }
zeros() { cmp -s -n "$bytes" "$1" /dev/zero || fail "$2: $1 is not all zero"; }

for ((round = 1; round <= rounds; ++round)); do
  echo "round $round"
  # The order of the two sides alternates from round to round.
  sides=(dd tsl)
  ((round % 2)) || sides=(tsl dd)
  for side in "${sides[@]}"; do
    if [ "$side" = dd ]; then
      timed "seq read   dd 512K" "$bytes" dd if="$loop" of=/dev/null bs=512K iflag=direct
      timed "seq read   dd 32K" "$bytes" dd if="$loop" of=/dev/null bs=32K iflag=direct
      timed "seq write  dd 512K" "$bytes" dd if="$work/data.img" of="$loop" bs=512K oflag=direct,dsync
      same "$loop" "$work/data.img" "dd write"
      timed "seq write  dd 32K" "$bytes" dd if="$work/data.img" of="$loop" bs=32K oflag=direct,dsync
      same "$loop" "$work/data.img" "dd write"
      rm -f "$work/copy.img"
      timed "backup     dd" "$bytes" dd if="$loop" of="$work/copy.img" bs=512K iflag=direct conv=fsync
      same "$work/copy.img" "$loop" "dd backup"
      timed "restore    dd" "$bytes" dd if="$work/copy.img" of="$loop" bs=512K oflag=direct,dsync
      same "$loop" "$work/copy.img" "dd restore"
      timed "zero wipe  dd" "$bytes" dd if=/dev/zero of="$loop" bs=512K count=$((size * 2)) oflag=direct,dsync
      zeros "$loop" "dd wipe"
      dd if="$work/data.img" of="$loop" bs=1M oflag=direct status=none
    else
      timed "seq read   TSL 512K" "$bytes" "$bench" "$loop" 0 1024
      timed "seq read   TSL 32K" "$bytes" "$bench" "$loop" 0 "$wizard_blocks"
      timed "seq write  TSL 512K" "$bytes" "$bench" "$loop" 3 1024
      timed "seq write  TSL 32K" "$bytes" "$bench" "$loop" 3 "$wizard_blocks"
      dd if="$work/data.img" of="$loop" bs=1M oflag=direct status=none
      rm -f "$work/copy.img"
      timed "backup     TSL" "$bytes" "$bench" "$loop" 12 0 0 "$work/copy.img"
      same "$work/copy.img" "$loop" "TSL backup"
      timed "restore    TSL" "$bytes" "$bench" "$loop" 15 0 0 "$work/copy.img"
      same "$loop" "$work/copy.img" "TSL restore"
      timed "zero wipe  TSL" "$bytes" "$bench" "$loop" 13 0
      zeros "$loop" "TSL wipe"
      dd if="$work/data.img" of="$loop" bs=1M oflag=direct status=none
    fi
  done
done

echo
for name in "${order[@]}"; do
  printf '%s\n' ${results[$name]} | sort -n | awk -v n="$name" '{ v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%-20s median %8.1f MB/s   range %8.1f - %8.1f   (%d rounds)\n", n, m, v[1], v[NR], NR }'
done
