#!/usr/bin/env python3
"""Generates the built-in content-type table from its description in text form.

    generate_content_types.py TABLE_TEXT [--check]

TABLE_TEXT is a Markdown text that holds the two tables of content types: the types with a
format walk of their own ("| # | Recognizer class | Display name | Priority | ...") and the
signature-only types ("| # | Name (class and file type) | Display name | Header pattern |
..."). Patterns are written as blank-separated items: two hexadecimal digits for a byte, a text
in double quotes for its ASCII bytes, and "at N" after a pattern for its offset.

Writes, below the repository root:
  contentrecognition/src/ContentTypeDefinitions.h/.cpp      the 183 definitions
  contentrecognition/src/ContentTypeRegisterEntries.cpp     the register's entries, in order
  contentrecognition/src/ContentRecognizers/ContentRecognizer<Name>.h
                                                            the signature-only classes
  contentrecognition/tests/data/content_types.tsv           the table as data, for the tests
With --check nothing is written; the exit status tells whether the files are up to date.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GENERATOR = "contentrecognition/tools/generate_content_types.py"

WALK_HEADER = "| # | Recognizer class | Display name | Priority |"
SIGNATURE_HEADER = "| # | Name (class and file type) | Display name | Header pattern |"
CLASS_PREFIX = "ContentRecognizer"

# What every signature-only row shares (stated once for the whole family).
SIGNATURE_PRIORITY = 255
SIGNATURE_VALIDATION = 0
SIGNATURE_SIZE_METHOD = 1
SIGNATURE_FLAGS = 0

# Largest sizes raised over the table's: screenshots, scans and today's high-resolution cameras
# write larger files, which the walks size within the same bounded searches. Each entry names
# the table's value, so that a changed table is noticed instead of silently overridden.
MAX_SIZE_MENDS = {
    "Portable Network Graphics": (16777216, 536870912),
    "Exif JPEG": (33554432, 134217728),
    "JFIF JPEG": (33554432, 134217728),
    "Generic JPEG": (33554432, 134217728),
}

# File types added to a row's: the OpenDocument types, which identification tells apart in an
# archive the scan knows as ZIP. Each entry names the table's list, as above.
FILE_TYPE_MENDS = {
    "ZIP Archive": (["ZIP", "DOCX", "PPTX", "XLSX", "SXC", "JAR"],
                    ["ZIP", "DOCX", "PPTX", "XLSX", "SXC", "JAR", "ODT", "ODS", "ODP"]),
}

# Scan flags raised over the table's: a ZIP archive's members each start with a local header
# that looks like a new archive, and a stored member's header lands on a scanned position every
# 512 entries or so; each such place walked the rest of the archive again and was found as an
# archive of its own. Inside a ZIP archive found with its size, the type waits for its end.
FLAG_MENDS = {
    "ZIP Archive": (0, 2),
}

VALIDATION_NAMES = {0: "vmHeaderMatch", 1: "vmRecognizerMatch"}
SIZE_METHOD_NAMES = {0: "scmRecognizer", 1: "scmNextHeader"}


class TableError(Exception):
    pass


def apply_mends(types, mends, field, label):
    """Replaces the field of each named row, which must still hold the table's value."""
    mended = set()
    for row in types.values():
        if row["name"] in mends:
            table_value, value = mends[row["name"]]
            if row[field] != table_value:
                raise TableError("%s of %r: %s, not %s" % (label, row["name"], row[field], table_value))
            row[field] = value
            mended.add(row["name"])
    if mended != set(mends):
        raise TableError("no rows named %s" % ", ".join(sorted(set(mends) - mended)))


