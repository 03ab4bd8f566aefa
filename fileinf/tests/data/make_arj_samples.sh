#!/bin/sh
# Makes the ARJ samples with arj and writes arj_expected.txt from arj's own listing: the
# archive size, the entries (directories are those whose attributes begin with "d") and the
# totals of the original and compressed sizes.
# Needs: arj.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/sub"
printf 'hello\n' > "$work/tree/a.txt"
seq 1 300 > "$work/tree/sub/b.txt"

rm -f arj_*.arj
(cd "$work" && arj a -r arj_files.arj tree >/dev/null && arj a -r -a1 arj_with_directories.arj tree >/dev/null)
cp "$work/arj_files.arj" "$work/arj_with_directories.arj" .

# name size files directories compressed uncompressed
{
echo "# name size files directories compressed uncompressed"
for name in arj_files.arj arj_with_directories.arj; do
    size=$(stat -c %s "$name")
    listing=$(arj l "$name")
    dirs=$(printf '%s\n' "$listing" | awk '$7 ~ /^d/' | wc -l)
    # The totals line: "     3 files       1098        523 0.476"
    set -- $(printf '%s\n' "$listing" | awk '$2 == "files" || $2 == "file" { print $1, $3, $4 }')
    echo "$name $size $(($1 - dirs)) $dirs $3 $2"
done
} > arj_expected.txt
cat arj_expected.txt
