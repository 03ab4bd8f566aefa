#!/usr/bin/env python3
"""Lists a settings file as an independent reader sees it: one line per node and entry,
"path TAB type TAB value", names and texts in hexadecimal, floats as their 4 bytes (little
endian), so that the test compares bytes with what the store wrote."""
import re
import struct
import sys
import xml.etree.ElementTree as ET


def decode(element_name):
    if element_name == "_x_":
        return b""
    return re.sub(rb"_x([0-9A-Fa-f]{2})_", lambda m: bytes([int(m.group(1), 16)]),
                  element_name.encode("utf-8"))


def walk(element, path):
    for child in element:
        name = decode(child.tag).hex()
        child_path = path + [name]
        kind = child.get("Type")
        if kind == "Group":
            print("/".join(child_path) + "\tGroup\t")
            walk(child, child_path)
        elif kind == "Integer":
            print("/".join(child_path) + "\tInteger\t" + str(int(child.get("Value"))))
        elif kind == "String":
            value = child.get("Value")
            data = value.encode("utf-8") if value is not None else bytes.fromhex(child.get("ValueHex"))
            print("/".join(child_path) + "\tString\t" + data.hex())
        elif kind == "Float":
            print("/".join(child_path) + "\tFloat\t" + struct.pack("<f", float(child.get("Value"))).hex())
        else:
            sys.exit("unknown type " + repr(kind))


root = ET.parse(sys.argv[1]).getroot()
if root.tag != "Config" or root.get("Type") != "Group":
    sys.exit("no Config root")
walk(root, [])
