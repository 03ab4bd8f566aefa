#!/bin/sh
# Makes the images filesystems_layout_bench is measured on, in the folder given (4 GiB each by
# default; the random and the filled one take that much disk space, the zeros are sparse):
#   random.img  random bytes
#   zeros.img   zeros
#   fat32.img   a FAT32 volume filled to about 90% with files of many sizes in nested folders
# Filling goes through mtools.
#
#   make_bench_images.sh FOLDER [SIZE_MIB]
set -eu
out=$1
mib=${2:-4096}
mkdir -p "$out"
cd "$out"

head -c "${mib}M" /dev/urandom >random.img
rm -f zeros.img && truncate -s "${mib}M" zeros.img

rm -f fat32.img && truncate -s "${mib}M" fat32.img
mkfs.vfat -F 32 fat32.img >/dev/null
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
export MTOOLS_SKIP_CHECK=1
# Folders of small text files (directories spread over the volume) between large random files.
target=$((mib * 9 / 10))
written=0
i=0
while [ "$written" -lt "$target" ]; do
    [ $((i % 10)) -eq 0 ] && mmd -i fat32.img "::folder $((i / 10))"
    dir="::folder $((i / 10))/sub $((i % 10))"
    mmd -i fat32.img "$dir"
    for j in $(seq 1 40); do
        seq "$((i * 1000 + j))" "$((i * 1000 + j * 50))" >"$stage/note $j.txt"
    done
    size=$(( (i * 7919) % 48 + 1 ))
    [ $((written + size)) -gt "$target" ] && size=$((target - written))
    head -c "${size}M" /dev/urandom >"$stage/data $i.bin"
    mcopy -i fat32.img "$stage"/* "$dir/"
    rm -f "$stage"/*
    written=$((written + size))
    i=$((i + 1))
done
