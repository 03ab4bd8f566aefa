#!/bin/sh
# Makes the compound-file samples with real tools (xlwt for XLS, LibreOffice for DOC and DOT;
# LibreOffice's PPT carries a thumbnail of some 440 KiB, too large for a sample) and writes
# ole_expected.txt with what olefile reports of each: size, sector size and streams.
# Needs: python3-xlwt, python3-olefile, pandoc, libreoffice-writer-nogui.
set -eu
cd "$(dirname "$0")"
PY=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" TZ=UTC
mkdir -p "$HOME"

rm -f ole_*.xls ole_*.doc ole_*.dot
$PY - <<'PYEOF'
import xlwt
book = xlwt.Workbook()
sheet = book.add_sheet("Sheet")
sheet.write(0, 0, "cell")
sheet.write(1, 1, 42)
book.save("ole_xlwt.xls")
PYEOF

# Enough text that the WordDocument stream lies above the mini-stream cutoff, where the
# template test reads it.
{ printf '# Title\n\n'; for i in $(seq 1 60); do printf 'Paragraph %s of some text for a document.\n\n' "$i"; done; } > "$work/doc.md"
pandoc "$work/doc.md" -o "$work/doc.docx"
soffice --headless --convert-to doc --outdir "$work" "$work/doc.docx" >/dev/null 2>&1
soffice --headless --convert-to 'dot:MS Word 97 Vorlage' --outdir "$work" "$work/doc.docx" >/dev/null 2>&1
cp "$work/doc.doc" ole_libreoffice.doc
cp "$work/doc.dot" ole_libreoffice.dot

# name type size sector-size streams (olefile's reading)
{
echo "# name type size sectorsize streams"
for f in ole_xlwt.xls:XLS ole_libreoffice.doc:DOC ole_libreoffice.dot:DOT; do
    name=${f%%:*}; type=${f#*:}
    $PY -c '
import os, sys, olefile
name, type = sys.argv[1], sys.argv[2]
ole = olefile.OleFileIO(name)
streams = ",".join("/".join(path).replace(" ", "_") for path in ole.listdir())
print(name, type, os.path.getsize(name), ole.sectorsize, streams)' "$name" "$type"
done
} > ole_expected.txt
cat ole_expected.txt
