#!/usr/bin/env bash
# run_operation_bench.sh BUILD_DIR [SIZE_MB]: a loop device with direct I/O over a file in
# /var/tmp, then sequential and random reads and writes by fio (direct, depth 1, fdatasync per
# write), dd (direct,dsync) and the operations, each with 512 KiB requests (random: 4 KiB),
# and the butterfly kinds beside them; then backup, restore and zero wipe beside dd. Needs root
# and fio.
set -eu
build=$1
size=${2:-512}
bench=$build/tsl/tsl_operation_bench
work=$(mktemp -d /var/tmp/tslbench.XXXXXX)
trap 'losetup -d "$loop" 2>/dev/null || true; rm -rf "$work"' EXIT
head -c "$((size * 1048576))" /dev/urandom > "$work/disk.img"  # data, not holes: reads must reach the medium
loop=$(losetup -f --show --direct-io=on "$work/disk.img")
echo "loop $loop over $work/disk.img (${size} MiB, direct I/O)"
run_fio() { fio --name=x --filename="$loop" --direct=1 --iodepth=1 --ioengine=psync --bs="$2" --rw="$1" \
  --size="${size}M" ${3:-} --output-format=terse --terse-version=3 | awk -F';' -v rw="$1" \
  '{ if (rw ~ /read/) kb=$7; else kb=$48; printf "fio %-9s %8.1f MB/s\n", rw, kb*1024/1e6 }'; }
run_fio read 512k
dd if="$loop" of=/dev/null bs=512K iflag=direct 2>&1 | tail -1 | sed 's/^/dd read: /'
"$bench" "$loop" 0 1024
"$bench" "$loop" 2 1024
run_fio write 512k --fdatasync=1
dd if=/dev/zero of="$loop" bs=512K count=$((size * 2)) oflag=direct,dsync 2>&1 | tail -1 | sed 's/^/dd write: /'
"$bench" "$loop" 3 1024
"$bench" "$loop" 5 1024
# Small random requests depend most on what else the machine does: fio runs before and after.
run_fio randread 4k
"$bench" "$loop" 1 8
run_fio randread 4k
run_fio randwrite 4k --fdatasync=1
"$bench" "$loop" 4 8
run_fio randwrite 4k --fdatasync=1
sync; echo 3 > /proc/sys/vm/drop_caches
dd if="$loop" of="$work/dd.img" bs=512K conv=fsync 2>&1 | tail -1 | sed 's/^/dd backup: /'
rm -f "$work/dd.img"; sync; echo 3 > /proc/sys/vm/drop_caches
"$bench" "$loop" 12 0 0 "$work/backup.img"
dd if="$work/backup.img" of="$loop" bs=512K oflag=direct,dsync 2>&1 | tail -1 | sed 's/^/dd restore: /'
"$bench" "$loop" 15 0 0 "$work/backup.img"
dd if=/dev/zero of="$loop" bs=512K count=$((size * 2)) oflag=direct,dsync 2>&1 | tail -1 | sed 's/^/dd zero: /'
"$bench" "$loop" 13 0
