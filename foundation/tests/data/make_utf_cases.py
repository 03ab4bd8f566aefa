#!/usr/bin/env python3
"""Writes utf_cases.txt: conversion cases with the results python's codecs give.

Each line: kind, input, expected, separated by one blank; hexadecimal, "-" for empty.
  u8to16   UTF-8 bytes -> UTF-16 units: the longest well-formed prefix, converted
  u16to8   UTF-16 units -> UTF-8 bytes, lenient: lone surrogates encoded as they stand,
           a high surrogate that ends the text dropped
  u16to8s  UTF-16 units -> UTF-8 bytes, strict: everything before the first lone surrogate
  u32to8s  UTF-32 values -> UTF-8 bytes, strict: a value above U+10FFFF becomes U+FFFD,
           a surrogate ends the conversion
  valid16, valid32  units or values -> 1 when a strict decoder takes them whole, else 0
The generator is seeded, so the file is the same on every run:
  python3 make_utf_cases.py > utf_cases.txt
"""

import random

rng = random.Random(20240611)


def hexbytes(data):
    return data.hex() if data else "-"


def hexunits(units, width):
    return ",".join(f"{u:0{width}X}" for u in units) if units else "-"


def random_code_point():
    pick = rng.randrange(6)
    if pick == 0:
        return rng.randrange(0x20, 0x80)
    if pick == 1:
        return rng.randrange(0x80, 0x800)
    if pick == 2:
        return rng.choice([rng.randrange(0x800, 0xD800), rng.randrange(0xE000, 0x10000)])
    if pick == 3:
        return rng.randrange(0x10000, 0x110000)
    # the edges of every length class
    return rng.choice([0x00, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF])


# Byte sequences that are ill-formed by the Unicode table, each with a note on why.
BAD_UTF8 = [
    b"\x80",  # continuation byte as lead
    b"\xBF",
    b"\xC0\xAF",  # overlong
    b"\xC1\xBF",
    b"\xE0\x80\xAF",  # overlong three-byte
    b"\xE0\x9F\xBF",
    b"\xED\xA0\x80",  # encoded surrogate
    b"\xED\xBF\xBF",
    b"\xF0\x80\x80\xAF",  # overlong four-byte
    b"\xF0\x8F\xBF\xBF",
    b"\xF4\x90\x80\x80",  # above U+10FFFF
    b"\xF5\x80\x80\x80",
    b"\xF8\x88\x80\x80\x80",  # five-byte form
    b"\xFC\x84\x80\x80\x80\x80",  # six-byte form
    b"\xFE",
    b"\xFF",
    b"\xC3\x28",  # missing continuation
    b"\xE2\x28\xA1",
    b"\xE2\x82\x28",
    b"\xF0\x28\x8C\xBC",
    b"\xF0\x90\x28\xBC",
    b"\xF0\x90\x8C\x28",
]


def utf8_cases():
    cases = []
    for _ in range(250):
        text = "".join(chr(random_code_point()) for _ in range(rng.randrange(0, 8)))
        data = bytearray(text.encode("utf-8"))
        mutation = rng.randrange(4)
        if mutation == 1 and data:
            del data[rng.randrange(len(data)) + 1 :]  # cut anywhere, maybe inside a character
        elif mutation == 2:
            at = rng.randrange(len(data) + 1)
            data[at:at] = rng.choice(BAD_UTF8)
        elif mutation == 3:
            at = rng.randrange(len(data) + 1)
            data[at:at] = bytes([rng.randrange(0x80, 0x100)])
        cases.append(bytes(data))
    cases += [bytes(b"A" + bad + b"B") for bad in BAD_UTF8]
    cases += [bad[:-1] for bad in BAD_UTF8 if len(bad) > 1]
    for data in cases:
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError as error:
            text = data[: error.start].decode("utf-8")
        units = text.encode("utf-16-le")
        units = [int.from_bytes(units[i : i + 2], "little") for i in range(0, len(units), 2)]
        yield f"u8to16 {hexbytes(data)} {hexunits(units, 4)}"


def random_units():
    units = []
    for _ in range(rng.randrange(0, 8)):
        pick = rng.randrange(5)
        if pick == 0:
            units.append(rng.randrange(0xD800, 0xDC00))  # high surrogate, maybe unpaired
        elif pick == 1:
            units.append(rng.randrange(0xDC00, 0xE000))  # low surrogate, maybe unpaired
        else:
            cp = random_code_point()
            if cp >= 0x10000:
                units += [0xD800 + ((cp - 0x10000) >> 10), 0xDC00 + (cp & 0x3FF)]
            else:
                units.append(cp)
    return units


def utf16_cases():
    for _ in range(250):
        units = random_units()
        raw = b"".join(u.to_bytes(2, "little") for u in units)
        lenient = raw[:-2] if units and 0xD800 <= units[-1] < 0xDC00 else raw
        expected = lenient.decode("utf-16-le", "surrogatepass").encode("utf-8", "surrogatepass")
        yield f"u16to8 {hexunits(units, 4)} {hexbytes(expected)}"
        try:
            strict = raw.decode("utf-16-le")
            yield f"valid16 {hexunits(units, 4)} 1"
        except UnicodeDecodeError as error:
            strict = raw[: error.start].decode("utf-16-le")
            yield f"valid16 {hexunits(units, 4)} 0"
        yield f"u16to8s {hexunits(units, 4)} {hexbytes(strict.encode('utf-8'))}"


def utf32_cases():
    for _ in range(150):
        values = []
        for _ in range(rng.randrange(0, 6)):
            pick = rng.randrange(6)
            if pick == 0:
                values.append(rng.randrange(0xD800, 0xE000))
            elif pick == 1:
                values.append(rng.choice([0x110000, 0x7FFFFFFF, 0xFFFFFFFF, rng.randrange(0x110000, 1 << 32)]))
            else:
                values.append(random_code_point())
        raw = b"".join(v.to_bytes(4, "little") for v in values)
        try:
            raw.decode("utf-32-le")
            yield f"valid32 {hexunits(values, 8)} 1"
        except UnicodeDecodeError:
            yield f"valid32 {hexunits(values, 8)} 0"
        replaced = [0xFFFD if v > 0x10FFFF else v for v in values]
        raw = b"".join(v.to_bytes(4, "little") for v in replaced)
        try:
            text = raw.decode("utf-32-le")
        except UnicodeDecodeError as error:
            text = raw[: error.start].decode("utf-32-le")
        yield f"u32to8s {hexunits(values, 8)} {hexbytes(text.encode('utf-8'))}"


for line in [*utf8_cases(), *utf16_cases(), *utf32_cases()]:
    print(line)
