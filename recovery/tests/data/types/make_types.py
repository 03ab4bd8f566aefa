#!/usr/bin/env python3
"""Writes the files whose identification names them more precisely than the content scan: Office
Open XML documents, OpenDocument files (LibreOffice's soffice, Debian packages
libreoffice-writer-nogui, -calc-nogui and -impress-nogui), a StarOffice Calc file and a JAR
package (ZIP archives to the scan), and an Ogg Vorbis stream (ffmpeg, Debian package ffmpeg).
The packages hold the parts their formats require."""
import os
import shutil
import subprocess
import tempfile
import zipfile

CONTENT_TYPES = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' \
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' \
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' \
    '<Default Extension="xml" ContentType="application/xml"/>' \
    '<Override PartName="/{part}" ContentType="{type}"/></Types>'
RELS = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' \
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' \
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" ' \
    'Target="{part}"/></Relationships>'

OOXML = {
    'document.docx': ('word/document.xml', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml',
        '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r>'
        '<w:t>Recovered</w:t></w:r></w:p></w:body></w:document>'),
    'workbook.xlsx': ('xl/workbook.xml', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml',
        '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets/></workbook>'),
    'slides.pptx': ('ppt/presentation.xml', 'application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml',
        '<p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>'),
}

for name, (part, content_type, body) in OOXML.items():
    with zipfile.ZipFile(name, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', CONTENT_TYPES.format(part=part, type=content_type))
        z.writestr('_rels/.rels', RELS.format(part=part))
        z.writestr(part, '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' + body)

with zipfile.ZipFile('package.jar', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('META-INF/MANIFEST.MF', 'Manifest-Version: 1.0\r\nCreated-By: make_types.py\r\n\r\n')
    z.writestr('Main.class', bytes.fromhex('cafebabe00000034'))

# StarOffice's layout: the media type stored with its sizes first, the XML parts streamed after
# it, sizes only in the descriptors. No tool of today writes the format.
with zipfile.ZipFile('sheet.sxc', 'w') as z:
    z.writestr(zipfile.ZipInfo('mimetype', (2003, 5, 6, 7, 8, 10)), 'application/vnd.sun.xml.calc', zipfile.ZIP_STORED)
    z._seekable = False
    for part in ('content.xml', 'styles.xml', 'meta.xml', 'META-INF/manifest.xml'):
        z.writestr(zipfile.ZipInfo(part, (2003, 5, 6, 7, 8, 10)), '<office:document/>' * 10, zipfile.ZIP_DEFLATED)

# OpenDocument as LibreOffice writes it, from a text, a table and a flat presentation.
FLAT_PRESENTATION = '<?xml version="1.0" encoding="UTF-8"?>\n' \
    '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" ' \
    'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" ' \
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" ' \
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3" ' \
    'office:mimetype="application/vnd.oasis.opendocument.presentation"><office:body><office:presentation>' \
    '<draw:page draw:name="one"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="2cm">' \
    '<draw:text-box><text:p>Recovered</text:p></draw:text-box></draw:frame></draw:page>' \
    '</office:presentation></office:body></office:document>'
SOURCES = {'document.odt': ('document.txt', 'Recovered\n'), 'workbook.ods': ('workbook.csv', 'cell,42\n'),
           'slides.odp': ('slides.fodp', FLAT_PRESENTATION)}
with tempfile.TemporaryDirectory() as work:
    for name, (source, text) in SOURCES.items():
        with open(os.path.join(work, source), 'w') as out:
            out.write(text)
        subprocess.run(['soffice', '-env:UserInstallation=file://' + work + '/profile', '--headless', '--convert-to',
                        name.split('.')[1], '--outdir', work, os.path.join(work, source)],
                       check=True, capture_output=True, env=dict(os.environ, HOME=work))
        shutil.copy(os.path.join(work, source.split('.')[0] + '.' + name.split('.')[1]), name)

subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1',
                '-ac', '1', '-ar', '8000', '-c:a', 'libvorbis', 'sine.ogg'], check=True)
