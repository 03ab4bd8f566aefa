#!/usr/bin/env python3
"""Writes the files whose identification names them more precisely than the content scan: Office
Open XML documents and a JAR package (ZIP archives to the scan), and an Ogg Vorbis stream
(ffmpeg, Debian package ffmpeg). The packages hold the parts their formats require."""
import io
import subprocess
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

subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1',
                '-ac', '1', '-ar', '8000', '-c:a', 'libvorbis', 'sine.ogg'], check=True)
