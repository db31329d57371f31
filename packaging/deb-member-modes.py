#!/usr/bin/env python3
"""Gives every member of a Debian package's ar archive the mode 0644 in its header.

Usage: deb-member-modes.py PACKAGE.deb...

cpack writes each member's mode as the file it packed had it, which the builder's umask decides
(0664 under Debian's 0002); dpkg reads no member's mode, but two builds of one commit should be
the same bytes. Only the mode fields change: each header is 60 bytes after the 8-byte magic, the
mode 8 octal digits at offset 40.
"""

import sys

MAGIC = b"!<arch>\n"


def normalise(path):
    with open(path, "r+b") as package:
        data = bytearray(package.read())
        if not data.startswith(MAGIC):
            sys.exit("%s: not an ar archive" % path)
        at = len(MAGIC)
        while at < len(data):
            header = data[at:at + 60]
            if len(header) != 60 or header[58:60] != b"`\n":
                sys.exit("%s: a damaged member header at byte %d" % (path, at))
            data[at + 40:at + 48] = b"100644  "
            size = int(header[48:58].decode("ascii").strip())
            at += 60 + size + (size % 2)
        package.seek(0)
        package.write(data)


for argument in sys.argv[1:]:
    normalise(argument)
