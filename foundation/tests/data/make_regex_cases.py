#!/usr/bin/env python3
"""Writes regex_cases.inc: what pcregrep (PCRE 8, the library Utils::Regex uses) answers
for a table of patterns and subjects. Each row gives whether the pattern compiles (with
PCRE's message and offset when not), whether it is found in the subject, the whole match
and the text of every group of the first match.

pcregrep works line by line, so subjects hold no line ends. The whole match comes from
--line-offsets on the pattern itself; a group N comes from -oN on ^.*?(?:pattern), which
finds the same first match but no later one (without that, -oN would print a later match
when the group is empty in the first). pcregrep prints nothing for an empty group or one
that did not take part; both are an empty capture.

Run: python3 make_regex_cases.py   (needs pcregrep from the Debian package pcregrep)
"""
import os
import re
import subprocess

CASELESS, CASE, UTF8 = "i", "c", "u"

# name, pattern, subject, flags, groups in the pattern
ROWS = [
    ("LanguageFileLower", "^[a-z0-9_]+[.]lng$", "de.lng", "i", 0),
    ("LanguageFileUpper", "^[a-z0-9_]+[.]lng$", "DE.LNG", "i", 0),
    ("LanguageFileUpperCaseSensitive", "^[a-z0-9_]+[.]lng$", "DE.LNG", "c", 0),
    ("LanguageFileTrailingText", "^[a-z0-9_]+[.]lng$", "de.lng.bak", "i", 0),
    ("SecondGroupNotTakingPart", "(a)(b)?", "xac", "i", 2),
    ("FirstGroupNotTakingPart", "x(a)|y(b)", "zyb", "i", 2),
    ("EmptyPatternEmptySubject", "", "", "i", 0),
    ("EmptyPatternFindsStart", "", "abc", "i", 0),
    ("StarOnEmptySubject", ".*", "", "i", 0),
    ("AnchorsOnEmptySubject", "^$", "", "i", 0),
    ("GreedyRepeat", "b+", "abbbc", "i", 0),
    ("LazyRepeat", "b+?", "abbbc", "i", 0),
    ("NoMatch", "ab*c", "xyz", "i", 0),
    ("FirstOfSeveralMatches", "(\\d+)-(\\d+)", "tel 030-1234 or 040-99", "i", 2),
    ("BackReference", "(a+)b\\1", "xaabaa y", "i", 1),
    ("LookAhead", "foo(?=bar)", "foobaz foobar", "i", 0),
    ("LookBehind", "(?<=\\$)\\d+", "cost $42", "i", 0),
    ("AlternativesInOrder", "cat|category", "category", "i", 0),
    ("OptionalLetterCaseless", "colou?r", "The COLOR red", "i", 0),
    ("PosixClass", "[[:alpha:]]+", "123abc456", "i", 0),
    ("WordBoundary", "\\bword\\b", "a word here", "i", 0),
    ("WordBoundaryInsideWord", "\\bword\\b", "swordfish", "i", 0),
    ("InlineCaselessOption", "(?i)ABC", "xabc", "c", 0),
    ("NestedGroups", "((a)(b(c)))", "zabc", "c", 4),
    ("BrandExtensions", "^(CR2|CRW)$", "cr2", "i", 1),
    ("MailAddress", "(\\w+)@(\\w+)\\.com", "mail bob@example.com now", "i", 2),
    ("DeviceRule", "usb|card ?reader", "Generic Card Reader", "i", 0),
    ("OneCharacterUTF8", "^.$", "\u00e9", "iu", 0),
    ("OneCharacterBytes", "^.$", "\u00e9", "i", 0),
    ("TwoBytesWithoutUTF8", "^..$", "\u00e9", "i", 0),
    ("CaselessUTF8Letter", "\u00e9t\u00e9", "\u00c9T\u00c9", "iu", 0),
    ("CaselessBytesOnlyASCII", "\u00e9t\u00e9", "\u00c9T\u00c9", "i", 0),
    ("UTF8GroupText", "(\\w+)\\.(jpe?g)", "Ch\u00e2teau.JPG", "iu", 2),
    ("HighByteWithoutUTF8", "\udcff+", "a\udcff\udcffb", "i", 0),
    ("MissingClosingParenthesis", "(", "a", "i", 0),
    ("UnmatchedClosingParenthesis", "a)", "a", "i", 0),
    ("NothingToRepeat", "*a", "a", "i", 0),
    ("MissingClosingBracket", "[a", "a", "i", 0),
    ("RangeOutOfOrder", "a{2,1}", "aa", "i", 0),
    ("LookBehindNotFixedLength", "(?<=a+)b", "ab", "i", 0),
    ("TrailingBackslash", "ab\\", "ab", "i", 0),
    ("InvalidUTF8Pattern", "a\udcc3(", "a", "iu", 0),
]


def raw(text):
    # Lone surrogates stand for single bytes that are not UTF-8.
    return text.encode("utf-8", "surrogateescape")


def pcregrep(flags, args, subject):
    command = ["pcregrep"]
    if CASELESS in flags:
        command.append("-i")
    if UTF8 in flags:
        command.append("-u")
    command += args
    done = subprocess.run(command, input=raw(subject) + b"\n", capture_output=True)
    return done.returncode, done.stdout, done.stderr


def evaluate(pattern, subject, flags, groups):
    status, out, err = pcregrep(flags, ["--line-offsets", "-e", raw(pattern)], subject)
    if status == 2:
        found = re.match(rb"pcregrep: Error in command-line regex at offset (\d+): (.*)\n", err)
        assert found, err
        return dict(compiles=False, offset=int(found.group(1)), message=found.group(2), matched=False, captures=[])
    if status == 1:
        return dict(compiles=True, offset=0, message=b"", matched=False, captures=[])
    assert status == 0, (status, err)
    first = out.split(b"\n")[0]
    line, span = first.split(b":")
    start, length = (int(x) for x in span.split(b","))
    captures = [raw(subject)[start:start + length]]
    for group in range(1, groups + 1):
        status, out, err = pcregrep(flags, ["-o%d" % group, "-e", b"^.*?(?:" + raw(pattern) + b")"], subject)
        assert status == 0, (status, err)
        captures.append(out.split(b"\n")[0])
    return dict(compiles=True, offset=0, message=b"", matched=True, captures=captures)


def literal(data):
    text = '"'
    for byte in data:
        if byte in (0x22, 0x5C):
            text += "\\" + chr(byte)
        elif 0x20 <= byte < 0x7F:
            text += chr(byte)
        else:
            text += "\\%03o" % byte
    return text + '"'


def main():
    version = subprocess.run(["pcregrep", "-V"], capture_output=True, text=True).stdout.strip()
    lines = [
        "// Generated by make_regex_cases.py from " + version + "; do not edit.",
        "// name, pattern, subject, case-sensitive, UTF-8, compiles, error offset, error text,",
        "// matched, captures",
    ]
    for name, pattern, subject, flags, groups in ROWS:
        result = evaluate(pattern, subject, flags, groups)
        captures = ", ".join(literal(c) for c in result["captures"])
        lines.append("{ %s, %s, %s, %s, %s, %s, %d, %s, %s, { %s } }," % (
            literal(name.encode()), literal(raw(pattern)), literal(raw(subject)),
            "true" if CASE in flags else "false", "true" if UTF8 in flags else "false",
            "true" if result["compiles"] else "false", result["offset"], literal(result["message"]),
            "true" if result["matched"] else "false", captures))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "regex_cases.inc"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