def parse_items(text):
    """The bytes of one pattern written as blank-separated items."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == " ":
            i += 1
        elif c == '"':
            end = text.index('"', i + 1)
            out += text[i + 1:end].encode("ascii")
            i = end + 1
        else:
            m = re.match(r"[0-9A-Fa-f]{2}(?= |$)", text[i:])
            if not m:
                raise TableError("bad pattern item in %r at %d" % (text, i))
            out.append(int(m.group(0), 16))
            i += 2
    if not out:
        raise TableError("empty pattern %r" % text)
    return bytes(out)


def parse_header_patterns(cell):
    patterns = []
    for m in re.finditer(r"`([^`]*)`(?: at (\d+))?", cell):
        data = parse_items(m.group(1))
        if len(data) > 32:
            raise TableError("header pattern longer than 32 bytes: %r" % m.group(1))
        patterns.append((int(m.group(2) or 0), data, m.group(0)))
    if not patterns or len(patterns) > 12:
        raise TableError("bad header pattern cell %r" % cell)
    return patterns


def parse_search_patterns(cell):
    if cell == "-":
        return []
    patterns = []
    for number, m in enumerate(re.finditer(r"(\d+): `([^`]*)`", cell)):
        if int(m.group(1)) != number:
            raise TableError("search patterns out of order in %r" % cell)
        data = parse_items(m.group(2))
        if len(data) > 16:
            raise TableError("search pattern longer than 16 bytes: %r" % m.group(2))
        patterns.append((data, "`%s`" % m.group(2)))
    if not patterns:
        raise TableError("bad search pattern cell %r" % cell)
    return patterns


def parse_text(cell):
    m = re.fullmatch(r'"([^"]*)"', cell)
    if not m:
        raise TableError("not a quoted text: %r" % cell)
    if len(m.group(1).encode("ascii")) > 47:
        raise TableError("display name longer than 47 characters: %r" % cell)
    return m.group(1)


def split_row(line):
    if not (line.startswith("| ") and line.endswith(" |")):
        return None
    return [cell.strip() for cell in line[2:-2].split(" | ")]


def table_rows(lines, header):
    """The data rows of the table whose header line starts with `header`."""
    for start, line in enumerate(lines):
        if line.startswith(header):
            break
    else:
        raise TableError("table not found: %s" % header)
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        rows.append(split_row(line))
    return rows


def read_table(path):
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f]
    types = {}
    for cells in table_rows(lines, WALK_HEADER):
        if len(cells) != 12:
            raise TableError("row with %d cells: %r" % (len(cells), cells))
        index = int(cells[0])
        class_name = cells[1].strip("`")
        if not class_name.startswith(CLASS_PREFIX):
            raise TableError("bad class name %r" % cells[1])
        types[index] = dict(
            index=index,
            suffix=class_name[len(CLASS_PREFIX):],
            name=parse_text(cells[2]),
            priority=int(cells[3]),
            validation=int(cells[4]),
            size_method=int(cells[5]),
            headers=parse_header_patterns(cells[6]),
            flags=int(cells[7]),
            min_size=int(cells[8]),
            max_size=int(cells[9]),
            file_types=[t.strip() for t in cells[10].split(",")],
            searches=parse_search_patterns(cells[11]),
            walks=True,
        )
    for cells in table_rows(lines, SIGNATURE_HEADER):
        if len(cells) != 6:
            raise TableError("row with %d cells: %r" % (len(cells), cells))
        index = int(cells[0])
        headers = parse_header_patterns(cells[3])
        if len(headers) != 1 or headers[0][0] != 0:
            raise TableError("a signature-only row has one pattern at offset 0: %r" % cells)
        types[index] = dict(
            index=index,
            suffix=cells[1],
            name=parse_text(cells[2]),
            priority=SIGNATURE_PRIORITY,
            validation=SIGNATURE_VALIDATION,
            size_method=SIGNATURE_SIZE_METHOD,
            headers=headers,
            flags=SIGNATURE_FLAGS,
            min_size=int(cells[4]),
            max_size=int(cells[5]),
            file_types=[cells[1]],
            searches=[],
            walks=False,
        )
    apply_mends(types, MAX_SIZE_MENDS, "max_size", "largest size")
    apply_mends(types, FILE_TYPE_MENDS, "file_types", "file types")
    apply_mends(types, FLAG_MENDS, "flags", "scan flags")
    if sorted(types) != list(range(len(types))):
        raise TableError("row numbers are not 0 to %d without gaps" % (len(types) - 1))
    for row in types.values():
        if not re.fullmatch(r"[A-Za-z0-9]+", row["suffix"]):
            raise TableError("bad class suffix %r" % row["suffix"])
        if row["validation"] not in VALIDATION_NAMES or row["size_method"] not in SIZE_METHOD_NAMES:
            raise TableError("bad method in row %d" % row["index"])
        if not 0 < len(row["file_types"]) <= 32:
            raise TableError("bad file types in row %d" % row["index"])
    return [types[i] for i in range(len(types))]


# ---------------------------------------------------------------------------- output


def c_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def c_bytes(data):
    return "{" + ", ".join("0x%02X" % b for b in data) + "}"


def comment_text(text):
    # Keep a pattern's notation readable without ending the comment or splicing lines.
    return text.replace("*/", "* /").rstrip("\\")


def banner(what):
    return (
        "// %s\n"
        "// Generated by %s from the content-type table; do not edit.\n" % (what, GENERATOR)
    )


def definitions_header(rows):
    out = [banner("ContentRecognition: the definitions of the built-in content types, one per recognizer class."),
           "#pragma once\n",
           '#include "contentrecognition/src/ContentTypeDefinition.h"\n',
           "#include <cstdint>\n",
           "namespace ContentRecognition {\n",
           "inline constexpr uint32_t BuiltInContentTypeCount = %d;\n" % len(rows)]
    for row in rows:
        out.append("extern const ContentTypeDefinition Definition%s;" % row["suffix"])
    out.append("\n} // namespace ContentRecognition")
    return "\n".join(out) + "\n"


def definitions_source(rows):
    out = [banner("ContentRecognition: the definitions of the built-in content types."),
           '#include "contentrecognition/src/ContentTypeDefinitions.h"\n',
           "namespace ContentRecognition {\n",
           "// clang-format off"]
    for row in rows:
        out.append("")
        out.append("// %d: %s%s" % (row["index"], CLASS_PREFIX, row["suffix"]))
        out.append("const ContentTypeDefinition Definition%s = {" % row["suffix"])
        out.append("    %s, %d, %s, %s," % (c_string(row["name"]), row["priority"],
                                            VALIDATION_NAMES[row["validation"]],
                                            SIZE_METHOD_NAMES[row["size_method"]]))
        out.append("    {")
        for offset, data, notation in row["headers"]:
            out.append("        {%d, %d, %s}, // %s" % (offset, len(data), c_bytes(data), comment_text(notation)))
        out.append("    },")
        out.append("    0, %d, %d, %d," % (row["flags"], row["min_size"], row["max_size"]))
        out.append("    {%s}," % ", ".join("FileInf::ft%s" % t for t in row["file_types"]))
        out.append("    {},")
        if row["searches"]:
            out.append("    {")
            for data, notation in row["searches"]:
                out.append("        {%d, %s}, // %s" % (len(data), c_bytes(data), comment_text(notation)))
            out.append("    },")
        else:
            out.append("    {},")
        out.append("};")
    out.append("// clang-format on")
    out.append("\n} // namespace ContentRecognition")
    return "\n".join(out) + "\n"


def register_entries(rows):
    out = [banner("ContentRecognition: the register's entries, in register order."),
           '#include "contentrecognition/src/ContentTypeRegisterEntries.h"\n',
           '#include "contentrecognition/src/ContentTypeDefinitions.h"']
    for row in sorted(rows, key=lambda r: r["suffix"].encode()):
        out.append('#include "contentrecognition/src/ContentRecognizers/%s%s.h"' % (CLASS_PREFIX, row["suffix"]))
    out.append("")
    out.append("namespace ContentRecognition {\n")
    out.append("namespace {\n")
    out.append("// clang-format off")
    out.append("const ContentTypeRegisterEntry Entries[] = {")
    for row in rows:
        cls = CLASS_PREFIX + row["suffix"]
        out.append('    {&Definition%s, &%s::create, "%s", &%s::mayStartAt},' % (row["suffix"], cls, cls, cls))
    out.append("};")
    out.append("// clang-format on\n")
    out.append("} // namespace\n")
    out.append("std::span<const ContentTypeRegisterEntry> builtInContentTypeEntries() { return Entries; }\n")
    out.append("} // namespace ContentRecognition")
    return "\n".join(out) + "\n"


def signature_class(row):
    cls = CLASS_PREFIX + row["suffix"]
    return (
        banner('ContentRecognition::%s: "%s", recognized by its header alone; the scan ends the\n'
               "// file at the next header it accepts (the base declines every analysis)." % (cls, row["name"]))
        + "#pragma once\n\n"
        '#include "contentrecognition/src/ContentRecognizer.h"\n'
        '#include "contentrecognition/src/ContentTypeDefinitions.h"\n\n'
        "#include <memory>\n\n"
        "namespace ContentRecognition {\n\n"
        "class %s : public ContentRecognizer {\n"
        "public:\n"
        "    explicit %s(Utils::DataView* view)\n"
        "        : ContentRecognizer(view, &Definition%s)\n"
        "    {\n"
        "    }\n\n"
        "    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)\n"
        "    {\n"
        "        return std::make_shared<%s>(view);\n"
        "    }\n"
        "};\n\n"
        "} // namespace ContentRecognition\n" % (cls, cls, row["suffix"], cls)
    )


def table_data(rows):
    out = ["# Generated by %s; one content type per line, in register order." % GENERATOR,
           "# index\tclass\tname\tpriority\tvalidation\tsize method\tflags\tmin\tmax\tfile types"
           "\theader patterns (offset:hex)\tsearch patterns (hex)"]
    for row in rows:
        out.append("\t".join([
            str(row["index"]), CLASS_PREFIX + row["suffix"], row["name"], str(row["priority"]),
            str(row["validation"]), str(row["size_method"]), str(row["flags"]), str(row["min_size"]),
            str(row["max_size"]), ",".join(row["file_types"]),
            ",".join("%d:%s" % (offset, data.hex().upper()) for offset, data, _ in row["headers"]),
            ",".join(data.hex().upper() for data, _ in row["searches"]) or "-",
        ]))
    return "\n".join(out) + "\n"


def outputs(rows):
    files = {
        "contentrecognition/src/ContentTypeDefinitions.h": definitions_header(rows),
        "contentrecognition/src/ContentTypeDefinitions.cpp": definitions_source(rows),
        "contentrecognition/src/ContentTypeRegisterEntries.cpp": register_entries(rows),
        "contentrecognition/tests/data/content_types.tsv": table_data(rows),
    }
    for row in rows:
        if not row["walks"]:
            path = "contentrecognition/src/ContentRecognizers/%s%s.h" % (CLASS_PREFIX, row["suffix"])
            files[path] = signature_class(row)
    return files


def main(argv):
    args = [a for a in argv[1:] if a != "--check"]
    check = "--check" in argv[1:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        rows = read_table(args[0])
    except (TableError, ValueError, OSError) as error:
        print("generate_content_types: %s" % error, file=sys.stderr)
        return 1
    stale = []
    for relative, text in sorted(outputs(rows).items()):
        path = os.path.join(ROOT, relative)
        try:
            with open(path, encoding="utf-8") as f:
                current = f.read()
        except OSError:
            current = None
        if current == text:
            continue
        stale.append(relative)
        if not check:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if check and stale:
        print("out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    print("%d content types; %d files %s" % (len(rows), len(stale), "stale" if check else "written"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
