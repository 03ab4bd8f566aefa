#!/bin/sh
# Makes the ZIP samples with real tools and writes zip_expected.txt from what zipinfo (and, for
# the sizes that only local headers carry, a separate reading of those headers) reports.
# Needs: zip, unzip (zipinfo), pandoc, python3 with openpyxl (Debian: python3-openpyxl), LibreOffice
# (soffice; Debian: libreoffice-writer-nogui, libreoffice-calc-nogui, libreoffice-impress-nogui).
set -eu
cd "$(dirname "$0")"
PY=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC SOURCE_DATE_EPOCH=1700000000

mkdir -p "$work/tree/sub" "$work/jar/META-INF" "$work/jar/org/example"
printf 'hello\n' > "$work/tree/a.txt"
seq 1 300 > "$work/tree/sub/b.txt"
printf 'Manifest-Version: 1.0\nCreated-By: make_zip_samples\n\n' > "$work/jar/META-INF/MANIFEST.MF"
printf 'not really a class' > "$work/jar/org/example/Main.class"
touch -d @1700000000 "$work/tree" "$work/tree/sub" "$work/tree/a.txt" "$work/tree/sub/b.txt"

rm -f zip_*.zip zip_*.jar zip_*.docx zip_*.pptx zip_*.xlsx zip_*.odt zip_*.ods zip_*.odp zip_*.sxc
(cd "$work" && printf 'five!' | zip -q -X -r -z "$OLDPWD/zip_plain_comment.zip" tree)
(cd "$work" && zip -q -X -r -fd "$OLDPWD/zip_descriptors.zip" tree)
(cd "$work" && printf 'streamed from a pipe\n' | zip -q -X - - | cat > "$OLDPWD/zip_stdin_pipe.zip")
(cd "$work" && zip -q -X -r -P secret "$OLDPWD/zip_encrypted.zip" tree)
(cd "$work/jar" && zip -q -X -r "$OLDPWD/zip_package.jar" META-INF org)

printf '# Title\n\nSome *text* for a document.\n' > "$work/doc.md"
printf '# Slide one\n\nA point\n\n# Slide two\n\nAnother point\n' > "$work/slides.md"
pandoc "$work/doc.md" -o zip_pandoc.docx
pandoc "$work/slides.md" -o zip_pandoc.pptx

$PY - <<'PYEOF'
import io, zipfile
import openpyxl

book = openpyxl.Workbook()
book.active["A1"] = "cell"
book.active["B2"] = 42
book.save("zip_openpyxl.xlsx")

# OpenDocument: the stored, uncompressed "mimetype" member first.
with zipfile.ZipFile("zip_python.odt", "w") as odt:
    odt.writestr(zipfile.ZipInfo("mimetype", (2023, 11, 14, 22, 13, 20)),
                 "application/vnd.oasis.opendocument.text", zipfile.ZIP_STORED)
    for name, text in (("content.xml", "<office:document-content/>"), ("styles.xml", "<office:document-styles/>"),
                       ("META-INF/manifest.xml", "<manifest:manifest/>")):
        odt.writestr(zipfile.ZipInfo(name, (2023, 11, 14, 22, 13, 20)), text * 20, zipfile.ZIP_DEFLATED)

# Written to a stream that cannot seek: every member streamed, sizes only in descriptors.
class Unseekable(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def write(self, b): self.data += b; return len(b)
out = Unseekable()
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    content = zipfile.ZipInfo("content.xml", (2023, 11, 14, 22, 13, 20))
    content.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(content, "<office:document-content/>" * 30)
    z.writestr(zipfile.ZipInfo("meta.xml", (2023, 11, 14, 22, 13, 20)), "<office:document-meta/>" * 10)
open("zip_streamed_content.zip", "wb").write(bytes(out.data))

# StarOffice's layout (as OpenOffice.org 1 wrote a Calc file): the media type stored with its
# sizes first, the XML parts streamed after it. No tool of today writes the format any more.
with zipfile.ZipFile("zip_staroffice.sxc", "w") as sxc:
    sxc.writestr(zipfile.ZipInfo("mimetype", (2003, 5, 6, 7, 8, 10)), "application/vnd.sun.xml.calc",
                 zipfile.ZIP_STORED)
    sxc._seekable = False  # from here on sizes only in descriptors after the data
    for name, text in (("content.xml", "<office:document-content/>"), ("styles.xml", "<office:document-styles/>"),
                       ("meta.xml", "<office:document-meta/>"), ("META-INF/manifest.xml", "<manifest:manifest/>")):
        sxc.writestr(zipfile.ZipInfo(name, (2003, 5, 6, 7, 8, 10)), text * 20, zipfile.ZIP_DEFLATED)
PYEOF

# OpenDocument as LibreOffice writes it (the media type stored first, the XML parts streamed),
# converted from a text, a table and a flat presentation, with a profile of its own.
printf 'Some text for a document.\n' > "$work/doc.txt"
printf 'cell,42\n' > "$work/sheet.csv"
cat > "$work/slides.fodp" <<'XMLEOF'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body><office:presentation><draw:page draw:name="one">
  <draw:frame svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="2cm"><draw:text-box><text:p>A slide</text:p></draw:text-box></draw:frame>
 </draw:page></office:presentation></office:body>
</office:document>
XMLEOF
for source in doc.txt:odt sheet.csv:ods slides.fodp:odp; do
    HOME=$work soffice -env:UserInstallation="file://$work/profile" --headless --convert-to "${source#*:}" \
        --outdir "$work" "$work/${source%%:*}" >/dev/null 2>&1
    cp "$work/${source%%.*}.${source#*:}" "zip_libreoffice.${source#*:}"
done

# name type size files directories compressed uncompressed encrypted: the folders that the
# members' paths name (with or without entries of their own) and the central directory's totals
{
echo "# name type size files directories compressed uncompressed encrypted"
for f in zip_plain_comment.zip:ZIP zip_descriptors.zip:ZIP zip_stdin_pipe.zip:ZIP zip_encrypted.zip:ZIP \
         zip_package.jar:JAR zip_pandoc.docx:DOCX zip_pandoc.pptx:PPTX zip_openpyxl.xlsx:XLSX \
         zip_python.odt:ODT zip_streamed_content.zip:SXC zip_staroffice.sxc:SXC zip_libreoffice.odt:ODT \
         zip_libreoffice.ods:ODS zip_libreoffice.odp:ODP; do
    name=${f%%:*}; type=${f#*:}
    size=$(stat -c %s "$name")
    entries=$(zipinfo -1 "$name" | wc -l)
    dirs=$(zipinfo -1 "$name" | grep -c '/$' || true)
    totals=$($PY -c '
import sys, zipfile
members = zipfile.ZipFile(sys.argv[1]).infolist()
folders = {m.filename[:k] for m in members for k in range(1, len(m.filename)) if m.filename[k] == "/"}
print(len(folders), sum(m.compress_size for m in members), sum(m.file_size for m in members),
      int(any(m.flag_bits & 1 for m in members)))' "$name")
    echo "$name $type $size $((entries - dirs)) $totals  # zipinfo: $(zipinfo -t "$name")"
done
} > zip_expected.txt
cat zip_expected.txt
